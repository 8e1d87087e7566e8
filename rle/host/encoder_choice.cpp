// SPDX-License-Identifier: MIT
// rle_encode: the fastest encoder path the processor has, picked at the
// first call (path_choice.h). Each path is in a file of its own
// (rle/encode/portable.cpp; rle/x86/encode_sse2.cpp, encode_ssse3.cpp,
// encode_avx2.cpp; rle/arm/encode_neon.cpp on 32-bit ARM Linux,
// encode_advsimd.cpp on 64-bit ARM), built for its own instruction set; all
// write exactly the same bytes.
#include "rle/host/path_choice.h"
#include "rle/host/paths.h"
#include "rle/rle.h"

namespace {

using namespace rle_paths;

// Constant-initialized: names and function addresses only.
constexpr EncodeChoice CHOICES[] = {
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

const EncodeChoice& choice() {
    return chooser.get();
}

}  // namespace

std::span<const rle_paths::EncodeChoice> rle_paths::encode_choices() {
    return CHOICES;
}

const rle_paths::EncodeChoice& rle_paths::chosen_encode_choice() {
    return choice();
}

std::size_t rle_encode(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return choice().encode(n, pixels, out);
}
