// SPDX-License-Identifier: MIT
// The AVX2 path: sixteen pixels a step for long runs and stretches, short
// blocks a window at a time; for large streams, incompressible stretches
// with streaming stores. Only this file is compiled for AVX2, and
// rle_encode calls it only when the processor reports AVX2.
#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "rle/encode/streamed.h"
#include "rle/host/paths.h"
#include "rle/x86/short_blocks.h"
#include "rle/x86/sse2_ops.h"

namespace {

struct Avx2Ops : X86Lanes<Bytes32> {
    // Two vectors, one branch: the index of the first of 32 pixels that
    // equals its successor, or 32.
    static std::size_t first_equal_next_2(const std::uint8_t* p) {
        const __m256i a = _mm256_cmpeq_epi16(load(p), load(p + PIXEL_BYTES));
        const __m256i b = _mm256_cmpeq_epi16(load(p + 32), load(p + 32 + PIXEL_BYTES));
        const std::uint64_t mask = static_cast<std::uint32_t>(_mm256_movemask_epi8(a)) |
                                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(b))) << 32;
        return mask == 0 ? 32 : static_cast<std::size_t>(__builtin_ctzll(mask)) / 2;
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

// Where output byte x of a lot of full blocks stands: the next header, that
// of block c, is h bytes on (0 to 254).
struct FullBlocksPlace {
    std::size_t x, c, h;

    static FullBlocksPlace at(std::size_t x) {
        const std::size_t c = (x + FULL_BLOCK_BYTES - 1) / FULL_BLOCK_BYTES;
        return {x, c, c * FULL_BLOCK_BYTES - x};
    }

    void next_vector() {
        x += 32;
        if (h >= 32) {
            h -= 32;
        } else {
            h += FULL_BLOCK_BYTES - 32;
            ++c;
        }
    }
};

// The 32 stream bytes at `place` of the full blocks of the pixels at p.
// Byte x of block c's body is pixel byte x - c + 1 or x - c - 1 (the two
// bytes of a pixel change places), by the parity of x + c; bytes before the
// header at h are block c - 1's, after it block c's. Reads from the pixel
// before p to the byte after the blocks' last pixel.
__m256i full_blocks_vector(const std::uint8_t* p, FullBlocksPlace place) {
    const __m256i even = _mm256_set1_epi16(0x00FF);
    const std::uint8_t* q = p + place.x - place.c;
    const __m256i take_ahead = (place.x + place.c) & 1 ? _mm256_xor_si256(even, _mm256_set1_epi8(-1)) : even;
    const __m256i before = _mm256_blendv_epi8(Avx2Ops::load(q - 1), Avx2Ops::load(q + 1), take_ahead);
    if (place.h >= 32) return before;
    const __m256i after = _mm256_blendv_epi8(Avx2Ops::load(q), Avx2Ops::load(q - 2), take_ahead);
    const __m256i index = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                           20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    const __m256i header_at = _mm256_set1_epi8(static_cast<char>(place.h));
    const __m256i header = _mm256_set1_epi8(static_cast<char>(MAX_BLOCK_COUNT));
    const __m256i rest = _mm256_blendv_epi8(after, header, _mm256_cmpeq_epi8(index, header_at));
    return _mm256_blendv_epi8(rest, before, _mm256_cmpgt_epi8(header_at, index));
}

// Ordinary stores of the bytes from `from` to `to` (at least 32 apart).
void store_between(const std::uint8_t* p, std::uint8_t* out, std::size_t from, std::size_t to) {
    for (std::size_t x = from; x + 32 < to; x += 32) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), full_blocks_vector(p, FullBlocksPlace::at(x)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + to - 32), full_blocks_vector(p, FullBlocksPlace::at(to - 32)));
}

// The path for large streams: full blocks of a stretch written with
// streaming stores to whole 64-byte lines of the stream.
struct Avx2StreamedOps : Avx2Ops {
    static void stream_line(const std::uint8_t* p, std::uint8_t* out, std::size_t x) {
        FullBlocksPlace place = FullBlocksPlace::at(x);
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x), full_blocks_vector(p, place));
        place.next_vector();
        _mm256_stream_si256(reinterpret_cast<__m256i*>(out + x + 32), full_blocks_vector(p, place));
    }

    static void store_full_blocks(const std::uint8_t* p, std::uint8_t* out, std::size_t from, std::size_t to) {
        store_between(p, out, from, to);
    }
};

}  // namespace

std::size_t rle_paths::encode_avx2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    if (n >= rle_tunables::STREAMED_FROM_PIXELS) return encode_avx2_streamed(n, pixels, out);
    return encode_with<Avx2Ops>(n, pixels, out);
}

std::size_t rle_paths::encode_avx2_streamed(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    const std::size_t length = encode_with<Avx2StreamedOps>(n, pixels, out);
    // Streaming stores are not ordered with the stores after them: the
    // stream is whole before the caller hands it on.
    _mm_sfence();
    return length;
}
