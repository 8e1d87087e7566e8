// SPDX-License-Identifier: MIT
// encode_paths.h - the encoder's paths (internal, not part of the rle API).
//
// rle_encode picks the fastest path the processor has, once, at its first
// call. Every path writes exactly the same bytes; this header lets tests and
// benchmarks list them, see which ones this processor can run, and call one
// directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace rle_paths {

using EncodeFunction = std::size_t (*)(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);

struct EncodePath {
    const char* name;         // "portable"; "sse2", "ssse3", "avx2", "avx2_streamed"; "neon"; "advsimd"
    EncodeFunction encode;    // same contract as rle_encode
    bool available;           // this processor can run it
};

// Every path built into this program, slowest first (then, on x86-64, the
// AVX2 path's variant for large streams); the portable one is always there
// and always available.
std::span<const EncodePath> encode_paths();

// The path rle_encode uses: the last available one of the table it picks
// from.
const EncodePath& chosen_path();

// The paths themselves. The portable one works a 64-bit word (four pixels)
// at a time on any processor and byte order.
std::size_t encode_portable(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
#if defined(__x86_64__)
std::size_t encode_sse2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
std::size_t encode_ssse3(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
std::size_t encode_avx2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
// The AVX2 path as encode_avx2 runs it for large streams, at any size.
// Tunable: from how many pixels (stream bytes about twice that) encode_avx2
// takes it. Below that the stream mostly stays in the caches, where
// ordinary stores do as well.
constexpr std::size_t STREAMED_FROM_PIXELS = std::size_t{8} << 20;
std::size_t encode_avx2_streamed(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
#elif defined(__aarch64__)
std::size_t encode_advsimd(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
#elif defined(__arm__) && defined(__linux__)
std::size_t encode_neon(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
#endif

}  // namespace rle_paths
