// SPDX-License-Identifier: MIT
// preview_png.h - the preview img2rle16 writes beside a picture's files
// (--preview): the picture as the panel shows it, as a PNG.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "convert/rows.h"

namespace img2rle16 {

// RGB565 rows (two bytes a pixel, low byte first, from the top) as an 8-bit
// RGB PNG, each level widened back to 8 bits as a panel shows it, handed
// to `put` a piece at a time; with `alpha` (a value a pixel, not empty) an
// RGBA PNG, the colour straight (not premultiplied). Returns "" or why not.
std::string write_preview_png(std::span<const std::uint8_t> rgb565, std::span<const std::uint8_t> alpha,
                              std::uint32_t width, std::uint32_t height, const Put& put);

}  // namespace img2rle16
