// SPDX-License-Identifier: MIT
// rgb565.h - a picture's pixels as a panel takes them: RGB565, rows from the
// top, each pixel two bytes, low byte first (b0 b1, the encoder's input
// order: a uint16_t on a little-endian core, a 16-bit BMP's pixel).
//
// Each 16-bit sample is first composited over the background by its alpha,
// then reduced to 5 or 6 bits. Integer arithmetic throughout, so the bytes
// are the same on every processor.
#pragma once

#include <cstdint>
#include <vector>

#include "cli/picture.h"

namespace img2rle16 {

enum class Dither {
    none,      // each sample rounded to the nearest level
    ordered,   // an 8x8 threshold pattern: smooth gradients, runs kept in flat areas
    diffusion  // each pixel's error passed on to its neighbours (Floyd and Steinberg)
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// 2 * width * height bytes.
std::vector<std::uint8_t> to_rgb565(const Picture& picture, Rgb background, Dither dither);

// The level of a sample of `bits` (5 or 6) widened back to 8 bits, as the
// panel shows it: 0 stays 0, the top level is 255.
inline std::uint8_t widen_level(unsigned level, unsigned bits) {
    const unsigned top = (1u << bits) - 1;
    return static_cast<std::uint8_t>((level * 255 + top / 2) / top);
}

}  // namespace img2rle16
