// SPDX-License-Identifier: MIT
// The SSE2 path: eight pixels a step, one short block at a time. SSE2 is
// part of every x86-64 processor; this file needs no extra compiler flags.
#include "rle/host/paths.h"
#include "rle/x86/sse2_ops.h"

std::size_t rle_paths::encode_sse2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return encode_with<Sse2Ops>(n, pixels, out);
}
