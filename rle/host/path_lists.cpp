// SPDX-License-Identifier: MIT
// The list of decoder paths for tests and benchmarks (decode_paths.h), with
// what this processor supports: rle/host/decoder_choice.cpp's list, which the public
// decoders pick from without anything of the C++ runtime.
#include "rle/host/decode_paths.h"

#include <vector>

namespace rle_paths {

std::span<const DecodePath> decode_paths() {
    static const std::vector<DecodePath> paths = [] {
        std::vector<DecodePath> list;
        for (const DecodeChoice& c : decode_choices()) {
            list.push_back(DecodePath{c.name, c.decode, c.check, c.walker.walk, c.supported()});
        }
        return list;
    }();
    return paths;
}

const DecodePath& chosen_decode_path() {
    const auto paths = decode_paths();
    for (const DecodePath& path : paths) {
        if (path.decode == chosen_decode_choice().decode) return path;
    }
    return paths.front();
}

}  // namespace rle_paths
