// SPDX-License-Identifier: MIT
// exif.cpp - the orientation an EXIF block gives. Its bytes come from the
// picture, untrusted: every offset is checked against the block before it
// is read (fuzz/exif_fuzz.cpp).
//
// The TIFF header: "II" (little-endian) or "MM" (big-endian), 42, the
// offset of the first directory; a directory: a count, then 12-byte
// entries of tag, type, count and value (a SHORT's in the first two bytes
// of the value).
#include "convert/exif.h"

#include <cstring>

namespace img2rle16 {

unsigned exif_orientation(std::span<const std::uint8_t> block) {
    constexpr std::uint8_t JPEG_PREFIX[] = {'E', 'x', 'i', 'f', 0, 0};
    if (block.size() >= sizeof JPEG_PREFIX && std::memcmp(block.data(), JPEG_PREFIX, sizeof JPEG_PREFIX) == 0) {
        block = block.subspan(sizeof JPEG_PREFIX);
    }
    constexpr std::size_t HEADER = 8, ENTRY = 12;
    if (block.size() < HEADER) {
        return 1;
    }
    const bool little = block[0] == 'I' && block[1] == 'I';
    if (!little && !(block[0] == 'M' && block[1] == 'M')) {
        return 1;
    }
    // Callers check that `at` + 2 (+ 4) lies in the block.
    const auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? block[at] | std::uint32_t{block[at + 1]} << 8 : std::uint32_t{block[at]} << 8 | block[at + 1];
    };
    const auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2);
    };
    if (u16(2) != 42) {
        return 1;
    }
    const std::size_t directory = u32(4);
    if (directory > block.size() - 2) {
        return 1;
    }
    const std::size_t entries = u16(directory);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = directory + 2 + ENTRY * i;
        if (entry + ENTRY > block.size()) {
            break;
        }
        constexpr std::uint32_t ORIENTATION = 0x0112, SHORT = 3;
        if (u16(entry) == ORIENTATION && u16(entry + 2) == SHORT) {
            const std::uint32_t value = u16(entry + 8);
            return value >= 1 && value <= 8 ? value : 1;
        }
    }
    return 1;
}

}  // namespace img2rle16
