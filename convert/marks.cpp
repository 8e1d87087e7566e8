// SPDX-License-Identifier: MIT
// The marks of a stream, and how many rows lie between them.
#include "convert/marks.h"

namespace img2rle16 {

std::uint32_t mark_rows_for(std::uint32_t height, long requested) {
    constexpr std::uint32_t DEFAULT_MARK_ROWS = 16;
    constexpr std::uint32_t MARKED_FROM_HEIGHT = 65;
    return requested >= 0 ? static_cast<std::uint32_t>(requested)
           : height >= MARKED_FROM_HEIGHT ? DEFAULT_MARK_ROWS
                                          : 0;
}

bool make_marks(std::span<const std::uint8_t> stream, std::uint32_t width, std::uint32_t height,
                std::uint32_t mark_rows, std::vector<rle_mark>& marks) {
    marks.assign(mark_rows != 0 ? (height + mark_rows - 1) / mark_rows : 0, rle_mark{});
    return rle_mark_rows(stream.data(), stream.size(), width, mark_rows, marks.data(), marks.size()).error == RLE_OK;
}

}  // namespace img2rle16
