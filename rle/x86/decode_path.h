// SPDX-License-Identifier: MIT
// decode_path.h - a vector path's entry points (internal): the
// incremental decoder's walk and its blocks that straddle calls, rle_decode
// and rle_check, each the path's fast code, then decode.c's. Templates over
// the path's walk and check, which each path's file names
// (RLE_X86_DECODE_PATH); nothing here depends on what was included before.
#pragma once

#include <concepts>

#include "rle/x86/decode_common.h"

namespace {

// A path's walk (decode_steps.h: StepWalk; decode_windows.h: WindowWalk):
//   walk<Swap>(w, end)   takes the blocks it is sure of from w->in (Swap 1
//                        for input order), leaving w where it stopped
//   STOPS_AS_DECODE_C    before the input's last MARGIN bytes it stops only
//                        at a block that decode.c's walk would stop at too
template <typename Walk>
concept DecodeWalk = requires(rle_walk* w, const std::uint8_t* end) {
    Walk::template walk<0>(w, end);
    Walk::template walk<1>(w, end);
    { Walk::STOPS_AS_DECODE_C } -> std::convertible_to<bool>;
};

// A path's check (decode_common.h: PlainCheck; check_hops.h: HopCheck;
// decode_windows.h: WindowCheck), all but the walk over headers:
//   HOPS      short blocks through windows (hop), from blocks of fewer
//             than HOP_FROM pixels; rows of pair blocks then only among
//             short runs, else at every block
//   WINDOWS   the blocks of a window counted at once (count_window)
template <typename Check>
concept DecodeCheck = requires {
    { Check::HOPS } -> std::convertible_to<bool>;
    { Check::WINDOWS } -> std::convertible_to<bool>;
};

// The walk of the incremental decoder: the path's walk, then decode.c's.
template <DecodeWalk Walk>
inline void walk_with(rle_walk* w, const std::uint8_t* end, unsigned swap) {
    if (swap != 0) {
        Walk::template walk<1>(w, end);
    } else {
        Walk::template walk<0>(w, end);
    }
    if constexpr (Walk::STOPS_AS_DECODE_C) {
        if (static_cast<std::size_t>(end - w->in) > MARGIN) return;
    }
    rle_walk_portable(w, end, swap);
}

// A block that straddles the incremental decoder's calls (see
// decode_walk.h): the long ones as the walk writes them, the short ones by
// decode.c.
inline std::uint8_t* put_with(std::uint8_t* out, const std::uint8_t* body, std::size_t n, unsigned repeat,
                              unsigned swap) {
    if (n <= SHORT_PIXELS) return rle_put_portable(out, body, n, repeat, swap);
    if (repeat != 0) {
        swap != 0 ? fill_long<1>(out, body, n) : fill_long<0>(out, body, n);
    } else {
        swap != 0 ? copy_long<1>(out, body, n) : copy_long<0>(out, body, n);
    }
    return out + PIXEL_BYTES * n;
}

// rle_decode_as: the fast walk, then decode.c from where it stopped, its
// offsets and pixel count moved by what the walk took.
template <DecodeWalk Walk>
inline rle_result decode_with(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels,
                              std::size_t capacity, rle_order order) {
    if (capacity == SIZE_MAX) capacity = SIZE_MAX - 1;
    rle_walk w{stream, pixels, capacity};
    if (size != 0) {
        if (order == RLE_STREAM_ORDER) {
            Walk::template walk<0>(&w, stream + size);
        } else {
            Walk::template walk<1>(&w, stream + size);
        }
    }
    const auto taken = static_cast<std::size_t>(w.in - stream);
    rle_result r = rle_decode_as_portable(w.in, size - taken, w.out, w.room, order);
    r.offset += taken;
    r.pixels += capacity - w.room;
    return r;
}

// rle_check: headers only, no bounds check while a whole block lies ahead
// (CHECK_MARGIN bytes); decode.c's check for the rest.
template <DecodeCheck Check>
inline rle_result check_with(const std::uint8_t* stream, std::size_t size, rle_counts* counts) {
    const std::uint8_t* in = stream;
    std::size_t blocks = 0;
    std::size_t repeats = 0;
    std::uint64_t pixels = 0;
    if (size > CHECK_MARGIN) {
        const std::uint8_t* const last = stream + size - CHECK_MARGIN;
        bool dense = false;  // the windows' last was full
        // Short blocks through windows, until a long block leaves them.
        const std::uint8_t* pause = stream;
        const auto hop = [&] {
            if constexpr (Check::HOPS) {
                return Check::hop(stream, in, last, pause, blocks, repeats, pixels);
            } else {
                return false;
            }
        };
        const auto pairs = [&] {
            if (!maybe_pairs(in) || !pairs_row(in)) return false;
            in += 3 * PAIR_CHECK_BLOCKS;
            blocks += PAIR_CHECK_BLOCKS;
            repeats += PAIR_CHECK_BLOCKS;
            pixels += 2 * PAIR_CHECK_BLOCKS;
            return true;
        };
        while (in <= last) {
            if constexpr (!Check::HOPS) {
                if (pairs()) continue;
            }
            if constexpr (Check::WINDOWS) {
                // The blocks of a window, counted at once.
                if (Check::count_window(in, dense, blocks, repeats, pixels)) continue;
            }
            // A branch on the kind of block, unlike the decoding walk: where
            // it is predicted (long runs, screens) the next header's place no
            // longer waits for this one's load, which is worth more to a
            // check than the mispredictions cost in photographs.
            const unsigned h = in[0];
            // Long literal blocks (random pixels) put each header in a line
            // of its own, which the hardware's prefetch brings too late for
            // a walk that does nothing else: the lines ahead are asked for
            // here (an address past the stream is harmless to a prefetch).
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(in) + CHECK_AHEAD));
            if (h > 0x7Fu) {
                if constexpr (Check::HOPS) {
                    // A short run: a row of pair blocks, or else windows.
                    // Long runs (screens) go on here, with nothing more to
                    // test.
                    if (__builtin_expect(h < REPEAT_FLAG + Check::HOP_FROM, 0)) {
                        if (h == REPEAT_FLAG) break;
                        if (pairs() || hop()) continue;
                    }
                } else {
                    if (h == REPEAT_FLAG) break;
                }
                in += 1 + PIXEL_BYTES;
                pixels += h & 0x7Fu;
                ++repeats;
                ++blocks;
                continue;
            }
            if (h == END_MARKER) break;
            if constexpr (Check::HOPS) {
                if (__builtin_expect(h < Check::HOP_FROM, 0) && hop()) continue;
            }
            in += 1 + PIXEL_BYTES * h;
            pixels += h;
            ++blocks;
        }
    }
    const auto taken = static_cast<std::size_t>(in - stream);
    rle_counts rest{};
    rle_result r = rle_check_portable(in, size - taken, &rest);
    r.offset += taken;
    r.pixels += pixels;
    if (counts != nullptr) {
        counts->repeat_blocks = repeats + rest.repeat_blocks;
        counts->literal_blocks = blocks - repeats + rest.literal_blocks;
    }
    return r;
}

}  // namespace

// A path's entry points: this header's code over the path's walk and
// check, compiled for the instruction set of the one file that names the
// path here (decode_ssse3.cpp, ...).
#define RLE_X86_DECODE_PATH(name, Walk, Check)                                                                 \
    rle_result rle_paths::decode_##name(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels,     \
                                        std::size_t capacity, rle_order order) {                                \
        return decode_with<Walk>(stream, size, pixels, capacity, order);                                        \
    }                                                                                                           \
    rle_result rle_paths::check_##name(const std::uint8_t* stream, std::size_t size, rle_counts* counts) {     \
        return check_with<Check>(stream, size, counts);                                                         \
    }                                                                                                           \
    void rle_paths::walk_##name(rle_walk* walk, const std::uint8_t* end, unsigned swap) {                      \
        walk_with<Walk>(walk, end, swap);                                                                       \
    }                                                                                                           \
    std::uint8_t* rle_paths::put_##name(std::uint8_t* out, const std::uint8_t* body, std::size_t n,             \
                                        unsigned repeat, unsigned swap) {                                      \
        return put_with(out, body, n, repeat, swap);                                                           \
    }
