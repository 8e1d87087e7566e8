// SPDX-License-Identifier: MIT
// alpha_plane.h - a picture's transparency kept beside its colour
// (--alpha): each row's alpha as 8-bit values, the colour taken as if
// opaque (straight, not premultiplied), and under every fully transparent
// pixel a colour that costs the stream nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "convert/rows.h"

namespace img2rle16 {

// The rows of one picture, from the top and in order.
class AlphaRows {
public:
    AlphaRows(Samples samples, std::uint32_t width);

    // The row's alpha into `alpha` (`width` values, 0 transparent to 255
    // opaque, a 16-bit alpha rounded to the nearest) and the row with every
    // pixel made opaque, its colour as it stands, for Rgb565Rows. The
    // pointer is good until the next call.
    const std::uint8_t* split(const std::uint8_t* samples, std::uint8_t* alpha);

    // The row's RGB565 pixels (2 * width bytes) with a fully transparent
    // pixel's colour replaced by the one that continues the run beside it.
    void hide(std::uint8_t* rgb565, const std::uint8_t* alpha);

private:
    Samples samples_;
    std::uint32_t width_;
    std::vector<std::uint8_t> opaque_;
    // The last visible pixel's colour so far, in the stream's order.
    bool seen_ = false;
    std::uint8_t last_[2] = {0, 0};
};

}  // namespace img2rle16
