// The list of decoder paths for tests and benchmarks (decode_paths.h). The
// public decoders do not use it: rle/decode.cpp picks their path itself,
// without anything from the C++ runtime, so that a C program calling only
// the decoder links without it.
#include "rle/decode_paths.h"

namespace rle_paths {

namespace {

struct PathTable {
    DecodePath paths[3];
    std::size_t count = 0;

    PathTable() {
        paths[count++] = DecodePath{"portable", rle_decode_as_portable, rle_check_portable, rle_walk_portable, true};
#if defined(__x86_64__)
        __builtin_cpu_init();
        paths[count++] = DecodePath{"ssse3", decode_ssse3, check_ssse3, walk_ssse3,
                                    __builtin_cpu_supports("ssse3") != 0};
        paths[count++] = DecodePath{"avx2", decode_avx2, check_avx2, walk_avx2, __builtin_cpu_supports("avx2") != 0};
#endif
    }
};

const PathTable& table() {
    static const PathTable paths;
    return paths;
}

}  // namespace

std::span<const DecodePath> decode_paths() {
    return {table().paths, table().count};
}

const DecodePath& chosen_decode_path() {
    static const DecodePath& best = []() -> const DecodePath& {
        const auto paths = decode_paths();
        for (std::size_t i = paths.size(); i-- > 1;) {
            if (paths[i].available) return paths[i];
        }
        return paths[0];
    }();
    return best;
}

}  // namespace rle_paths
