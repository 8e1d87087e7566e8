// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes as a picture file, through read_picture and
// every reader the build has (PNG, JPEG, GIF, WebP through their
// libraries, BMP ours). Each either refuses with a reason or hands over a
// picture of 1 to 65535 pixels a side, every row once; the bytes coming in
// pieces of any size change nothing. Pictures over a few megapixels are
// refused by the sink here, so that a small file claiming a large canvas
// costs no more than a moment.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "convert/readers.h"
#include "fuzz/fuzz.h"

namespace {

using namespace img2rle16;

constexpr std::uint64_t MOST_PIXELS = 1 << 22;

// The picture's size and a sum of every sample, row by row.
class Summing : public RowSink {
public:
    std::string start(const Frame& frame) override {
        REQUIRE(frame.width >= 1 && frame.width <= MAX_SIDE && frame.height >= 1 && frame.height <= MAX_SIDE);
        if (std::uint64_t{frame.width} * frame.height > MOST_PIXELS) {
            return "too large for the fuzz target";
        }
        REQUIRE(width == 0);
        width = frame.width;
        height = frame.height;
        bytes = bytes_per_pixel(frame.samples) * frame.width;
        return {};
    }
    std::string row(const std::uint8_t* samples) override {
        REQUIRE(rows < height);
        ++rows;
        for (std::size_t i = 0; i < bytes; ++i) {
            sum = sum * 31 + samples[i];
        }
        return {};
    }

    std::uint32_t width = 0, height = 0, rows = 0;
    std::size_t bytes = 0;
    std::uint64_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Summing whole;
    Source all = source_of({data, size});
    const std::string refused = read_picture(all, whole);
    if (refused.empty()) {
        REQUIRE(whole.rows == whole.height && whole.height != 0);
    }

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
    Summing again;
    REQUIRE(read_picture(pieces, again) == refused);
    if (refused.empty()) {
        REQUIRE(again.width == whole.width && again.height == whole.height && again.sum == whole.sum);
    }
    return 0;
}
