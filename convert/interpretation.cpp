// SPDX-License-Identifier: MIT
// Interpreted: a picture's orientation and colours applied, the one way
// for every reader.
#include "convert/interpretation.h"

#include "cli/messages.h"
#include "convert/orientation.h"

namespace img2rle16 {

std::string Interpreted::make(const Interpretation& how, const SaidOfItself& said, Samples samples,
                              RowSink& picture) {
    first_ = &picture;
    // Into sRGB after the turn, so that the rows the turn holds are the
    // smaller ones of the file's samples.
    if (how.colour_profile) {
        if (std::string refused = srgb_sink(said.colour, samples, picture, colour_); !refused.empty()) {
            return refused;
        }
        if (colour_) {
            first_ = colour_.get();
        }
    }
    const unsigned orientation = then_orientation(how.exif_orientation ? said.orientation : 1, how.turn);
    if (orientation != 1) {
        try {
            oriented_ = oriented_sink(orientation, *first_);
        } catch (const std::bad_alloc&) {
            return img2rle16_messages::OUT_OF_MEMORY;
        }
        first_ = oriented_.get();
    }
    return {};
}

}  // namespace img2rle16
