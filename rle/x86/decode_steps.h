// SPDX-License-Identifier: MIT
// decode_steps.h - the SSSE3 and AVX2 paths' walk (internal): a
// block at a time, each short one written with one 16-byte store, behind a
// frontier of blocks known to be sure.
#pragma once

#include "rle/x86/decode_common.h"

namespace {

// The step walk: takes steps from w->in while they are sure (see the top
// of this file); leaves w at the first step it did not take.
template <unsigned Swap>
void step_walk(rle_walk* w, const std::uint8_t* end) {
    const std::uint8_t* in = w->in;
    std::uint8_t* out = w->out;
    std::size_t room = w->room;
    if (static_cast<std::size_t>(end - in) <= MARGIN) return;
    // The last place a block may start.
    const std::uint8_t* const last = end - MARGIN;
    // The frontier: the blocks from `in` up to `ahead` are known to be
    // blocks, whole before `end` and within the room (ahead_room is what is
    // left after them), so that this walk or decode.c's will write them
    // all, over [out, ahead_out): a store that stays below ahead_out writes
    // nothing that they do not write again.
    const std::uint8_t* ahead = in;
    std::uint8_t* ahead_out = out;
    std::size_t ahead_room = room;
    for (;;) {
        // A row of pair blocks: written exactly, so only the blocks
        // themselves need to be sure.
        while (in <= last && take_pairs<Swap>(in, out, room)) {
            if (in > ahead) {
                ahead = in;
                ahead_out = out;
                ahead_room = room;
            }
        }
        // One block, whose store reaches 16 bytes on: the blocks over those
        // bytes must be sure first. The frontier moves on a block for every
        // block written, and more only while it does not cover the store:
        // it keeps the lead it needed once, so the loop below seldom runs,
        // and no branch depends on how long the blocks are.
        if (ahead <= last) {
            const unsigned h = ahead[0];
            if (is_block(h) && (h & 0x7Fu) <= ahead_room && block_bytes(h) <= static_cast<std::size_t>(end - ahead)) {
                ahead_out += PIXEL_BYTES * (h & 0x7Fu);
                ahead_room -= h & 0x7Fu;
                ahead += block_bytes(h);
            }
        }
        while (ahead_out < out + 16) {
            if (ahead > last) goto stop;
            const unsigned h = ahead[0];
            if (!is_block(h) || (h & 0x7Fu) > ahead_room || block_bytes(h) > static_cast<std::size_t>(end - ahead)) {
                goto stop;
            }
            ahead_out += PIXEL_BYTES * (h & 0x7Fu);
            ahead_room -= h & 0x7Fu;
            ahead += block_bytes(h);
        }
        {
            const unsigned h = in[0];
            const std::size_t n = h & 0x7Fu;
            if (n <= SHORT_PIXELS) {
                const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(SHORT_MASKS.mask[Swap][h]));
                store16(out, _mm_shuffle_epi8(load16(in + 1), mask));
            } else if (h > 0x7Fu) {
                fill_long<Swap>(out, in + 1, n);
            } else {
                copy_long<Swap>(out, in + 1, n);
            }
            in += block_bytes(h);
            out += PIXEL_BYTES * n;
            room -= n;
        }
    }
stop:
    w->in = in;
    w->out = out;
    w->room = room;
}
// The walk of the SSSE3 and AVX2 paths, the steps (a DecodeWalk,
// decode_path.h).
struct StepWalk {
    template <unsigned Swap>
    static void walk(rle_walk* w, const std::uint8_t* end) {
        step_walk<Swap>(w, end);
    }
    static constexpr bool STOPS_AS_DECODE_C = false;
};

}  // namespace
