// SPDX-License-Identifier: MIT
// pieces.h - a stream made of pixels that come in pieces (a large file read
// a piece at a time by rle16, a picture's rows as img2rle16 converts them),
// byte for byte the stream rle_encode makes of all of them at once.
//
// The cut into blocks looks at nothing before a block's first pixel: from
// any place where a block begins, the rest of the stream is rle_encode of
// the pixels from there. And where a block ends is known before the pixels
// after it come, for most blocks: settled_pixels says how many pixels of a
// piece lie in such blocks. Those are encoded (rle_encode, less its end
// marker), and the rest goes ahead of the next piece.
#pragma once

#include <cstddef>
#include <cstdint>

namespace rle16_pieces {

// Of the n pixels at `pixels` (2n bytes), of which the first begins a block
// and after which more pixels follow, how many make whole blocks of the
// stream of all the pixels, whatever follows: the end of the last such
// block. 0 when none is known yet (give more pixels).
std::size_t settled_pixels(const std::uint8_t* pixels, std::size_t n);

// The stream of the settled pixels among the `size` bytes at `bytes` (of
// which the first begins a block), or of all of them when `last` (an odd
// last byte then left out), written at `out`, which has room for
// rle_encoded_bound of the pixels: returns the stream's bytes, with the end
// marker only when `last`, and sets `used` to the bytes of pixels it took.
std::size_t encode_settled(const std::uint8_t* bytes, std::size_t size, bool last, std::uint8_t* out,
                           std::size_t& used);

}  // namespace rle16_pieces
