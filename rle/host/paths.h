// SPDX-License-Identifier: MIT
// paths.h - the encoder's and the decoder's paths (internal, not part of the
// rle API).
//
// rle_encode, and rle_decode, rle_decode_as and rle_check, each use the
// fastest path the processor has, picked once at the first call from a
// constant table of choices (path_choice.h); the incremental decoder walks
// its whole blocks with the decoder's path. Every path writes the same bytes
// and gives the same results: the encoder's portable path, and decode.c,
// which is the decoder's portable path and the careful end of the others.
// This header lets tests and benchmarks list the paths, see which ones this
// processor can run, and call one directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "rle/host/decode_walk.h"
#include "rle/rle.h"

namespace rle_paths {

// ---------------------------------------------------------------------------
// The encoder

using EncodeFunction = std::size_t (*)(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);

struct EncodeChoice {
    const char* name;       // "portable"; "sse2", "ssse3", "avx2", "avx2_streamed"; "neon"; "advsimd"
    EncodeFunction encode;  // same contract as rle_encode
    bool (*supported)();
};

// ---------------------------------------------------------------------------
// The decoder

using DecodeFunction = rle_result (*)(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels,
                                      std::size_t capacity, rle_order order);
using CheckFunction = rle_result (*)(const std::uint8_t* stream, std::size_t size, rle_counts* counts);

struct DecodeChoice {
    const char* name;       // "portable", "ssse3", "avx2", "avx512"
    DecodeFunction decode;  // same contract as rle_decode_as
    CheckFunction check;    // same contract as rle_check
    rle_walker walker;      // see decode_walk.h
    // The incremental decoder's run for input order and stream order.
    rle_run run_input_order;
    rle_run run_stream_order;
    bool (*supported)();
};

// ---------------------------------------------------------------------------
// The tables and the lists

// Every path built into this program, slowest first; the portable one is
// first and always supported. The public functions use the last one the
// processor supports. Constant data: no C++ runtime needed.
std::span<const EncodeChoice> encode_choices();
std::span<const DecodeChoice> decode_choices();
const EncodeChoice& chosen_encode_choice();
const DecodeChoice& chosen_decode_choice();

// A path as tests and benchmarks list it: its choice, and whether this
// processor can run it.
template <class Choice>
struct Listed : Choice {
    bool available;
};
using EncodePath = Listed<EncodeChoice>;
using DecodePath = Listed<DecodeChoice>;

// The same paths, each with whether this processor can run it (on x86-64
// the encoder's list ends with avx2_streamed, never chosen), and the chosen
// one among them.
std::span<const EncodePath> encode_paths();
std::span<const DecodePath> decode_paths();
const EncodePath& chosen_encode_path();
const DecodePath& chosen_decode_path();

// ---------------------------------------------------------------------------
// The paths themselves

// The portable encoder works a 64-bit word (four pixels) at a time on any
// processor and byte order.
std::size_t encode_portable(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
#if defined(__x86_64__)
std::size_t encode_sse2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
std::size_t encode_ssse3(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
std::size_t encode_avx2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
// The AVX2 path as encode_avx2 runs it for large streams, at any size.
std::size_t encode_avx2_streamed(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);

rle_result decode_ssse3(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels, std::size_t capacity,
                        rle_order order);
rle_result check_ssse3(const std::uint8_t* stream, std::size_t size, rle_counts* counts);
void walk_ssse3(rle_walk* walk, const std::uint8_t* end, unsigned swap);
std::uint8_t* put_ssse3(std::uint8_t* out, const std::uint8_t* body, std::size_t n, unsigned repeat, unsigned swap);
rle_result decode_avx2(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels, std::size_t capacity,
                       rle_order order);
rle_result check_avx2(const std::uint8_t* stream, std::size_t size, rle_counts* counts);
void walk_avx2(rle_walk* walk, const std::uint8_t* end, unsigned swap);
std::uint8_t* put_avx2(std::uint8_t* out, const std::uint8_t* body, std::size_t n, unsigned repeat, unsigned swap);
rle_result decode_avx512(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels, std::size_t capacity,
                         rle_order order);
rle_result check_avx512(const std::uint8_t* stream, std::size_t size, rle_counts* counts);
void walk_avx512(rle_walk* walk, const std::uint8_t* end, unsigned swap);
std::uint8_t* put_avx512(std::uint8_t* out, const std::uint8_t* body, std::size_t n, unsigned repeat, unsigned swap);
#elif defined(__aarch64__)
std::size_t encode_advsimd(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
#elif defined(__arm__) && defined(__linux__)
std::size_t encode_neon(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
#endif

}  // namespace rle_paths
