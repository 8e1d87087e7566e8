// SPDX-License-Identifier: MIT
#include "rle/host/pieces.h"

#include <cstring>

#include "rle/rle.h"

namespace rle16_pieces {

namespace {

constexpr std::size_t PIXEL_BYTES = 2;

bool same(const std::uint8_t* pixels, std::size_t a, std::size_t b) {
    return std::memcmp(pixels + a * PIXEL_BYTES, pixels + b * PIXEL_BYTES, PIXEL_BYTES) == 0;
}

}  // namespace

// Where blocks surely end (see rle.h, "How the encoder cuts the pixels"):
// - A pixel that differs from the one before it and equals the one after
//   it begins a block: a run before it ends there, and so does a literal
//   stretch, which stops before the first pixel that equals its successor.
// - A run that ends before the last pixel ends a block, with all of its own;
//   one that reaches the last pixel, its full blocks of MAX_BLOCK_COUNT
//   (a run is cut into those first).
// - Past a run's end, where no two neighbours are equal up to the last
//   pixel, a literal stretch goes on at least to the last pixel but one:
//   its full blocks of MAX_BLOCK_COUNT up to there are settled.
std::size_t settled_pixels(const std::uint8_t* pixels, std::size_t n) {
    if (n < 2) return 0;
    // The last pixel that surely begins a block: such a pixel from the end,
    // or else the first pixel.
    std::size_t first = n - 2;
    while (first > 0 && !(same(pixels, first, first + 1) && !same(pixels, first - 1, first))) {
        // Within a run, four pixels at a time: where the four before it
        // equal it, none of them begins a block.
        if (first >= 4 && std::memcmp(pixels + (first - 4) * PIXEL_BYTES, pixels + (first - 3) * PIXEL_BYTES,
                                      4 * PIXEL_BYTES) == 0) {
            first -= 4;
            continue;
        }
        --first;
    }
    // No block begins after it but at the cuts of a run and a stretch into
    // blocks: from `first` a run, maybe, and then a stretch of pixels no two
    // of which, next to each other, are equal (an equal pair after the run
    // would begin a block of its own).
    std::size_t stretch = first;
    if (same(pixels, first, first + 1)) {
        std::size_t last = first + 1;
        while (last + 5 < n && std::memcmp(pixels + last * PIXEL_BYTES, pixels + (last + 1) * PIXEL_BYTES,
                                           4 * PIXEL_BYTES) == 0) {
            last += 4;
        }
        while (last + 1 < n && same(pixels, last, last + 1)) {
            ++last;
        }
        // A run up to the last pixel may go on past it: its full blocks,
        // cut from its start, are settled.
        if (last == n - 1) return first + (n - first) / RLE_MAX_BLOCK_COUNT * RLE_MAX_BLOCK_COUNT;
        stretch = last + 1;
    }
    const std::size_t full = (n - 1 - stretch) / RLE_MAX_BLOCK_COUNT;
    return stretch + full * RLE_MAX_BLOCK_COUNT;
}

std::size_t encode_settled(const std::uint8_t* bytes, std::size_t size, bool last, std::uint8_t* out,
                           std::size_t& used) {
    const std::size_t count = size / PIXEL_BYTES;
    if (last) {
        used = count * PIXEL_BYTES;
        return rle_encode(count, bytes, out);
    }
    const std::size_t settled = settled_pixels(bytes, count);
    used = settled * PIXEL_BYTES;
    if (settled == 0) return 0;
    // Less the end marker: the stream goes on.
    return rle_encode(settled, bytes, out) - 1;
}

}  // namespace rle16_pieces
