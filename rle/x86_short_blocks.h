// x86_short_blocks.h - short blocks a window of eight pixels at a time, with
// one byte shuffle (SSSE3 and up; internal).
//
// Where the picture changes every few pixels (pairs of equal pixels, noise,
// dithering), a branch per block costs more than the block itself. Which
// blocks lie in a window is a function of nothing but the eight bits "pixel k
// equals pixel k + 1" (the window starts at a block), so a table indexed by
// those bits holds, for every pattern, the bytes of all the blocks that end
// inside the window: one shuffle places the byte-swapped pixels, the headers
// are added on top, and the window moves on by the pixels those blocks cover.
// A block that does not end inside the window (a run or stretch of eight or
// more) is left to the general loop. The table is built at compile time from
// first_block (encode_core.h), the one statement of the cut.
#pragma once

#include <immintrin.h>

#include "rle/encode_core.h"

namespace {

// The table in two parts, so that the count the walk waits for comes from a
// small array, and the 32 bytes of shuffle and headers from one aligned line.
struct ShortBlockBytes {
    std::uint8_t shuffle[16];   // source byte for each output byte, 0x80 for a header
    std::uint8_t headers[16];   // header bytes in place, zero elsewhere
};
struct ShortBlockTable {
    alignas(64) ShortBlockBytes bytes[256];
    alignas(64) std::uint8_t pixels[256];    // pixels covered by the blocks
    alignas(64) std::uint8_t lengths[256];   // stream bytes they take
};

constexpr ShortBlockTable make_short_block_table() {
    ShortBlockTable table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        ShortBlockBytes& t = table.bytes[bits];
        for (auto& s : t.shuffle) s = 0x80;
        unsigned pos = 0, out = 0;
        auto put_pixel_from = [&](unsigned k) {
            t.shuffle[out++] = static_cast<std::uint8_t>(2 * k + 1);
            t.shuffle[out++] = static_cast<std::uint8_t>(2 * k);
        };
        for (;;) {
            const Block block = first_block(bits >> pos, 8 - pos);
            if (pos == 8 || block.pixels == 0) break;
            if (block.repeat) {
                t.headers[out++] = static_cast<std::uint8_t>(REPEAT_FLAG | block.pixels);
                put_pixel_from(pos);
            } else {
                t.headers[out++] = static_cast<std::uint8_t>(block.pixels);
                for (unsigned k = pos; k < pos + block.pixels; ++k) put_pixel_from(k);
            }
            pos += block.pixels;
        }
        table.pixels[bits] = static_cast<std::uint8_t>(pos);
        table.lengths[bits] = static_cast<std::uint8_t>(out);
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
static_assert(SHORT_BLOCKS.pixels[PAIRS_WINDOW] == 8 && 4 * SHORT_BLOCKS.lengths[PAIRS_WINDOW] == PAIRS_BYTES,
              "the pairs step is four windows of pairs");

// The blocks that end in the eight pixels x, whose "equals its successor"
// bits are the table entry t, ready for one 16-byte store.
inline __m128i window_blocks(__m128i x, const ShortBlockBytes& t) {
    const __m128i shuffle = _mm_load_si128(reinterpret_cast<const __m128i*>(t.shuffle));
    const __m128i headers = _mm_load_si128(reinterpret_cast<const __m128i*>(t.headers));
    return _mm_or_si128(_mm_shuffle_epi8(x, shuffle), headers);
}

// The blocks that end in the eight pixels at p, whose "equals its successor"
// bits are `bits`, written as one 16-byte store at out; returns {pixels,
// bytes}, {0, 0} when the first block does not end in the window.
inline BlockStep short_blocks(const std::uint8_t* p, unsigned bits, std::uint8_t* out) {
    bits &= 0xFFu;
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), window_blocks(x, SHORT_BLOCKS.bytes[bits]));
    return {SHORT_BLOCKS.pixels[bits], SHORT_BLOCKS.lengths[bits]};
}

// Four runs of two from the eight pixels in x: 12 bytes in the low part of
// the result, the rest zero.
inline __m128i pairs_of(__m128i x) { return window_blocks(x, SHORT_BLOCKS.bytes[PAIRS_WINDOW]); }

}  // namespace
