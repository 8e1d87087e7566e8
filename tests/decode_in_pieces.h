// SPDX-License-Identifier: MIT
// decode_in_pieces.h - the incremental decoder fed a stream in pieces, as the
// unit tests and the fuzz targets drive it, and what the decoder's tests
// share. No GoogleTest here: how a broken promise is reported is the
// caller's (an expectation in the tests, an abort in the fuzz targets).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rle/rle.h"

namespace test {

inline bool same(const rle_result& a, const rle_result& b) {
    return a.error == b.error && a.pixels == b.pixels && a.offset == b.offset;
}

inline std::string describe(const rle_result& r) {
    return std::string(rle_error_text(r.error)) + ", " + std::to_string(r.pixels) + " pixels, offset " +
           std::to_string(r.offset);
}

// Both byte orders, for the tests that run each.
inline constexpr rle_order ORDERS[] = {RLE_INPUT_ORDER, RLE_STREAM_ORDER};
// What a buffer holds before a decoder writes into it, so that a byte written
// where it should not be shows.
inline constexpr std::uint8_t GUARD_BYTE = 0xA5;

struct InPieces {
    rle_result result{};
    // The pixels (input byte order) written before the result; on an error,
    // those of the blocks before the failing one.
    std::vector<std::uint8_t> pixels;
};

// Decodes the `size` bytes at `stream` with the incremental decoder, in
// chunks of the sizes chunks() gives in turn, into windows of the sizes
// windows() gives in turn (a new window for every call), and returns what
// rle_decoder_finish says. Each window is a heap block of its exact size and
// a few guard bytes, so that AddressSanitizer or the guard sees a write past
// it. Every promise of the calling contract is checked at every step:
// check(ok, what) is called with ok false for each one broken. With `alpha`,
// an alpha stream: one-byte values, windows of `room` bytes.
template <class Chunks, class Windows, class Check>
InPieces decode_in_pieces(const std::uint8_t* stream, std::size_t size, std::uint64_t capacity, Chunks chunks,
                          Windows windows, Check check, bool alpha = false) {
    constexpr std::size_t GUARD = 16;
    const std::size_t bytes = alpha ? 1 : 2;
    InPieces d;
    rle_decoder decoder;
    if (alpha) {
        rle_alpha_decoder_init(&decoder, capacity);
    } else {
        rle_decoder_init(&decoder, capacity);
    }
    std::size_t at = 0;
    std::size_t chunk_end = 0;
    for (int steps = 0;; ++steps) {
        if (steps > 10000000) {
            check(false, "no progress");
            break;
        }
        if (at == chunk_end && at < size) chunk_end = at + std::min<std::size_t>(chunks(), size - at);
        const std::size_t room = windows();
        const std::unique_ptr<std::uint8_t[]> window(new std::uint8_t[bytes * room + GUARD]);
        std::fill(window.get(), window.get() + bytes * room + GUARD, GUARD_BYTE);
        const rle_progress p = rle_decoder_run(&decoder, stream + at, chunk_end - at, window.get(), room);
        check(p.consumed <= chunk_end - at, "consumes more than it was given");
        check(p.produced <= room, "produces more than the window holds");
        check(std::all_of(window.get() + bytes * room, window.get() + bytes * room + GUARD,
                          [](std::uint8_t b) { return b == GUARD_BYTE; }),
              "writes past the window");
        check(p.status != RLE_NEED_OUTPUT || p.produced == room, "asks for a window while it has room");
        check(p.status != RLE_NEED_INPUT || p.consumed == chunk_end - at, "asks for input while it has some");
        check(p.consumed + p.produced > 0 || p.status == RLE_FAILED || at == size,
              "takes and gives nothing");
        at += p.consumed;
        d.pixels.insert(d.pixels.end(), window.get(), window.get() + bytes * std::min(p.produced, room));
        if (p.status == RLE_FAILED || (at == size && p.status != RLE_NEED_OUTPUT)) break;
    }
    d.result = rle_decoder_finish(&decoder);
    if (d.result.error != RLE_OK) {
        // A failing block may have put some of its pixels in the window.
        check(d.pixels.size() >= bytes * d.result.pixels, "reports more pixels than it wrote");
        d.pixels.resize(std::min<std::size_t>(d.pixels.size(), bytes * d.result.pixels));
    }
    return d;
}

}  // namespace test
