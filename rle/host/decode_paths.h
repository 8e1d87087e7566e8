// SPDX-License-Identifier: MIT
// decode_paths.h - the decoder's paths (internal, not part of the rle API).
//
// rle_decode, rle_decode_as and rle_check use the fastest path the processor
// has, picked once at the first call; the incremental decoder walks its whole
// blocks with the same path. Every path gives the same results and writes the
// same bytes as decode.c, which is the portable path and the careful end of
// the others. This header lets tests and benchmarks list the paths, see which
// ones this processor can run, and call one directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rle/host/decode_walk.h"
#include "rle/rle.h"

namespace rle_paths {

using DecodeFunction = rle_result (*)(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels,
                                      std::size_t capacity, rle_order order);
using CheckFunction = rle_result (*)(const std::uint8_t* stream, std::size_t size, rle_counts* counts);

struct DecodePath {
    const char* name;      // "portable", "ssse3", "avx2", "avx512"
    DecodeFunction decode; // same contract as rle_decode_as
    CheckFunction check;   // same contract as rle_check
    rle_walk_function walk;  // see decode_walk.h
    bool available;        // this processor can run it
};

// A path as built in: availability is asked of the processor when wanted.
struct DecodeChoice {
    const char* name;
    DecodeFunction decode;
    CheckFunction check;
    rle_walker walker;  // see decode_walk.h
    // The incremental decoder's run for input order and stream order.
    rle_run run_swapped;
    rle_run run_as_is;
    bool (*supported)();
};

// Every path built into this program, slowest first; the portable one
// (decode.c) is first and always supported. rle_decode uses the last one the
// processor supports. Constant data (rle/host/decoder_choice.cpp): no C++ runtime needed.
std::span<const DecodeChoice> decode_choices();

// The one rle_decode uses.
const DecodeChoice& chosen_decode_choice();

// The same paths, each with whether this processor can run it, and the
// chosen one among them.
std::span<const DecodePath> decode_paths();
const DecodePath& chosen_decode_path();

#if defined(__x86_64__)
rle_result decode_ssse3(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels, std::size_t capacity,
                        rle_order order);
rle_result check_ssse3(const std::uint8_t* stream, std::size_t size, rle_counts* counts);
void walk_ssse3(rle_walk* walk, const std::uint8_t* end, unsigned first);
std::uint8_t* put_ssse3(std::uint8_t* out, const std::uint8_t* body, std::size_t n, unsigned repeat, unsigned first);
rle_result decode_avx2(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels, std::size_t capacity,
                       rle_order order);
rle_result check_avx2(const std::uint8_t* stream, std::size_t size, rle_counts* counts);
void walk_avx2(rle_walk* walk, const std::uint8_t* end, unsigned first);
std::uint8_t* put_avx2(std::uint8_t* out, const std::uint8_t* body, std::size_t n, unsigned repeat, unsigned first);
rle_result decode_avx512(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels, std::size_t capacity,
                         rle_order order);
rle_result check_avx512(const std::uint8_t* stream, std::size_t size, rle_counts* counts);
void walk_avx512(rle_walk* walk, const std::uint8_t* end, unsigned first);
std::uint8_t* put_avx512(std::uint8_t* out, const std::uint8_t* body, std::size_t n, unsigned repeat, unsigned first);
#endif

}  // namespace rle_paths
