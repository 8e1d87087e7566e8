// SPDX-License-Identifier: MIT
// streamed.h - the encoder's stretches of full literal blocks for large
// streams (internal): put_full_blocks, which the loop of core.h calls for
// paths that have stream_line and store_full_blocks. Included after core.h
// by such a path's own file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "rle/encode/core.h"

namespace {

// ---------------------------------------------------------------------------
// Stretches of full literal blocks, for large streams
//
// Paths with stream_line write a stretch that goes on past a full block
// (incompressible pixels) as whole blocks into the stream's own cache lines
// with streaming stores: an ordinary store to a line that is not cached
// reads the line first, and a large stream is not in the caches. The
// stretch is measured ahead of the writing, so the loops of core.h carry no
// check of their own, and the pixels are read again when written (from the
// caches by then).
//
// Memory goes fastest read and written in several pages at once, a line of
// each in turn, the reading and the writing side by side (as a large
// memcpy does), rather than one page at a time or a stretch first measured
// and then written, even for a plain copy. So the
// pixels are measured STREAMS pages at a time (a group), and while a group
// is measured, the stream's next group of pages is written, as far as the
// blocks measured before cover it.

constexpr std::size_t STREAMS = rle_tunables::STREAMED_PAGES;
constexpr std::size_t PAGE = 4096;
constexpr std::size_t GROUP = STREAMS * PAGE;
constexpr std::size_t LINE = 64;
constexpr std::size_t GROUP_PREFETCH = GROUP;
// How much of a stretch is measured before the groups.
constexpr std::size_t LEAD = rle_tunables::STREAMED_LEAD_PAGES * PAGE;
constexpr std::size_t FULL_BLOCK_BYTES = 1 + MAX_BLOCK_COUNT * PIXEL_BYTES;
constexpr std::size_t FULL_BLOCK_PIXEL_BYTES = MAX_BLOCK_COUNT * PIXEL_BYTES;

// The bytes from `from` on to the first pixel among the bytes `from` to `to`
// at p that equals its successor, or to `to` (reads up to 2 * LANES + 1
// pixels past it).
template <class Ops>
std::size_t first_equal_between(const std::uint8_t* p, std::size_t from, std::size_t to) {
    for (std::size_t u = from; u < to; u += LINE) {
        // A hint only, and a harmless one past the pixels.
        __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(p + u) + PAGE));
        const std::size_t k = Ops::first_equal_next_2(p + u);
        if (k < 2 * Ops::LANES) return smaller(u + k * PIXEL_BYTES, to);
    }
    return to;
}

// Whether the group of stream pages from `at` (an offset from the stream's
// place) may be written once the first `to` stream bytes are known: it ends
// at least 96 bytes before `to`, so that write_full_blocks below can write
// the bytes after it, up to the last known block, without touching a
// streamed line.
inline bool group_known(std::size_t at, std::size_t to) { return at + GROUP + 96 <= to; }

// The stream bytes `from` to `to` (at least 64) of full blocks of the
// pixels at p, written at out: ordinary stores, 32 bytes at a time, from
// `from` to the first line boundary at least 32 bytes on and from the last
// one at least 32 bytes before `to`, streaming stores between them.
template <class Ops>
void write_full_blocks(const std::uint8_t* p, std::uint8_t* out, std::size_t from, std::size_t to) {
    const auto o = reinterpret_cast<std::uintptr_t>(out);
    const std::size_t first = ((o + from + 32 + LINE - 1) & ~std::uintptr_t{LINE - 1}) - o;
    const std::size_t last = ((o + to - 32) & ~std::uintptr_t{LINE - 1}) - o;
    if (first >= last) {
        Ops::store_full_blocks(p, out, from, to);
        return;
    }
    Ops::store_full_blocks(p, out, from, first);
    for (std::size_t x = first; x < last; x += LINE) Ops::stream_line(p, out, x);
    Ops::store_full_blocks(p, out, last, to);
}

// One group of pages: the pixel bytes from `group` at p measured (each page
// from its start to the first pixel that equals its successor, or whole),
// and, when `write`, the stream's group of pages from `at` written side by
// side. Returns the bytes from `group` to the first such pixel, or GROUP.
template <class Ops, bool Write>
std::size_t measure_group(const std::uint8_t* p, std::size_t group, std::uint8_t* out, std::size_t at) {
    std::size_t equal[STREAMS];
    for (std::size_t& e : equal) e = PAGE;
    for (std::size_t u = 0; u < PAGE; u += LINE) {
        for (std::size_t q = 0; q < STREAMS; ++q) {
            const std::uint8_t* const m = p + group + q * PAGE + u;
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(m) + GROUP_PREFETCH));
            const std::size_t k = Ops::first_equal_next_2(m);
            if (k < 2 * Ops::LANES) equal[q] = smaller(equal[q], u + k * PIXEL_BYTES);
            if constexpr (Write) Ops::stream_line(p, out, at + q * PAGE + u);
        }
        // Where nothing is written, the first page decides alone.
        if constexpr (!Write) {
            if (equal[0] < PAGE) break;
        }
    }
    for (std::size_t q = 0; q < STREAMS; ++q) {
        if (equal[q] < PAGE) return q * PAGE + equal[q];
    }
    return GROUP;
}

// The stream's group of pages from `at`, written side by side.
template <class Ops>
void write_group(const std::uint8_t* p, std::uint8_t* out, std::size_t at) {
    for (std::size_t u = 0; u < PAGE; u += LINE) {
        for (std::size_t q = 0; q < STREAMS; ++q) Ops::stream_line(p, out, at + q * PAGE + u);
    }
}

// After a full literal block: the full blocks that follow, while the pixels
// ahead leave room for STORE_AHEAD<Ops> after them.
template <class Ops>
void put_full_blocks(std::size_t n, const std::uint8_t* px, Cursor& at) {
    static_assert(2 * Ops::LANES * PIXEL_BYTES == LINE, "a step of the measure reads a line of pixels");
    if (n - at.i < STORE_AHEAD<Ops> + MAX_BLOCK_COUNT) return;
    const std::uint8_t* const p = px + at.i * PIXEL_BYTES;
    std::uint8_t* const out = at.w;
    // The pixel bytes that may be measured, and where the groups start: at
    // a page boundary at least LEAD bytes on (a byte after it where the
    // pixels start at an odd address). Most stretches end before: those are
    // measured a line at a time up to their end, and read no further.
    const std::size_t limit = (n - at.i - STORE_AHEAD<Ops>) * PIXEL_BYTES;
    const auto pa = reinterpret_cast<std::uintptr_t>(p);
    std::size_t start = ((pa + LEAD + PAGE - 1) & ~std::uintptr_t{PAGE - 1}) - pa;
    start += start & 1;
    // Known: the pixel bytes before `known` differ from their successors.
    std::size_t known = first_equal_between<Ops>(p, 0, smaller(start, limit));
    bool goes_on = known == smaller(start, limit);
    // Written: the stream up to `written`, the first streamed group starting
    // at a page boundary at least 64 bytes on.
    const auto oa = reinterpret_cast<std::uintptr_t>(out);
    const std::size_t head = ((oa + LINE + PAGE - 1) & ~std::uintptr_t{PAGE - 1}) - oa;
    std::size_t written = 0;
    const auto stream_known = [&] { return known / FULL_BLOCK_PIXEL_BYTES * FULL_BLOCK_BYTES; };
    while (goes_on && known + GROUP <= limit) {
        if (written == 0 && group_known(head, stream_known())) {
            write_full_blocks<Ops>(p, out, 0, head);
            written = head;
        }
        std::size_t equal;
        if (written != 0 && group_known(written, stream_known())) {
            equal = measure_group<Ops, true>(p, known, out, written);
            written += GROUP;
        } else {
            equal = measure_group<Ops, false>(p, known, out, written);
        }
        known += equal;
        goes_on = equal == GROUP;
        // The stream gains a byte a block on the pixels: now and then a group
        // of pages more is known than one a group measured writes.
        if (written != 0 && group_known(written + GROUP, stream_known())) {
            write_group<Ops>(p, out, written);
            written += GROUP;
        }
    }
    if (goes_on) known = first_equal_between<Ops>(p, known, limit);
    const std::size_t blocks = known / FULL_BLOCK_PIXEL_BYTES;
    const std::size_t length = blocks * FULL_BLOCK_BYTES;
    if (length > written) write_full_blocks<Ops>(p, out, written, length);
    at.i += blocks * MAX_BLOCK_COUNT;
    at.w += length;
}

}  // namespace
