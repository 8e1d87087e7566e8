// The SSE2 path: eight pixels a step. SSE2 is part of every x86-64
// processor; this file needs no extra compiler flags.
#if defined(__x86_64__)
#include <emmintrin.h>

#include <cstring>

#include "rle/encode_core.h"
#include "rle/encode_paths.h"

namespace {

struct Sse2Ops {
    static constexpr std::size_t LANES = 8;
    using Pixel = __m128i;

    static __m128i load(const std::uint8_t* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }

    // movemask gives two bits per 16-bit lane; the bit above the mask stops
    // the count at LANES when no lane matched.
    static std::size_t first_lane(unsigned mask) {
        return static_cast<std::size_t>(__builtin_ctz(mask | 0x10000u)) / 2;
    }

    static std::size_t first_equal_next(const std::uint8_t* p) {
        const __m128i equal = _mm_cmpeq_epi16(load(p), load(p + PIXEL_BYTES));
        return first_lane(static_cast<unsigned>(_mm_movemask_epi8(equal)));
    }

    static Pixel load_pixel(const std::uint8_t* p) {
        std::uint16_t pixel;
        std::memcpy(&pixel, p, sizeof pixel);
        return _mm_set1_epi16(static_cast<short>(pixel));
    }

    static std::size_t first_differ(const std::uint8_t* p, Pixel pixel) {
        const __m128i equal = _mm_cmpeq_epi16(load(p), pixel);
        return first_lane(static_cast<unsigned>(_mm_movemask_epi8(equal)) ^ 0xFFFFu);
    }

    static void put_swapped(const std::uint8_t* p, std::uint8_t* out) {
        const __m128i x = load(p);
        const __m128i swapped = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), swapped);
    }
};

}  // namespace

std::size_t rle_paths::encode_sse2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return encode_with<Sse2Ops>(n, pixels, out);
}
#endif
