// SPDX-License-Identifier: MIT
// The SSSE3 path: the SSE2 operations, with a byte shuffle that swaps the
// pixels' bytes in one step and writes the short blocks of a window at once.
// Only this file is compiled for SSSE3.
#include "rle/host/paths.h"
#include "rle/x86/short_blocks.h"
#include "rle/x86/sse2_ops.h"

namespace {

struct Ssse3Ops : Sse2Ops {
    static void put_swapped(const std::uint8_t* p, std::uint8_t* out) {
        const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(load(p), swap));
    }

    static BlockStep short_blocks(const std::uint8_t* p, unsigned bits, std::uint8_t* out) {
        return ::short_blocks(p, bits, out);
    }

    // Sixteen runs of two from the 32 pixels at p: 48 bytes, and the last
    // store reaches 4 bytes past them.
    static void put_pairs(const std::uint8_t* p, std::uint8_t* out) {
        for (std::size_t k = 0; k < 4; ++k) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * k), pairs_of(load(p + 16 * k)));
        }
    }
};

}  // namespace

std::size_t rle_paths::encode_ssse3(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return encode_with<Ssse3Ops>(n, pixels, out);
}
