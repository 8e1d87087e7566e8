// SPDX-License-Identifier: MIT
// decode_common.h - what the x86-64 vector paths of the decoder share
// (internal): the masks of short blocks, the loads, stores and byte orders,
// the copies and fills of long blocks, and the rows of pair blocks. Each
// path is one file built for its own instruction set, which includes what
// it runs:
//   decode_ssse3.cpp   decode_common.h, decode_steps.h, decode_path.h
//   decode_avx2.cpp    the same and check_hops.h (its check)
//   decode_avx512.cpp  decode_common.h, decode_windows.h, decode_path.h
// Everything has internal linkage, so that the builds never meet at link
// time.
//
// A path is a fast walk over the blocks it is sure of, then decode.c's
// careful code for the rest. The fast walk takes a block only when it is
// sure of it: its header is a block (neither the end marker nor 0x80), it
// lies whole in the input with at least MARGIN bytes from its start, and its
// pixels fit in the room. Then none of its loads needs a bounds check.
// Without AVX-512 a short block is written with one 16-byte store that may
// run past its end, so the walk first makes sure of the blocks after it
// that cover those bytes: whoever writes them (this walk or decode.c's,
// which takes every block that is sure) writes those bytes again, and since
// they fit in the room, so does the store. So nothing is left past the
// blocks written, whatever follows them. Everything else - the last blocks,
// the end marker, every error - is left to decode.c, which decides exactly
// as the portable path does; so every error, offset and byte written is the
// portable path's.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rle/host/paths.h"
#include "rle/x86/tunables.h"
#include "rle/rle.h"

namespace {

constexpr std::size_t PIXEL_BYTES = 2;
// The input the fast walk leaves to decode.c: a block is taken only when
// this much input lies from its start on (for the loads of 16 and 32 bytes
// of a short block and a row of pair blocks) and the whole block besides.
constexpr std::size_t MARGIN = 32;
// The check leaves it the last largest block: no block before needs its own
// test (and a window of blocks, 128 bytes, lies in the input).
constexpr std::size_t CHECK_MARGIN = 256;
// How far ahead of its walk the check prefetches the stream.
constexpr std::size_t CHECK_AHEAD = rle_tunables::CHECK_AHEAD;
// The blocks written with one 16-byte store.
constexpr std::size_t SHORT_PIXELS = 8;
// A pair block: a repeat block of two pixels, 3 bytes for 4 bytes of pixels,
// the block with the most blocks per pixel after a one-pixel literal; pictures
// whose equal neighbours come in twos are made of little else.
constexpr std::uint8_t PAIR = REPEAT_FLAG | 2;

// For each header and each byte order (index 1: input order, where the two
// bytes of a pixel swap), the pshufb mask that turns the 16 bytes after the
// header into the block's pixels: a literal block's pixels in turn, a repeat
// block's pixel over and over; 0x80 (a zero byte) past the block. Blocks of
// up to SHORT_PIXELS pixels only.
struct ShortMasks {
    alignas(16) std::uint8_t mask[2][256][16];
};

constexpr ShortMasks make_short_masks() {
    ShortMasks t{};
    for (unsigned swap = 0; swap < 2; ++swap) {
        for (unsigned h = 0; h < 256; ++h) {
            const unsigned n = h & 0x7Fu;
            for (unsigned j = 0; j < 16; ++j) {
                const unsigned p = j / 2;
                const unsigned at = (h & REPEAT_FLAG) != 0 ? 0 : 2 * p;
                t.mask[swap][h][j] =
                    p < n && n <= SHORT_PIXELS ? static_cast<std::uint8_t>(at + ((j % 2) ^ swap)) : 0x80;
            }
        }
    }
    return t;
}

inline constexpr ShortMasks SHORT_MASKS = make_short_masks();

// The bytes a block takes in the stream, header included. Without a branch:
// in a photograph repeat and literal blocks alternate at random, and a
// mispredicted branch costs more than the block.
inline std::size_t block_bytes(unsigned h) {
    const std::size_t literal = 1 + PIXEL_BYTES * std::size_t{h};
    const std::size_t repeat = std::size_t{0} - (h >> 7);  // all ones for a repeat block
    return (literal & ~repeat) | ((1 + PIXEL_BYTES) & repeat);
}

// Neither the end marker nor 0x80.
inline bool is_block(unsigned h) {
    return (h & 0x7Fu) != 0;
}

inline __m128i load16(const std::uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void store16(std::uint8_t* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Swaps the bytes of each pixel (input order) or leaves them (stream order).
template <unsigned Swap>
inline __m128i order16(__m128i v) {
    if constexpr (Swap != 0) {
        return _mm_shuffle_epi8(v, _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    } else {
        return v;
    }
}

#if defined(__AVX2__)
inline __m256i load32(const std::uint8_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

inline void store32(std::uint8_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

template <unsigned Swap>
inline __m256i order32(__m256i v) {
    if constexpr (Swap != 0) {
        return _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3,
                                                       2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    } else {
        return v;
    }
}
#endif

// The pixel of a repeat block as a 16-bit value whose bytes lie in memory in
// the order asked.
template <unsigned Swap>
inline std::uint16_t repeat_pixel(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[Swap] | p[Swap ^ 1u] << 8);
}

// A literal block of n > SHORT_PIXELS pixels: vectors from the start, the
// last one ending exactly at the block's end.
template <unsigned Swap>
inline void copy_long(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
    const std::size_t bytes = PIXEL_BYTES * n;
#if defined(__AVX2__)
    if (bytes > 32) {
        for (std::size_t i = 0; i + 32 < bytes; i += 32) {
            store32(out + i, order32<Swap>(load32(in + i)));
        }
        store32(out + bytes - 32, order32<Swap>(load32(in + bytes - 32)));
        return;
    }
#endif
    for (std::size_t i = 0; i + 16 < bytes; i += 16) {
        store16(out + i, order16<Swap>(load16(in + i)));
    }
    store16(out + bytes - 16, order16<Swap>(load16(in + bytes - 16)));
}

// A repeat block of n > SHORT_PIXELS pixels, the same way.
template <unsigned Swap>
inline void fill_long(std::uint8_t* out, const std::uint8_t* pixel, std::size_t n) {
    const std::size_t bytes = PIXEL_BYTES * n;
    const auto value = static_cast<short>(repeat_pixel<Swap>(pixel));
#if defined(__AVX512BW__)
    if (bytes > 64) {
        // The first 64 bytes, then stores on the output's 64-byte lines
        // (the pixel's two bytes fall the same way at any even offset; at
        // an odd one the vector is turned by a byte).
        const __m512i v = _mm512_set1_epi16(value);
        _mm512_storeu_si512(out, v);
        const std::size_t skip = 64 - (reinterpret_cast<std::uintptr_t>(out) & 63u);
        const __m512i w = (skip & 1u) != 0 ? _mm512_set1_epi16(static_cast<short>(__builtin_bswap16(value))) : v;
        for (std::size_t i = skip; i + 64 < bytes; i += 64) {
            _mm512_store_si512(out + i, w);
        }
        _mm512_storeu_si512(out + bytes - 64, v);
        return;
    }
#endif
#if defined(__AVX2__)
    if (bytes > 32) {
        const __m256i v = _mm256_set1_epi16(value);
        for (std::size_t i = 0; i + 32 < bytes; i += 32) {
            store32(out + i, v);
        }
        store32(out + bytes - 32, v);
        return;
    }
#endif
    const __m128i v = _mm_set1_epi16(value);
    for (std::size_t i = 0; i + 16 < bytes; i += 16) {
        store16(out + i, v);
    }
    store16(out + bytes - 16, v);
}

// Rows of pair blocks: PAIR_BLOCKS of them in a row, PAIR_BLOCKS * 3 bytes
// in, PAIR_BLOCKS * 4 bytes out, one shuffle and one store. The headers are
// every third byte; each must be PAIR.
#if defined(__AVX2__)
constexpr std::size_t PAIR_BLOCKS = 8;
#else
constexpr std::size_t PAIR_BLOCKS = 4;
#endif

// Bits 0, 3, 6 and 9 of a movemask: the headers of four pair blocks.
constexpr unsigned PAIR_HEADERS_4 = 0x249u;

template <unsigned Swap>
inline __m128i pairs_mask() {
    // Pixel k of the four is at bytes 3k + 1, 3k + 2.
    return Swap != 0 ? _mm_setr_epi8(2, 1, 2, 1, 5, 4, 5, 4, 8, 7, 8, 7, 11, 10, 11, 10)
                      : _mm_setr_epi8(1, 2, 1, 2, 4, 5, 4, 5, 7, 8, 7, 8, 10, 11, 10, 11);
}

// Whether the three blocks at `in` may be pair blocks (their headers, bytes
// 0, 3 and 6, are PAIR): one load and one compare, the cheap test before the
// vector one, so that pictures with few rows of pair blocks pay little.
inline bool maybe_pairs(const std::uint8_t* in) {
    std::uint64_t bytes;
    std::memcpy(&bytes, in, sizeof bytes);
    constexpr std::uint64_t headers = 0xFFull | 0xFFull << 24 | 0xFFull << 48;
    constexpr std::uint64_t pairs = PAIR | std::uint64_t{PAIR} << 24 | std::uint64_t{PAIR} << 48;
    return (bytes & headers) == pairs;
}

#if defined(__AVX2__)
// The eight blocks at `in` as pair blocks: blocks 0 to 3 in the low lane,
// 4 to 7 (from byte 12) in the high one.
inline __m256i pair_row(const std::uint8_t* in) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(load16(in)), load16(in + 12), 1);
}

// The row's bytes equal to PAIR, a bit each: block j's header is bit 3j
// for blocks 0 to 3 and bit 16 + 3(j - 4) for blocks 4 to 7.
inline unsigned pair_headers(__m256i row) {
    const __m256i pair = _mm256_set1_epi8(static_cast<char>(PAIR));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(row, pair)));
}

// The row's pixels: block j's two pixels in bytes 4j to 4j + 3.
template <unsigned Swap>
inline __m256i pair_pixels(__m256i row) {
    const __m128i m = pairs_mask<Swap>();
    return _mm256_shuffle_epi8(row, _mm256_inserti128_si256(_mm256_castsi128_si256(m), m, 1));
}
#endif

// Writes the row of pair blocks at `in` when it is one, else returns false.
template <unsigned Swap>
inline bool put_pairs(const std::uint8_t* in, std::uint8_t* out) {
#if defined(__AVX2__)
    const __m256i row = pair_row(in);
    constexpr unsigned all = PAIR_HEADERS_4 | PAIR_HEADERS_4 << 16;
    if ((pair_headers(row) & all) != all) return false;
    store32(out, pair_pixels<Swap>(row));
#else
    const __m128i v = load16(in);
    const __m128i pair = _mm_set1_epi8(static_cast<char>(PAIR));
    const auto headers = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pair)));
    if ((headers & PAIR_HEADERS_4) != PAIR_HEADERS_4) return false;
    store16(out, _mm_shuffle_epi8(v, pairs_mask<Swap>()));
#endif
    return true;
}

#if defined(__AVX2__)
// Writes the first k (1 to PAIR_BLOCKS - 1) blocks of the row at `in` when
// they are pair blocks, else returns false: the last pair blocks of a room
// (the end of an incremental decoder's window) in one step rather than a
// step each. Each block's pixels are one 32-bit lane of the store.
template <unsigned Swap>
inline bool put_some_pairs(const std::uint8_t* in, std::uint8_t* out, std::size_t k) {
    const __m256i row = pair_row(in);
    const unsigned low = k < 4 ? (1u << (3 * k)) - 1 : 0xFFFFu;
    const unsigned high = k > 4 ? (1u << (3 * (k - 4))) - 1 : 0;
    const unsigned wanted = (PAIR_HEADERS_4 | PAIR_HEADERS_4 << 16) & (low | high << 16);
    if ((pair_headers(row) & wanted) != wanted) return false;
    const __m256i lanes =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(k)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(out), lanes, pair_pixels<Swap>(row));
    return true;
}
#endif

// Takes a row of pair blocks at `in` when the room allows it and it is one;
// with AVX2, where the room is too small for a row, the pair blocks that
// fill it (apart, so that the loop over whole rows stays as tight).
template <unsigned Swap>
inline bool take_pairs(const std::uint8_t*& in, std::uint8_t*& out, std::size_t& room) {
    if (room < 2 * PAIR_BLOCKS) {
#if defined(__AVX2__)
        const std::size_t blocks = room / 2;
        if (blocks == 0 || !maybe_pairs(in) || !put_some_pairs<Swap>(in, out, blocks)) return false;
        in += 3 * blocks;
        out += 2 * PIXEL_BYTES * blocks;
        room -= 2 * blocks;
        return true;
#else
        return false;
#endif
    }
    if (!maybe_pairs(in) || !put_pairs<Swap>(in, out)) return false;
    in += 3 * PAIR_BLOCKS;
    out += 2 * PIXEL_BYTES * PAIR_BLOCKS;
    room -= 2 * PAIR_BLOCKS;
    return true;
}

// Rows of pair blocks for the check: PAIR_CHECK_BLOCKS in 3 * that many
// bytes, all headers PAIR.
constexpr std::size_t PAIR_CHECK_BLOCKS = 16;

inline bool pairs_row(const std::uint8_t* in) {
    // The headers of 16 pair blocks in 48 bytes: every third bit.
    constexpr std::uint64_t all = 0x249249249249ull;
#if defined(__AVX2__)
    const __m256i pair = _mm256_set1_epi8(static_cast<char>(PAIR));
    const auto a = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(load32(in), pair)));
    const auto b =
        static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(in + 32), _mm256_castsi256_si128(pair))));
    const std::uint64_t headers = a | static_cast<std::uint64_t>(b) << 32;
#else
    const __m128i pair = _mm_set1_epi8(static_cast<char>(PAIR));
    const auto a = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(in), pair)));
    const auto b = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(in + 16), pair)));
    const auto c = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(load16(in + 32), pair)));
    const std::uint64_t headers = a | static_cast<std::uint64_t>(b) << 16 | static_cast<std::uint64_t>(c) << 32;
#endif
    return (headers & all) == all;
}

// The check of the SSSE3 path, and what the others' build on (a
// DecodeCheck, decode_path.h): rows of pair blocks tried at every block,
// no windows, no hops.
struct PlainCheck {
    static constexpr bool HOPS = false;
    static constexpr bool WINDOWS = false;
};

}  // namespace
