// SPDX-License-Identifier: MIT
// The AVX2 decoder path: the SSSE3 one with 32-byte copies and fills of long
// blocks and eight pair blocks a step. Only this file is compiled for
// AVX2.
#include "rle/decode_x86.h"

rle_result rle_paths::decode_avx2(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels,
                                   std::size_t capacity, rle_order order) {
    return decode_with(stream, size, pixels, capacity, order);
}

rle_result rle_paths::check_avx2(const std::uint8_t* stream, std::size_t size, rle_counts* counts) {
    return check_with(stream, size, counts);
}

void rle_paths::walk_avx2(rle_walk* walk, const std::uint8_t* end, unsigned first) {
    walk_with(walk, end, first);
}

std::uint8_t* rle_paths::put_avx2(std::uint8_t* out, const std::uint8_t* body, std::size_t n, unsigned repeat,
                                    unsigned first) {
    return put_with(out, body, n, repeat, first);
}
