// SPDX-License-Identifier: MIT
// bmp_writer.h - the 16-bit BMP files unrle16 writes (read_bmp.cpp reads
// them, with every other kind): a file header (14 bytes), a BITMAPINFOHEADER (40)
// with BI_BITFIELDS and the three masks of RGB565 (12), then the pixel
// array, each row padded to a multiple of 4 bytes. Its sizes are 32-bit.
#pragma once

#include <array>
#include <cstdint>

namespace bmp {

inline constexpr std::uint32_t RGB565_HEADER_BYTES = 14 + 40 + 12;

// Bytes of a row of `width` 16-bit pixels, padding included.
inline std::uint64_t rgb565_row_bytes(std::uint64_t width) {
    return (2 * width + 3) / 4 * 4;
}

// The headers of a picture of `rows` rows of `width` RGB565 pixels, rows
// from the bottom or (`top_down`, a negative height) from the top. The
// caller has checked that the file fits in 4 GiB.
std::array<std::uint8_t, RGB565_HEADER_BYTES> rgb565_header(std::uint64_t width, std::uint64_t rows,
                                                            bool top_down);

// A 32-bit BMP with alpha: a file header (14 bytes) and a BITMAPV4HEADER
// (108) with BI_BITFIELDS, the masks of B, G, R and A bytes in that order
// in the file, and sRGB; rows from the top (a negative height), never
// padded.
inline constexpr std::uint32_t RGBA32_HEADER_BYTES = 14 + 108;

// The headers of a picture of `rows` rows of `width` such pixels. The
// caller has checked that the file fits in 4 GiB.
std::array<std::uint8_t, RGBA32_HEADER_BYTES> rgba32_header(std::uint64_t width, std::uint64_t rows);

}  // namespace bmp
