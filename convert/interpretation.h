// SPDX-License-Identifier: MIT
// interpretation.h - the one rule by which what a picture says of itself
// is applied, whatever its format: turned as its EXIF orientation says,
// then its colours into sRGB, each unless the options say to ignore it;
// the turn asked (--rotate, --flip) composed with its own and applied
// with it, once.
#pragma once

#include <memory>
#include <string>

#include "convert/colour.h"
#include "convert/readers.h"
#include "convert/rows.h"

namespace img2rle16 {

// What a picture says of itself, as its reader found it.
struct SaidOfItself {
    ColourTags colour;
    unsigned orientation = 1;  // EXIF, 1 to 8
};

// The sinks in front of a picture's own: the reader hands its rows to
// sink().
class Interpreted {
public:
    // "" or why what the picture says cannot be used (a damaged profile).
    std::string make(const Interpretation& how, const SaidOfItself& said, Samples samples, RowSink& picture);
    RowSink& sink() { return *first_; }

private:
    std::unique_ptr<RowSink> colour_, oriented_;
    RowSink* first_ = nullptr;
};

}  // namespace img2rle16
