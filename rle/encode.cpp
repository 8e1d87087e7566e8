// SPDX-License-Identifier: MIT
// rle_encode: picks the fastest encoder path the processor has, once, at its
// first call. Each path is in a file of its own (encode_portable.cpp; on
// x86-64 encode_sse2.cpp, encode_ssse3.cpp, encode_avx2.cpp; encode_neon.cpp
// on 32-bit ARM Linux, encode_advsimd.cpp on 64-bit ARM), built for its own
// instruction set; all write exactly the same bytes.
#if defined(__arm__) && !defined(__aarch64__) && defined(__linux__)
// NEON is optional on 32-bit ARM: the kernel says whether this processor
// has it.
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include "rle/encode_paths.h"
#include "rle/rle.h"

namespace rle_paths {

namespace {

struct PathTable {
    EncodePath paths[4];
    std::size_t count = 0;

    PathTable() {
        paths[count++] = EncodePath{"portable", encode_portable, true};
#if defined(__x86_64__)
        __builtin_cpu_init();
        paths[count++] = EncodePath{"sse2", encode_sse2, __builtin_cpu_supports("sse2") != 0};
        paths[count++] = EncodePath{"ssse3", encode_ssse3, __builtin_cpu_supports("ssse3") != 0};
        paths[count++] = EncodePath{"avx2", encode_avx2, __builtin_cpu_supports("avx2") != 0};
#elif defined(__aarch64__)
        paths[count++] = EncodePath{"advsimd", encode_advsimd, true};
#elif defined(__arm__) && defined(__linux__)
        paths[count++] = EncodePath{"neon", encode_neon, (getauxval(AT_HWCAP) & HWCAP_NEON) != 0};
#endif
    }
};

const PathTable& table() {
    static const PathTable paths;
    return paths;
}

}  // namespace

std::span<const EncodePath> encode_paths() {
    return {table().paths, table().count};
}

const EncodePath& chosen_path() {
    static const EncodePath& best = [] () -> const EncodePath& {
        const auto paths = encode_paths();
        for (std::size_t i = paths.size(); i-- > 1;) {
            if (paths[i].available) return paths[i];
        }
        return paths[0];
    }();
    return best;
}

}  // namespace rle_paths

std::size_t rle_encode(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    static const rle_paths::EncodeFunction encode = rle_paths::chosen_path().encode;
    return encode(n, pixels, out);
}
