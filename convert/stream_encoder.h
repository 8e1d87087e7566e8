// SPDX-License-Identifier: MIT
// stream_encoder.h - a picture's stream made as its RGB565 rows come: the
// blocks settled so far encoded (rle/host/pieces.h), the few pixels after
// them kept ahead of the next rows, so that what is held is the stream and
// a piece of pixels, never the whole picture's. Byte for byte rle_encode's
// stream of all the pixels at once.
//
// One object a stream, fed pixels as they are made:
//   StreamEncoder e(pixels, keep, mark_pixels);
//   std::uint8_t* at = e.room(bytes);  ... the next pixels written at `at` ...
//   e.added(bytes);  ...  e.finish();
// The stream itself is kept, or only its size counted (the picture's size
// without dithering); its marks are taken as its blocks are made.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "convert/rows.h"
#include "rle/rle.h"

namespace img2rle16 {

class StreamEncoder {
public:
    // `pixels`: how many the picture has (the stream's largest size);
    // `keep`: the stream kept, else only counted; `mark_pixels`: a mark at
    // every multiple of this many pixels (0: none).
    StreamEncoder(std::uint64_t pixels, bool keep, std::uint64_t mark_pixels = 0);

    // Where the next `bytes` bytes of pixels go (then added); null when
    // there is no memory.
    std::uint8_t* room(std::size_t bytes);
    // The `bytes` written at room's pointer, taken: "" or why not (no
    // memory).
    std::string added(std::size_t bytes);
    // The last pixels and the end marker: "" or why not.
    std::string finish();

    // The stream's bytes so far (all of them once finished).
    std::uint64_t size() const { return size_; }
    // The stream, when kept.
    Growing& stream() { return stream_; }
    const Growing& stream() const { return stream_; }
    // marks[k] for pixel k * mark_pixels.
    const std::vector<rle_mark>& marks() const { return marks_; }

private:
    std::string encode(bool last);
    void take_marks(const std::uint8_t* blocks, std::size_t size);

    std::uint64_t pixels_;
    bool keep_;
    std::uint64_t mark_pixels_;
    Growing pending_;   // pixels not yet in settled blocks
    Growing stream_;    // the stream when kept, else the latest piece of it
    std::uint64_t size_ = 0;
    std::uint64_t encoded_pixels_ = 0;  // pixels in the stream so far
    std::vector<rle_mark> marks_;
};

}  // namespace img2rle16
