// SPDX-License-Identifier: MIT
// sse2_ops.h - the SSE2 operations: eight pixels a step in 128-bit
// registers (internal), and what the AVX2 ones share with them. The SSE2
// path runs them as they are; the SSSE3 path builds on them. See
// rle/encode/core.h for what each operation does and why everything here
// has internal linkage.
#pragma once

#include <immintrin.h>

#include <cstring>

#include "rle/encode/core.h"

namespace {

// The registers: 16 bytes, or 32 (only in a file built for AVX2).
struct Bytes16 {
    using Vector = __m128i;
};
struct Bytes32 {
    using Vector = __m256i;
};

// What the SSE2 and the AVX2 operations share, over the registers R: the
// loads, the search for the first pixel that equals its successor, and a
// pixel spread over every lane.
template <class R>
struct X86Lanes {
    using V = typename R::Vector;
    static constexpr bool WIDE = sizeof(V) == 32;
    static constexpr std::size_t LANES = sizeof(V) / PIXEL_BYTES;
    using Pixel = V;

    static V load(const std::uint8_t* p) {
        if constexpr (WIDE) {
            return _mm256_loadu_si256(reinterpret_cast<const V*>(p));
        } else {
            return _mm_loadu_si128(reinterpret_cast<const V*>(p));
        }
    }

    // movemask gives two bits per 16-bit lane; the bit above the mask stops
    // the count at LANES when no lane matched.
    static std::size_t first_lane(std::uint32_t mask) {
        if constexpr (WIDE) {
            return static_cast<std::size_t>(__builtin_ctzll(mask | (1ull << 32))) / 2;
        } else {
            return static_cast<std::size_t>(__builtin_ctz(mask | 0x10000u)) / 2;
        }
    }

    static std::size_t first_equal_next(const std::uint8_t* p) {
        if constexpr (WIDE) {
            const V equal = _mm256_cmpeq_epi16(load(p), load(p + PIXEL_BYTES));
            return first_lane(static_cast<std::uint32_t>(_mm256_movemask_epi8(equal)));
        } else {
            const V equal = _mm_cmpeq_epi16(load(p), load(p + PIXEL_BYTES));
            return first_lane(static_cast<unsigned>(_mm_movemask_epi8(equal)));
        }
    }

    static Pixel load_pixel(const std::uint8_t* p) {
        std::uint16_t pixel;
        std::memcpy(&pixel, p, sizeof pixel);
        if constexpr (WIDE) {
            return _mm256_set1_epi16(static_cast<short>(pixel));
        } else {
            return _mm_set1_epi16(static_cast<short>(pixel));
        }
    }
};

// Eight pixels a step.
struct Sse2Ops : X86Lanes<Bytes16> {
    static std::size_t first_equal_next_2(const std::uint8_t* p) {
        const __m128i a = _mm_cmpeq_epi16(load(p), load(p + PIXEL_BYTES));
        const __m128i b = _mm_cmpeq_epi16(load(p + 16), load(p + 16 + PIXEL_BYTES));
        const auto mask = static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(a))) |
                          static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(b))) << 16;
        return static_cast<std::size_t>(__builtin_ctzll(mask | (1ull << 32))) / 2;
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

}  // namespace
