// The SSE2 path: eight pixels a step. SSE2 is part of every x86-64
// processor; this file needs no extra compiler flags.
#include "rle/encode_paths.h"
#include "rle/encode_x86.h"

#if defined(__x86_64__)
std::size_t rle_paths::encode_sse2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return encode_x86<Sse2Ops, Sse2Lines>(n, pixels, out);
}

std::size_t rle_paths::encode_sse2_staged(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out,
                                         std::size_t flush_every) {
    return encode_x86_staged<Sse2Ops, Sse2Lines>(n, pixels, out, flush_every);
}
#endif
