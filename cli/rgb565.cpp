// SPDX-License-Identifier: MIT
// to_rgb565: compositing, rounding and dithering.
#include "cli/rgb565.h"

#include <algorithm>

namespace img2rle16 {
namespace {

constexpr std::int64_t FULL = 65535;
constexpr unsigned BITS[3] = {5, 6, 5};

// The sample over the background's sample, by `alpha`; all 0 to 65535.
std::int64_t composite(std::int64_t sample, std::int64_t background, std::int64_t alpha) {
    return (sample * alpha + background * (FULL - alpha) + FULL / 2) / FULL;
}

// The nearest level of `top` + 1 levels to a 16-bit value (any, clamped).
std::int64_t nearest(std::int64_t value, std::int64_t top) {
    return std::clamp((value * top + FULL / 2) / FULL, std::int64_t{0}, top);
}

// The 8x8 threshold pattern: each cell's rank, 0 to 63, spread so that any
// run of cells covers the ranks evenly.
constexpr std::uint8_t BAYER[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

// Rounding with the cell's threshold, (2 * rank + 1) / 128, in place of
// one half: a value between two levels goes up in as many cells of the
// pattern as it stands near the upper one.
std::int64_t ordered(std::int64_t value, std::int64_t top, unsigned rank) {
    return std::min((value * top * 128 + (2 * rank + 1) * FULL) / (FULL * 128), top);
}

std::uint16_t pack(const std::int64_t level[3]) {
    return static_cast<std::uint16_t>(level[0] << 11 | level[1] << 5 | level[2]);
}

}  // namespace

std::vector<std::uint8_t> to_rgb565(const Picture& picture, Rgb background, Dither dither) {
    const std::size_t width = picture.width;
    const std::size_t pixels = width * picture.height;
    std::vector<std::uint8_t> out(2 * pixels);
    const std::int64_t behind[3] = {background.r * 257, background.g * 257, background.b * 257};
    // Diffusion: the errors carried into this row and the next, in 16ths of
    // a 16-bit unit, one more cell each side so that edges need no test.
    std::vector<std::int64_t> here, next;
    if (dither == Dither::diffusion) {
        here.assign(3 * (width + 2), 0);
        next.assign(3 * (width + 2), 0);
    }
    for (std::size_t y = 0; y < picture.height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint16_t* p = &picture.rgba[4 * (y * width + x)];
            std::int64_t level[3];
            for (int c = 0; c < 3; ++c) {
                const std::int64_t value = composite(p[c], behind[c], p[3]);
                const std::int64_t top = (1 << BITS[c]) - 1;
                if (dither == Dither::none) {
                    level[c] = nearest(value, top);
                } else if (dither == Dither::ordered) {
                    level[c] = ordered(value, top, BAYER[y % 8][x % 8]);
                } else {
                    const std::size_t cell = 3 * (x + 1) + static_cast<std::size_t>(c);
                    const std::int64_t wanted = value + here[cell] / 16;
                    level[c] = nearest(wanted, top);
                    const std::int64_t error = wanted - (level[c] * FULL + top / 2) / top;
                    here[cell + 3] += error * 7;
                    next[cell - 3] += error * 3;
                    next[cell] += error * 5;
                    next[cell + 3] += error * 1;
                }
            }
            const std::uint16_t v = pack(level);
            out[2 * (y * width + x)] = static_cast<std::uint8_t>(v);
            out[2 * (y * width + x) + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        if (dither == Dither::diffusion) {
            here.swap(next);
            std::fill(next.begin(), next.end(), 0);
        }
    }
    return out;
}

}  // namespace img2rle16
