// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes as an EXIF block, as a picture's file holds
// it. The parser reads nothing outside the bytes and gives an orientation
// of 1 to 8, the same with the JPEG's "Exif\0\0" in front; a small picture
// made of the bytes, turned as it says and turned back, is the picture
// again.
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "convert/exif.h"
#include "convert/orientation.h"
#include "convert/rows.h"
#include "fuzz/fuzz.h"

namespace {

using namespace img2rle16;

// Each orientation's inverse: a turn one way undone by the turn the other.
constexpr unsigned INVERSE[9] = {0, 1, 2, 3, 4, 5, 8, 7, 6};

// The rows of a picture handed to `sink`.
Picture through(RowSink& first, const Picture& picture) {
    REQUIRE(first.start({picture.width, picture.height, Samples::rgba16, false}).empty());
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        const auto* row = reinterpret_cast<const std::uint8_t*>(picture.rgba.data() + 4 * std::size_t{picture.width} * y);
        REQUIRE(first.row(row).empty());
    }
    return picture;
}

Picture turned(unsigned orientation, const Picture& picture) {
    Picture out;
    PictureSink sink(out);
    if (orientation == 1) {
        through(sink, picture);
        return out;
    }
    const std::unique_ptr<RowSink> turn = oriented_sink(orientation, sink);
    through(*turn, picture);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so that a read past its end is seen.
    const std::vector<std::uint8_t> block(data, data + size);
    const unsigned orientation = exif_orientation(block);
    REQUIRE(orientation >= 1 && orientation <= 8);
    std::vector<std::uint8_t> prefixed = {'E', 'x', 'i', 'f', 0, 0};
    prefixed.insert(prefixed.end(), block.begin(), block.end());
    const bool has_prefix = size >= 6 && std::memcmp(data, "Exif\0\0", 6) == 0;
    REQUIRE(has_prefix || exif_orientation(prefixed) == orientation);

    // A picture of up to 7x5 pixels from the first bytes.
    Picture picture;
    picture.width = 1 + (size > 0 ? data[0] % 7u : 0u);
    picture.height = 1 + (size > 1 ? data[1] % 5u : 0u);
    for (std::size_t i = 0; i < 4 * std::size_t{picture.width} * picture.height; ++i) {
        picture.rgba.push_back(static_cast<std::uint16_t>(size > 0 ? data[i % size] * 257 + i : i));
    }
    const Picture once = turned(orientation, picture);
    const bool across = orientation >= 5;
    REQUIRE(once.width == (across ? picture.height : picture.width));
    REQUIRE(once.height == (across ? picture.width : picture.height));
    const Picture back = turned(INVERSE[orientation], once);
    REQUIRE(back.width == picture.width && back.height == picture.height && back.rgba == picture.rgba);
    return 0;
}
