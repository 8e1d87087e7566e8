// SPDX-License-Identifier: MIT
// AlphaRows: the alpha plane of a picture taken apart from its colour, a
// row at a time.
#include "convert/alpha_plane.h"

#include <cstring>

namespace img2rle16 {

AlphaRows::AlphaRows(Samples samples, std::uint32_t width)
    : samples_(samples), width_(width), opaque_(bytes_per_pixel(samples) * std::size_t{width}) {}

const std::uint8_t* AlphaRows::split(const std::uint8_t* samples, std::uint8_t* alpha) {
    std::memcpy(opaque_.data(), samples, opaque_.size());
    std::uint8_t* pixel = opaque_.data();
    for (std::uint32_t x = 0; x < width_; ++x) {
        switch (samples_) {
            case Samples::rgba8:
                alpha[x] = pixel[3];
                pixel[3] = 255;
                pixel += 4;
                break;
            case Samples::rgba16: {
                std::uint16_t a;
                std::memcpy(&a, pixel + 6, 2);
                alpha[x] = static_cast<std::uint8_t>((std::uint32_t{a} * 255 + 32767) / 65535);
                const std::uint16_t opaque = 65535;
                std::memcpy(pixel + 6, &opaque, 2);
                pixel += 8;
                break;
            }
            case Samples::cmyk8:
                // The fourth sample is black, not alpha: CMYK has none.
                alpha[x] = 255;
                pixel += 4;
                break;
        }
    }
    return opaque_.data();
}

// A transparent pixel takes the colour of the visible pixel before it in
// the stream (to its left, or at a row's start the last of the rows above):
// the stretch of transparent pixels then lengthens the run that pixel
// ends, or makes it one, and the visible pixel after the stretch opens a
// block as it would have after that pixel anyway, so the stretch adds no
// block of its own. The left neighbour rather than the right, as it is
// known when the row comes: nothing waits for the rows below. Before the
// picture's first visible pixel the stretch takes that pixel's colour when
// it is in the same row, else 0 (black): at most one block more, once.
void AlphaRows::hide(std::uint8_t* rgb565, const std::uint8_t* alpha) {
    if (!seen_) {
        for (std::uint32_t x = 0; x < width_; ++x) {
            if (alpha[x] != 0) {
                last_[0] = rgb565[2 * std::size_t{x}];
                last_[1] = rgb565[2 * std::size_t{x} + 1];
                seen_ = true;
                break;
            }
        }
    }
    for (std::uint32_t x = 0; x < width_; ++x, rgb565 += 2) {
        if (alpha[x] == 0) {
            rgb565[0] = last_[0];
            rgb565[1] = last_[1];
        } else {
            last_[0] = rgb565[0];
            last_[1] = rgb565[1];
        }
    }
}

}  // namespace img2rle16
