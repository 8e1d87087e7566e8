// encode_core.h - the encoder's loop, shared by every path (internal).
//
// The cut of the pixels into blocks depends only on which neighbours are
// equal, so the loop is written once over a small set of vector operations
// ("Ops") that each path supplies with its own registers:
//
//   LANES                     pixels per step
//   first_equal_next(p)       index k of the first pixel among p[0..LANES-1]
//                             that equals its successor, or LANES; reads the
//                             LANES + 1 pixels at p
//   first_equal_next_2(p)     the same over 2 * LANES pixels
//   first_differ(p, pixel)    index of the first pixel among p[0..LANES-1]
//                             that differs from `pixel`, or LANES
//   put_swapped(p, out)       writes the LANES pixels at p to out in stream
//                             byte order (2 * LANES bytes)
//   Pixel, load_pixel(p)      one pixel spread over every lane
//
// and may add a step that writes short blocks without a branch per block
// (one_short_block below is the plain way):
//
//   equal_bits(p)             32 bits, bit k set when pixel k equals pixel
//                             k + 1, for the 32 pixels at p (reads 33)
//   short_blocks(p, bits, out) the blocks that start at p and end within the
//                             next eight pixels, whose equal_bits are `bits`,
//                             written at out; returns the pixels and bytes
//                             they take, {0, 0} for none
//
// The loop writes through an output ("Out"): straight into the caller's
// buffer (DirectOutput), or, on the x86 paths for large inputs, into a small
// staging buffer that is moved to the caller's buffer a line at a time (see
// StagedOutput in encode_x86.h). The loop asks the output at points where
// every byte before w is final:
//
//   STAGED                    false for DirectOutput: every check vanishes
//   start()                   where the stream begins
//   limit()                   once w reaches it, move_out(w) must be called
//   move_out(w)               makes room: returns where the same bytes now
//                             end; checked often enough that at most
//                             MAX_WRITE_BETWEEN_CHECKS bytes are written
//                             past the limit before the next check
//   finish(w)                 the stream ends at w: its length
//
// Everything here has internal linkage on purpose: each path's file is
// compiled with its own instruction set, and an inline function shared
// between them could be merged by the linker into the version built for the
// widest one, which would then run on processors that lack it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rle/rle.h"

namespace {

constexpr std::size_t PIXEL_BYTES = 2;

inline bool same_pixel(const std::uint8_t* a, const std::uint8_t* b) {
    return a[0] == b[0] && a[1] == b[1];
}

inline std::uint8_t* put_pixel(const std::uint8_t* pixel, std::uint8_t* out) {
    out[0] = pixel[1];
    out[1] = pixel[0];
    return out + PIXEL_BYTES;
}

inline std::size_t smaller(std::size_t a, std::size_t b) { return a < b ? a : b; }

// A run of `count` (2 or more) copies of one pixel: full blocks of 127 first,
// the remainder (1 to 127) last.
inline std::uint8_t* put_run(std::size_t count, const std::uint8_t* pixel, std::uint8_t* out) {
    for (; count > MAX_BLOCK_COUNT; count -= MAX_BLOCK_COUNT) {
        out[0] = static_cast<std::uint8_t>(REPEAT_FLAG | MAX_BLOCK_COUNT);
        out = put_pixel(pixel, out + 1);
    }
    out[0] = static_cast<std::uint8_t>(REPEAT_FLAG | count);
    return put_pixel(pixel, out + 1);
}

// Every block is at least 3 bytes and covers at most 127 pixels, so the
// stream for the last r pixels takes at least 3 * ceil(r / 127) + 1 bytes.
// A literal block may store whole vectors that reach up to 4 * LANES bytes
// (two vectors of pixels) past its own end when at least this many pixels
// follow it: the rest of the stream is then long enough to overwrite them,
// and nothing is ever written past the final stream. Closer to the end,
// pixels are stored exactly.
template <class Ops>
constexpr std::size_t SPARE_PIXELS = MAX_BLOCK_COUNT * ((4 * Ops::LANES + 1) / 3);

// Pixels a literal block starting at i needs ahead of it for whole-vector
// stores: its own 127, what its last step reads (2 * LANES + 1 pixels), and
// the spare pixels after it.
template <class Ops>
constexpr std::size_t STORE_AHEAD = MAX_BLOCK_COUNT + 2 * Ops::LANES + 1 + SPARE_PIXELS<Ops>;

// What a short-block step covered: pixels, and the stream bytes they took.
struct BlockStep {
    std::size_t pixels, bytes;
};

// A short-block step without a shuffle: the one block that starts at p, if
// it ends within eight pixels. From the bits "pixel k equals pixel k + 1": a
// run of m + 1 when the first m bits are set, else a stretch up to the next
// set bit. A stretch is stored as whole vectors, up to 16 bytes after its
// header, which the room kept for short blocks allows.
template <class Ops>
BlockStep one_short_block(const std::uint8_t* p, unsigned bits, std::uint8_t* out) {
    if (bits & 1u) {
        const auto m = static_cast<unsigned>(__builtin_ctz(~bits | 0x100u));
        if (m >= 8) return {0, 0};
        out[0] = static_cast<std::uint8_t>(REPEAT_FLAG | (m + 1));
        put_pixel(p, out + 1);
        return {m + 1, 3};
    }
    const auto c = static_cast<unsigned>(__builtin_ctz((bits & 0xFEu) | 0x100u));
    if (c >= 8) return {0, 0};
    out[0] = static_cast<std::uint8_t>(c);
    for (std::size_t k = 0; k < 8; k += Ops::LANES) {
        Ops::put_swapped(p + k * PIXEL_BYTES, out + 1 + k * PIXEL_BYTES);
    }
    return {c, 1 + 2 * c};
}

// The caller's buffer itself.
struct DirectOutput {
    static constexpr bool STAGED = false;
    std::uint8_t* begin;

    std::uint8_t* start() const { return begin; }
    std::uint8_t* limit() const { return nullptr; }
    std::uint8_t* move_out(std::uint8_t* w) const { return w; }
    std::size_t finish(std::uint8_t* w) const { return static_cast<std::size_t>(w - begin); }
};

// Pixels of a run put at once when the output is staged: 64 full blocks,
// 192 bytes. A long run is put in pieces of this many with room made in
// between, which gives the same blocks, since a run is cut into full blocks
// first.
constexpr std::size_t RUN_PIECE = 64 * MAX_BLOCK_COUNT;

// The most bytes the loop writes between two checks for room, overshoot of
// whole-vector stores included: a literal block (1 + 254 bytes and up to two
// vectors of 32 bytes past it), a piece of a run, or a short-block step.
constexpr std::size_t MAX_WRITE_BETWEEN_CHECKS = 1 + 2 * MAX_BLOCK_COUNT + 2 * 2 * 32 + 3 * RUN_PIECE / MAX_BLOCK_COUNT + 3;

template <class Ops>
concept HasShortBlocks = requires(const std::uint8_t* p, std::uint8_t* out) {
    Ops::short_blocks(p, 0u, out).pixels;
    Ops::equal_bits(p);
};

// Sixteen blocks of two equal pixels in a row, the picture that costs most
// in blocks per byte: the "equals its successor" bits of its 32 pixels
// alternate from the first (set, clear, ...), and the whole step is a few
// vector shuffles. put_pairs writes the 48 bytes and at most 16 past them.
template <class Ops>
concept HasPairs = requires(const std::uint8_t* p, std::uint8_t* out) { Ops::put_pairs(p, out); };
constexpr std::uint32_t PAIRS_BITS = 0x55555555u;
constexpr std::size_t PAIRS_PIXELS = 32;
constexpr std::size_t PAIRS_BYTES = 16 * 3;

template <class Ops, class Out>
std::size_t encode_into(std::size_t n, const std::uint8_t* px, Out& output) {
    constexpr std::size_t V = Ops::LANES;
    std::uint8_t* w = output.start();
    // The limit in a register: the check is a compare in the hottest loops.
    std::uint8_t* const limit = output.limit();
    const auto room = [&output, limit](std::uint8_t* at) {
        if constexpr (Out::STAGED) {
            if (at >= limit) [[unlikely]] return output.move_out(at);
        } else {
            (void)limit;
            (void)output;
        }
        return at;
    };
    std::size_t i = 0;
    // After a full literal block the stretch most likely goes on: no short
    // blocks are looked for there.
    bool try_short = true;
    while (i < n) {
        w = room(w);
        if constexpr (HasShortBlocks<Ops>) {
            // Short blocks, as long as they come: the walk keeps a register of
            // "equals its successor" bits for the pixels from i on, refilled
            // 32 at a time from `ahead`, where the next bits are due. The bits
            // depend only on the pixels, so they are computed ahead and the
            // next block's start never waits for a load of its own. Room is
            // kept for their reads (33 pixels from ahead <= i + 64) and for
            // a 16-byte store, as for literal blocks.
            static_assert(STORE_AHEAD<Ops> >= 97 && 3 * (SPARE_PIXELS<Ops> / MAX_BLOCK_COUNT) + 1 >= 16);
            if (try_short && n - i >= STORE_AHEAD<Ops>) {
                const std::size_t last = n - STORE_AHEAD<Ops>;
                std::uint64_t bits = Ops::equal_bits(px + i * PIXEL_BYTES);
                unsigned bit_count = 32;
                std::size_t ahead = i + 32;
                // Each step takes at most 8 bits; more than 32 are kept.
                const auto refill = [px, n](std::uint64_t& b, unsigned& count, std::size_t& at) {
                    // A hint only, and only for pixels that exist.
                    if (n - at > 512) __builtin_prefetch(px + (at + 512) * PIXEL_BYTES);
                    b |= static_cast<std::uint64_t>(Ops::equal_bits(px + at * PIXEL_BYTES)) << count;
                    count += 32;
                    at += 32;
                };
                refill(bits, bit_count, ahead);
                // Windows whose blocks all end inside them move on by exactly
                // eight pixels. After a few in a row (pairs of equal pixels,
                // say), the walk takes that for granted as a branch, which the
                // processor guesses: the next window is read before this one's
                // table entry arrives. Elsewhere it waits for the entry.
                unsigned full_windows = 0;
                for (;;) {
                    if constexpr (HasPairs<Ops>) {
                        while (static_cast<std::uint32_t>(bits) == PAIRS_BITS) {
                            Ops::put_pairs(px + i * PIXEL_BYTES, w);
                            w = room(w + PAIRS_BYTES);
                            bits >>= PAIRS_PIXELS;
                            bit_count -= PAIRS_PIXELS;
                            i += PAIRS_PIXELS;
                            if (i > last) break;
                            refill(bits, bit_count, ahead);
                        }
                        if (i > last) break;
                    }
                    BlockStep step = Ops::short_blocks(px + i * PIXEL_BYTES, static_cast<unsigned>(bits), w);
                    if (full_windows >= 4) {
                        while (step.pixels == 8) {
                            w += step.bytes;
                            bits >>= 8;
                            bit_count -= 8;
                            i += 8;
                            if (i > last) break;
                            // Room is checked with each refill, every
                            // fourth step (64 bytes): a compare per step
                            // costs this loop more than it saves.
                            if (bit_count <= 32) {
                                refill(bits, bit_count, ahead);
                                w = room(w);
                            }
                            step = Ops::short_blocks(px + i * PIXEL_BYTES, static_cast<unsigned>(bits), w);
                        }
                        if (i > last) break;
                        full_windows = 0;
                    }
                    if (step.pixels == 0) break;
                    w += step.bytes;
                    w = room(w);
                    bits >>= step.pixels;
                    bit_count -= static_cast<unsigned>(step.pixels);
                    i += step.pixels;
                    full_windows = step.pixels == 8 ? full_windows + 1 : 0;
                    if (i > last) break;
                    if (bit_count <= 32) refill(bits, bit_count, ahead);
                }
            }
        }
        const std::uint8_t* p = px + i * PIXEL_BYTES;
        if (n - i >= 2 && same_pixel(p, p + PIXEL_BYTES)) {
            // A repeat run: extend it a vector at a time against the pixel.
            const auto pixel = Ops::load_pixel(p);
            std::size_t j = i + 2;
            for (;;) {
                // The next address never waits for this step's comparison, so
                // the loads run ahead of it.
                if (n - j >= V) {
                    const std::size_t k = Ops::first_differ(px + j * PIXEL_BYTES, pixel);
                    if (k < V) {
                        j += k;
                        break;
                    }
                    j += V;
                } else {
                    while (j < n && same_pixel(px + j * PIXEL_BYTES, p)) ++j;
                    break;
                }
            }
            std::size_t count = j - i;
            if constexpr (Out::STAGED) {
                for (; count > RUN_PIECE; count -= RUN_PIECE) w = room(put_run(RUN_PIECE, p, w));
            }
            w = put_run(count, p, w);
            i = j;
            try_short = true;
            continue;
        }

        // One literal block: up to 127 pixels, ending before the first pixel
        // (after the first) that equals its successor. The last pixel is
        // never compared with anything. A stretch longer than 127 comes back
        // here for its next block, which again starts at a pixel that differs
        // from its successor.
        const std::size_t limit = i + smaller(MAX_BLOCK_COUNT, n - i);
        std::uint8_t* body = w + 1;
        std::size_t j = i;
        if (n - i >= STORE_AHEAD<Ops>) {
            // Stores two whole vectors a step as it scans; what goes past the
            // block is overwritten by the blocks that follow.
            do {
                const std::uint8_t* q = px + j * PIXEL_BYTES;
                std::uint8_t* to = body + (j - i) * PIXEL_BYTES;
                const std::size_t k = Ops::first_equal_next_2(q);
                Ops::put_swapped(q, to);
                Ops::put_swapped(q + V * PIXEL_BYTES, to + V * PIXEL_BYTES);
                if (k < 2 * V) {
                    j += k;
                    break;
                }
                j += 2 * V;
            } while (j < limit);
            j = smaller(j, limit);
        } else {
            while (j < limit) {
                if (n - j >= V + 1) {
                    const std::size_t k = Ops::first_equal_next(px + j * PIXEL_BYTES);
                    if (k < V) {
                        j += k;
                        break;
                    }
                    j += V;
                } else {
                    if (j + 1 < n && same_pixel(px + j * PIXEL_BYTES, px + (j + 1) * PIXEL_BYTES)) break;
                    ++j;
                }
            }
            j = smaller(j, limit);
            // Exactly the block's pixels: whole vectors, then one at a time.
            std::size_t m = i;
            for (; j - m >= V; m += V) {
                Ops::put_swapped(px + m * PIXEL_BYTES, body + (m - i) * PIXEL_BYTES);
            }
            for (; m < j; ++m) {
                put_pixel(px + m * PIXEL_BYTES, body + (m - i) * PIXEL_BYTES);
            }
        }
        // A literal block starts at a pixel that differs from its successor
        // (or is the last one), so it always holds at least one pixel.
        *w = static_cast<std::uint8_t>(j - i);
        w = body + (j - i) * PIXEL_BYTES;
        try_short = j - i < MAX_BLOCK_COUNT;
        i = j;
    }
    *w++ = END_MARKER;
    return output.finish(w);
}

template <class Ops>
std::size_t encode_with(std::size_t n, const std::uint8_t* px, std::uint8_t* out) {
    DirectOutput output{out};
    return encode_into<Ops>(n, px, output);
}

}  // namespace
