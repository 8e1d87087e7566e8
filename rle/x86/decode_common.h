// SPDX-License-Identifier: MIT
// decode_x86.h - the x86-64 vector paths of the decoder (internal): a fast
// walk over the blocks it is sure of, then decode.c's careful code for the
// rest. Included by decode_ssse3.cpp (128-bit registers), decode_avx2.cpp
// (256-bit where a block is long enough, eight pair blocks a step, and for
// the check windows of the stream searched ahead) and decode_avx512.cpp
// (the blocks of 128 bytes of stream found at once, each written with one
// masked store), each built for its own instruction set;
// everything here has internal linkage so that the builds never meet at
// link time.
//
// The fast walk takes a block only when it is sure of it: its header is a
// block (neither the end marker nor 0x80), it lies whole in the input with at
// least MARGIN bytes from its start, and its pixels fit in the room. Then
// none of its loads needs a bounds check. Without AVX-512 a short block is
// written with one 16-byte store that may run past its end, so the walk
// first makes sure of the blocks after it that cover those bytes: whoever
// writes them (this walk or decode.c's, which takes every block that is
// sure) writes those bytes again, and since they fit in the room, so does
// the store. So nothing is left past the blocks written, whatever follows
// them. Everything else - the last blocks, the end marker, every error - is
// left to decode.c, which decides exactly as the portable path does; so
// every error, offset and byte written is the portable path's.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "rle/host/decode_paths.h"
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
constexpr std::size_t CHECK_AHEAD = 2048;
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
    for (unsigned first = 0; first < 2; ++first) {
        for (unsigned h = 0; h < 256; ++h) {
            const unsigned n = h & 0x7Fu;
            for (unsigned j = 0; j < 16; ++j) {
                const unsigned p = j / 2;
                const unsigned at = (h & REPEAT_FLAG) != 0 ? 0 : 2 * p;
                t.mask[first][h][j] =
                    p < n && n <= SHORT_PIXELS ? static_cast<std::uint8_t>(at + ((j % 2) ^ first)) : 0x80;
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
template <unsigned First>
inline __m128i order16(__m128i v) {
    if constexpr (First != 0) {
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

template <unsigned First>
inline __m256i order32(__m256i v) {
    if constexpr (First != 0) {
        return _mm256_shuffle_epi8(v, _mm256_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14, 1, 0, 3,
                                                       2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14));
    } else {
        return v;
    }
}
#endif

// The pixel of a repeat block as a 16-bit value whose bytes lie in memory in
// the order asked.
template <unsigned First>
inline std::uint16_t repeat_pixel(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[First] | p[First ^ 1u] << 8);
}

// A literal block of n > SHORT_PIXELS pixels: vectors from the start, the
// last one ending exactly at the block's end.
template <unsigned First>
inline void copy_long(std::uint8_t* out, const std::uint8_t* in, std::size_t n) {
    const std::size_t bytes = PIXEL_BYTES * n;
#if defined(__AVX2__)
    if (bytes > 32) {
        for (std::size_t i = 0; i + 32 < bytes; i += 32) {
            store32(out + i, order32<First>(load32(in + i)));
        }
        store32(out + bytes - 32, order32<First>(load32(in + bytes - 32)));
        return;
    }
#endif
    for (std::size_t i = 0; i + 16 < bytes; i += 16) {
        store16(out + i, order16<First>(load16(in + i)));
    }
    store16(out + bytes - 16, order16<First>(load16(in + bytes - 16)));
}

// A repeat block of n > SHORT_PIXELS pixels, the same way.
template <unsigned First>
inline void fill_long(std::uint8_t* out, const std::uint8_t* pixel, std::size_t n) {
    const std::size_t bytes = PIXEL_BYTES * n;
    const auto value = static_cast<short>(repeat_pixel<First>(pixel));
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

template <unsigned First>
inline __m128i pairs_mask() {
    // Pixel k of the four is at bytes 3k + 1, 3k + 2.
    return First != 0 ? _mm_setr_epi8(2, 1, 2, 1, 5, 4, 5, 4, 8, 7, 8, 7, 11, 10, 11, 10)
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
template <unsigned First>
inline __m256i pair_pixels(__m256i row) {
    const __m128i m = pairs_mask<First>();
    return _mm256_shuffle_epi8(row, _mm256_inserti128_si256(_mm256_castsi128_si256(m), m, 1));
}
#endif

// Writes the row of pair blocks at `in` when it is one, else returns false.
template <unsigned First>
inline bool put_pairs(const std::uint8_t* in, std::uint8_t* out) {
#if defined(__AVX2__)
    const __m256i row = pair_row(in);
    constexpr unsigned all = PAIR_HEADERS_4 | PAIR_HEADERS_4 << 16;
    if ((pair_headers(row) & all) != all) return false;
    store32(out, pair_pixels<First>(row));
#else
    const __m128i v = load16(in);
    const __m128i pair = _mm_set1_epi8(static_cast<char>(PAIR));
    const auto headers = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, pair)));
    if ((headers & PAIR_HEADERS_4) != PAIR_HEADERS_4) return false;
    store16(out, _mm_shuffle_epi8(v, pairs_mask<First>()));
#endif
    return true;
}

#if defined(__AVX2__)
// Writes the first k (1 to PAIR_BLOCKS - 1) blocks of the row at `in` when
// they are pair blocks, else returns false: the last pair blocks of a room
// (the end of an incremental decoder's window) in one step rather than a
// step each. Each block's pixels are one 32-bit lane of the store.
template <unsigned First>
inline bool put_some_pairs(const std::uint8_t* in, std::uint8_t* out, std::size_t k) {
    const __m256i row = pair_row(in);
    const unsigned low = k < 4 ? (1u << (3 * k)) - 1 : 0xFFFFu;
    const unsigned high = k > 4 ? (1u << (3 * (k - 4))) - 1 : 0;
    const unsigned wanted = (PAIR_HEADERS_4 | PAIR_HEADERS_4 << 16) & (low | high << 16);
    if ((pair_headers(row) & wanted) != wanted) return false;
    const __m256i lanes =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(k)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_epi32(reinterpret_cast<int*>(out), lanes, pair_pixels<First>(row));
    return true;
}
#endif

// Takes a row of pair blocks at `in` when the room allows it and it is one;
// with AVX2, where the room is too small for a row, the pair blocks that
// fill it (apart, so that the loop over whole rows stays as tight).
template <unsigned First>
inline bool take_pairs(const std::uint8_t*& in, std::uint8_t*& out, std::size_t& room) {
    if (room < 2 * PAIR_BLOCKS) {
#if defined(__AVX2__)
        const std::size_t blocks = room / 2;
        if (blocks == 0 || !maybe_pairs(in) || !put_some_pairs<First>(in, out, blocks)) return false;
        in += 3 * blocks;
        out += 2 * PIXEL_BYTES * blocks;
        room -= 2 * blocks;
        return true;
#else
        return false;
#endif
    }
    if (!maybe_pairs(in) || !put_pairs<First>(in, out)) return false;
    in += 3 * PAIR_BLOCKS;
    out += 2 * PIXEL_BYTES * PAIR_BLOCKS;
    room -= 2 * PAIR_BLOCKS;
    return true;
}

// The window search below needs AVX-512 with byte permutations (VBMI).
#if defined(__AVX512VBMI__) && defined(__AVX512BW__) && defined(__AVX512VL__)
#define RLE_X86_WINDOWS 1
#endif

#if defined(RLE_X86_WINDOWS)
// With AVX-512 the walk finds the blocks of a window of 128 bytes of stream
// at once, so that no block's place waits for the header before it, and
// stores each block through a byte mask, exactly its own bytes: no store
// runs past a block, so the walk needs no frontier and takes each block once
// it has checked that block alone. The next window's blocks are found before
// this one's are written, so that the two overlap.
//
// Finding the blocks: each byte i of the window is read as if it were a
// header, and step[i] is where the block after it would begin (i + 3 for a
// repeat, i + 1 + 2n for a literal). A block that would end past the window,
// and a header that is no block (0x00, 0x80), step to themselves. From byte
// 0 the steps then go from block to block and come to rest at the last
// header in the window. Composing the steps with themselves (a permutation
// of the 128 bytes each) gives step^2, step^4, ... step^32, and those give
// block j's place step^j(0) for every j at once, in six masked
// permutations; a block takes at least 3 bytes, so 42 steps reach the rest.
constexpr std::size_t WINDOW = 128;

struct WindowBlocks {
    __m512i at;       // byte j: where block j's header lies
    __m512i headers;  // byte j: block j's header
    unsigned blocks;  // blocks 0 to blocks - 1 are blocks, whole in the window
    unsigned rest;    // where the header after them lies
    unsigned from = 0;  // blocks before this one are written already
};

alignas(64) inline constexpr std::uint8_t IOTA128[128] = {
    0,   1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11,  12,  13,  14,  15,  16,  17,  18,  19,  20,  21,
    22,  23,  24,  25,  26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  40,  41,  42,  43,
    44,  45,  46,  47,  48,  49,  50,  51,  52,  53,  54,  55,  56,  57,  58,  59,  60,  61,  62,  63,  64,  65,
    66,  67,  68,  69,  70,  71,  72,  73,  74,  75,  76,  77,  78,  79,  80,  81,  82,  83,  84,  85,  86,  87,
    88,  89,  90,  91,  92,  93,  94,  95,  96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109,
    110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127};

// step[i] for the 64 bytes at `in`, whose places in the window start at iota.
inline __m512i steps(const __m512i bytes, const __m512i iota) {
    const __m512i literal = _mm512_add_epi8(_mm512_add_epi8(bytes, bytes), _mm512_set1_epi8(1));
    const __m512i size = _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), literal, _mm512_set1_epi8(3));
    const __m512i to = _mm512_adds_epu8(iota, size);
    const __mmask64 stay = _mm512_cmpge_epu8_mask(to, _mm512_set1_epi8(static_cast<char>(WINDOW))) |
                           _mm512_testn_epi8_mask(bytes, _mm512_set1_epi8(0x7F));
    return _mm512_mask_blend_epi8(stay, to, iota);
}

// The blocks of the window at `in`, up to 2^Doublings of them: 64 (all
// there can be) with six doublings; with fewer, `rest` may be a block's
// header short of the last one, and the window stops there.
template <unsigned Doublings = 6>
inline WindowBlocks window_blocks(const std::uint8_t* in) {
    static_assert(Doublings >= 1 && Doublings <= 6);
    const __m512i low = _mm512_loadu_si512(in);
    const __m512i high = _mm512_loadu_si512(in + 64);
    __m512i step_low = steps(low, _mm512_load_si512(IOTA128));
    __m512i step_high = steps(high, _mm512_load_si512(IOTA128 + 64));
    // at[j] = step^j(0): lane j takes step^(2^k) where bit k of j is set.
    __m512i at = _mm512_setzero_si512();
    constexpr __mmask64 BIT[6] = {0xAAAAAAAAAAAAAAAAull, 0xCCCCCCCCCCCCCCCCull, 0xF0F0F0F0F0F0F0F0ull,
                                  0xFF00FF00FF00FF00ull, 0xFFFF0000FFFF0000ull, 0xFFFFFFFF00000000ull};
    for (unsigned k = 0; k < Doublings; ++k) {
        at = _mm512_mask2_permutex2var_epi8(step_low, at, BIT[k], step_high);
        const __m512i next_low = _mm512_permutex2var_epi8(step_low, step_low, step_high);
        step_high = _mm512_permutex2var_epi8(step_low, step_high, step_high);
        step_low = next_low;
    }
    // step is now step^(2^Doublings): lane 0 the header of block 2^Doublings,
    // or where the steps come to rest before it.
    const auto rest = static_cast<unsigned>(_mm_cvtsi128_si32(_mm512_castsi512_si128(step_low))) & 0xFFu;
    const std::uint64_t moving = _mm512_cmpneq_epi8_mask(at, _mm512_set1_epi8(static_cast<char>(rest))) &
                                 (~0ull >> (64u - (1u << Doublings)));
    return {at, _mm512_permutex2var_epi8(low, at, high), static_cast<unsigned>(__builtin_popcountll(moving)), rest};
}

// The check waits on each window's search for where the next window
// begins. A window of text or a photograph rarely holds more than 32
// blocks, which take one doubling fewer to find; after a window that held
// 32, the next is searched for all of its blocks (runs of two pixels).
constexpr unsigned CHECK_DOUBLINGS = 5;

// The pixels of the window's blocks still to write, `from` to `blocks` - 1.
inline std::uint64_t window_pixels(const WindowBlocks& found) {
    const __m512i n = _mm512_and_si512(found.headers, _mm512_set1_epi8(0x7F));
    const std::uint64_t to_write = _bzhi_u64(~0ull, found.blocks) & ~_bzhi_u64(~0ull, found.from);
    const __m512i taken = _mm512_maskz_mov_epi8(to_write, n);
    const __m512i sums = _mm512_sad_epu8(taken, _mm512_setzero_si512());
    return static_cast<std::uint64_t>(_mm512_reduce_add_epi64(sums));
}

// The blocks of up to LONG_PIXELS pixels, written with one masked 64-byte
// store: nearly every block of a photograph or a screen.
constexpr std::size_t LONG_PIXELS = 32;

// Whether one of the first `blocks` blocks of a window is longer.
inline bool window_has_long(const WindowBlocks& found) {
    const __m512i n = _mm512_and_si512(found.headers, _mm512_set1_epi8(0x7F));
    return (_mm512_cmpgt_epu8_mask(n, _mm512_set1_epi8(LONG_PIXELS)) & _bzhi_u64(~0ull, found.blocks)) != 0;
}

// For each byte order, the byte permutations that turn the 64 bytes after a
// header into the block's pixels: a literal block's in turn at 0, a repeat
// block's one pixel over and over at 128 (REPEAT_FLAG), so that the header's
// flag bit is the offset.
struct BlockPixels {
    alignas(64) std::uint8_t index[2][256];
};

constexpr BlockPixels make_block_pixels() {
    BlockPixels t{};
    for (unsigned first = 0; first < 2; ++first) {
        for (unsigned j = 0; j < 64; ++j) {
            t.index[first][j] = static_cast<std::uint8_t>(j ^ first);
            t.index[first][REPEAT_FLAG + j] = static_cast<std::uint8_t>((j & 1u) ^ first);
        }
    }
    return t;
}

inline constexpr BlockPixels BLOCK_PIXELS = make_block_pixels();

// BYTE_MASKS[k]: the first k bytes of 64.
struct ByteMasks {
    alignas(64) __mmask64 mask[65];
};

constexpr ByteMasks make_byte_masks() {
    ByteMasks t{};
    for (unsigned k = 0; k < 64; ++k) {
        t.mask[k] = (__mmask64{1} << k) - 1;
    }
    t.mask[64] = ~__mmask64{0};
    return t;
}

inline constexpr ByteMasks BYTE_MASKS_TABLE = make_byte_masks();
inline constexpr const __mmask64* BYTE_MASKS = BYTE_MASKS_TABLE.mask;

// A block of up to LONG_PIXELS pixels, from the 64 bytes after its header:
// its kind (REPEAT_FLAG or 0) and the mask of its pixels' bytes.
template <unsigned First>
inline void put_short(std::uint8_t* out, __m512i body, unsigned kind, __mmask64 bytes) {
    const __m512i index = _mm512_load_si512(BLOCK_PIXELS.index[First] + kind);
    _mm512_mask_storeu_epi8(out, bytes, _mm512_permutexvar_epi8(index, body));
}

// Any block whose header is sure (a block, its pixels within the room, the
// block whole in the input), loading only its own bytes.
template <unsigned First>
inline void put_block(std::uint8_t* out, const std::uint8_t* in, unsigned h) {
    const std::size_t n = h & 0x7Fu;
    if (n <= LONG_PIXELS) {
        const auto body = static_cast<unsigned>(block_bytes(h) - 1);
        put_short<First>(out, _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, body), in + 1), h & REPEAT_FLAG,
                         _bzhi_u64(~0ull, PIXEL_BYTES * n));
    } else if (h > 0x7Fu) {
        fill_long<First>(out, in + 1, n);
    } else {
        copy_long<First>(out, in + 1, n);
    }
}

// Whether a window may begin at header h: no literal too long for a window
// (random pixels), whose search would find no block.
inline bool opens_window(unsigned h) { return h < WINDOW / 2 || h > 0x7Fu; }

// Whether a window at `in` may be searched: the window and a block's
// 64-byte load from its end lie in the input, and it may begin there.
inline bool window_fits(const std::uint8_t* in, const std::uint8_t* end) {
    return static_cast<std::size_t>(end - in) >= WINDOW + 65 && opens_window(in[0]);
}

// Lists a window's blocks: block j's header's place in the window at
// blocks[j], the bytes of its pixels at blocks[64 + j] and its kind
// (REPEAT_FLAG or 0) at blocks[128 + j].
inline void list_blocks(std::uint8_t* blocks, const WindowBlocks& found) {
    const __m512i bytes =
        _mm512_and_si512(_mm512_add_epi8(found.headers, found.headers), _mm512_set1_epi8(static_cast<char>(0xFE)));
    _mm512_store_si512(blocks, found.at);
    _mm512_store_si512(blocks + 64, bytes);
    _mm512_store_si512(blocks + 128, _mm512_and_si512(found.headers, _mm512_set1_epi8(static_cast<char>(REPEAT_FLAG))));
}

// Writes the listed blocks from `blocks` to `taken` of the window at `in`
// from `out` on; returns the end of their pixels. Where none is longer
// than LONG_PIXELS, each is one masked store (a 64-byte load from its body
// lies in the input while the window fits).
template <unsigned First>
inline std::uint8_t* put_listed(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* blocks,
                                const std::uint8_t* taken, bool long_blocks) {
    if (long_blocks) {
        for (const std::uint8_t* b = blocks; b != taken; ++b) {
            put_block<First>(out, in + b[0], in[b[0]]);
            out += b[64];
        }
        return out;
    }
    for (const std::uint8_t* b = blocks; b != taken; ++b) {
        put_short<First>(out, _mm512_loadu_si512(in + b[0] + 1), b[128], BYTE_MASKS[b[64]]);
        out += b[64];
    }
    return out;
}

// Writes the blocks found in the window at `in` from `out` on; returns
// the end of their pixels.
template <unsigned First>
inline std::uint8_t* put_window(std::uint8_t* out, const std::uint8_t* in, const WindowBlocks& found) {
    alignas(64) std::uint8_t blocks[3 * 64];
    list_blocks(blocks, found);
    return put_listed<First>(out, in, blocks + found.from, blocks + found.blocks, window_has_long(found));
}

// Writes the first blocks of a window of more pixels than the room, those
// that fit in it, and moves `in` to the first that does not.
template <unsigned First>
inline std::uint8_t* put_window_part(std::uint8_t* out, const std::uint8_t*& in, const WindowBlocks& found,
                                     std::size_t room) {
    alignas(64) std::uint8_t blocks[3 * 64];
    list_blocks(blocks, found);
    std::size_t bytes = PIXEL_BYTES * room;
    const std::uint8_t* taken = blocks + found.from;
    // Ends within the window's blocks: together they overfill the room.
    for (; taken[64] <= bytes; ++taken) {
        bytes -= taken[64];
    }
    out = put_listed<First>(out, in, blocks + found.from, taken, window_has_long(found));
    in += taken[0];
    return out;
}

// The room below which a long block is not searched from, and the first
// blocks of a window are written while it is searched (see window_walk).
constexpr std::size_t SEARCH_ROOM = 2048;
constexpr unsigned FIRST_BLOCKS = 4;
constexpr std::size_t FEW_PIXELS = 16;

template <unsigned First>
void window_walk(rle_walk* w, const std::uint8_t* end) {
    const std::uint8_t* in = w->in;
    std::uint8_t* out = w->out;
    std::size_t room = w->room;
    if (static_cast<std::size_t>(end - in) <= MARGIN) return;
    const std::uint8_t* const last = end - MARGIN;
    while (in <= last) {
        if (take_pairs<First>(in, out, room)) continue;
        // A full room (a window of the incremental decoder, often) takes
        // no block: no search for one.
        if (room == 0) break;
        // Windows, one after the other: the next window's blocks are found
        // before this one's are written, so that finding them (a long chain
        // of dependent instructions) overlaps the writing. The walk ends in
        // the first window of more pixels than the room, after the blocks of
        // it that fit.
        // With a small room (the incremental decoder's windows), a window
        // that begins with a long block would most likely hold more pixels
        // than the room, and its search, a chain that nothing overlaps at a
        // call's start, would mostly be thrown away: such a block is taken
        // alone.
        // And a room of a few pixels, the end of a window of the incremental
        // decoder, takes its few blocks one at a time: a search would take
        // longer than they do.
        const bool search = (room >= SEARCH_ROOM || (in[0] & 0x7Fu) <= LONG_PIXELS) && room > FEW_PIXELS;
        if (search && window_fits(in, end)) {
            WindowBlocks found = window_blocks(in);
            if (room < SEARCH_ROOM) {
                // Nothing overlaps the first window's search in a call of
                // the incremental decoder: its first blocks are written one
                // at a time meanwhile, the blocks the search finds first.
                // Where the room ends among them, as in most windows of a
                // screen, the search is not waited for.
                const std::uint8_t* p = in;
                for (; found.from < FIRST_BLOCKS; ++found.from) {
                    const unsigned h = p[0];
                    const std::size_t n = h & 0x7Fu;
                    if (n == 0 || n > room) {
                        in = p;
                        goto done;
                    }
                    // The search leaves out a block that ends at the
                    // window's end or past it.
                    if (p + block_bytes(h) >= in + WINDOW) break;
                    put_block<First>(out, p, h);
                    p += block_bytes(h);
                    out += PIXEL_BYTES * n;
                    room -= n;
                }
                if (found.blocks == found.from) {
                    in = p;
                    continue;
                }
            }
            if (found.blocks != 0) {
                for (;;) {
                    const std::uint64_t pixels = window_pixels(found);
                    if (pixels > room) {
                        const std::uint8_t* const from = out;
                        out = put_window_part<First>(out, in, found, room);
                        room -= static_cast<std::size_t>(out - from) / PIXEL_BYTES;
                        goto done;
                    }
                    const std::uint8_t* const next_in = in + found.rest;
                    const bool more = window_fits(next_in, end);
                    WindowBlocks next{};
                    if (more) next = window_blocks(next_in);
                    out = put_window<First>(out, in, found);
                    room -= pixels;
                    in = next_in;
                    if (!more || next.blocks == 0) break;
                    found = next;
                }
                continue;
            }
        }
        // One block: one that does not end in its window, or one of the last
        // windows' worth of input.
        const unsigned h = in[0];
        const std::size_t n = h & 0x7Fu;
        if (n == 0 || n > room || block_bytes(h) > static_cast<std::size_t>(end - in)) break;
        put_block<First>(out, in, h);
        in += block_bytes(h);
        out += PIXEL_BYTES * n;
        room -= n;
    }
done:
    w->in = in;
    w->out = out;
    w->room = room;
}
// The path's walk, the windows of AVX-512.
template <unsigned First>
inline void fast_walk(rle_walk* w, const std::uint8_t* end) {
    window_walk<First>(w, end);
}
#else
// The step walk: takes steps from w->in while they are sure (see the top
// of this file); leaves w at the first step it did not take.
template <unsigned First>
void step_walk(rle_walk* w, const std::uint8_t* end) {
    const std::uint8_t* in = w->in;
    std::uint8_t* out = w->out;
    std::size_t room = w->room;
    if (static_cast<std::size_t>(end - in) <= MARGIN) return;
    // The last place a block may start.
    const std::uint8_t* const last = end - MARGIN;
    // The frontier: the blocks from `in` up to `ahead` are known to be
    // blocks, whole before `end` and within the room (ahead_room is what is
    // left after them), so that this walk or decode.c's will write them
    // all, over [out, ahead_out): a store that stays below ahead_out writes
    // nothing that they do not write again.
    const std::uint8_t* ahead = in;
    std::uint8_t* ahead_out = out;
    std::size_t ahead_room = room;
    for (;;) {
        // A row of pair blocks: written exactly, so only the blocks
        // themselves need to be sure.
        while (in <= last && take_pairs<First>(in, out, room)) {
            if (in > ahead) {
                ahead = in;
                ahead_out = out;
                ahead_room = room;
            }
        }
        // One block, whose store reaches 16 bytes on: the blocks over those
        // bytes must be sure first. The frontier moves on a block for every
        // block written, and more only while it does not cover the store:
        // it keeps the lead it needed once, so the loop below seldom runs,
        // and no branch depends on how long the blocks are.
        if (ahead <= last) {
            const unsigned h = ahead[0];
            if (is_block(h) && (h & 0x7Fu) <= ahead_room && block_bytes(h) <= static_cast<std::size_t>(end - ahead)) {
                ahead_out += PIXEL_BYTES * (h & 0x7Fu);
                ahead_room -= h & 0x7Fu;
                ahead += block_bytes(h);
            }
        }
        while (ahead_out < out + 16) {
            if (ahead > last) goto stop;
            const unsigned h = ahead[0];
            if (!is_block(h) || (h & 0x7Fu) > ahead_room || block_bytes(h) > static_cast<std::size_t>(end - ahead)) {
                goto stop;
            }
            ahead_out += PIXEL_BYTES * (h & 0x7Fu);
            ahead_room -= h & 0x7Fu;
            ahead += block_bytes(h);
        }
        {
            const unsigned h = in[0];
            const std::size_t n = h & 0x7Fu;
            if (n <= SHORT_PIXELS) {
                const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(SHORT_MASKS.mask[First][h]));
                store16(out, _mm_shuffle_epi8(load16(in + 1), mask));
            } else if (h > 0x7Fu) {
                fill_long<First>(out, in + 1, n);
            } else {
                copy_long<First>(out, in + 1, n);
            }
            in += block_bytes(h);
            out += PIXEL_BYTES * n;
            room -= n;
        }
    }
stop:
    w->in = in;
    w->out = out;
    w->room = room;
}
// The path's walk, the steps of SSSE3 and AVX2.
template <unsigned First>
inline void fast_walk(rle_walk* w, const std::uint8_t* end) {
    step_walk<First>(w, end);
}
#endif

// The walk of the incremental decoder: the path's walk, then decode.c's.
inline void walk_with(rle_walk* w, const std::uint8_t* end, unsigned first) {
    if (first != 0) {
        fast_walk<1>(w, end);
    } else {
        fast_walk<0>(w, end);
    }
#if defined(RLE_X86_WINDOWS)
    // This fast walk stops before the input's last MARGIN bytes only at a
    // block that decode.c's would stop at too.
    if (static_cast<std::size_t>(end - w->in) > MARGIN) return;
#endif
    rle_walk_portable(w, end, first);
}

// A block that straddles the incremental decoder's calls (see
// decode_walk.h): the long ones as the walk writes them, the short ones by
// decode.c.
inline std::uint8_t* put_with(std::uint8_t* out, const std::uint8_t* body, std::size_t n, unsigned repeat,
                              unsigned first) {
    if (n <= SHORT_PIXELS) return rle_put_portable(out, body, n, repeat, first);
    if (repeat != 0) {
        first != 0 ? fill_long<1>(out, body, n) : fill_long<0>(out, body, n);
    } else {
        first != 0 ? copy_long<1>(out, body, n) : copy_long<0>(out, body, n);
    }
    return out + PIXEL_BYTES * n;
}

// rle_decode_as: the fast walk, then decode.c from where it stopped, its
// offsets and pixel count moved by what the walk took.
inline rle_result decode_with(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels,
                              std::size_t capacity, rle_order order) {
    if (capacity == SIZE_MAX) capacity = SIZE_MAX - 1;
    rle_walk w{stream, pixels, capacity};
    if (size != 0) {
        if (order == RLE_STREAM_ORDER) {
            fast_walk<0>(&w, stream + size);
        } else {
            fast_walk<1>(&w, stream + size);
        }
    }
    const auto taken = static_cast<std::size_t>(w.in - stream);
    rle_result r = rle_decode_as_portable(w.in, size - taken, w.out, w.room, order);
    r.offset += taken;
    r.pixels += capacity - w.room;
    return r;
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

#if defined(__AVX2__) && !defined(RLE_X86_WINDOWS)
#define RLE_X86_HOPS 1
#endif

#if defined(RLE_X86_HOPS)
// Without AVX-512 the check finds its headers through windows of 16 bytes,
// at multiples of 16 from the stream's start, each searched on its own
// before the walk comes to it: for every byte of a window, taken as the
// place where the walk enters it, where the walk leaves the window and what
// it counts on the way there. Those searches do not wait on the walk (a
// window's place is known beforehand) and run side by side, two windows a
// vector; the walk itself then waits on one load a window instead of one a
// block, which is what bounds a check of photographs, three to seven bytes
// a block.
//
// Searching a window: each byte i is read as if it were a header, and
// next[i] is where the block after it begins, or a byte with its top bit
// set (which pshufb reads as zero) when that is past the window. The
// counts are sums along the blocks from i on, taken by doubling: over one
// block, then two (this block's and next's), four and eight, with pshufb
// doing the lookups. A block takes at least 3 bytes, so at most six begin
// in a window, and three doublings cover them.
//
// What is summed: blocks and repeat blocks (in one byte, 16 a block and 1
// a repeat block: at most 96 + 6), the pixels of the repeat blocks
// (saturating) and, for the one block that crosses the window's end, where
// the next header lies. The literal blocks' pixels follow from the bytes the
// walk went over. At a window whose runs' pixels fill the byte (long runs,
// which the one-header walk takes fastest), or with a header that is no
// block on the way, the walk stops, and the one-header walk goes on for a
// while.
//
// Measured on photographs, against one header at a time: 1.3x as fast where
// blocks take 7 bytes on average, 4x where they take 3.6 (most of them runs
// of two and single pixels); a window costs about as much as the blocks of
// a screen, so screens keep to one header at a time.
constexpr std::size_t HOP_WINDOW = 16;
// Tunable: the bytes of windows searched at once before the walk takes
// them (a long block leaves the walk sooner, and the one-header walk takes
// over).
constexpr std::size_t HOP_CHUNK = 128;
// In `runs`, a sum the walk does not take: a header that is no block (0x00,
// 0x80) on the way, or more run pixels than a byte holds.
constexpr unsigned HOP_STOP = 0xFF;
// Tunable: after the walk through windows stops within HOP_WORTH bytes of
// where it began (a few short blocks among long runs: a screen), the bytes
// the one-header walk takes before it turns to windows again; after a
// longer walk (a line of text before its background), half HOP_WORTH.
constexpr std::size_t HOP_PAUSE = 256;
constexpr std::ptrdiff_t HOP_WORTH = 64;
// Tunable: the walk turns to windows at a block of fewer pixels than this
// (long runs go faster one header at a time, where the branch on their kind
// is predicted).
constexpr unsigned HOP_FROM_PIXELS = 8;

struct Hops {
    // Bytes from the window's end to the header after the last block that
    // begins in it.
    alignas(32) std::uint8_t exit[HOP_CHUNK];
    // 16 * blocks + repeat blocks.
    alignas(32) std::uint8_t blocks[HOP_CHUNK];
    // The repeat blocks' pixels, or HOP_STOP.
    alignas(32) std::uint8_t runs[HOP_CHUNK];
};

// The two windows at `in`, into `hops` from byte k.
inline void search_windows(const std::uint8_t* in, Hops& hops, std::size_t k) {
    // 0x70 + i: adding a block's bytes (saturating) gives 0x70 + the next
    // header's place within the window, whose index pshufb takes from the
    // low four bits, or 0x80 and more past the window.
    const __m256i places = _mm256_setr_epi8(0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
                                            0x7C, 0x7D, 0x7E, 0x7F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,
                                            0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F);
    const __m256i h = load32(in);
    const __m256i n = _mm256_and_si256(h, _mm256_set1_epi8(0x7F));
    const __m256i repeat = _mm256_cmpgt_epi8(_mm256_setzero_si256(), h);
    const __m256i no_block = _mm256_cmpeq_epi8(n, _mm256_setzero_si256());
    const __m256i literal = _mm256_add_epi8(_mm256_add_epi8(h, h), _mm256_set1_epi8(1));
    const __m256i size = _mm256_blendv_epi8(literal, _mm256_set1_epi8(1 + PIXEL_BYTES), repeat);
    __m256i next = _mm256_adds_epu8(places, size);
    // Past the window: i + size - 16 from its end (0 to 254; bytes wrap).
    const __m256i from_end = _mm256_sub_epi8(places, _mm256_set1_epi8(static_cast<char>(0x70 + HOP_WINDOW)));
    __m256i exit = _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_setzero_si256(), next), _mm256_add_epi8(from_end, size));
    __m256i blocks = _mm256_sub_epi8(_mm256_set1_epi8(16), repeat);
    __m256i runs = _mm256_or_si256(_mm256_and_si256(repeat, n), no_block);
    for (unsigned d = 0; d < 3; ++d) {
        exit = _mm256_add_epi8(exit, _mm256_shuffle_epi8(exit, next));
        blocks = _mm256_add_epi8(blocks, _mm256_shuffle_epi8(blocks, next));
        runs = _mm256_adds_epu8(runs, _mm256_shuffle_epi8(runs, next));
        // A place past the window reads as zero, and stays past it.
        if (d < 2) next = _mm256_max_epu8(_mm256_shuffle_epi8(next, next), next);
    }
    store32(hops.exit + k, exit);
    store32(hops.blocks + k, blocks);
    store32(hops.runs + k, runs);
}

// What a walk found, and where it stopped.
struct CheckWalk {
    const std::uint8_t* in;
    std::size_t blocks = 0;  // set by walked(), from tally
    std::size_t repeats = 0;
    std::size_t tally = 0;  // 16 a block and 1 a repeat block
    std::uint64_t pixels = 0;
    bool stopped = false;  // at a window it does not take
};

// The walk's counts once it stops at `to`: its literal blocks' pixels from
// the bytes it went over, 3 a repeat block and 1 + 2n a literal one of n.
inline CheckWalk walked(CheckWalk seen, const std::uint8_t* to) {
    seen.blocks = (seen.tally - seen.repeats) / 16;
    const auto bytes = static_cast<std::size_t>(to - seen.in);
    seen.pixels += (bytes - 2 * seen.repeats - seen.blocks) / 2;
    seen.in = to;
    return seen;
}

// The windows of a chunk.
inline void search_chunk(const std::uint8_t* in, Hops& hops) {
    for (std::size_t k = 0; k < HOP_CHUNK; k += 2 * HOP_WINDOW) search_windows(in + k, hops, k);
}

// The walk through the windows of a searched chunk from byte r, as long as
// it stays before byte `size`; false where it stops (r is then there).
inline bool walk_chunk(const Hops& hops, std::size_t& r, std::size_t size, CheckWalk& seen) {
    do {
        const unsigned runs = hops.runs[r];
        if (runs == HOP_STOP) {
            seen.stopped = true;
            return false;
        }
        const unsigned blocks = hops.blocks[r];
        seen.tally += blocks;
        seen.repeats += blocks & 15u;
        seen.pixels += runs;
        r = (r | (HOP_WINDOW - 1)) + 1 + hops.exit[r];
    } while (r < size);
    return true;
}

// The walk through windows from `in`, while the windows and a whole block
// after them lie before `last` + CHECK_MARGIN: the two windows at `in`
// first, alone, so that where the walk stops soon (among long runs) it costs
// little, then a chunk at a time, each searched while the walk goes through
// the one before. The walk stops in front of a window it does not take,
// after a block that left the next chunk behind, or where rows of pair
// blocks begin (which the one-header walk takes sixteen at a time).
[[gnu::noinline]] inline CheckWalk hop_windows(const std::uint8_t* stream, const std::uint8_t* in,
                                               const std::uint8_t* last) {
    CheckWalk seen{in};
    auto base = static_cast<std::size_t>(in - stream) & ~(HOP_WINDOW - 1);
    std::size_t r = static_cast<std::size_t>(in - stream) - base;
    const auto end = static_cast<std::size_t>(last - stream);
    if (base + 2 * HOP_WINDOW + HOP_CHUNK > end) return seen;
    Hops chunks[2];
    search_windows(stream + base, chunks[0], 0);
    if (!walk_chunk(chunks[0], r, 2 * HOP_WINDOW, seen)) return walked(seen, stream + base + r);
    base += 2 * HOP_WINDOW;
    r -= 2 * HOP_WINDOW;
    if (r >= HOP_CHUNK) return walked(seen, stream + base + r);
    unsigned now = 0;
    search_chunk(stream + base, chunks[now]);
    for (;;) {
        const bool more = base + 2 * HOP_CHUNK <= end;
        if (more) search_chunk(stream + base + HOP_CHUNK, chunks[now ^ 1]);
        if (!walk_chunk(chunks[now], r, HOP_CHUNK, seen)) break;
        base += HOP_CHUNK;
        r -= HOP_CHUNK;
        now ^= 1;
        if (!more || r >= HOP_CHUNK || maybe_pairs(stream + base + r)) break;
    }
    return walked(seen, stream + base + r);
}
#endif

// rle_check: headers only, no bounds check while a whole block lies ahead
// (CHECK_MARGIN bytes); decode.c's check for the rest.
inline rle_result check_with(const std::uint8_t* stream, std::size_t size, rle_counts* counts) {
    const std::uint8_t* in = stream;
    std::size_t blocks = 0;
    std::size_t repeats = 0;
    std::uint64_t pixels = 0;
    if (size > CHECK_MARGIN) {
        const std::uint8_t* const last = stream + size - CHECK_MARGIN;
#if defined(RLE_X86_WINDOWS)
        bool dense = false;
#endif
#if defined(RLE_X86_HOPS)
        // Short blocks through windows, until a long block leaves them.
        const std::uint8_t* pause = stream;
        const auto hop = [&] {
            if (in < pause) return false;
            const CheckWalk seen = hop_windows(stream, in, last);
            if (seen.stopped) pause = seen.in + (seen.in - in < HOP_WORTH ? HOP_PAUSE : HOP_WORTH / 2);
            if (seen.in == in) return false;
            in = seen.in;
            blocks += seen.blocks;
            repeats += seen.repeats;
            pixels += seen.pixels;
            return true;
        };
#endif
        const auto pairs = [&] {
            if (!maybe_pairs(in) || !pairs_row(in)) return false;
            in += 3 * PAIR_CHECK_BLOCKS;
            blocks += PAIR_CHECK_BLOCKS;
            repeats += PAIR_CHECK_BLOCKS;
            pixels += 2 * PAIR_CHECK_BLOCKS;
            return true;
        };
        while (in <= last) {
#if !defined(RLE_X86_HOPS)
            if (pairs()) continue;
#endif
#if defined(RLE_X86_WINDOWS)
            // The blocks of a window, counted at once.
            if (opens_window(in[0])) {
                const WindowBlocks found = dense ? window_blocks(in) : window_blocks<CHECK_DOUBLINGS>(in);
                dense = found.blocks >= 1u << CHECK_DOUBLINGS;
                if (found.blocks != 0) {
                    const std::uint64_t kinds = _mm512_movepi8_mask(found.headers) & _bzhi_u64(~0ull, found.blocks);
                    blocks += found.blocks;
                    repeats += static_cast<std::size_t>(__builtin_popcountll(kinds));
                    pixels += window_pixels(found);
                    in += found.rest;
                    continue;
                }
            }
#endif
            // A branch on the kind of block, unlike the decoding walk: where
            // it is predicted (long runs, screens) the next header's place no
            // longer waits for this one's load, which is worth more to a
            // check than the mispredictions cost in photographs.
            const unsigned h = in[0];
            // Long literal blocks (random pixels) put each header in a line
            // of its own, which the hardware's prefetch brings too late for
            // a walk that does nothing else: the lines ahead are asked for
            // here (an address past the stream is harmless to a prefetch).
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(in) + CHECK_AHEAD));
            if (h > 0x7Fu) {
#if defined(RLE_X86_HOPS)
                // A short run: a row of pair blocks, or else windows. Long
                // runs (screens) go on here, with nothing more to test.
                if (__builtin_expect(h < REPEAT_FLAG + HOP_FROM_PIXELS, 0)) {
                    if (h == REPEAT_FLAG) break;
                    if (pairs() || hop()) continue;
                }
#else
                if (h == REPEAT_FLAG) break;
#endif
                in += 1 + PIXEL_BYTES;
                pixels += h & 0x7Fu;
                ++repeats;
                ++blocks;
                continue;
            }
            if (h == END_MARKER) break;
#if defined(RLE_X86_HOPS)
            if (__builtin_expect(h < HOP_FROM_PIXELS, 0) && hop()) continue;
#endif
            in += 1 + PIXEL_BYTES * h;
            pixels += h;
            ++blocks;
        }
    }
    const auto taken = static_cast<std::size_t>(in - stream);
    rle_counts rest{};
    rle_result r = rle_check_portable(in, size - taken, &rest);
    r.offset += taken;
    r.pixels += pixels;
    if (counts != nullptr) {
        counts->repeat_blocks = repeats + rest.repeat_blocks;
        counts->literal_blocks = blocks - repeats + rest.literal_blocks;
    }
    return r;
}

}  // namespace

// A path's entry points: this header's code, compiled for the instruction
// set of the one file that names the path here (decode_ssse3.cpp, ...).
#define RLE_X86_DECODE_PATH(name)                                                                              \
    rle_result rle_paths::decode_##name(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels,     \
                                        std::size_t capacity, rle_order order) {                                \
        return decode_with(stream, size, pixels, capacity, order);                                              \
    }                                                                                                           \
    rle_result rle_paths::check_##name(const std::uint8_t* stream, std::size_t size, rle_counts* counts) {     \
        return check_with(stream, size, counts);                                                                \
    }                                                                                                           \
    void rle_paths::walk_##name(rle_walk* walk, const std::uint8_t* end, unsigned first) {                      \
        walk_with(walk, end, first);                                                                            \
    }                                                                                                           \
    std::uint8_t* rle_paths::put_##name(std::uint8_t* out, const std::uint8_t* body, std::size_t n,             \
                                        unsigned repeat, unsigned first) {                                      \
        return put_with(out, body, n, repeat, first);                                                           \
    }
