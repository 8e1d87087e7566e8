// The SSSE3 path: the SSE2 one plus short blocks written a window at a time
// with a byte shuffle. Only this file is compiled for SSSE3.
#include "rle/encode_paths.h"
#include "rle/encode_x86.h"

#if defined(__x86_64__)
std::size_t rle_paths::encode_ssse3(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return encode_x86<Ssse3Ops, Sse2Lines>(n, pixels, out);
}

std::size_t rle_paths::encode_ssse3_staged(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out,
                                          std::size_t flush_every) {
    return encode_x86_staged<Ssse3Ops, Sse2Lines>(n, pixels, out, flush_every);
}
#endif
