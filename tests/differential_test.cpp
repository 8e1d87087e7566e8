// SPDX-License-Identifier: MIT
// Every encoder path against a reference encoder written plainly, one pixel
// and one comparison at a time: the same bytes for every length up to 1000,
// for long pictures of runs and stretches of all lengths, at every address
// alignment, with nothing read past the pixels and nothing written past the
// stream.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "paths.h"
#include "pictures.h"
#include "support.h"
#include "rle/encode/tunables.h"
#include "rle/rle.h"

namespace {

using test::Bytes;

// The reference: the encoder's algorithm as stated, with no shortcuts.
namespace reference {

bool same(const Bytes& px, std::size_t i, std::size_t j) {
    return px[2 * i] == px[2 * j] && px[2 * i + 1] == px[2 * j + 1];
}

void put_block(Bytes& out, std::uint8_t header, const Bytes& px, std::size_t first, std::size_t count) {
    out.push_back(header);
    for (std::size_t k = 0; k < count; ++k) {
        out.push_back(px[2 * (first + k) + 1]);
        out.push_back(px[2 * (first + k)]);
    }
}

Bytes encode(const Bytes& px) {
    const std::size_t n = px.size() / 2;
    Bytes out;
    std::size_t p = 0;
    while (p < n) {
        const std::size_t r = n - p;
        if (r == 1) {
            put_block(out, 1, px, p, 1);
            break;
        }
        std::size_t c;
        if (same(px, p, p + 1)) {
            c = 2;
            while (c < r && same(px, p + c - 1, p + c)) ++c;
            std::size_t left = c;
            for (; left > 127; left -= 127) put_block(out, 0xFF, px, p, 1);
            put_block(out, static_cast<std::uint8_t>(0x80 + left), px, p, 1);
        } else {
            c = r;
            for (std::size_t i = 1; i < r - 1; ++i) {
                if (same(px, p + i, p + i + 1)) {
                    c = i;
                    break;
                }
            }
            std::size_t first = p, left = c;
            for (; left > 127; left -= 127, first += 127) put_block(out, 127, px, first, 127);
            put_block(out, static_cast<std::uint8_t>(left), px, first, left);
        }
        p += c;
    }
    out.push_back(0x00);
    return out;
}

}  // namespace reference

// The stream of px from `encode`, placed as asked, must be the reference's.
void expect_stream(rle_paths::EncodeFunction encode, const Bytes& px, const Bytes& expected,
                   const test::Placement& where) {
    const Bytes stream = test::encode_placed(encode, px, where);
    ASSERT_EQ(test::first_difference(stream, expected), "");
}

using Differential = test::EachPath;

TEST_P(Differential, EveryLengthUpTo1000AtEveryAlignment) {
    std::mt19937 rng(1000);
    for (std::size_t n = 0; n <= 1000; ++n) {
        const Bytes px = test::picture(rng, n);
        const Bytes expected = reference::encode(px);
        SCOPED_TRACE(testing::Message() << n << " pixels");
        expect_stream(encoder(), px, expected, {.guard_pages = true});
        for (std::size_t offset = 0; offset < 64; ++offset) {
            SCOPED_TRACE(testing::Message() << "offset " << offset);
            expect_stream(encoder(), px, expected, {.in_offset = offset, .out_offset = 63 - offset});
            if (HasFatalFailure()) return;
        }
    }
}

// Up to some 3000 pixels from the end the encoder stores exactly what it
// keeps; before that, whole vectors. Every third length across that border
// for every path's vector width, the tail of each input crossing it.
TEST_P(Differential, LengthsAcrossTheBorderOfWholeVectorStores) {
    std::mt19937 rng(3000);
    for (std::size_t n = 1001; n <= 3200; n += 3) {
        const Bytes px = test::picture(rng, n);
        const Bytes expected = reference::encode(px);
        SCOPED_TRACE(testing::Message() << n << " pixels");
        for (std::size_t offset : {0u, 1u, 31u}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset);
            expect_stream(encoder(), px, expected, {.in_offset = offset, .out_offset = offset});
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(Differential, LongPicturesOfRunsAndStretches) {
    std::mt19937 rng(20261212);
    for (int trial = 0; trial < 12; ++trial) {
        const Bytes px = test::picture(rng, 20000 + 977 * trial);
        const Bytes expected = reference::encode(px);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expect_stream(encoder(), px, expected, {.guard_pages = true});
        for (std::size_t offset = 0; offset < 64; offset += 1 + trial % 5) {
            SCOPED_TRACE(testing::Message() << "offset " << offset);
            expect_stream(encoder(), px, expected, {.in_offset = offset, .out_offset = offset % 7});
            if (HasFatalFailure()) return;
        }
    }
}

// The end of the stream, where whole-vector stores must give way to exact
// ones: a stretch of every length up to 300, then a run of every length that
// leaves the stream a few bytes longer or shorter than one vector store.
TEST_P(Differential, StretchThenRunToTheEnd) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<unsigned> value(1, 65535);
    for (std::size_t stretch = 1; stretch <= 300; ++stretch) {
        for (std::size_t run : {2u, 3u, 17u, 127u, 128u, 255u, 508u, 1270u, 1397u, 1524u, 2000u}) {
            Bytes px;
            unsigned previous = 0;
            for (std::size_t k = 0; k < stretch; ++k) {
                unsigned v = value(rng);
                if (v == previous) v ^= 1;
                px.insert(px.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
                previous = v;
            }
            px.insert(px.end(), 2 * run, 0);
            SCOPED_TRACE(testing::Message() << "stretch " << stretch << ", run " << run);
            expect_stream(encoder(), px, reference::encode(px), {.in_offset = stretch % 64});
            if (HasFatalFailure()) return;
        }
    }
}

// Among short blocks, a run or stretch too long for one window of eight is
// cut from the "equals its successor" bits already computed when it ends
// within them (up to 63 pixels), by the general loop when not. Every length
// from 1 to 130, each after 0 to 4 single pixels so that it meets the bits
// at every point of their refill, between runs of two, far from the end.
TEST_P(Differential, RunsAndStretchesOfEveryLengthAmongShortBlocks) {
    std::mt19937 rng(63);
    Bytes px;
    unsigned v = 0;
    // A pixel that differs from the one before it.
    const auto put_new = [&] {
        v = (v + 1 + rng() % 1000) % 65536;
        px.insert(px.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    };
    const auto put_again = [&] {
        px.insert(px.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    };
    for (std::size_t length = 1; length <= 130; ++length) {
        for (std::size_t lead = 0; lead < 5; ++lead) {
            for (std::size_t k = 0; k < lead; ++k) put_new();
            put_new();
            put_again();
            put_new();
            for (std::size_t k = 1; k < length; ++k) put_again();
            put_new();
            put_again();
            for (std::size_t k = 0; k < length; ++k) put_new();
        }
    }
    for (std::size_t k = 0; k < 1500; ++k) {
        put_new();
        put_again();
    }
    const Bytes expected = reference::encode(px);
    for (std::size_t offset : {0u, 1u, 17u}) {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        expect_stream(encoder(), px, expected, {.in_offset = offset, .out_offset = offset});
    }
}

// Sixteen runs of two in a row go in one step where the "equals its
// successor" bits of 32 pixels say so, and the bit of the 32nd pixel decides
// whether its run ends there: it must be known. Runs of two cut by a run of
// three or a single pixel after 14 to 17 of them, each after a run or a
// stretch of every length up to 70, so that the cut meets every place of
// the bits' refill.
TEST_P(Differential, PairsCutByOtherBlocksAtEveryPlace) {
    Bytes px;
    unsigned v = 0;
    const auto put = [&](std::size_t copies) {
        v = (v + 1 + 7 * (v % 13)) % 65536;
        for (std::size_t k = 0; k < copies; ++k) {
            px.insert(px.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
        }
    };
    for (std::size_t lead = 1; lead <= 70; ++lead) {
        for (bool run : {true, false}) {
            for (std::size_t pairs = 14; pairs <= 17; ++pairs) {
                for (std::size_t cut : {1u, 3u}) {
                    if (run) {
                        put(lead);
                    } else {
                        for (std::size_t k = 0; k < lead; ++k) put(1);
                    }
                    for (std::size_t k = 0; k < pairs; ++k) put(2);
                    put(cut);
                }
            }
        }
    }
    for (std::size_t k = 0; k < 1500; ++k) put(2);
    const Bytes expected = reference::encode(px);
    for (std::size_t offset : {0u, 1u}) {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        expect_stream(encoder(), px, expected, {.in_offset = offset, .out_offset = offset});
    }
}

// Stretches of incompressible pixels long enough for the large-stream path
// to measure and write them a group of pages at a time (16 KiB of pixels),
// ending at places all over a group, and one of 3 Mi pixels, along which the
// stream gains a whole group of pages on the pixels; input and output at
// even and odd addresses, on and off line and page boundaries.
TEST_P(Differential, LongStretchesOfFullBlocks) {
    std::mt19937 rng(16384);
    Bytes px;
    unsigned v = 0;
    const auto put_stretch = [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) {
            v = (v + 1 + rng() % 65535) % 65536;  // never the pixel before
            px.insert(px.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
        }
    };
    const auto put_run = [&](std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) px.insert(px.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    };
    put_stretch(std::size_t{3} << 20);
    put_run(2);
    for (std::size_t k = 0; k < 16; ++k) {
        put_stretch(8000 + 2731 * k + rng() % 4096);
        put_run(2 + k % 3);
    }
    put_stretch(5000);
    const Bytes expected = reference::encode(px);
    for (const auto& [in, out] : {std::pair{0u, 0u}, std::pair{1u, 37u}, std::pair{2u, 4095u}, std::pair{63u, 1u}}) {
        SCOPED_TRACE(testing::Message() << "offsets " << in << ", " << out);
        expect_stream(encoder(), px, expected, {.in_offset = in, .out_offset = out});
        if (HasFatalFailure()) return;
    }
}

RLE16_FOR_EACH_PATH(Differential);

#if defined(__x86_64__)
// rle_encode itself on a picture large enough for the AVX2 path to stream
// its stretches of full blocks: pieces up to 5000 pixels long, so that
// stretches end at every place in and between lots of blocks, at an output
// on a line boundary and at one off it.
TEST(DifferentialLarge, RleEncodeAboveTheStreamingSize) {
    std::mt19937 rng(2048);
    const Bytes px = test::picture(rng, rle_tunables::STREAMED_FROM_PIXELS + 4321, {.alphabet = 65536, .longest = 5000});
    const Bytes expected = reference::encode(px);
    for (std::size_t offset : {0u, 37u}) {
        SCOPED_TRACE(testing::Message() << "offset " << offset);
        expect_stream(rle_encode, px, expected, {.in_offset = offset % 2, .out_offset = offset});
    }
}
#endif

}  // namespace
