// SPDX-License-Identifier: MIT
// The AVX2 path: sixteen pixels a step for long runs and stretches, short
// blocks a window at a time. Only this file is compiled for AVX2, and
// rle_encode calls it only when the processor reports AVX2.
#include <immintrin.h>

#include <cstring>

#include "rle/encode_paths.h"
#include "rle/x86_short_blocks.h"

namespace {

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

    // Sixteen runs of two from the 32 pixels at p: each half of a vector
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

}  // namespace

std::size_t rle_paths::encode_avx2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return encode_with<Avx2Ops>(n, pixels, out);
}
