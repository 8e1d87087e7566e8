// SPDX-License-Identifier: MIT
// rgb565_header, rgba32_header: the headers of the BMP files unrle16
// writes (the layouts are among read_bmp.cpp's).
#include "convert/bmp_writer.h"

namespace bmp {
namespace {

constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t INFO_HEADER = 40;

constexpr std::uint32_t RGB565_MASKS[] = {0xF800, 0x07E0, 0x001F};
// 72 dots per inch, as pixels per metre.
constexpr std::uint32_t RESOLUTION = 2835;

void put16(std::uint8_t*& at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at += 2;
}

void put32(std::uint8_t*& at, std::uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at, value >> 16);
}

// The file header, then the fields an info header of `info` bytes starts
// with, for `rows` rows (top row first when `top_down`) of `bits` a pixel
// whose pixels take `image` bytes, in a file of `headers` bytes of headers.
void put_start(std::uint8_t*& at, std::uint32_t headers, std::uint32_t info, std::uint64_t width, std::uint64_t rows,
               bool top_down, unsigned bits, std::uint64_t image) {
    put16(at, 0x4D42);  // "BM"
    put32(at, static_cast<std::uint32_t>(headers + image));
    put32(at, 0);
    put32(at, headers);
    put32(at, info);
    put32(at, static_cast<std::uint32_t>(width));
    put32(at, top_down ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(rows)) : static_cast<std::uint32_t>(rows));
    put16(at, 1);  // planes
    put16(at, bits);
    put32(at, BI_BITFIELDS);
    put32(at, static_cast<std::uint32_t>(image));
    put32(at, RESOLUTION);
    put32(at, RESOLUTION);
    put32(at, 0);  // colours used
    put32(at, 0);  // colours important
}

}  // namespace

std::array<std::uint8_t, RGB565_HEADER_BYTES> rgb565_header(std::uint64_t width, std::uint64_t rows,
                                                            bool top_down) {
    const std::uint64_t image = rows * rgb565_row_bytes(width);
    std::array<std::uint8_t, RGB565_HEADER_BYTES> header{};
    std::uint8_t* at = header.data();
    put_start(at, RGB565_HEADER_BYTES, INFO_HEADER, width, rows, top_down, 16, image);
    for (const std::uint32_t mask : RGB565_MASKS) {
        put32(at, mask);
    }
    return header;
}

std::array<std::uint8_t, RGBA32_HEADER_BYTES> rgba32_header(std::uint64_t width, std::uint64_t rows) {
    constexpr std::uint32_t V4_HEADER = 108;
    constexpr std::uint32_t LCS_SRGB = 0x73524742;  // "sRGB"
    const std::uint64_t image = rows * width * 4;
    std::array<std::uint8_t, RGBA32_HEADER_BYTES> header{};
    std::uint8_t* at = header.data();
    put_start(at, RGBA32_HEADER_BYTES, V4_HEADER, width, rows, true, 32, image);
    for (const std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) {
        put32(at, mask);
    }
    put32(at, LCS_SRGB);
    // The end points and gamma, unused for sRGB, stay 0.
    return header;
}

}  // namespace bmp
