// SPDX-License-Identifier: MIT
// neon_ops.h - the ARM vector operations: eight pixels a step in 128-bit
// registers, for 32-bit ARM with NEON and for 64-bit ARM (AdvSIMD, the same
// instructions and more; internal). See rle/encode/core.h for what each
// operation does and why everything here has internal linkage.
//
// ARM has no instruction that gathers one bit per lane into a general
// register. A comparison gives 0xFFFF or 0 per 16-bit lane; shifting each
// lane right by 4 and narrowing it to a byte (vshrn) leaves 0xFF or 0 per
// pixel, eight pixels in one 64-bit value, where the first matching pixel
// is the lowest set byte. Two comparisons narrowed to bytes and shifted
// together the same way give four bits per pixel for sixteen pixels. Where
// one bit per pixel is needed (equal_bits), each byte keeps a bit of its own
// and pairwise additions fold them together.
//
// Every load and store is of bytes (vld1q_u8, vst1q_u8, and on 32-bit ARM
// the deinterleaving vld2q_u8 and vld4q_u8), so no address needs any
// alignment; the pixels are taken as 16-bit lanes only once loaded.
#pragma once

#include <arm_neon.h>

#include <array>
#include <cstring>

#include "rle/encode/short_block_table.h"

namespace {

// Lane k of a vector is byte k of a 64-bit value read from it only on a
// little-endian core, which every ARM Linux system this is built for is.
static_assert(std::endian::native == std::endian::little, "the ARM vector paths are little-endian only");

// The short-block table (short_block_table.h) laid out for the walk's step
// on ARM, where every instruction of it is paid once a window: one entry of
// 64 bytes a window, whose address is one instruction from the index. The
// shuffle and header bytes are interleaved, so that one deinterleaving load
// (vld2q_u8) brings both; the pixels and stream bytes follow them, at fixed
// offsets from the same address.
struct alignas(64) ArmShortBlocks {
    std::uint8_t bytes[32];   // shuffle byte k at 2k, header byte k at 2k + 1
    std::uint8_t pixels;      // pixels covered by the blocks
    std::uint8_t length;      // stream bytes they take
};

constexpr std::array<ArmShortBlocks, 256> make_arm_short_blocks() {
    std::array<ArmShortBlocks, 256> table{};
    for (unsigned bits = 0; bits < 256; ++bits) {
        for (unsigned k = 0; k < 16; ++k) {
            table[bits].bytes[2 * k] = SHORT_BLOCKS.bytes[bits].shuffle[k];
            table[bits].bytes[2 * k + 1] = SHORT_BLOCKS.bytes[bits].headers[k];
        }
        table[bits].pixels = SHORT_BLOCKS.pixels[bits];
        table[bits].length = SHORT_BLOCKS.lengths[bits];
    }
    return table;
}

constexpr std::array<ArmShortBlocks, 256> ARM_SHORT_BLOCKS = make_arm_short_blocks();

struct NeonOps {
    static constexpr std::size_t LANES = 8;
    // Two windows a step of the short-block walk (rle/encode/core.h).
    static constexpr unsigned WINDOWS_PER_STEP = 2;
    using Pixel = uint16x8_t;

    static uint8x16_t load_bytes(const std::uint8_t* p) { return vld1q_u8(p); }
    static uint16x8_t load(const std::uint8_t* p) { return vreinterpretq_u16_u8(vld1q_u8(p)); }

    // 0xFF or 0 per lane of a comparison, lane k in byte k (little-endian).
    static std::uint64_t lane_bytes(uint16x8_t equal) {
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(equal, 4)), 0);
    }

    // Index of the first lane set in the bytes of lane_bytes, or LANES.
    static std::size_t first_lane(std::uint64_t bytes) { return low_zeros(bytes) / 8; }

    // Two comparisons of eight lanes, narrowed to bytes side by side and
    // then to four bits per lane: lane k in bits 4k to 4k + 3.
    static std::uint64_t lane_nibbles(uint16x8_t first, uint16x8_t second) {
        const uint8x16_t both = vcombine_u8(vmovn_u16(first), vmovn_u16(second));
        return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(both), 4)), 0);
    }

    static uint16x8_t equal_next(const std::uint8_t* p) { return vceqq_u16(load(p), load(p + PIXEL_BYTES)); }

    static std::size_t first_equal_next(const std::uint8_t* p) { return first_lane(lane_bytes(equal_next(p))); }

    // Sixteen pixels, one branch: each comparison narrowed to a byte per
    // pixel, then the sixteen bytes to four bits per pixel.
    static std::size_t first_equal_next_2(const std::uint8_t* p) {
        const std::uint64_t nibbles = lane_nibbles(equal_next(p), equal_next(p + 16));
        return nibbles == 0 ? 2 * LANES : low_zeros(nibbles) / 4;
    }

    static Pixel load_pixel(const std::uint8_t* p) {
        std::uint16_t pixel;
        std::memcpy(&pixel, p, sizeof pixel);
        return vdupq_n_u16(pixel);
    }

    static std::size_t first_differ(const std::uint8_t* p, Pixel pixel) {
        return first_lane(~lane_bytes(vceqq_u16(load(p), pixel)));
    }

#if defined(__aarch64__)
    // Along a run, sixteen pixels a step: with eight a step the loop costs
    // as much as the comparison.
    static constexpr std::size_t RUN_LANES = 2 * LANES;

    static std::size_t first_differ_run(const std::uint8_t* p, Pixel pixel) {
        const std::uint64_t nibbles = ~lane_nibbles(vceqq_u16(load(p), pixel), vceqq_u16(load(p + 16), pixel));
        return nibbles == 0 ? RUN_LANES : low_zeros(nibbles) / 4;
    }
#else
    // Along a run, 64 pixels a step. Whether all of them match does not
    // depend on their order, so they are loaded deinterleaved, 32 bytes an
    // instruction (vld4: byte k of the 128 into vector k mod 4, which holds
    // the low bytes of every other pixel, or the high bytes), compared a byte
    // at a time with the pixel's two bytes, and folded in the vector to one
    // 32-bit value: a 32-bit core takes a 64-bit value out of a vector as two
    // registers. Where one does not match, the pixels are looked at again in
    // order, sixteen at a time.
    static constexpr std::size_t RUN_LANES = 8 * LANES;

    static std::size_t first_differ_run(const std::uint8_t* p, Pixel pixel) {
        const uint8x16_t low = vcombine_u8(vmovn_u16(pixel), vmovn_u16(pixel));
        const uint8x16_t high = vcombine_u8(vshrn_n_u16(pixel, 8), vshrn_n_u16(pixel, 8));
        const uint8x16x4_t a = vld4q_u8(p);
        const uint8x16x4_t b = vld4q_u8(p + 64);
        const uint8x16_t all =
            vandq_u8(vandq_u8(vandq_u8(vceqq_u8(a.val[0], low), vceqq_u8(a.val[1], high)),
                              vandq_u8(vceqq_u8(a.val[2], low), vceqq_u8(a.val[3], high))),
                     vandq_u8(vandq_u8(vceqq_u8(b.val[0], low), vceqq_u8(b.val[1], high)),
                              vandq_u8(vceqq_u8(b.val[2], low), vceqq_u8(b.val[3], high))));
        const uint32x2_t half = vreinterpret_u32_u8(vand_u8(vget_low_u8(all), vget_high_u8(all)));
        if (__builtin_expect(vget_lane_u32(vpmin_u32(half, half), 0) == 0xFFFFFFFFu, 1)) return RUN_LANES;
        for (std::size_t k = 0;; k += 2 * LANES) {
            const std::uint64_t nibbles = ~lane_nibbles(vceqq_u16(load(p + 2 * k), pixel),
                                                        vceqq_u16(load(p + 2 * k + 16), pixel));
            if (nibbles != 0) return k + low_zeros(nibbles) / 4;
        }
    }
#endif

    static void put_swapped(const std::uint8_t* p, std::uint8_t* out) { vst1q_u8(out, vrev16q_u8(load_bytes(p))); }

#if defined(__aarch64__)
    // Bit k set when pixel k equals pixel k + 1, for the 32 pixels at p: the
    // 64 bytes and the 64 from one pixel on in two loads of four registers,
    // a byte per pixel, each kept to bit (k mod 8), then three rounds of
    // pairwise additions put the eight bytes of every eight pixels into one.
    static std::uint32_t equal_bits(const std::uint8_t* p) {
        static constexpr std::uint8_t WEIGHTS[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        const uint8x16_t weights = vld1q_u8(WEIGHTS);
        const uint8x16x4_t pixels = vld1q_u8_x4(p);
        const uint8x16x4_t next = vld1q_u8_x4(p + PIXEL_BYTES);
        const auto equal = [&](int k) {
            return vceqq_u16(vreinterpretq_u16_u8(pixels.val[k]), vreinterpretq_u16_u8(next.val[k]));
        };
        // The low byte of each 16-bit lane, of two vectors: a byte per pixel.
        const auto bytes = [](uint16x8_t first, uint16x8_t second) {
            return vuzp1q_u8(vreinterpretq_u8_u16(first), vreinterpretq_u8_u16(second));
        };
        const uint8x16_t a = vandq_u8(bytes(equal(0), equal(1)), weights);
        const uint8x16_t b = vandq_u8(bytes(equal(2), equal(3)), weights);
        const uint8x16_t sums = vpaddq_u8(a, b);  // 16 bytes: two pixels each
        const uint8x16_t fours = vpaddq_u8(sums, sums);
        const uint8x16_t eights = vpaddq_u8(fours, fours);
        return vgetq_lane_u32(vreinterpretq_u32_u8(eights), 0);
    }
#else
    // The weights are made once for the walk (rle/encode/core.h), not loaded
    // again by every refill; hidden from the compiler, which would otherwise
    // load them from memory again each time rather than keep a register.
    static uint8x16_t bits_constants() {
        static constexpr std::uint8_t WEIGHTS[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
        uint8x16_t weights = vld1q_u8(WEIGHTS);
        asm("" : "+w"(weights));
        return weights;
    }

    // Bit k set when pixel k equals pixel k + 1, for the 32 pixels at p.
    // Loads that split bytes by parity (vld2) take sixteen pixels, 32 bytes,
    // an instruction, as a vector of low bytes and one of high bytes; the
    // same from one pixel on gives the successors. Both byte comparisons
    // together give a byte per pixel, each kept to bit (k mod 8) by the
    // weights, and three rounds of pairwise additions put the eight bytes of
    // every eight pixels into one.
    static std::uint32_t equal_bits(const std::uint8_t* p, uint8x16_t weights) {
        const auto equal_next_16 = [weights](const std::uint8_t* q) {
            const uint8x16x2_t pixels = vld2q_u8(q);
            const uint8x16x2_t next = vld2q_u8(q + PIXEL_BYTES);
            return vandq_u8(vandq_u8(vceqq_u8(pixels.val[0], next.val[0]), vceqq_u8(pixels.val[1], next.val[1])),
                            weights);
        };
        const uint8x16_t a = equal_next_16(p);
        const uint8x16_t b = equal_next_16(p + 32);
        const uint8x8_t fours =
            vpadd_u8(vpadd_u8(vget_low_u8(a), vget_high_u8(a)), vpadd_u8(vget_low_u8(b), vget_high_u8(b)));
        return vget_lane_u32(vreinterpret_u32_u8(vpadd_u8(fours, fours)), 0);
    }
#endif

    // The blocks that end in the eight pixels x, whose "equals its successor"
    // bits have the entry t (ARM_SHORT_BLOCKS above), as 16 bytes.
    static uint8x16_t window_blocks(uint8x16_t x, const std::uint8_t* t) {
        const uint8x16x2_t entry = vld2q_u8(t);
        const uint8x16_t shuffle = entry.val[0];
        const uint8x16_t headers = entry.val[1];
#if defined(__aarch64__)
        const uint8x16_t placed = vqtbl1q_u8(x, shuffle);
#else
        // Two lookups in the pair of halves of x. Written with vtbl2_u8, GCC
        // copies x into another pair of registers first (and sometimes the
        // result out of one): two to four instructions more than the two it
        // needs, in the step every window takes.
        uint8x16_t placed;
        asm("vtbl.8 %e0, {%e1, %f1}, %e2\n\tvtbl.8 %f0, {%e1, %f1}, %f2" : "=&w"(placed) : "w"(x), "w"(shuffle));
#endif
        return vorrq_u8(placed, headers);
    }

    static BlockStep short_blocks(const std::uint8_t* p, unsigned bits, std::uint8_t* out) {
        // The index is hidden from the compiler, which otherwise knows it
        // (0x55) where the walk's test for a pairs step fails on the count
        // alone, and builds every window's address around that case, in
        // three instructions more.
        unsigned index = bits & 0xFFu;
        asm("" : "+r"(index));
        const ArmShortBlocks& t = ARM_SHORT_BLOCKS[index];
        vst1q_u8(out, window_blocks(load_bytes(p), t.bytes));
        return {t.pixels, t.length};
    }

    // Sixteen runs of two from the 32 pixels at p: 12 bytes from every eight
    // pixels, 48 in all, and the last store reaches 4 bytes past them.
    static void put_pairs(const std::uint8_t* p, std::uint8_t* out) {
        const std::uint8_t* pairs = ARM_SHORT_BLOCKS[PAIRS_WINDOW].bytes;
        for (std::size_t k = 0; k < 4; ++k) {
            vst1q_u8(out + 12 * k, window_blocks(load_bytes(p + 16 * k), pairs));
        }
    }
};

}  // namespace
