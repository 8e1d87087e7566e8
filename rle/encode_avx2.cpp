// The AVX2 path: sixteen pixels a step for long runs and stretches, short
// blocks a window at a time. Only this file is compiled for AVX2, and
// rle_encode calls it only when the processor reports AVX2.
#include "rle/encode_paths.h"
#include "rle/encode_x86.h"

#if defined(__x86_64__)
std::size_t rle_paths::encode_avx2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return encode_x86<Avx2Ops, Avx2Lines>(n, pixels, out);
}

std::size_t rle_paths::encode_avx2_staged(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out,
                                         std::size_t flush_every) {
    return encode_x86_staged<Avx2Ops, Avx2Lines>(n, pixels, out, flush_every);
}
#endif
