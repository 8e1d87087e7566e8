// SPDX-License-Identifier: MIT
// The marks of a stream, and how many rows lie between them.
#include "convert/marks.h"

namespace img2rle16 {

std::uint32_t mark_rows_for(std::uint32_t height, long requested, std::uint64_t stream_bytes) {
    constexpr std::uint32_t DEFAULT_MARK_ROWS = 16;
    constexpr std::uint32_t MARKED_FROM_HEIGHT = 65;
    constexpr std::uint64_t STREAM_BYTES_A_MARK_BYTE = 8;  // the marks at most an eighth of the stream
    constexpr std::uint64_t MARK_BYTES = 8;                // as a 32- or 64-bit core holds one
    if (requested >= 0) {
        return static_cast<std::uint32_t>(requested);
    }
    if (height < MARKED_FROM_HEIGHT) {
        return 0;
    }
    std::uint32_t rows = DEFAULT_MARK_ROWS;
    while (rows < height &&
           MARK_BYTES * STREAM_BYTES_A_MARK_BYTE * ((height + rows - 1) / rows) > stream_bytes) {
        rows *= 2;
    }
    return rows < height ? rows : 0;
}

bool make_marks(std::span<const std::uint8_t> stream, std::uint32_t width, std::uint32_t height,
                std::uint32_t mark_rows, std::vector<rle_mark>& marks) {
    marks.assign(mark_rows != 0 ? (height + mark_rows - 1) / mark_rows : 0, rle_mark{});
    return rle_mark_rows(stream.data(), stream.size(), width, mark_rows, marks.data(), marks.size()).error == RLE_OK;
}

}  // namespace img2rle16
