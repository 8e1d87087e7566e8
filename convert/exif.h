// SPDX-License-Identifier: MIT
// exif.h - the orientation a picture's EXIF block says it was taken in:
// how it is turned or mirrored from the way up a viewer shows it.
#pragma once

#include <cstdint>
#include <span>

namespace img2rle16 {

// The orientation (1 to 8; 1 is as stored) of an EXIF block: a TIFF header
// and its first directory (PNG eXIf, WebP EXIF), or the same after
// "Exif\0\0" (a JPEG's APP1 marker). 1 where the block gives none or is
// damaged.
unsigned exif_orientation(std::span<const std::uint8_t> block);

}  // namespace img2rle16
