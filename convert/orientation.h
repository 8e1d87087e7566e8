// SPDX-License-Identifier: MIT
// orientation.h - a picture turned the way up its EXIF orientation says
// (exif.h), as viewers show it.
#pragma once

#include <memory>

#include "convert/rows.h"

namespace img2rle16 {

// The one orientation that turns a picture as `first` does, then as
// `second` does (each 1 to 8, as EXIF numbers them): --rotate and --flip
// after the picture's own, applied once.
unsigned then_orientation(unsigned first, unsigned second);

// A sink in front of `next` that turns the picture as EXIF `orientation`
// (2 to 8) says: the rows are held until the last, then handed on turned.
std::unique_ptr<RowSink> oriented_sink(unsigned orientation, RowSink& next);

}  // namespace img2rle16
