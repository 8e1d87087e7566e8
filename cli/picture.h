// SPDX-License-Identifier: MIT
// picture.h - a picture as img2rle16 reads it from a PNG, JPEG or BMP file:
// straight (not premultiplied) RGBA, 16 bits a sample, rows from the top.
//
// The readers take the whole file as bytes and fill a Picture; each returns
// an empty string on success, or why the file was refused: a phrase that
// follows "FILE: " in a message (the texts are img2rle16's, cli/messages.h).
// PNG and JPEG are read by libpng and libjpeg; BMP by read_bmp, which is
// ours and fuzzed (fuzz/bmp_fuzz.cpp).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "cli/messages.h"

namespace img2rle16 {

// The largest width or height the asset's descriptor holds (uint16_t).
inline constexpr std::uint32_t MAX_SIDE = 65535;

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width * height pixels of R, G, B, A, each 0 to 65535; alpha 65535 is opaque.
    std::vector<std::uint16_t> rgba;
};

// The sample `value`, `bits` wide (1 to 32), widened to 16 bits, rounded to
// the nearest: 0 stays 0, all ones becomes 65535.
inline std::uint16_t widen_sample(std::uint32_t value, unsigned bits) {
    const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
    return static_cast<std::uint16_t>((value * std::uint64_t{65535} + top / 2) / top);
}

// Sets the picture's size and makes room for its pixels (all 0). Returns ""
// or why not: no pixels, a side over MAX_SIDE, or no memory.
inline std::string make_room(Picture& picture, std::uint64_t width, std::uint64_t height) {
    namespace msg = img2rle16_messages;
    if (width == 0 || height == 0) {
        return msg::NO_PIXELS;
    }
    if (width > MAX_SIDE || height > MAX_SIDE) {
        return formatted(msg::TOO_LARGE, width, height);
    }
    const std::uint64_t samples = 4 * width * height;
    if (samples > SIZE_MAX / sizeof(std::uint16_t)) {
        return std::strerror(ENOMEM);
    }
    try {
        picture.rgba.assign(static_cast<std::size_t>(samples), 0);
    } catch (const std::bad_alloc&) {
        return std::strerror(ENOMEM);
    }
    picture.width = static_cast<std::uint32_t>(width);
    picture.height = static_cast<std::uint32_t>(height);
    return {};
}

// Each refuses a picture with a side over MAX_SIDE before reading its
// pixels, and a picture without pixels.
std::string read_bmp(std::span<const std::uint8_t> file, Picture& picture);
std::string read_png(std::span<const std::uint8_t> file, Picture& picture);
std::string read_jpeg(std::span<const std::uint8_t> file, Picture& picture);

// Picks the reader by the file's first bytes, whatever its name.
std::string read_picture(std::span<const std::uint8_t> file, Picture& picture);

// The writer: RGB565 pixels (two bytes each, low byte first, rows from the
// top) as an 8-bit RGB PNG in memory, each level widened back to 8 bits as
// a panel shows it. Returns "" or why not.
std::string preview_png(std::span<const std::uint8_t> rgb565, std::uint32_t width, std::uint32_t height,
                        std::vector<std::uint8_t>& png);

}  // namespace img2rle16
