// SPDX-License-Identifier: MIT
// core.h - the encoder's loop, shared by every path (internal).
//
// How the pixels are cut into blocks is stated once, in first_block below;
// the stream it gives is described in rle.h. Every path runs the same loop
// over a small set of vector operations ("Ops") that it supplies with its own
// registers:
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
//   equal_bits(p)             32 bits, bit k set when pixel k equals pixel
//                             k + 1, for the 32 pixels at p (reads 33)
//   short_blocks(p, bits, out) the blocks that start at p and end within the
//                             next eight pixels, whose equal_bits are `bits`,
//                             written at out; returns the pixels and bytes
//                             they take, {0, 0} for none (one_short_block
//                             below, or a table of every window: see
//                             short_block_table.h)
//
// and, optionally:
//
//   put_pairs(p, out)         the 32 pixels at p as sixteen runs of two (see
//                             PAIRS_WINDOW)
//   RUN_LANES, first_differ_run(p, pixel)
//                             first_differ over RUN_LANES pixels, for paths
//                             whose vectors are narrow next to the loop
//                             around them
//   bits_constants(), equal_bits(p, constants)
//                             equal_bits with a constant that the walk makes
//                             once and keeps in registers (see NarrowBits)
//   stream_line(p, out, x), store_full_blocks(p, out, from, to)
//                             literal blocks of 127 pixels from p, headers
//                             and all (255 bytes each), written at out: the
//                             64 bytes from x (a line) with streaming
//                             stores, or the bytes `from` to `to` (at least
//                             32) with ordinary ones; for streams too large
//                             to stay in the caches (put_full_blocks, in
//                             streamed.h)
//
// Everything here has internal linkage on purpose: each path's file is
// compiled with its own instruction set, and an inline function shared
// between them could be merged by the linker into the version built for the
// widest one, which would then run on processors that lack it.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "rle/encode/tunables.h"
#include "rle/rle.h"

namespace {

constexpr std::size_t PIXEL_BYTES = 2;
constexpr std::size_t PREFETCH_BYTES = rle_tunables::PREFETCH_PIXELS * PIXEL_BYTES;

// Trailing zero bits of x, 64 when it is zero. A 32-bit processor has no
// 64-bit count, and the compiler calls a library function for one; two
// 32-bit counts inline cost less.
constexpr unsigned low_zeros(std::uint64_t x) {
    if constexpr (sizeof(std::size_t) < sizeof(std::uint64_t)) {
        const auto low = static_cast<std::uint32_t>(x);
        return low != 0 ? static_cast<unsigned>(std::countr_zero(low))
                        : 32 + static_cast<unsigned>(std::countr_zero(static_cast<std::uint32_t>(x >> 32)));
    } else {
        return static_cast<unsigned>(std::countr_zero(x));
    }
}

// ---------------------------------------------------------------------------
// The cut
//
// One left-to-right pass that compares each pixel only with its successor.
// Written in terms of the bits "pixel k equals pixel k + 1" of a window of
// `width` pixels that starts where a block starts:
//
// - When the first pixel equals its successor, the block is a run: it goes on
//   while pixels equal their successors, and takes one pixel more (the last
//   equal one). It is known to end inside the window once a clear bit is seen.
// - Otherwise it is a stretch of literal pixels up to, not including, the
//   first pixel after the first that equals its successor.
// - A run or stretch longer than MAX_BLOCK_COUNT is cut into full blocks
//   first and the remainder last; a single pixel left at the very end is a
//   stretch of one (both are handled by the general loop, never in a window).
//
// `pixels` is 0 when the block does not end inside the window. The general
// loop follows the same rule with vector operations (extend_run,
// put_literal); the tables and steps for short blocks are built from this
// function, so that every path cuts alike, which the differential tests
// check against a plain reference.
struct Block {
    bool repeat;
    unsigned pixels;
};

// The window is narrower than the bits: at most 63 pixels wide, or 31 when
// they are given in 32 bits (Bits), which a 32-bit processor counts in one
// instruction.
template <class Bits = std::uint64_t>
constexpr Block first_block(std::type_identity_t<Bits> equal_next, unsigned width) {
    static_assert(std::is_same_v<Bits, std::uint64_t> || std::is_same_v<Bits, std::uint32_t>);
    const auto zeros = [](Bits x) {
        if constexpr (std::is_same_v<Bits, std::uint32_t>) {
            return static_cast<unsigned>(std::countr_zero(x));
        } else {
            return low_zeros(x);
        }
    };
    if (equal_next & 1u) {
        const unsigned equal = zeros(static_cast<Bits>(~equal_next));
        return {true, equal < width ? equal + 1 : 0};
    }
    const unsigned end = zeros(static_cast<Bits>((equal_next & ~Bits{1}) | (Bits{1} << width)));
    return {false, end < width ? end : 0};
}

// ---------------------------------------------------------------------------
// Writing blocks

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
// the spare pixels after it. The short-block walk keeps the same distance
// from the end: its reads (33 pixels from at most 64 ahead) and its 16-byte
// stores fit in it.
template <class Ops>
constexpr std::size_t STORE_AHEAD = MAX_BLOCK_COUNT + 2 * Ops::LANES + 1 + SPARE_PIXELS<Ops>;

// What a short-block step covered: pixels, and the stream bytes they took.
struct BlockStep {
    std::size_t pixels, bytes;
};

// A short-block step without a table: the one block that starts at p, if it
// ends within eight pixels. A stretch is stored as whole vectors, up to 16
// bytes after its header, which STORE_AHEAD allows. Always inlined: it is
// the walk's every step, and a call there costs as much as the step.
template <class Ops>
[[gnu::always_inline]] inline BlockStep one_short_block(const std::uint8_t* p, unsigned bits, std::uint8_t* out) {
    const Block block = first_block(bits & 0xFFu, 8);
    if (block.pixels == 0) [[unlikely]] return {0, 0};
    if (block.repeat) {
        out[0] = static_cast<std::uint8_t>(REPEAT_FLAG | block.pixels);
        put_pixel(p, out + 1);
        return {block.pixels, 3};
    }
    out[0] = static_cast<std::uint8_t>(block.pixels);
    for (std::size_t k = 0; k < 8; k += Ops::LANES) {
        Ops::put_swapped(p + k * PIXEL_BYTES, out + 1 + k * PIXEL_BYTES);
    }
    return {block.pixels, 1 + 2 * block.pixels};
}

// A block found by first_block in a window that starts at p, written at out;
// returns the bytes it takes. A stretch is stored as whole vectors, less
// than 2 * LANES bytes past its end, which STORE_AHEAD allows.
template <class Ops>
std::size_t put_block(Block block, const std::uint8_t* p, std::uint8_t* out) {
    if (block.repeat) {
        out[0] = static_cast<std::uint8_t>(REPEAT_FLAG | block.pixels);
        put_pixel(p, out + 1);
        return 3;
    }
    out[0] = static_cast<std::uint8_t>(block.pixels);
    for (std::size_t k = 0; k < block.pixels; k += Ops::LANES) {
        Ops::put_swapped(p + k * PIXEL_BYTES, out + 1 + k * PIXEL_BYTES);
    }
    return 1 + 2 * std::size_t{block.pixels};
}

// The window of eight pixels made of four runs of two (v v w w ...), the
// picture that costs most in blocks per byte. Where the 32 bits of a step
// are this window four times, paths with put_pairs write the sixteen blocks
// at once: PAIRS_PIXELS pixels, PAIRS_BYTES bytes.
constexpr unsigned PAIRS_WINDOW = 0x55u;
constexpr std::uint32_t PAIRS_BITS = PAIRS_WINDOW * 0x01010101u;
constexpr std::size_t PAIRS_PIXELS = 32;
constexpr std::size_t PAIRS_BYTES = 16 * 3;
static_assert([] {
    for (unsigned at = 0; at < 8; at += 2) {
        const Block block = first_block(PAIRS_WINDOW >> at, 8 - at);
        if (!block.repeat || block.pixels != 2) return false;
    }
    return true;
}(), "the pairs step writes runs of two");

template <class Ops>
concept HasPairs = requires(const std::uint8_t* p, std::uint8_t* out) { Ops::put_pairs(p, out); };

// Paths whose Ops set WINDOWS_PER_STEP to 2 take two windows a step of the
// walk below, the second right after the first, with no check in between:
// where blocks are a few pixels long (photographs), the checks and the
// bookkeeping around a window cost as much as its lookup.
template <class Ops>
constexpr unsigned windows_per_step() {
    if constexpr (requires { Ops::WINDOWS_PER_STEP; }) {
        static_assert(Ops::WINDOWS_PER_STEP == 1 || Ops::WINDOWS_PER_STEP == 2);
        return Ops::WINDOWS_PER_STEP;
    } else {
        return 1;
    }
}

template <class Ops>
concept HasRunStep = requires(const std::uint8_t* p, typename Ops::Pixel pixel) {
    Ops::RUN_LANES;
    Ops::first_differ_run(p, pixel);
};

// ---------------------------------------------------------------------------
// The loop, in three steps

// Where the pixels are at, and where the stream is.
struct Cursor {
    std::size_t i;
    std::uint8_t* w;
};

// The "equals its successor" bits the short-block walk keeps for the pixels
// from the one at p on. They depend only on the pixels, so they are computed
// ahead, 32 at a time, and the next block's start never waits for a load of
// its own. Two ways to keep them, one for each width of general register;
// both offer
//
//   window()             the bits of the next eight pixels (and more above)
//   pairs_next()         the next 32 pixels are sixteen runs of two
//   take(k)              the walk moved on by k pixels, fewer than 32
//   take_pairs()         the walk moved on by the 32 pixels of a pairs step
//   top_up(end, p)       refills, where too few bits are left for a window
//   topped_up(end, p)    the same, and says whether it refilled
//   long_block()         first_block over every bit known
//   take_long(k, p)      the walk moved on by the k pixels of that block, to p
//   top_up_long(end, p)  refills after it
//
// where p is the walk's place and end the end of the pixels. A refill reads
// 33 pixels from at most 64 ahead of the place where the last step started.

// A 64-bit core: one register of 33 to 64 known bits between steps,
// refilled with 32 more at `ahead`, where they are due, whenever 32 or fewer
// are left. A long block ends within the 63 lowest.
template <class Ops>
struct WideBits {
    std::uint64_t bits;
    unsigned count;
    const std::uint8_t* ahead;

    explicit WideBits(const std::uint8_t* p)
        : bits(Ops::equal_bits(p)), count(32), ahead(p + 32 * PIXEL_BYTES) {}

    unsigned window() const { return static_cast<unsigned>(bits); }
    bool pairs_next() const { return static_cast<std::uint32_t>(bits) == PAIRS_BITS; }

    void take(std::size_t pixels) {
        bits >>= pixels;
        count -= static_cast<unsigned>(pixels);
    }

    void take_pairs() {
        bits >>= PAIRS_PIXELS;
        count -= PAIRS_PIXELS;
    }

    void refill(const std::uint8_t* end) {
        // A hint only, and only for pixels that exist.
        if (static_cast<std::size_t>(end - ahead) > PREFETCH_BYTES) __builtin_prefetch(ahead + PREFETCH_BYTES);
        bits |= static_cast<std::uint64_t>(Ops::equal_bits(ahead)) << count;
        count += 32;
        ahead += 32 * PIXEL_BYTES;
    }

    void top_up(const std::uint8_t* end, const std::uint8_t*) {
        if (count <= 32) refill(end);
    }

    bool topped_up(const std::uint8_t* end, const std::uint8_t*) {
        if (count > 32) return false;
        refill(end);
        return true;
    }

    Block long_block() const { return first_block(bits, count < 64 ? count : 63); }

    void take_long(std::size_t pixels, const std::uint8_t*) {
        bits >>= pixels;
        count -= static_cast<unsigned>(pixels);
    }

    // A long block takes up to 63 bits, so two refills may be due.
    void top_up_long(const std::uint8_t* end, const std::uint8_t*) {
        if (count <= 32) refill(end);
        if (count <= 32) refill(end);
    }
};

// Paths whose equal_bits takes a constant that costs instructions to load
// (a vector of weights) make it with Ops::bits_constants() and take it in
// Ops::equal_bits(p, constants): the walk makes it once and keeps it in a
// register, not once a refill. For the others it is an empty value.
template <class Ops>
concept HasBitsConstants = requires(const std::uint8_t* p) { Ops::equal_bits(p, Ops::bits_constants()); };

struct NoBitsConstants {};

template <class Ops>
auto bits_constants() {
    if constexpr (HasBitsConstants<Ops>) {
        return Ops::bits_constants();
    } else {
        return NoBitsConstants{};
    }
}

template <class Ops>
using BitsConstants = decltype(bits_constants<Ops>());

// A 32-bit core, where a 64-bit shift takes a pair of registers and some ten
// instructions: `bits` holds 8 to 32 known bits from p between steps (zeros
// above them), and `next` the 32 that follow those. When fewer than eight
// are left, `next` fills `bits` up to 32 and its bits beyond are dropped;
// the 32 after those (from p + 32 pixels) are computed then, at least 25
// pixels before they are needed. A step costs one 32-bit shift; the price is
// a refill every 25 to 32 pixels instead of every 32. A long block ends
// within the bits of both. With two windows a step (windows_per_step), 16
// bits are kept in place of eight (a refill every 17 to 32 pixels), and a
// long block is looked for in the 32 bits from p (`bits`, then `next`) with
// 32-bit operations: one of more than 31 pixels leaves the walk, for the
// general loop. `constants` are those the path's equal_bits takes, if any.
template <class Ops>
struct NarrowBits {
    [[no_unique_address]] BitsConstants<Ops> constants;
    std::uint32_t bits;
    unsigned count;
    std::uint32_t next;

    explicit NarrowBits(const std::uint8_t* p)
        : constants(bits_constants<Ops>()), bits(equal_bits(p)), count(32), next(equal_bits(p + 32 * PIXEL_BYTES)) {}

    std::uint32_t equal_bits(const std::uint8_t* q) const {
        if constexpr (HasBitsConstants<Ops>) {
            return Ops::equal_bits(q, constants);
        } else {
            return Ops::equal_bits(q);
        }
    }

    unsigned window() const { return bits; }
    // Bits past `count` read as zeros, so only a full register can tell.
    bool pairs_next() const { return bits == PAIRS_BITS && count == 32; }

    void take(std::size_t pixels) {
        bits >>= pixels;
        count -= static_cast<unsigned>(pixels);
    }

    void take_pairs() {
        bits = 0;
        count = 0;
    }

    void top_up(const std::uint8_t* end, const std::uint8_t* p) { topped_up(end, p); }

    bool topped_up(const std::uint8_t* end, const std::uint8_t* p) {
        if (count >= 8 * windows_per_step<Ops>()) return false;
        bits |= next << count;
        count = 32;
        const std::uint8_t* ahead = p + 32 * PIXEL_BYTES;
        // A hint only. With a refill every 17 pixels or so (two windows a
        // step), a harmless one past the pixels: the check of the end cost
        // more than it there. Its address is made as an integer, so that no
        // pointer past the pixels is formed.
        if constexpr (windows_per_step<Ops>() == 2) {
            __builtin_prefetch(
                reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(ahead) + PREFETCH_BYTES));
        } else if (static_cast<std::size_t>(end - ahead) > PREFETCH_BYTES) {
            __builtin_prefetch(ahead + PREFETCH_BYTES);
        }
        next = equal_bits(ahead);
        return true;
    }

    // With two windows a step, only within 31 pixels: photographs hold many
    // blocks of eight pixels or more, and few of more than 31, and looking
    // further takes 64-bit shifts, some twenty instructions a block. The
    // one-window walk (the portable path) looks through both registers.
    Block long_block() const {
        if constexpr (windows_per_step<Ops>() == 2) {
            return first_block<std::uint32_t>(count < 32 ? bits | next << count : bits, 31);
        } else {
            return first_block(bits | static_cast<std::uint64_t>(next) << count, count < 32 ? count + 32 : 63);
        }
    }

    // The block ends within `bits` or within `next`; in the second case
    // what is left of `next` becomes `bits`, and the bits after it are
    // computed (from at most 64 pixels ahead of where the block started).
    void take_long(std::size_t pixels, const std::uint8_t* p) {
        if (pixels < count) {
            take(pixels);
            return;
        }
        const auto used = static_cast<unsigned>(pixels) - count;
        bits = used < 32 ? next >> used : 0;
        count = 32 - used;
        next = equal_bits(p + count * PIXEL_BYTES);
    }

    void top_up_long(const std::uint8_t* end, const std::uint8_t* p) { top_up(end, p); }
};

template <class Ops>
using KnownBits =
    std::conditional_t<sizeof(std::size_t) < sizeof(std::uint64_t), NarrowBits<Ops>, WideBits<Ops>>;

// Short blocks, as long as they come, from at.i (with at least STORE_AHEAD
// pixels after it), and the longer blocks between them that end within the
// bits at hand (KnownBits). The walk keeps its place as an address, p.
template <class Ops>
[[gnu::always_inline]] inline void walk_short_blocks(std::size_t n, const std::uint8_t* px, Cursor& at) {
    const std::uint8_t* p = px + at.i * PIXEL_BYTES;
    const std::uint8_t* const end = p + (n - at.i) * PIXEL_BYTES;
    const std::uint8_t* const last = end - STORE_AHEAD<Ops> * PIXEL_BYTES;
    std::uint8_t* w = at.w;
    KnownBits<Ops> known(p);
    known.top_up_long(end, p);
    const auto advance = [&](std::size_t pixels, std::size_t bytes) {
        w += bytes;
        known.take(pixels);
        p += pixels * PIXEL_BYTES;
    };
    // Windows whose blocks all end inside them move on by exactly eight
    // pixels. After four in a row, the walk takes that for granted as a
    // branch, which the processor guesses: the next window is read before
    // this one's table entry arrives. Elsewhere it waits for the entry. With
    // two windows a step, keeping that count costs more than the rest of the
    // step's bookkeeping (the compiler runs out of registers for the step);
    // there a step of two full windows that also needed a refill starts it,
    // one test a refill rather than one a step.
    unsigned full_windows = 0;
    // Full windows, as long as they come, from `step` (the window at p);
    // `step` is then the first other one, or the walk is past `last`.
    const auto take_full_windows = [&](BlockStep& step) __attribute__((always_inline)) {
        while (step.pixels == 8) {
            advance(8, step.bytes);
            if (p > last) return;
            known.top_up(end, p);
            step = Ops::short_blocks(p, known.window(), w);
        }
    };
    for (;;) {
        if constexpr (HasPairs<Ops>) {
            if (known.pairs_next()) {
                do {
                    Ops::put_pairs(p, w);
                    w += PAIRS_BYTES;
                    p += PAIRS_PIXELS * PIXEL_BYTES;
                    known.take_pairs();
                    if (p > last) break;
                    known.top_up(end, p);
                } while (known.pairs_next());
                if (p > last) break;
            }
        }
        BlockStep step = Ops::short_blocks(p, known.window(), w);
        if (windows_per_step<Ops>() == 1 && full_windows >= 4) {
            take_full_windows(step);
            if (p > last) break;
            full_windows = 0;
        }
        if constexpr (windows_per_step<Ops>() == 2) {
            if (step.pixels != 0) {
                advance(step.pixels, step.bytes);
                const std::size_t first = step.pixels;
                // At least eight bits are left (KnownBits keeps sixteen for
                // this step), and eight pixels past `last` are still far
                // from the end. Where no block ends in this window, it takes
                // nothing, and the longer block below follows.
                step = Ops::short_blocks(p, known.window(), w);
                advance(step.pixels, step.bytes);
                if (p > last) break;
                if (step.pixels != 0) {
                    if (known.topped_up(end, p) && first + step.pixels == 16) [[unlikely]] {
                        // The first window after them is looked up again by
                        // the next step.
                        step = Ops::short_blocks(p, known.window(), w);
                        take_full_windows(step);
                        if (p > last) break;
                    }
                    continue;
                }
            }
        }
        if (step.pixels == 0) {
            // A block of eight pixels or more. When it ends within the bits
            // known (up to 63 pixels), it is written here, and the walk goes
            // on without starting over.
            const Block block = known.long_block();
            if (block.pixels == 0) break;
            w += put_block<Ops>(block, p, w);
            p += block.pixels * PIXEL_BYTES;
            known.take_long(block.pixels, p);
            full_windows = 0;
            if (p > last) break;
            known.top_up_long(end, p);
            continue;
        }
        advance(step.pixels, step.bytes);
        full_windows = step.pixels == 8 ? full_windows + 1 : 0;
        if (p > last) break;
        known.top_up(end, p);
    }
    at = {static_cast<std::size_t>(p - px) / PIXEL_BYTES, w};
}

// The end of the run of equal pixels that starts at i (whose first two
// pixels are equal), extended a vector at a time against the pixel.
template <class Ops>
[[gnu::always_inline]] inline std::size_t extend_run(std::size_t n, const std::uint8_t* px, std::size_t i) {
    constexpr std::size_t V = Ops::LANES;
    const std::uint8_t* p = px + i * PIXEL_BYTES;
    const auto pixel = Ops::load_pixel(p);
    std::size_t j = i + 2;
    // The next address never waits for this step's comparison, so the loads
    // run ahead of it.
    if constexpr (HasRunStep<Ops>) {
        constexpr std::size_t R = Ops::RUN_LANES;
        for (; n - j >= R; j += R) {
            const std::size_t k = Ops::first_differ_run(px + j * PIXEL_BYTES, pixel);
            if (k < R) return j + k;
        }
    }
    for (; n - j >= V; j += V) {
        const std::size_t k = Ops::first_differ(px + j * PIXEL_BYTES, pixel);
        if (k < V) return j + k;
    }
    while (j < n && same_pixel(px + j * PIXEL_BYTES, p)) ++j;
    return j;
}

// One literal block from i: up to 127 pixels, ending before the first pixel
// (after the first) that equals its successor. The last pixel is never
// compared with anything. A stretch longer than 127 comes back here for its
// next block, which again starts at a pixel that differs from its successor.
// Returns the pixels it covers; at.w moves past the block.
template <class Ops>
[[gnu::always_inline]] inline std::size_t put_literal(std::size_t n, const std::uint8_t* px, Cursor& at) {
    constexpr std::size_t V = Ops::LANES;
    const std::size_t i = at.i;
    const std::size_t block_end = i + smaller(MAX_BLOCK_COUNT, n - i);
    std::uint8_t* body = at.w + 1;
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
        } while (j < block_end);
        j = smaller(j, block_end);
    } else {
        while (j < block_end) {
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
        j = smaller(j, block_end);
        // Exactly the block's pixels: whole vectors, then one at a time.
        std::size_t m = i;
        for (; j - m >= V; m += V) {
            Ops::put_swapped(px + m * PIXEL_BYTES, body + (m - i) * PIXEL_BYTES);
        }
        for (; m < j; ++m) {
            put_pixel(px + m * PIXEL_BYTES, body + (m - i) * PIXEL_BYTES);
        }
    }
    // A literal block starts at a pixel that differs from its successor (or
    // is the last one), so it always holds at least one pixel.
    *at.w = static_cast<std::uint8_t>(j - i);
    at.w = body + (j - i) * PIXEL_BYTES;
    return j - i;
}

// Paths with stream_line and store_full_blocks write long stretches of full
// literal blocks for large streams with streaming stores: put_full_blocks,
// in rle/encode/streamed.h, which such a path includes.
template <class Ops>
concept HasFullBlocks = requires(const std::uint8_t* p, std::uint8_t* out) {
    Ops::stream_line(p, out, std::size_t{});
    Ops::store_full_blocks(p, out, std::size_t{}, std::size_t{});
};

template <class Ops>
void put_full_blocks(std::size_t n, const std::uint8_t* px, Cursor& at);

template <class Ops>
std::size_t encode_with(std::size_t n, const std::uint8_t* px, std::uint8_t* out) {
    Cursor at{0, out};
    // After a full literal block the stretch most likely goes on: no short
    // blocks are looked for there.
    bool try_short = true;
    while (at.i < n) {
        if (try_short && n - at.i >= STORE_AHEAD<Ops>) walk_short_blocks<Ops>(n, px, at);
        const std::uint8_t* p = px + at.i * PIXEL_BYTES;
        if (n - at.i >= 2 && same_pixel(p, p + PIXEL_BYTES)) {
            const std::size_t end = extend_run<Ops>(n, px, at.i);
            at.w = put_run(end - at.i, p, at.w);
            at.i = end;
            try_short = true;
        } else {
            const std::size_t pixels = put_literal<Ops>(n, px, at);
            at.i += pixels;
            try_short = pixels < MAX_BLOCK_COUNT;
            if constexpr (HasFullBlocks<Ops>) {
                if (!try_short) put_full_blocks<Ops>(n, px, at);
            }
        }
    }
    *at.w++ = END_MARKER;
    return static_cast<std::size_t>(at.w - out);
}

}  // namespace
