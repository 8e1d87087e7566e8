// SPDX-License-Identifier: MIT
// rle16-encode-once - one call of one encoder path on one set of pixels, the
// program that bench/arm-instructions counts instructions in under qemu-user.
//
//   rle16-encode-once SET PATH
//
// SET is a BMP file (its pixel bytes, as rle16-bench takes them), or
// random:N or pairs:N, N pixels made as rle16-bench makes its random and
// pairs sets (the tests' picture generator, the same seeds). PATH is an
// encoder path's name (rle_paths::encode_paths) or "none", which does
// everything but the encoding: the count of a run with "none" taken from one
// with a path leaves the path's own instructions. Prints the pixel count and
// the stream length (0 with "none"); exits with 1 on bad arguments or a path
// this processor cannot run.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "rle/host/paths.h"
#include "rle/rle.h"
#include "tests/pictures.h"

namespace {

bool make_set(const std::string& set, test::Bytes& pixels) {
    for (const auto& [prefix, pieces, seed] :
         {std::tuple{"random:", test::STRETCHES, 1u}, std::tuple{"pairs:", test::PAIRS, 2u}}) {
        const std::size_t length = std::strlen(prefix);
        if (set.compare(0, length, prefix) != 0) continue;
        const std::size_t n = std::strtoull(set.c_str() + length, nullptr, 10);
        std::mt19937 rng(seed);
        pixels = test::picture(rng, n, {.pieces = pieces, .alphabet = 65536, .longest = n});
        return n != 0;
    }
    std::ifstream in(set, std::ios::binary);
    pixels = test::bmp_pixels(test::Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    return !pixels.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: rle16-encode-once SET PATH\n");
        return 1;
    }
    test::Bytes pixels;
    if (!make_set(argv[1], pixels)) {
        std::fprintf(stderr, "rle16-encode-once: no pixels in %s\n", argv[1]);
        return 1;
    }
    rle_paths::EncodeFunction encode = nullptr;
    for (const rle_paths::EncodePath& path : rle_paths::encode_paths()) {
        if (std::strcmp(path.name, argv[2]) == 0 && path.available) encode = path.encode;
    }
    if (encode == nullptr && std::strcmp(argv[2], "none") != 0) {
        std::fprintf(stderr, "rle16-encode-once: no path %s here\n", argv[2]);
        return 1;
    }
    const std::size_t n = pixels.size() / 2;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(encoded_bound(n)));
    const std::size_t length = encode != nullptr ? encode(n, pixels.data(), out.data()) : 0;
    std::printf("%zu %zu\n", n, length);
    return 0;
}
