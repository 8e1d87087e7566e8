// encode_x86.h - vector operations of the x86-64 paths (internal).
//
// Included by one file per instruction set, each compiled with only the flags
// it needs (see encode_core.h on why everything here has internal linkage):
// the SSE2 operations always, the short-block step when the file is built for
// SSSE3 or more, the AVX2 operations when built for AVX2.
#pragma once

#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#include "rle/encode_core.h"
#include "rle/encode_paths.h"

namespace {

// Eight pixels of a step, in 128-bit registers: the operations encode_core.h
// asks for.
struct Sse2Ops {
    static constexpr std::size_t LANES = 8;
    using Pixel = __m128i;

    static __m128i load(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }

    // movemask gives two bits per 16-bit lane; the bit above the mask stops
    // the count at LANES when no lane matched.
    static std::size_t first_lane(unsigned mask) {
        return static_cast<std::size_t>(__builtin_ctz(mask | 0x10000u)) / 2;
    }

    static std::size_t first_equal_next(const std::uint8_t* p) {
        const __m128i equal = _mm_cmpeq_epi16(load(p), load(p + PIXEL_BYTES));
        return first_lane(static_cast<unsigned>(_mm_movemask_epi8(equal)));
    }

    static std::size_t first_equal_next_2(const std::uint8_t* p) {
        const __m128i a = _mm_cmpeq_epi16(load(p), load(p + PIXEL_BYTES));
        const __m128i b = _mm_cmpeq_epi16(load(p + 16), load(p + 16 + PIXEL_BYTES));
        const auto mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
                          static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16;
        return static_cast<std::size_t>(__builtin_ctzll(mask | (1ull << 32))) / 2;
    }

    static Pixel load_pixel(const std::uint8_t* p) {
        std::uint16_t pixel;
        std::memcpy(&pixel, p, sizeof pixel);
        return _mm_set1_epi16(static_cast<short>(pixel));
    }

    static std::size_t first_differ(const std::uint8_t* p, Pixel pixel) {
        const __m128i equal = _mm_cmpeq_epi16(load(p), pixel);
        return first_lane(static_cast<unsigned>(_mm_movemask_epi8(equal)) ^ 0xFFFFu);
    }

    static void put_swapped(const std::uint8_t* p, std::uint8_t* out) {
        const __m128i x = load(p);
        const __m128i swapped = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), swapped);
    }

    // Bit k set when pixel k equals pixel k + 1, for the 32 pixels at p
    // (reads 33).
    static std::uint32_t equal_bits(const std::uint8_t* p) {
        std::uint32_t bits = 0;
        for (unsigned k = 0; k < 32; k += 16) {
            const std::uint8_t* q = p + k * PIXEL_BYTES;
            const __m128i a = _mm_cmpeq_epi16(load(q), load(q + PIXEL_BYTES));
            const __m128i b = _mm_cmpeq_epi16(load(q + 16), load(q + 16 + PIXEL_BYTES));
            bits |= static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(a, b))) << k;
        }
        return bits;
    }

    static BlockStep short_blocks(const std::uint8_t* p, unsigned bits, std::uint8_t* out) {
        return one_short_block<Sse2Ops>(p, bits, out);
    }
};

// Staged output with streaming stores, for streams far larger than the
// caches.
//
// An ordinary store to a line that is not in the cache first reads the line
// from memory (to own it), then writes it back later: three transfers per
// output byte where two would do. A non-temporal store of a whole aligned
// line skips the read. The encoder's own stores land at every alignment and
// partly get overwritten (whole-vector stores run past a block and the
// next block's bytes replace them), so it writes into a small buffer that
// stays in the cache, and from time to time the finished whole lines are
// moved out with streaming stores.
//
// The buffer is kept at the same offset modulo 64 as the caller's buffer, so
// its lines are the destination's lines. A partial first line and the final
// partial line go out with ordinary stores, exactly: nothing is written past
// the stream. After a move, the unfinished bytes (less than a line) go back
// to the start of the buffer. Bytes the loop left past w in the buffer are
// garbage it will overwrite, as in the caller's buffer.
//
// `Lines` supplies LINE, the bytes a step moves (64), and
// stream_line(from, to): 64 bytes from an aligned `from` to an aligned `to`
// with non-temporal stores.
template <class Lines>
class StagedOutput {
public:
    static constexpr bool STAGED = true;
    static constexpr std::size_t LINE = 64;
    // How full the buffer gets before it is moved out. Small moves, often,
    // overlap the streaming stores with the encoding; 1 to 2 KiB measured
    // best on 64 MiB inputs, 16 KiB was 20% slower on random pixels.
    static constexpr std::size_t STAGE_BYTES = 1024;
    static constexpr std::size_t MARGIN = (MAX_WRITE_BETWEEN_CHECKS + LINE - 1) / LINE * LINE + LINE;

    // Moves out whenever `flush_every` bytes (clamped to 2 lines ..
    // STAGE_BYTES) are staged; small values are for tests.
    StagedOutput(std::uint8_t* out, std::size_t flush_every)
        : begin_(out),
          to_(out),
          from_(stage_ + (reinterpret_cast<std::uintptr_t>(out) & (LINE - 1))),
          flush_at_(stage_ + smaller(STAGE_BYTES, flush_every < 2 * LINE ? 2 * LINE : flush_every)) {}
    StagedOutput(const StagedOutput&) = delete;
    StagedOutput& operator=(const StagedOutput&) = delete;

    std::uint8_t* start() const { return from_; }

    std::uint8_t* limit() const { return flush_at_; }

    std::size_t finish(std::uint8_t* w) {
        std::uint8_t* p = head(w);
        if (w - p >= static_cast<std::ptrdiff_t>(LINE)) {
            p = lines(p, stage_ + static_cast<std::size_t>(w - stage_) / LINE * LINE);
        }
        std::memcpy(to_, p, static_cast<std::size_t>(w - p));
        to_ += w - p;
        _mm_sfence();
        return static_cast<std::size_t>(to_ - begin_);
    }

    [[gnu::noinline]] std::uint8_t* move_out(std::uint8_t* w) {
        std::uint8_t* p = head(w);
        std::uint8_t* line_end = stage_ + static_cast<std::size_t>(w - stage_) / LINE * LINE;
        lines(p, line_end);
        const auto left = static_cast<std::size_t>(w - line_end);
        std::memcpy(stage_, line_end, left);
        return stage_ + left;
    }

private:
    // The part of the first line before the next line boundary of the
    // destination, with ordinary stores; the stage's next unmoved byte after
    // it (w when the stream ends inside that line).
    std::uint8_t* head(std::uint8_t* w) {
        if (from_ == stage_) return from_;
        std::uint8_t* end = w < stage_ + LINE ? w : stage_ + LINE;
        std::memcpy(to_, from_, static_cast<std::size_t>(end - from_));
        to_ += end - from_;
        from_ = stage_;
        return end;
    }

    // The whole lines [p, end) to the destination, whose address is
    // aligned here.
    std::uint8_t* lines(std::uint8_t* p, std::uint8_t* end) {
        for (; p < end; p += LINE, to_ += LINE) Lines::stream_line(p, to_);
        return p;
    }

    alignas(64) std::uint8_t stage_[STAGE_BYTES + MARGIN];
    std::uint8_t* begin_;
    std::uint8_t* to_;          // where the stage's first unmoved byte goes
    std::uint8_t* from_;        // the stage's first unmoved byte (in its first line)
    std::uint8_t* flush_at_;
};

struct Sse2Lines {
    static void stream_line(const std::uint8_t* from, std::uint8_t* to) {
        for (std::size_t k = 0; k < 64; k += 16) {
            const __m128i x = _mm_load_si128(reinterpret_cast<const __m128i*>(from + k));
            _mm_stream_si128(reinterpret_cast<__m128i*>(to + k), x);
        }
    }
};

#if defined(__SSSE3__)
// Short blocks, a window of eight pixels at a time.
//
// Where the picture changes every few pixels (pairs of equal pixels, noise,
// dithering), a branch per block costs more than the block itself. Which
// blocks lie in a window is a function of nothing but the eight bits "pixel k
// equals pixel k + 1" (the window starts at a block), so a table indexed by
// those bits holds, for every pattern, the bytes of all the blocks that end
// inside the window: one shuffle places the byte-swapped pixels, the headers
// are added on top, and the window moves on by the pixels those blocks cover.
// A block that does not end inside the window (a run or stretch of eight or
// more) is left to the general loop.
struct ShortBlocks {
    std::uint8_t shuffle[16];   // source byte for each output byte, 0x80 for a header
    std::uint8_t headers[16];   // header bytes in place, zero elsewhere
    std::uint8_t pixels;        // pixels covered by the blocks
    std::uint8_t bytes;         // stream bytes they take
};

constexpr ShortBlocks short_blocks_for(unsigned equal_next) {
    ShortBlocks t{};
    for (auto& s : t.shuffle) s = 0x80;
    auto e = [equal_next](unsigned k) { return (equal_next >> k & 1u) != 0; };
    unsigned pos = 0, out = 0;
    auto put_pixel_from = [&](unsigned k) {
        t.shuffle[out++] = static_cast<std::uint8_t>(2 * k + 1);
        t.shuffle[out++] = static_cast<std::uint8_t>(2 * k);
    };
    while (pos < 8) {
        unsigned end = pos + 1;
        if (e(pos)) {   // a run: pixels pos..end while equal; complete once one differs
            while (end < 8 && e(end)) ++end;
            if (end >= 8) break;
            t.headers[out++] = static_cast<std::uint8_t>(REPEAT_FLAG | (end - pos + 1));
            put_pixel_from(pos);
            pos = end + 1;
        } else {        // a stretch: up to the next pixel that equals its successor
            while (end < 8 && !e(end)) ++end;
            if (end >= 8) break;
            t.headers[out++] = static_cast<std::uint8_t>(end - pos);
            for (unsigned k = pos; k < end; ++k) put_pixel_from(k);
            pos = end;
        }
    }
    t.pixels = static_cast<std::uint8_t>(pos);
    t.bytes = static_cast<std::uint8_t>(out);
    return t;
}

// The table in two parts, so that the count the walk waits for comes from a
// small array, and the 32 bytes of shuffle and headers from one aligned line.
struct ShortBlockBytes {
    std::uint8_t shuffle[16];
    std::uint8_t headers[16];
};
struct ShortBlockTable {
    alignas(64) ShortBlockBytes bytes[256];
    alignas(64) std::uint8_t pixels[256];
    alignas(64) std::uint8_t lengths[256];
};

constexpr ShortBlockTable make_short_block_table() {
    ShortBlockTable table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        const ShortBlocks t = short_blocks_for(bits);
        for (unsigned k = 0; k < 16; ++k) {
            table.bytes[bits].shuffle[k] = t.shuffle[k];
            table.bytes[bits].headers[k] = t.headers[k];
        }
        table.pixels[bits] = t.pixels;
        table.lengths[bits] = t.bytes;
    }
    return table;
}

constexpr ShortBlockTable SHORT_BLOCKS = make_short_block_table();
// Eight pixels never take more than one 16-byte store.
static_assert([] {
    for (unsigned bits = 0; bits < 256; ++bits) {
        if (SHORT_BLOCKS.lengths[bits] > 16) return false;
    }
    return true;
}());

// The blocks that end in the eight pixels at p, whose "equals its successor"
// bits are `bits`, written as one 16-byte store at out; returns {pixels,
// bytes}, {0, 0} when the first block does not end in the window.
inline BlockStep short_blocks(const std::uint8_t* p, unsigned bits, std::uint8_t* out) {
    bits &= 0xFFu;
    const ShortBlockBytes& t = SHORT_BLOCKS.bytes[bits];
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(t.shuffle));
    const __m128i headers = _mm_load_si128(reinterpret_cast<const __m128i*>(t.headers));
    const __m128i x = Sse2Ops::load(p);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_or_si128(_mm_shuffle_epi8(x, shuffle), headers));
    return {SHORT_BLOCKS.pixels[bits], SHORT_BLOCKS.lengths[bits]};
}

// Four blocks of two equal pixels from the eight pixels in x: for each pair
// the header 0x82 and the first pixel of the pair byte-swapped, 12 bytes in
// the low part of the result (the rest zero).
inline __m128i pairs_of(__m128i x) {
    constexpr char H = static_cast<char>(REPEAT_FLAG | 2);
    const __m128i shuffle = _mm_setr_epi8(-128, 1, 0, -128, 5, 4, -128, 9, 8, -128, 13, 12, -128, -128, -128, -128);
    const __m128i headers = _mm_setr_epi8(H, 0, 0, H, 0, 0, H, 0, 0, H, 0, 0, 0, 0, 0, 0);
    return _mm_or_si128(_mm_shuffle_epi8(x, shuffle), headers);
}

struct Ssse3Ops : Sse2Ops {
    static void put_swapped(const std::uint8_t* p, std::uint8_t* out) {
        const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(load(p), swap));
    }

    // Sixteen blocks of two from the 32 pixels at p: 48 bytes, and the last
    // store reaches 4 bytes past them.
    static void put_pairs(const std::uint8_t* p, std::uint8_t* out) {
        for (std::size_t k = 0; k < 4; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * k), pairs_of(load(p + 16 * k)));
        }
    }

    static BlockStep short_blocks(const std::uint8_t* p, unsigned bits, std::uint8_t* out) {
        return ::short_blocks(p, bits, out);
    }
};
#endif

#if defined(__AVX2__)
// Sixteen pixels a step for long runs and stretches.
struct Avx2Ops {
    static constexpr std::size_t LANES = 16;
    using Pixel = __m256i;

    static __m256i load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    static std::size_t first_lane(std::uint32_t mask) {
        return static_cast<std::size_t>(__builtin_ctzll(mask | (1ull << 32))) / 2;
    }

    static std::size_t first_equal_next(const std::uint8_t* p) {
        const __m256i equal = _mm256_cmpeq_epi16(load(p), load(p + PIXEL_BYTES));
        return first_lane(static_cast<std::uint32_t>(_mm256_movemask_epi8(equal)));
    }

    // Two vectors, one branch: the index of the first of 32 pixels that
    // equals its successor, or 32.
    static std::size_t first_equal_next_2(const std::uint8_t* p) {
        const __m256i a = _mm256_cmpeq_epi16(load(p), load(p + PIXEL_BYTES));
        const __m256i b = _mm256_cmpeq_epi16(load(p + 32), load(p + 32 + PIXEL_BYTES));
        const std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
                                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
        return mask == 0 ? 32 : static_cast<std::size_t>(__builtin_ctzll(mask)) / 2;
    }

    static Pixel load_pixel(const std::uint8_t* p) {
        std::uint16_t pixel;
        std::memcpy(&pixel, p, sizeof pixel);
        return _mm256_set1_epi16(static_cast<short>(pixel));
    }

    static std::size_t first_differ(const std::uint8_t* p, Pixel pixel) {
        const __m256i equal = _mm256_cmpeq_epi16(load(p), pixel);
        return first_lane(~static_cast<std::uint32_t>(_mm256_movemask_epi8(equal)));
    }

    static void put_swapped(const std::uint8_t* p, std::uint8_t* out) {
        const __m256i swap = _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14,
                                              1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_shuffle_epi8(load(p), swap));
    }

    static std::uint32_t equal_bits(const std::uint8_t* p) {
        const __m256i a = _mm256_cmpeq_epi16(load(p), load(p + PIXEL_BYTES));
        const __m256i b = _mm256_cmpeq_epi16(load(p + 32), load(p + 32 + PIXEL_BYTES));
        // packs works within 128-bit halves; the permute puts the pixels
        // back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi16(a, b), 0xD8);
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(packed));
    }
    static BlockStep short_blocks(const std::uint8_t* p, unsigned bits, std::uint8_t* out) {
        return ::short_blocks(p, bits, out);
    }

    // Sixteen blocks of two from the 32 pixels at p: each half of a vector
    // gives 12 bytes, which a permute puts side by side; 48 bytes, and the
    // last store reaches 8 bytes past them.
    static void put_pairs(const std::uint8_t* p, std::uint8_t* out) {
        const __m256i together = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
        for (std::size_t k = 0; k < 2; ++k) {
            const __m256i x = load(p + 32 * k);
            const __m256i blocks = _mm256_set_m128i(pairs_of(_mm256_extracti128_si256(x, 1)),
                                                    pairs_of(_mm256_castsi256_si128(x)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 24 * k),
                                _mm256_permutevar8x32_epi32(blocks, together));
        }
    }
};

struct Avx2Lines {
    static void stream_line(const std::uint8_t* from, std::uint8_t* to) {
        for (std::size_t k = 0; k < 64; k += 32) {
            const __m256i x = _mm256_load_si256(reinterpret_cast<const __m256i*>(from + k));
            _mm256_stream_si256(reinterpret_cast<__m256i*>(to + k), x);
        }
    }
};
#endif

// Large inputs go through the staged output; smaller streams stay in the
// cache for their caller, written directly.
template <class Ops, class Lines>
std::size_t encode_x86(std::size_t n, const std::uint8_t* px, std::uint8_t* out) {
    if (n < rle_paths::STAGED_FROM_PIXELS) return encode_with<Ops>(n, px, out);
    StagedOutput<Lines> output(out, StagedOutput<Lines>::STAGE_BYTES);
    return encode_into<Ops>(n, px, output);
}

template <class Ops, class Lines>
std::size_t encode_x86_staged(std::size_t n, const std::uint8_t* px, std::uint8_t* out, std::size_t flush_every) {
    StagedOutput<Lines> output(out, flush_every);
    return encode_into<Ops>(n, px, output);
}

}  // namespace
#endif
