// SPDX-License-Identifier: MIT
// check_hops.h - the AVX2 path's check (internal): the headers of
// short blocks found through windows of 16 bytes searched ahead of the walk.
#pragma once

#include "rle/x86/decode_common.h"
#include "rle/x86/tunables.h"

#if !defined(__AVX2__)
#error "check_hops.h is built for AVX2"
#endif

namespace {

// Without AVX-512 the check finds its headers through windows of 16 bytes,
// at multiples of 16 from the stream's start, each searched on its own
// before the walk comes to it: for every byte of a window, taken as the
// place where the walk enters it, where the walk leaves the window and what
// it counts on the way there. Those searches do not wait on the walk (a
// window's place is known beforehand) and run side by side, two windows a
// vector; the walk itself then waits on one load a window instead of one a
// block, which is what bounds a check of photographs, three to seven bytes
// a block.
//
// Searching a window: each byte i is read as if it were a header, and
// next[i] is where the block after it begins, or a byte with its top bit
// set (which pshufb reads as zero) when that is past the window. The
// counts are sums along the blocks from i on, taken by doubling: over one
// block, then two (this block's and next's), four and eight, with pshufb
// doing the lookups. A block takes at least 3 bytes, so at most six begin
// in a window, and three doublings cover them.
//
// What is summed: blocks and repeat blocks (in one byte, 16 a block and 1
// a repeat block: at most 96 + 6), the pixels of the repeat blocks
// (saturating) and, for the one block that crosses the window's end, where
// the next header lies. The literal blocks' pixels follow from the bytes the
// walk went over. At a window whose runs' pixels fill the byte (long runs,
// which the one-header walk takes fastest), or with a header that is no
// block on the way, the walk stops, and the one-header walk goes on for a
// while.
//
// The fewer bytes a block takes (photographs: runs of two and single
// pixels), the more this gains over one header at a time; a window costs
// about as much as the blocks of a screen, so screens keep to one header at
// a time.
constexpr std::size_t HOP_WINDOW = 16;
// The bytes of windows searched at once before the walk takes them (a long
// block leaves the walk sooner, and the one-header walk takes over).
constexpr std::size_t HOP_CHUNK = rle_tunables::HOP_CHUNK;
// In `runs`, a sum the walk does not take: a header that is no block (0x00,
// 0x80) on the way, or more run pixels than a byte holds.
constexpr unsigned HOP_STOP = 0xFF;
// After the walk through windows stops within HOP_WORTH bytes of where it
// began (a few short blocks among long runs: a screen), the bytes the
// one-header walk takes before it turns to windows again; after a longer
// walk (a line of text before its background), half HOP_WORTH.
constexpr std::size_t HOP_PAUSE = rle_tunables::HOP_PAUSE;
constexpr std::ptrdiff_t HOP_WORTH = rle_tunables::HOP_WORTH;
// The walk turns to windows at a block of fewer pixels than this (long runs
// go faster one header at a time, where the branch on their kind is
// predicted).
constexpr unsigned HOP_FROM_PIXELS = rle_tunables::HOP_FROM_PIXELS;

struct Hops {
    // Bytes from the window's end to the header after the last block that
    // begins in it.
    alignas(32) std::uint8_t exit[HOP_CHUNK];
    // 16 * blocks + repeat blocks.
    alignas(32) std::uint8_t blocks[HOP_CHUNK];
    // The repeat blocks' pixels, or HOP_STOP.
    alignas(32) std::uint8_t runs[HOP_CHUNK];
};

// The two windows at `in`, into `hops` from byte k.
inline void search_windows(const std::uint8_t* in, Hops& hops, std::size_t k) {
    // 0x70 + i: adding a block's bytes (saturating) gives 0x70 + the next
    // header's place within the window, whose index pshufb takes from the
    // low four bits, or 0x80 and more past the window.
    const __m256i places = _mm256_setr_epi8(0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B,
                                            0x7C, 0x7D, 0x7E, 0x7F, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75, 0x76, 0x77,
                                            0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x7F);
    const __m256i h = load32(in);
    const __m256i n = _mm256_and_si256(h, _mm256_set1_epi8(0x7F));
    const __m256i repeat = _mm256_cmpgt_epi8(_mm256_setzero_si256(), h);
    const __m256i no_block = _mm256_cmpeq_epi8(n, _mm256_setzero_si256());
    const __m256i literal = _mm256_add_epi8(_mm256_add_epi8(h, h), _mm256_set1_epi8(1));
    const __m256i size = _mm256_blendv_epi8(literal, _mm256_set1_epi8(1 + PIXEL_BYTES), repeat);
    __m256i next = _mm256_adds_epu8(places, size);
    // Past the window: i + size - 16 from its end (0 to 254; bytes wrap).
    const __m256i from_end = _mm256_sub_epi8(places, _mm256_set1_epi8(static_cast<char>(0x70 + HOP_WINDOW)));
    __m256i exit = _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_setzero_si256(), next), _mm256_add_epi8(from_end, size));
    __m256i blocks = _mm256_sub_epi8(_mm256_set1_epi8(16), repeat);
    __m256i runs = _mm256_or_si256(_mm256_and_si256(repeat, n), no_block);
    for (unsigned d = 0; d < 3; ++d) {
        exit = _mm256_add_epi8(exit, _mm256_shuffle_epi8(exit, next));
        blocks = _mm256_add_epi8(blocks, _mm256_shuffle_epi8(blocks, next));
        runs = _mm256_adds_epu8(runs, _mm256_shuffle_epi8(runs, next));
        // A place past the window reads as zero, and stays past it.
        if (d < 2) next = _mm256_max_epu8(_mm256_shuffle_epi8(next, next), next);
    }
    store32(hops.exit + k, exit);
    store32(hops.blocks + k, blocks);
    store32(hops.runs + k, runs);
}

// What a walk found, and where it stopped.
struct CheckWalk {
    const std::uint8_t* in;
    std::size_t blocks = 0;  // set by walked(), from tally
    std::size_t repeats = 0;
    std::size_t tally = 0;  // 16 a block and 1 a repeat block
    std::uint64_t pixels = 0;
    bool stopped = false;  // at a window it does not take
};

// The walk's counts once it stops at `to`: its literal blocks' pixels from
// the bytes it went over, 3 a repeat block and 1 + 2n a literal one of n.
inline CheckWalk walked(CheckWalk seen, const std::uint8_t* to) {
    seen.blocks = (seen.tally - seen.repeats) / 16;
    const auto bytes = static_cast<std::size_t>(to - seen.in);
    seen.pixels += (bytes - 2 * seen.repeats - seen.blocks) / 2;
    seen.in = to;
    return seen;
}

// The windows of a chunk.
inline void search_chunk(const std::uint8_t* in, Hops& hops) {
    for (std::size_t k = 0; k < HOP_CHUNK; k += 2 * HOP_WINDOW) search_windows(in + k, hops, k);
}

// The walk through the windows of a searched chunk from byte r, as long as
// it stays before byte `size`; false where it stops (r is then there).
inline bool walk_chunk(const Hops& hops, std::size_t& r, std::size_t size, CheckWalk& seen) {
    do {
        const unsigned runs = hops.runs[r];
        if (runs == HOP_STOP) {
            seen.stopped = true;
            return false;
        }
        const unsigned blocks = hops.blocks[r];
        seen.tally += blocks;
        seen.repeats += blocks & 15u;
        seen.pixels += runs;
        r = (r | (HOP_WINDOW - 1)) + 1 + hops.exit[r];
    } while (r < size);
    return true;
}

// The walk through windows from `in`, while the windows and a whole block
// after them lie before `last` + CHECK_MARGIN: the two windows at `in`
// first, alone, so that where the walk stops soon (among long runs) it costs
// little, then a chunk at a time, each searched while the walk goes through
// the one before. The walk stops in front of a window it does not take,
// after a block that left the next chunk behind, or where rows of pair
// blocks begin (which the one-header walk takes sixteen at a time).
[[gnu::noinline]] inline CheckWalk hop_windows(const std::uint8_t* stream, const std::uint8_t* in,
                                               const std::uint8_t* last) {
    CheckWalk seen{in};
    auto base = static_cast<std::size_t>(in - stream) & ~(HOP_WINDOW - 1);
    std::size_t r = static_cast<std::size_t>(in - stream) - base;
    const auto end = static_cast<std::size_t>(last - stream);
    if (base + 2 * HOP_WINDOW + HOP_CHUNK > end) return seen;
    Hops chunks[2];
    search_windows(stream + base, chunks[0], 0);
    if (!walk_chunk(chunks[0], r, 2 * HOP_WINDOW, seen)) return walked(seen, stream + base + r);
    base += 2 * HOP_WINDOW;
    r -= 2 * HOP_WINDOW;
    if (r >= HOP_CHUNK) return walked(seen, stream + base + r);
    unsigned now = 0;
    search_chunk(stream + base, chunks[now]);
    for (;;) {
        const bool more = base + 2 * HOP_CHUNK <= end;
        if (more) search_chunk(stream + base + HOP_CHUNK, chunks[now ^ 1]);
        if (!walk_chunk(chunks[now], r, HOP_CHUNK, seen)) break;
        base += HOP_CHUNK;
        r -= HOP_CHUNK;
        now ^= 1;
        if (!more || r >= HOP_CHUNK || maybe_pairs(stream + base + r)) break;
    }
    return walked(seen, stream + base + r);
}

// The check of the AVX2 path (a DecodeCheck, decode_path.h): short blocks
// through windows, until a long block leaves them; rows of pair blocks
// only among short runs.
struct HopCheck : PlainCheck {
    static constexpr bool HOPS = true;
    static constexpr unsigned HOP_FROM = HOP_FROM_PIXELS;
    static bool hop(const std::uint8_t* stream, const std::uint8_t*& in, const std::uint8_t* last,
                    const std::uint8_t*& pause, std::size_t& blocks, std::size_t& repeats, std::uint64_t& pixels) {
        if (in < pause) return false;
        const CheckWalk seen = hop_windows(stream, in, last);
        if (seen.stopped) pause = seen.in + (seen.in - in < HOP_WORTH ? HOP_PAUSE : HOP_WORTH / 2);
        if (seen.in == in) return false;
        in = seen.in;
        blocks += seen.blocks;
        repeats += seen.repeats;
        pixels += seen.pixels;
        return true;
    }
};

}  // namespace
