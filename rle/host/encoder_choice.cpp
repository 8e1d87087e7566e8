// SPDX-License-Identifier: MIT
// rle_encode: the fastest encoder path the processor has, picked at the
// first call, the way rle/host/decoder_choice.cpp picks the decoder's: a constant table
// of the paths with what each needs, the last one the processor supports
// chosen. Each path is in a file of its own (encode_portable.cpp; on x86-64
// encode_sse2.cpp, encode_ssse3.cpp, encode_avx2.cpp; encode_neon.cpp on
// 32-bit ARM Linux, encode_advsimd.cpp on 64-bit ARM), built for its own
// instruction set; all write exactly the same bytes.
#include <vector>

#include "rle/host/encode_paths.h"
#include "rle/host/path_choice.h"
#include "rle/rle.h"

namespace {

using rle_paths::EncodeFunction;
using namespace rle_paths;

struct Choice {
    const char* name;
    EncodeFunction encode;
    bool (*supported)();
};

// Constant-initialized: names and function addresses only.
constexpr Choice CHOICES[] = {
    {"portable", rle_paths::encode_portable, always},
#if defined(__x86_64__)
    {"sse2", rle_paths::encode_sse2, has_sse2},
    {"ssse3", rle_paths::encode_ssse3, has_ssse3},
    {"avx2", rle_paths::encode_avx2, has_avx2},
#elif defined(__aarch64__)
    {"advsimd", rle_paths::encode_advsimd, always},
#elif defined(__arm__) && defined(__linux__)
    {"neon", rle_paths::encode_neon, has_neon},
#endif
};

constinit FirstCallChoice chooser{CHOICES};

const Choice& choice() {
    return chooser.get();
}

}  // namespace

namespace rle_paths {

std::span<const EncodePath> encode_paths() {
    static const std::vector<EncodePath> paths = [] {
        std::vector<EncodePath> list;
        for (const Choice& c : CHOICES) {
            list.push_back(EncodePath{c.name, c.encode, c.supported()});
        }
#if defined(__x86_64__)
        // What encode_avx2 does for large streams, at any size, for the
        // tests and the benchmark; never picked.
        list.push_back(EncodePath{"avx2_streamed", rle_paths::encode_avx2_streamed, has_avx2()});
#endif
        return list;
    }();
    return paths;
}

const EncodePath& chosen_path() {
    const auto paths = encode_paths();
    for (const EncodePath& path : paths) {
        if (path.encode == choice().encode) return path;
    }
    return paths.front();
}

}  // namespace rle_paths

std::size_t rle_encode(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return choice().encode(n, pixels, out);
}
