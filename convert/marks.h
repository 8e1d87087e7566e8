// SPDX-License-Identifier: MIT
// marks.h - where rle_image_draw can start in a picture's stream: a mark
// every so many rows, found by the decoder (rle_mark_rows).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "rle/rle.h"

namespace img2rle16 {

// The rows from one mark to the next for a picture `height` rows high whose
// stream takes `stream_bytes`: `requested` when it is given (0 or more,
// --marks), else a mark every 16 rows for pictures over 64 rows high (a few
// bytes, for a draw from any row at the cost of at most 15 rows passed
// over), or every 32, 64, ... rows where the marks would take more than an
// eighth of the stream (a tall narrow picture), and none for smaller ones.
std::uint32_t mark_rows_for(std::uint32_t height, long requested, std::uint64_t stream_bytes);

// The marks of rows 0, mark_rows, 2 * mark_rows, ... of a picture `width`
// pixels wide and `height` rows high (none when mark_rows is 0); false when
// the stream is too large for a mark's offset.
bool make_marks(std::span<const std::uint8_t> stream, std::uint32_t width, std::uint32_t height,
                std::uint32_t mark_rows, std::vector<rle_mark>& marks);

}  // namespace img2rle16
