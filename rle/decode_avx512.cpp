// SPDX-License-Identifier: MIT
// The AVX-512 decoder path: the blocks of 128 bytes of stream found at
// once, and each short block stored through a byte mask, exactly its own
// bytes (decode_x86.h). Only this file is compiled for AVX-512.
// GCC 12's AVX-512 intrinsics start some results from an undefined vector,
// which its own -Wmaybe-uninitialized then reports inside its headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "rle/decode_x86.h"

rle_result rle_paths::decode_avx512(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels,
                                     std::size_t capacity, rle_order order) {
    return decode_with(stream, size, pixels, capacity, order);
}

rle_result rle_paths::check_avx512(const std::uint8_t* stream, std::size_t size, rle_counts* counts) {
    return check_with(stream, size, counts);
}

void rle_paths::walk_avx512(rle_walk* walk, const std::uint8_t* end, unsigned first) {
    walk_with(walk, end, first);
}

std::uint8_t* rle_paths::put_avx512(std::uint8_t* out, const std::uint8_t* body, std::size_t n, unsigned repeat,
                                    unsigned first) {
    return put_with(out, body, n, repeat, first);
}
