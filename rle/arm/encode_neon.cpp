// SPDX-License-Identifier: MIT
// The NEON path of 32-bit ARM: eight pixels a step, short blocks a window at
// a time with a table lookup. NEON is optional on 32-bit ARM (Debian's armhf
// does not assume it), so only this file is compiled with -mfpu=neon, and
// rle_encode calls it only when the system reports NEON (rle/host/encoder_choice.cpp).
#include "rle/arm/neon_ops.h"
#include "rle/host/paths.h"

std::size_t rle_paths::encode_neon(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return encode_with<NeonOps>(n, pixels, out);
}
