// SPDX-License-Identifier: MIT
// The portable path: any processor, any byte order. The stream it writes is
// described in rle.h; the loop every path shares is in core.h.
//
// Finding where runs and stretches end is the bulk of the work, so it is
// done many pixels at a time: a word of pixels is compared with the same
// word shifted by one pixel, and the first equal pair is the first zero
// 16-bit lane of their difference. Literal pixels are byte-swapped a word at
// a time. Words are loaded with memcpy (any address) and lanes are counted
// from the end that holds the first pixel in memory, so the result is the
// same on little- and big-endian hosts.
#include <bit>
#include <cstring>

#include "rle/encode/core.h"
#include "rle/host/paths.h"

namespace {

struct WordOps {
    static constexpr std::size_t LANES = 4;
    using Pixel = std::uint64_t;

    static constexpr std::uint64_t LOW15 = 0x7FFF7FFF7FFF7FFFull;
    static constexpr std::uint64_t HIGH1 = 0x8000800080008000ull;
    static constexpr std::uint64_t LOW_BYTES = 0x00FF00FF00FF00FFull;

    static std::uint64_t load(const std::uint8_t* p) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        return word;
    }

    // The high bit of every 16-bit lane of x that is zero, and no other bit
    // (exact: no borrow crosses a lane).
    static std::uint64_t zero_lanes(std::uint64_t x) {
        return ~(((x & LOW15) + LOW15) | x) & HIGH1;
    }

    // Index (in memory order) of the first lane flagged in `lanes`, or 4.
    static std::size_t first_lane(std::uint64_t lanes) {
        if (lanes == 0) return LANES;
        if constexpr (std::endian::native == std::endian::big) {
            return static_cast<std::size_t>(__builtin_clzll(lanes)) / 16;
        } else {
            return low_zeros(lanes) / 16;
        }
    }

    static std::size_t first_equal_next(const std::uint8_t* p) {
        return first_lane(zero_lanes(load(p) ^ load(p + PIXEL_BYTES)));
    }

    static std::size_t first_equal_next_2(const std::uint8_t* p) {
        const std::size_t k = first_equal_next(p);
        return k < LANES ? k : LANES + first_equal_next(p + LANES * PIXEL_BYTES);
    }

    static Pixel load_pixel(const std::uint8_t* p) {
        std::uint16_t pixel;
        std::memcpy(&pixel, p, sizeof pixel);
        return pixel * 0x0001000100010001ull;   // same bytes in every lane
    }

    static std::size_t first_differ(const std::uint8_t* p, Pixel pixel) {
        return first_lane(~zero_lanes(load(p) ^ pixel) & HIGH1);
    }

    // Swapping the bytes of every 16-bit lane swaps each pixel's byte pair
    // in memory, whatever the host's byte order.
    static void put_swapped(const std::uint8_t* p, std::uint8_t* out) {
        const std::uint64_t word = load(p);
        const std::uint64_t swapped = ((word & LOW_BYTES) << 8) | ((word >> 8) & LOW_BYTES);
        std::memcpy(out, &swapped, sizeof swapped);
    }

    // The four lane flags of zero_lanes as bits 0..3, in memory order: one
    // multiply moves each flag to its place (no two partial products meet,
    // so nothing carries).
    static unsigned lane_bits(std::uint64_t lanes) {
        constexpr std::uint64_t GATHER = std::endian::native == std::endian::big
                                             ? (1ull << 0 | 1ull << 17 | 1ull << 34 | 1ull << 51)
                                             : (1ull << 48 | 1ull << 33 | 1ull << 18 | 1ull << 3);
        return static_cast<unsigned>(((lanes >> 15) * GATHER) >> 48) & 0xFu;
    }

    static std::uint32_t equal_bits(const std::uint8_t* p) {
        std::uint32_t bits = 0;
        for (unsigned k = 0; k < 32; k += 4) {
            const std::uint8_t* q = p + k * PIXEL_BYTES;
            bits |= static_cast<std::uint32_t>(lane_bits(zero_lanes(load(q) ^ load(q + PIXEL_BYTES)))) << k;
        }
        return bits;
    }

    static BlockStep short_blocks(const std::uint8_t* p, unsigned bits, std::uint8_t* out) {
        return one_short_block<WordOps>(p, bits, out);
    }
};

}  // namespace

std::size_t rle_paths::encode_portable(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    return encode_with<WordOps>(n, pixels, out);
}
