// SPDX-License-Identifier: MIT
// readers.h - how a picture file is read: a row at a time, from the top,
// handed to a RowSink as each is decoded, the bytes taken from the file as
// the reader asks for them (convert/rows.h).
//
// One reader a format, each in its own file: PNG (libpng), JPEG
// (libjpeg), GIF (giflib) and WebP (libwebp) through their libraries, BMP
// by read_bmp, which is ours and fuzzed. An animation gives its first
// frame (an animated PNG: its IDAT picture, as libpng reads it). Each
// reader built without its library is left out of the build and its
// format refused as not read by it (read_picture).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "convert/rows.h"

namespace img2rle16 {

// What a reader makes of what a picture says of itself (interpretation.h).
struct Interpretation {
    bool colour_profile = true;    // its colours into sRGB (an ICC profile, PNG gAMA and cHRM)
    bool exif_orientation = true;  // turned as its EXIF orientation says (JPEG, PNG, WebP)
    unsigned turn = 1;             // then turned as asked: an orientation, 1 to 8, as EXIF numbers them
};

std::string read_bmp(Source& file, RowSink& sink);
#if RLE16_WITH_PNG
std::string read_png(Source& file, RowSink& sink, const Interpretation& how = {});
#endif
#if RLE16_WITH_JPEG
std::string read_jpeg(Source& file, RowSink& sink, const Interpretation& how = {});
#endif
#if RLE16_WITH_GIF
std::string read_gif(Source& file, RowSink& sink);
#endif
#if RLE16_WITH_WEBP
std::string read_webp(Source& file, RowSink& sink, const Interpretation& how = {});
#endif

// Picks the reader by the file's first bytes, whatever its name: what is
// not a picture is refused from them, and so is a format this build reads
// without.
std::string read_picture(Source& file, RowSink& sink, const Interpretation& how = {});

// read_bmp of bytes in memory into a Picture (the tests, the fuzz target).
std::string read_bmp(std::span<const std::uint8_t> file, Picture& picture);

}  // namespace img2rle16
