// SPDX-License-Identifier: MIT
// short_block_table.h - the bytes of every short block a window of eight
// pixels can hold, for the paths with a byte shuffle or table lookup
// (internal).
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
// first_block (core.h), the one statement of the cut.
//
// A shuffle index of 0x80 selects a zero byte with every instruction that
// uses the table: SSSE3's pshufb (high bit set), and ARM's table lookups
// (vtbl, tbl: any index past the table).
#pragma once

#include "rle/encode/core.h"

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

}  // namespace
