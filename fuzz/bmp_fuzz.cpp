// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes as a BMP file, through img2rle16's reader and
// on to RGB565 each way. The reader either refuses with a reason or gives a
// picture of 1 to 65535 pixels a side with every sample filled, never
// reading outside the bytes; the conversion gives two bytes a pixel.
#include <cstdint>
#include <span>

#include "cli/picture.h"
#include "cli/rgb565.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace img2rle16;
    Picture picture;
    const std::string refused = read_bmp(std::span<const std::uint8_t>(data, size), picture);
    if (!refused.empty()) {
        REQUIRE(picture.rgba.empty());
        return 0;
    }
    REQUIRE(picture.width >= 1 && picture.width <= MAX_SIDE);
    REQUIRE(picture.height >= 1 && picture.height <= MAX_SIDE);
    REQUIRE(picture.rgba.size() == std::size_t{4} * picture.width * picture.height);
    // Every pixel came from the file's bytes: at least 2 of them each.
    REQUIRE(std::size_t{2} * picture.width * picture.height <= size);
    const Rgb background{data[size - 1], 0x80, 0x7F};
    for (const Dither dither : {Dither::none, Dither::ordered, Dither::diffusion}) {
        REQUIRE(to_rgb565(picture, background, dither).size() == std::size_t{2} * picture.width * picture.height);
    }
    return 0;
}
