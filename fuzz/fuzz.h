// What the fuzz targets share: a failed expectation aborts, so libFuzzer
// (and the replay under CTest) sees it as a crash; and a run of the
// incremental decoder in pieces whose sizes follow from the input itself.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "rle/rle.h"

#define REQUIRE(condition)                                                               \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                \
        }                                                                                \
    } while (0)

namespace fuzz {

inline bool same(const rle_result& a, const rle_result& b) {
    return a.error == b.error && a.pixels == b.pixels && a.offset == b.offset;
}

// A small deterministic generator, so a saved input replays exactly.
struct Sizes {
    std::uint32_t state;
    std::size_t largest;
    std::size_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return 1 + state % largest;
    }
};

// Decodes `stream` with the incremental decoder: chunks and windows of
// pseudo-random sizes up to `chunk_max` and `window_max`, each window placed
// at the very end of a heap block so a write past it is caught. The pixels go to
// `pixels` (appended); returns the result of finish. Checks the calling
// contract on every step.
inline rle_result decode_in_pieces(const std::uint8_t* stream, std::size_t size, std::uint64_t capacity,
                                   std::uint32_t seed, std::size_t chunk_max, std::size_t window_max,
                                   std::vector<std::uint8_t>& pixels) {
    Sizes chunks{seed | 1u, chunk_max};
    Sizes windows{(seed * 2654435761u) | 1u, window_max};
    const std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[2 * window_max]);
    rle_decoder decoder;
    rle_decoder_init(&decoder, capacity);
    std::size_t at = 0;
    std::size_t chunk_end = 0;
    for (;;) {
        if (at == chunk_end && at < size) {
            const std::size_t n = chunks.next();
            chunk_end = n < size - at ? at + n : size;
        }
        const std::size_t room = windows.next();
        // The window ends where the heap block ends.
        std::uint8_t* window = block.get() + 2 * (window_max - room);
        const rle_progress p = rle_decoder_run(&decoder, stream + at, chunk_end - at, window, room);
        REQUIRE(p.consumed <= chunk_end - at);
        REQUIRE(p.produced <= room);
        REQUIRE(p.status != RLE_NEED_OUTPUT || p.produced == room);
        REQUIRE(p.status != RLE_NEED_INPUT || p.consumed == chunk_end - at);
        REQUIRE(p.consumed + p.produced > 0 || p.status == RLE_FAILED || at == size);
        at += p.consumed;
        pixels.insert(pixels.end(), window, window + 2 * p.produced);
        if (p.status == RLE_FAILED || (at == size && p.status != RLE_NEED_OUTPUT)) {
            return rle_decoder_finish(&decoder);
        }
    }
}

}  // namespace fuzz
