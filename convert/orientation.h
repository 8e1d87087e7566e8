// SPDX-License-Identifier: MIT
// orientation.h - a picture turned the way up its EXIF orientation says
// (exif.h), as viewers show it.
#pragma once

#include <memory>

#include "convert/rows.h"

namespace img2rle16 {

// A sink in front of `next` that turns the picture as EXIF `orientation`
// (2 to 8) says: the rows are held until the last, then handed on turned.
std::unique_ptr<RowSink> oriented_sink(unsigned orientation, RowSink& next);

}  // namespace img2rle16
