// SPDX-License-Identifier: MIT
// The encoder against exact streams, and its promises about memory: it reads
// only the 2n pixel bytes, writes only the stream, works at any address and
// stays within encoded_bound.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rle/rle.h"
#include "paths.h"
#include "pictures.h"
#include "support.h"

namespace {

using test::Bytes;
using test::hex;
// No two neighbours equal, and none of them equals g (07 00).
using test::distinct_pixels;

// A pixel named by its two input bytes, b0 then b1.
struct Px {
    std::uint8_t b0, b1;
};

constexpr Px P{0x34, 0x12}, Q{0x78, 0x56}, R{0xBC, 0x9A};
constexpr Px a{0x01, 0x00}, b{0x02, 0x00}, c{0x03, 0x00}, d{0x04, 0x00}, g{0x07, 0x00};

Bytes pixels(std::initializer_list<Px> list) {
    Bytes out;
    for (Px p : list) {
        out.push_back(p.b0);
        out.push_back(p.b1);
    }
    return out;
}

Bytes repeated(Px p, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out.insert(out.end(), {p.b0, p.b1});
    }
    return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Expected blocks, spelled out: a literal block of the given input pixels,
// the end marker.
Bytes lit(const Bytes& px) {
    Bytes out{static_cast<std::uint8_t>(px.size() / 2)};
    for (std::size_t i = 0; i < px.size(); i += 2) {
        out.insert(out.end(), {px[i + 1], px[i]});
    }
    return out;
}
const Bytes END{0x00};

Bytes slice(const Bytes& px, std::size_t first, std::size_t count) {
    return Bytes(px.begin() + 2 * first, px.begin() + 2 * (first + count));
}

// Pixels right before a guard page and an output buffer of exactly
// encoded_bound bytes right before another: reading past the pixels or
// writing past the bound crashes the test.
Bytes encode(rle_paths::EncodeFunction path, const Bytes& px) {
    return test::encode_placed(path, px, {.guard_pages = true});
}

// The same pixels from an odd address, with sentinel bytes after the stream.
Bytes encode_at_odd_address(rle_paths::EncodeFunction path, const Bytes& px) {
    return test::encode_placed(path, px, {.in_offset = 1});
}

struct Case {
    const char* name;
    Bytes input;
    Bytes stream;
};

using Encode = test::EachPath;

TEST_P(Encode, ProducesExactStreams) {
    const Bytes d130 = distinct_pixels(130);
    const Bytes d255 = distinct_pixels(255);
    const Case cases[] = {
        {"no pixels", {}, hex("00")},
        {"one pixel", pixels({P}), hex("01 12 34 00")},
        {"two differing", pixels({a, b}), hex("02 00 01 00 02 00")},
        {"a pair is a repeat block", pixels({a, a}), hex("82 00 01 00")},
        {"worked example", pixels({P, P, P, Q, R}), hex("83 12 34 02 56 78 9A BC 00")},
        {"stretch stops before a pair", pixels({a, b, b}), hex("01 00 01 82 00 02 00")},
        {"pair then lone last pixel", pixels({a, a, b}), hex("82 00 01 01 00 02 00")},
        {"two then a pair", pixels({a, b, c, c}), hex("02 00 01 00 02 82 00 03 00")},
        {"stretch to the end", pixels({a, b, c}), hex("03 00 01 00 02 00 03 00")},
        {"middle pair reaches the bound", pixels({a, b, b, c}), hex("01 00 01 82 00 02 01 00 03 00")},
        {"run, stretch, run", pixels({a, a, b, c, d, d}),
         hex("82 00 01 02 00 02 00 03 82 00 04 00")},
        {"run then lone pixel", pixels({P, P, P, Q}), hex("83 12 34 01 56 78 00")},
        {"equal first byte only", pixels({P, {0x34, 0x13}}), hex("02 12 34 13 34 00")},
        {"equal second byte only", pixels({P, {0x35, 0x12}}), hex("02 12 34 12 35 00")},
        {"run of 127", repeated(P, 127), hex("FF 12 34 00")},
        {"run of 128", repeated(P, 128), hex("FF 12 34 81 12 34 00")},
        {"run of 200", repeated(P, 200), hex("FF 12 34 C9 12 34 00")},
        {"run of 254", repeated(P, 254), hex("FF 12 34 FF 12 34 00")},
        {"run of 255", repeated(P, 255), hex("FF 12 34 FF 12 34 81 12 34 00")},
        {"stretch of 127", distinct_pixels(127), cat({lit(distinct_pixels(127)), END})},
        {"stretch of 128", distinct_pixels(128),
         cat({lit(slice(distinct_pixels(128), 0, 127)), lit(slice(distinct_pixels(128), 127, 1)), END})},
        {"stretch of 254", distinct_pixels(254),
         cat({lit(slice(distinct_pixels(254), 0, 127)), lit(slice(distinct_pixels(254), 127, 127)), END})},
        {"stretch of 255", d255,
         cat({lit(slice(d255, 0, 127)), lit(slice(d255, 127, 127)), lit(slice(d255, 254, 1)), END})},
        {"stretch of 130 then g g g (266 bytes)", cat({d130, pixels({g, g, g})}),
         cat({lit(slice(d130, 0, 127)), lit(slice(d130, 127, 3)), hex("83 00 07"), END})},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        EXPECT_EQ(encode(encoder(), t.input), t.stream);
        EXPECT_EQ(encode_at_odd_address(encoder(), t.input), t.stream);
    }
}

TEST(Bound, CountsBlocksIn64Bits) {
    const struct {
        std::uint64_t n, blocks, bound;
    } rows[] = {
        {0, 0, 1},       {1, 1, 4},       {127, 1, 256},   {128, 2, 259},
        {254, 2, 511},   {255, 3, 514},   {381, 3, 766},   {382, 4, 769},
        // Past 32 bits: a file near 2 GiB must not wrap the bound.
        {1ull << 31, 16909321, (1ull << 32) + 16909321 + 1},
        {1ull << 40, 8657571873, (1ull << 41) + 8657571873 + 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.n);
        EXPECT_EQ(blocks_needed(row.n), row.blocks);
        EXPECT_EQ(encoded_bound(row.n), row.bound);
    }
}

TEST_P(Encode, ReachesTheBoundWhenNoNeighboursAreEqual) {
    for (std::size_t n : {0u, 1u, 2u, 3u, 126u, 127u, 128u, 129u, 254u, 255u, 256u, 1000u, 40000u}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(encode(encoder(), distinct_pixels(n)).size(), encoded_bound(n));
    }
}

// Beyond exact bytes: the stream decodes to the input, stays within the
// bound, and is cut the way the format promises: a literal block never holds
// a pixel equal to its successor (that pixel opens a run), is followed by
// another literal only when it is full, and a run goes on past a repeat block
// only when that block is full.
TEST_P(Encode, RoundTripsRandomPicturesWithinTheBound) {
    std::mt19937 rng(20261212);
    for (unsigned alphabet : {2u, 3u, 16u, 65536u}) {
        for (int trial = 0; trial < 40; ++trial) {
            // Runs, stretches and pairs of every length from 1 to 300.
            const Bytes px = test::picture(rng, 1 + rng() % (150 * (1 + trial % 20)), {.alphabet = alphabet, .longest = 300});
            const std::size_t n = px.size() / 2;
            const Bytes stream = encode(encoder(), px);
            SCOPED_TRACE(testing::Message() << "alphabet " << alphabet << ", trial " << trial);
            ASSERT_LE(stream.size(), encoded_bound(n));
            const std::optional<Bytes> back = test::decode_stream(stream);
            ASSERT_TRUE(back.has_value());
            ASSERT_EQ(*back, px);

            std::size_t i = 0, pos = 0;
            std::uint8_t previous = END_MARKER;
            while (stream[i] != END_MARKER) {
                const std::uint8_t h = stream[i];
                const bool repeat = (h & REPEAT_FLAG) != 0;
                const std::size_t count = h & 0x7F;
                if (previous != END_MARKER && (previous & REPEAT_FLAG) == 0) {
                    ASSERT_TRUE(repeat || previous == 0x7F) << "literal after a short literal at " << i;
                }
                if (repeat) {
                    const std::size_t end = pos + count;
                    const bool longer = end < n && std::memcmp(&px[2 * end], &px[2 * pos], 2) == 0;
                    ASSERT_TRUE(!longer || h == 0xFF) << "run cut short at " << i;
                } else {
                    for (std::size_t j = pos; j < pos + count && j + 1 < n; ++j) {
                        ASSERT_NE(std::memcmp(&px[2 * j], &px[2 * j + 2], 2), 0)
                            << "pixel " << j << " opens a run but went into a literal block";
                    }
                }
                previous = h;
                pos += count;
                i += repeat ? 3 : 1 + 2 * count;
            }
        }
    }
}

RLE16_FOR_EACH_PATH(Encode);

// The alpha stream is the colour stream's cut over one-byte values: the
// values v as the pixels (v, 0) encode to a colour stream whose pixels,
// written b1 b0, are 00 v; dropping each 00 gives the alpha stream.
Bytes alpha_stream(const Bytes& values) {
    Bytes out(rle_alpha_encoded_bound(values.size()) + 1, 0xEE);
    const std::size_t size = rle_encode_alpha(values.size(), values.data(), out.data());
    EXPECT_EQ(out[size], 0xEE) << "written past the stream";
    out.resize(size);
    return out;
}

Bytes colour_cut(const Bytes& values) {
    Bytes px;
    for (std::uint8_t v : values) px.insert(px.end(), {v, 0});
    const Bytes stream = encode(rle_encode, px);
    Bytes out;
    for (std::size_t i = 0; stream[i] != END_MARKER;) {
        const std::uint8_t h = stream[i];
        const std::size_t values_in = (h & REPEAT_FLAG) ? 1 : h;
        out.push_back(h);
        for (std::size_t k = 0; k < values_in; ++k) out.push_back(stream[i + 2 + 2 * k]);
        i += 1 + 2 * values_in;
    }
    out.push_back(END_MARKER);
    return out;
}

TEST(EncodeAlpha, CutsAsTheColourStreamDoes) {
    EXPECT_EQ(alpha_stream({0, 0, 0, 0, 0, 0x40, 0xC0, 0xFF, 0xFF}), hex("85 00 02 40 C0 82 FF 00"));
    EXPECT_EQ(alpha_stream({}), hex("00"));
    EXPECT_EQ(alpha_stream(Bytes(128, 7)), (Bytes{0xFF, 7, 0x81, 7, 0}));
    std::mt19937 rng(20261214);
    for (unsigned alphabet : {2u, 3u, 16u, 256u}) {
        for (int trial = 0; trial < 60; ++trial) {
            const Bytes px = test::picture(rng, 1 + rng() % (100 * (1 + trial % 10)), {.alphabet = alphabet, .longest = 300});
            Bytes values;
            for (std::size_t i = 0; i < px.size(); i += 2) values.push_back(px[i]);
            SCOPED_TRACE(testing::Message() << "alphabet " << alphabet << ", trial " << trial);
            const Bytes stream = alpha_stream(values);
            ASSERT_EQ(stream, colour_cut(values));
            ASSERT_LE(stream.size(), rle_alpha_encoded_bound(values.size()));
        }
    }
    // The worst case, one value between two pairs (x yy z ww ...), reaches
    // the bound for every length; values that never repeat stay below it.
    for (std::size_t n : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 127u, 128u, 1000u, 1001u}) {
        SCOPED_TRACE(n);
        Bytes worst(n);
        for (std::size_t i = 0; i < n; ++i) worst[i] = static_cast<std::uint8_t>((i + 2) / 3 * 2 + (i % 3 == 0));
        EXPECT_EQ(alpha_stream(worst).size(), rle_alpha_encoded_bound(n));
        Bytes distinct(n);
        for (std::size_t i = 0; i < n; ++i) distinct[i] = static_cast<std::uint8_t>(i);
        EXPECT_LE(alpha_stream(distinct).size(), rle_alpha_encoded_bound(n));
    }
}

}  // namespace
