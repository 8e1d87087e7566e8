// The AVX2 path: sixteen pixels a step. Only this file is compiled for AVX2,
// and rle_encode calls it only when the processor reports AVX2.
#if defined(__x86_64__)
#include <immintrin.h>

#include <cstring>

#include "rle/encode_core.h"
#include "rle/encode_paths.h"

namespace {

struct Avx2Ops {
    static constexpr std::size_t LANES = 16;
    using Pixel = __m256i;

    static __m256i load(const std::uint8_t* p) {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    }

    // movemask gives two bits per 16-bit lane; the bit above the mask stops
    // the count at LANES when no lane matched.
    static std::size_t first_lane(std::uint32_t mask) {
        return static_cast<std::size_t>(__builtin_ctzll(mask | (1ull << 32))) / 2;
    }

    static std::size_t first_equal_next(const std::uint8_t* p) {
        const __m256i equal = _mm256_cmpeq_epi16(load(p), load(p + PIXEL_BYTES));
        return first_lane(static_cast<std::uint32_t>(_mm256_movemask_epi8(equal)));
    }

    static Pixel load_pixel(const std::uint8_t* p) {
        std::uint16_t pixel;
        std::memcpy(&pixel, p, sizeof pixel);
        return _mm256_set1_epi16(static_cast<short>(pixel));
    }

    static std::size_t first_differ(const std::uint8_t* p, Pixel pixel) {
        const __m256i equal = _mm256_cmpeq_epi16(load(p), pixel);
        return first_lane(~static_cast<std::uint32_t>(_mm256_movemask_epi8(equal)));
    }

    static void put_swapped(const std::uint8_t* p, std::uint8_t* out) {
        const __m256i x = load(p);
        const __m256i swapped = _mm256_or_si256(_mm256_slli_epi16(x, 8), _mm256_srli_epi16(x, 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), swapped);
    }
};

}  // namespace

std::size_t rle_paths::encode_avx2(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return encode_with<Avx2Ops>(n, pixels, out);
}
#endif
