// SPDX-License-Identifier: MIT
// What the fuzz targets share: a failed expectation aborts, so libFuzzer
// (and the replay under CTest) sees it as a crash; and the tests' driver of
// the incremental decoder, in pieces whose sizes follow from the input
// itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "rle/rle.h"
#include "tests/decode_in_pieces.h"

#define REQUIRE(condition)                                                               \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

namespace fuzz {

using test::same;

// A small deterministic generator, so a saved input replays exactly.
struct Sizes {
    std::uint32_t state;
    std::size_t largest;
    std::size_t operator()() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return 1 + state % largest;
    }
};

// Decodes `stream` with the incremental decoder (tests/decode_in_pieces.h):
// chunks and windows of pseudo-random sizes up to `chunk_max` and
// `window_max`, drawn from `seed`; any broken promise aborts. The pixels go
// to `pixels` (appended); returns the result of finish.
inline rle_result decode_in_pieces(const std::uint8_t* stream, std::size_t size, std::uint64_t capacity,
                                   std::uint32_t seed, std::size_t chunk_max, std::size_t window_max,
                                   std::vector<std::uint8_t>& pixels) {
    const auto check = [](bool ok, const char* what) {
        if (!ok) {
            std::fprintf(stderr, "incremental decoder: %s\n", what);
            std::abort();
        }
    };
    test::InPieces d = test::decode_in_pieces(stream, size, capacity, Sizes{seed | 1u, chunk_max},
                                              Sizes{(seed * 2654435761u) | 1u, window_max}, check);
    pixels.insert(pixels.end(), d.pixels.begin(), d.pixels.end());
    return d.result;
}

}  // namespace fuzz
