// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes as a BMP file, through img2rle16's row reader
// and on to RGB565 each way. The reader either refuses with a reason or
// hands over a picture of 1 to 65535 pixels a side, every row once, never
// reading outside the bytes; the bytes coming in pieces of any size change
// nothing; the conversion gives two bytes a pixel.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>

#include "convert/readers.h"
#include "convert/rgb565.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace img2rle16;
    const std::span<const std::uint8_t> file(data, size);
    Picture picture;
    const std::string refused = read_bmp(file, picture);

    // The same bytes a few at a time, the pieces' sizes drawn from the input.
    fuzz::Sizes sizes{static_cast<std::uint32_t>(size * 2654435761u) | 1u, 23};
    std::size_t at = 0;
    Source pieces([&](std::uint8_t* into, std::size_t room, std::size_t& got) {
        got = std::min({room, sizes(), size - at});
        if (got != 0) {
            std::memcpy(into, data + at, got);
        }
        at += got;
        return std::string();
    });
    Picture again;
    PictureSink sink(again);
    REQUIRE(read_bmp(pieces, sink) == refused);

    if (!refused.empty()) {
        REQUIRE(picture.rgba.empty());
        return 0;
    }
    REQUIRE(again.rgba == picture.rgba);
    REQUIRE(picture.width >= 1 && picture.width <= MAX_SIDE);
    REQUIRE(picture.height >= 1 && picture.height <= MAX_SIDE);
    REQUIRE(picture.rgba.size() == std::size_t{4} * picture.width * picture.height);
    // Every pixel came from the file's bytes: at least one bit each.
    REQUIRE(std::size_t{picture.width} * picture.height <= 8 * size);
    const Rgb background{data[size - 1], 0x80, 0x7F};
    for (const Dither dither : {Dither::none, Dither::ordered, Dither::diffusion, Dither::runs}) {
        REQUIRE(to_rgb565(picture, background, dither).size() == std::size_t{2} * picture.width * picture.height);
    }
    return 0;
}
