// SPDX-License-Identifier: MIT
// colour.h - a picture's colours as the panel shows them.
//
// The panel is taken to show sRGB. A picture that says what its colours
// mean (an ICC profile: PNG iCCP, JPEG APP2; PNG gAMA and cHRM) is turned
// into sRGB by lcms2 before RGB565. A picture tagged sRGB, an untagged one,
// and one whose gamma is sRGB's usual stand-in (1/2.2, with no
// chromaticities or sRGB's) are sRGB already and left as they are.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/rows.h"

namespace img2rle16 {

// What a picture says of its colours.
struct ColourTags {
    std::vector<std::uint8_t> icc;  // an ICC profile; empty for none
    bool srgb = false;              // PNG sRGB
    double gamma = 0;               // PNG gAMA, the encoding gamma (1/2.2 ...); 0 for none
    bool has_chromaticities = false;
    double white[2] = {}, red[2] = {}, green[2] = {}, blue[2] = {};  // PNG cHRM, x and y
};

// A sink in front of `next` that turns rows of `samples` into sRGB, as
// rgba16. Leaves `made` empty for a picture in sRGB already. "" or why the
// tags cannot be used.
std::string srgb_sink(const ColourTags& tags, Samples samples, RowSink& next, std::unique_ptr<RowSink>& made);

}  // namespace img2rle16
