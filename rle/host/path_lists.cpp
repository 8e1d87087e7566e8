// SPDX-License-Identifier: MIT
// The lists of the encoder's and the decoder's paths for tests and
// benchmarks (paths.h), with what this processor supports: the tables the
// public functions pick from, which need nothing of the C++ runtime, made
// into lists here, where it may be needed.
#include <vector>

#include "rle/host/path_choice.h"
#include "rle/host/paths.h"

namespace rle_paths {
namespace {

template <class Choice>
std::vector<Listed<Choice>> listed(std::span<const Choice> choices) {
    std::vector<Listed<Choice>> list;
    for (const Choice& c : choices) {
        list.push_back(Listed<Choice>{c, c.supported()});
    }
    return list;
}

// The entry of `paths` that is the choice `chosen`.
template <class Choice>
const Listed<Choice>& chosen_in(std::span<const Listed<Choice>> paths, const Choice& chosen) {
    for (const Listed<Choice>& path : paths) {
        if (path.name == chosen.name) return path;
    }
    return paths.front();
}

}  // namespace

std::span<const EncodePath> encode_paths() {
    static const std::vector<EncodePath> paths = [] {
        std::vector<EncodePath> list = listed(encode_choices());
#if defined(__x86_64__)
        // What encode_avx2 does for large streams, at any size, for the
        // tests and the benchmark; never picked.
        const EncodeChoice streamed{"avx2_streamed", encode_avx2_streamed, has_avx2};
        list.push_back(EncodePath{streamed, streamed.supported()});
#endif
        return list;
    }();
    return paths;
}

std::span<const DecodePath> decode_paths() {
    static const std::vector<DecodePath> paths = listed(decode_choices());
    return paths;
}

const EncodePath& chosen_encode_path() {
    return chosen_in(encode_paths(), chosen_encode_choice());
}

const DecodePath& chosen_decode_path() {
    return chosen_in(decode_paths(), chosen_decode_choice());
}

}  // namespace rle_paths
