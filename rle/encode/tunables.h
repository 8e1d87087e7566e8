// SPDX-License-Identifier: MIT
// tunables.h - the encoder's speed knobs, all in one place (internal).
//
// None of them changes a byte of any stream: every path writes the stream
// that first_block (core.h) defines whatever they are. Each trades speed
// only, and each is measured by the command beside it, the tree before and
// after the change built side by side and run in turn (docs/hacking.md,
// "Measuring"). The benchmark's data sets: synthetic pictures of --mib MiB,
// and the real ones of bench/make-pictures.
#pragma once

#include <cstddef>

namespace rle_tunables {

// How far ahead of the short-block walk its pixels are asked for, in
// pixels (a prefetch; the walk reads the equality bits of 32 pixels at a
// refill).
//   build/rle16-bench --benchmark_filter='rle_encode:'
//   bench/arm-instructions (32-bit and 64-bit ARM, counted)
inline constexpr std::size_t PREFETCH_PIXELS = 512;

// From how many pixels (stream bytes about twice that) the AVX2 path takes
// its streamed variant (streamed.h): below it the stream mostly stays in
// the caches, where ordinary stores do as well.
//   build/rle16-bench --mib=64 --benchmark_filter='rle_encode:avx2'
//   build/rle16-bench --mib=256 --benchmark_filter='rle_encode:avx2'
inline constexpr std::size_t STREAMED_FROM_PIXELS = std::size_t{8} << 20;

// The streamed variant: pages of pixels measured, and of stream written,
// side by side (a group); and how many pages of a stretch are measured
// before the groups begin.
//   build/rle16-bench --mib=256 --benchmark_filter='rle_encode:avx2_streamed'
inline constexpr std::size_t STREAMED_PAGES = 4;
inline constexpr std::size_t STREAMED_LEAD_PAGES = 2;

}  // namespace rle_tunables
