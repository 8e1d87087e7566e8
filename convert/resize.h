// SPDX-License-Identifier: MIT
// resize.h - a picture resampled to the panel's size (--size, --fit), in
// linear light with alpha premultiplied, by stb_image_resize.
#pragma once

#include <cstdint>
#include <memory>

#include "convert/rows.h"

namespace img2rle16 {

// A width and height in pixels; 0 by 0 for none asked.
struct Size {
    std::uint32_t width = 0, height = 0;
    bool operator==(const Size&) const = default;
};

// The size a picture of `width` by `height` takes inside `box` keeping its
// aspect: as large as fits, each side rounded to the nearest, at least 1.
Size fitted_size(std::uint32_t width, std::uint32_t height, Size box);

// A sink in front of `next` that holds the picture's rows and hands on, at
// the last, the picture resampled to `to`; with `fit`, resampled to
// fitted_size inside `to` and centred in it, the rest transparent (the
// background, once composited).
std::unique_ptr<RowSink> resized_sink(Size to, bool fit, RowSink& next);

}  // namespace img2rle16
