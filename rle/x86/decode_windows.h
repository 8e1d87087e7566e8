// SPDX-License-Identifier: MIT
// decode_windows.h - the AVX-512 path's walk (internal): the blocks
// of 128 bytes of stream found at once, each written with one masked store.
// Needs AVX-512 with byte permutations (VBMI).
#pragma once

#include "rle/x86/decode_common.h"
#include "rle/x86/tunables.h"

#if !(defined(__AVX512VBMI__) && defined(__AVX512BW__) && defined(__AVX512VL__))
#error "decode_windows.h is built for AVX-512 with VBMI, BW and VL"
#endif

namespace {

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
    for (unsigned swap = 0; swap < 2; ++swap) {
        for (unsigned j = 0; j < 64; ++j) {
            t.index[swap][j] = static_cast<std::uint8_t>(j ^ swap);
            t.index[swap][REPEAT_FLAG + j] = static_cast<std::uint8_t>((j & 1u) ^ swap);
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
template <unsigned Swap>
inline void put_short(std::uint8_t* out, __m512i body, unsigned kind, __mmask64 bytes) {
    const __m512i index = _mm512_load_si512(BLOCK_PIXELS.index[Swap] + kind);
    _mm512_mask_storeu_epi8(out, bytes, _mm512_permutexvar_epi8(index, body));
}

// Any block whose header is sure (a block, its pixels within the room, the
// block whole in the input), loading only its own bytes.
template <unsigned Swap>
inline void put_block(std::uint8_t* out, const std::uint8_t* in, unsigned h) {
    const std::size_t n = h & 0x7Fu;
    if (n <= LONG_PIXELS) {
        const auto body = static_cast<unsigned>(block_bytes(h) - 1);
        put_short<Swap>(out, _mm512_maskz_loadu_epi8(_bzhi_u64(~0ull, body), in + 1), h & REPEAT_FLAG,
                         _bzhi_u64(~0ull, PIXEL_BYTES * n));
    } else if (h > 0x7Fu) {
        fill_long<Swap>(out, in + 1, n);
    } else {
        copy_long<Swap>(out, in + 1, n);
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
template <unsigned Swap>
inline std::uint8_t* put_listed(std::uint8_t* out, const std::uint8_t* in, const std::uint8_t* blocks,
                                const std::uint8_t* taken, bool long_blocks) {
    if (long_blocks) {
        for (const std::uint8_t* b = blocks; b != taken; ++b) {
            put_block<Swap>(out, in + b[0], in[b[0]]);
            out += b[64];
        }
        return out;
    }
    for (const std::uint8_t* b = blocks; b != taken; ++b) {
        put_short<Swap>(out, _mm512_loadu_si512(in + b[0] + 1), b[128], BYTE_MASKS[b[64]]);
        out += b[64];
    }
    return out;
}

// Writes the blocks found in the window at `in` from `out` on; returns
// the end of their pixels.
template <unsigned Swap>
inline std::uint8_t* put_window(std::uint8_t* out, const std::uint8_t* in, const WindowBlocks& found) {
    alignas(64) std::uint8_t blocks[3 * 64];
    list_blocks(blocks, found);
    return put_listed<Swap>(out, in, blocks + found.from, blocks + found.blocks, window_has_long(found));
}

// Writes the first blocks of a window of more pixels than the room, those
// that fit in it, and moves `in` to the first that does not.
template <unsigned Swap>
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
    out = put_listed<Swap>(out, in, blocks + found.from, taken, window_has_long(found));
    in += taken[0];
    return out;
}

// The room below which a long block is not searched from, and the first
// blocks of a window are written while it is searched (see window_walk).
constexpr std::size_t SEARCH_ROOM = rle_tunables::SEARCH_ROOM;
constexpr unsigned FIRST_BLOCKS = rle_tunables::FIRST_BLOCKS;
constexpr std::size_t FEW_PIXELS = rle_tunables::FEW_PIXELS;

template <unsigned Swap>
void window_walk(rle_walk* w, const std::uint8_t* end) {
    const std::uint8_t* in = w->in;
    std::uint8_t* out = w->out;
    std::size_t room = w->room;
    if (static_cast<std::size_t>(end - in) <= MARGIN) return;
    const std::uint8_t* const last = end - MARGIN;
    while (in <= last) {
        if (take_pairs<Swap>(in, out, room)) continue;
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
                    put_block<Swap>(out, p, h);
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
                        out = put_window_part<Swap>(out, in, found, room);
                        room -= static_cast<std::size_t>(out - from) / PIXEL_BYTES;
                        goto done;
                    }
                    const std::uint8_t* const next_in = in + found.rest;
                    const bool more = window_fits(next_in, end);
                    WindowBlocks next{};
                    if (more) next = window_blocks(next_in);
                    out = put_window<Swap>(out, in, found);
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
        put_block<Swap>(out, in, h);
        in += block_bytes(h);
        out += PIXEL_BYTES * n;
        room -= n;
    }
done:
    w->in = in;
    w->out = out;
    w->room = room;
}
// The walk of the AVX-512 path, the windows (a DecodeWalk, decode_path.h).
// Before the input's last MARGIN bytes it stops only at a block that
// decode.c's walk would stop at too.
struct WindowWalk {
    template <unsigned Swap>
    static void walk(rle_walk* w, const std::uint8_t* end) {
        window_walk<Swap>(w, end);
    }
    static constexpr bool STOPS_AS_DECODE_C = true;
};

// The check of the AVX-512 path (a DecodeCheck, decode_path.h): the blocks
// of a window counted at once.
struct WindowCheck : PlainCheck {
    static constexpr bool WINDOWS = true;
    static bool count_window(const std::uint8_t*& in, bool& dense, std::size_t& blocks, std::size_t& repeats,
                             std::uint64_t& pixels) {
        if (opens_window(in[0])) {
            const WindowBlocks found = dense ? window_blocks(in) : window_blocks<CHECK_DOUBLINGS>(in);
            dense = found.blocks >= 1u << CHECK_DOUBLINGS;
            if (found.blocks != 0) {
                const std::uint64_t kinds = _mm512_movepi8_mask(found.headers) & _bzhi_u64(~0ull, found.blocks);
                blocks += found.blocks;
                repeats += static_cast<std::size_t>(__builtin_popcountll(kinds));
                pixels += window_pixels(found);
                in += found.rest;
                return true;
            }
        }
        return false;
    }
};

}  // namespace
