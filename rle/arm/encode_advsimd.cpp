// SPDX-License-Identifier: MIT
// The AdvSIMD path of 64-bit ARM: the operations of the 32-bit NEON path,
// with the full-width table lookup and pairwise additions that 64-bit ARM
// adds. AdvSIMD is part of every 64-bit ARM processor; this file needs no
// extra compiler flags.
#include "rle/arm/neon_ops.h"
#include "rle/host/paths.h"

std::size_t rle_paths::encode_advsimd(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return encode_with<NeonOps>(n, pixels, out);
}
