// SPDX-License-Identifier: MIT
// tunables.h - the x86-64 decoder paths' speed knobs, all in one place
// (internal).
//
// None of them changes a result, an offset or a byte written: every path
// ends its work with decode.c's careful code whatever they are. Each trades
// speed only, and each is measured by the command beside it, the tree
// before and after the change built side by side and run in turn
// (docs/hacking.md, "Measuring").
#pragma once

#include <cstddef>

namespace rle_tunables {

// How far ahead of its walk rle_check asks for the stream, in bytes (long
// literal blocks put each header in a cache line of its own).
//   build/rle16-bench --benchmark_filter='rle_check:'
inline constexpr std::size_t CHECK_AHEAD = 2048;

// The AVX2 check (check_hops.h): the bytes of windows searched at once
// before its walk takes them; after the walk through windows stops within
// HOP_WORTH bytes of where it began, the bytes the one-header walk takes
// before it turns to windows again (after a longer walk, half HOP_WORTH);
// and the block, in pixels, below which it turns to windows.
//   build/rle16-bench --benchmark_filter='rle_check:avx2'
inline constexpr std::size_t HOP_CHUNK = 128;
inline constexpr std::size_t HOP_PAUSE = 256;
inline constexpr std::ptrdiff_t HOP_WORTH = 64;
inline constexpr unsigned HOP_FROM_PIXELS = 8;

// The AVX-512 walk (decode_windows.h): the room below which a long block is
// not searched from, the blocks of a window written while it is searched,
// and the pixels below which a window counts as few.
//   build/rle16-bench --benchmark_filter='rle_decode:avx512|rle_decoder'
inline constexpr std::size_t SEARCH_ROOM = 2048;
inline constexpr unsigned FIRST_BLOCKS = 4;
inline constexpr std::size_t FEW_PIXELS = 16;

}  // namespace rle_tunables
