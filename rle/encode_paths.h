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

// The x86 paths write a large stream through a small staging buffer that
// stays in the cache and go to the caller's buffer a line at a time with
// streaming stores, which do not read the destination first. That pays only
// where the data no longer fits in the caches. Measured (staged against
// direct): at 64 MiB of input 1.3x to 1.5x on random pixels and even on
// pairs; below that no clear gain (at 32 MiB 1.17x on random pixels, even
// on pairs, 0.9x on one colour; at 48 MiB 1.12x, 0.9x, 1.13x). From this
// many pixels (64 MiB) rle_encode stages; a smaller stream is written
// directly and stays in the cache for its caller.
inline constexpr std::size_t STAGED_FROM_PIXELS = std::size_t{1} << 25;

// A path forced to stage whatever the input, moving its buffer out whenever
// `flush_every` bytes are staged (at least 128, at most the buffer): small
// values let tests cross many moves with small inputs.
using StagedFunction = std::size_t (*)(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out,
                                       std::size_t flush_every);

struct EncodePath {
    const char* name;         // "portable", "sse2", "ssse3", "avx2"
    EncodeFunction encode;    // same contract as rle_encode
    bool available;           // this processor can run it
    StagedFunction staged;    // always staged; null for the portable path
};

// Every path built into this program, slowest first; the portable one is
// always there and always available.
std::span<const EncodePath> encode_paths();

// The path rle_encode uses: the last available one.
const EncodePath& chosen_path();

// The paths themselves. The portable one works a 64-bit word (four pixels)
// at a time on any processor and byte order.
std::size_t encode_portable(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
#if defined(__x86_64__)
std::size_t encode_sse2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
std::size_t encode_ssse3(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
std::size_t encode_avx2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
std::size_t encode_sse2_staged(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out, std::size_t flush_every);
std::size_t encode_ssse3_staged(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out, std::size_t flush_every);
std::size_t encode_avx2_staged(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out, std::size_t flush_every);
#endif

}  // namespace rle_paths
