// SPDX-License-Identifier: MIT
// rgb565.h - a picture's rows as a panel takes them: RGB565, each pixel two
// bytes, low byte first (b0 b1, the encoder's input order: a uint16_t on a
// little-endian core, a 16-bit BMP's pixel).
//
// Each channel goes to its level from the exact value it stands for: the
// sample composited over the background by its alpha (or, for CMYK, the
// light that neither ink nor black takes away), as a fraction, rounded once.
// Integer arithmetic throughout, so the bytes are the same on every
// processor.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/rows.h"

namespace img2rle16 {

enum class Dither {
    none,      // each channel rounded to the nearest level
    ordered,   // an 8x8 threshold pattern: smooth gradients, runs kept in flat areas
    diffusion,  // each pixel's error passed on to its neighbours (Floyd and Steinberg)
    runs        // the error carried down columns, runs kept along rows
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
};

// Turns the rows of one picture, from the top and in order, into RGB565.
// Diffusion keeps the error it passes on to the next row; nothing else
// depends on more than the pixel and its place.
class Rgb565Rows {
public:
    Rgb565Rows(Samples samples, std::uint32_t width, Rgb background, Dither dither);

    // The next row: `width` pixels of `samples` into 2 * width bytes. May
    // throw std::bad_alloc (the table of translucent pixels' levels, made
    // when the first comes).
    void convert(const std::uint8_t* row, std::uint8_t* out);

private:
    void make_levels();
    void convert_runs(const std::uint8_t* row, std::uint8_t* out);

    // A channel's exact value is numerator / denominator_, 0 to 1.
    std::int64_t numerator(const std::uint8_t* pixel, int channel) const;
    unsigned level(std::int64_t numerator, int channel, std::uint32_t x);

    Samples samples_;
    std::uint32_t width_;
    Dither dither_;
    std::int64_t behind_[3];      // the background's channels, 0 to 255
    std::int64_t denominator_;
    std::uint32_t y_ = 0;
    // For 8-bit samples: each channel's level for each value and alpha,
    // without dithering (made at the first pixel not opaque).
    std::vector<std::uint8_t> levels_;
    std::vector<std::uint16_t> opaque_;  // the same, opaque, as a pixel's bits
    // Diffusion: the errors carried into this row and the next, in 16ths of
    // a 16-bit unit, one more cell each side so that edges need no test.
    std::vector<std::int64_t> here_, next_;
    // Runs: each pixel's channels with the errors carried down to them, and
    // the errors each column carries into this row, in 16-bit units; each
    // pixel so rounded, as one number, to tell the stretches apart.
    std::vector<std::int64_t> wanted_, carried_;
    std::vector<std::uint32_t> rounded_;
};

// The level of a sample of `bits` (5 or 6) widened back to 8 bits, as the
// panel shows it: 0 stays 0, the top level is 255.
inline std::uint8_t widen_level(unsigned level, unsigned bits) {
    const unsigned top = (1u << bits) - 1;
    return static_cast<std::uint8_t>((level * 255 + top / 2) / top);
}

// A whole picture in RGB565: 2 * width * height bytes (the tests, the fuzz
// targets).
std::vector<std::uint8_t> to_rgb565(const Picture& picture, Rgb background, Dither dither);

}  // namespace img2rle16
