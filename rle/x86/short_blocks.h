// SPDX-License-Identifier: MIT
// short_blocks.h - short blocks a window of eight pixels at a time, with
// one byte shuffle (SSSE3 and up; internal). The table is described in
// short_block_table.h.
#pragma once

#include <immintrin.h>

#include "rle/encode/short_block_table.h"

namespace {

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
