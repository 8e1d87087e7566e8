// SPDX-License-Identifier: MIT
// Unit tests of marks and rectangles, built against each build of the
// decoder as decode_test.cpp is (see CMakeLists.txt): rle_mark_rows against
// rle_check and against decoding from each mark, and rle_image_draw's rows
// against the crop of a whole decode, every kind of rectangle, with marks
// and without, in both byte orders, and on damaged streams.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_in_pieces.h"
#include "pictures.h"
#include "rle/rle.h"
#include "support.h"

namespace {

using test::Bytes;
using test::describe;
using test::GUARD_BYTE;
using test::ORDERS;
using test::same;

Bytes encode(const Bytes& pixels) {
    const std::size_t n = pixels.size() / 2;
    Bytes stream(encoded_bound(n));
    stream.resize(rle_encode(n, pixels.data(), stream.data()));
    return stream;
}

// A picture with its stream, whose runs and stretches cross rows, so that
// rows begin inside blocks of both kinds.
struct Picture {
    std::uint16_t width, height;
    Bytes pixels;  // input byte order
    Bytes stream;
};

std::vector<Picture> pictures() {
    std::vector<Picture> out;
    std::mt19937 rng(40);
    const struct {
        std::uint16_t width, height;
        test::Shape shape;
    } sizes[] = {
        {37, 23, {}},                                  // blocks of every length, across rows
        {1, 300, {.alphabet = 3, .longest = 9}},       // one column: several rows a block
        {200, 3, {.alphabet = 65536, .longest = 5}},   // short blocks, long rows
        {64, 64, {.pieces = test::RUNS, .longest = 400}},  // long runs: rows inside blocks of 127
    };
    for (const auto& s : sizes) {
        Picture p{s.width, s.height, test::picture(rng, std::size_t{s.width} * s.height, s.shape), {}};
        p.stream = encode(p.pixels);
        out.push_back(p);
    }
    return out;
}

// The pixels of rows [y, y + h) and columns [x, x + w) of `p`, in `order`.
Bytes crop(const Picture& p, unsigned x, unsigned y, unsigned w, unsigned h, rle_order order) {
    Bytes out;
    for (unsigned r = y; r < y + h; ++r) {
        for (unsigned c = x; c < x + w; ++c) {
            const std::size_t at = 2 * (std::size_t{r} * p.width + c);
            const unsigned swap = order == RLE_STREAM_ORDER ? 1 : 0;
            out.push_back(p.pixels[at + swap]);
            out.push_back(p.pixels[at + (swap ^ 1)]);
        }
    }
    return out;
}

// Marks every `rows` rows, as many as the picture has, by rle_mark_rows.
std::vector<rle_mark> marks_of(const Bytes& stream, unsigned width, unsigned height, unsigned rows) {
    std::vector<rle_mark> marks((height + rows - 1) / rows);
    const rle_result r = rle_mark_rows(stream.data(), stream.size(), width, rows, marks.data(), marks.size());
    EXPECT_EQ(r.error, RLE_OK) << describe(r);
    return marks;
}

// What rle_image_draw handed on.
struct Drawn {
    std::vector<unsigned> ys;
    std::vector<unsigned> counts;
    Bytes pixels;
    const std::uint8_t* line = nullptr;
    bool other_line = false;
};

void take_row(void* context, std::uint16_t y, const std::uint8_t* pixels, std::uint16_t count) {
    Drawn& d = *static_cast<Drawn*>(context);
    d.ys.push_back(y);
    d.counts.push_back(count);
    d.other_line |= pixels != d.line;
    d.pixels.insert(d.pixels.end(), pixels, pixels + 2 * count);
}

struct Drawing {
    rle_result result;
    Drawn drawn;
};

// The Draw tests run twice (DrawBothWays below): as they are, and with each
// picture given an opaque alpha plane, which must draw exactly as the
// picture without one, errors and all.
bool with_opaque_plane = false;

// rle_image_draw through a line of the rectangle's width clipped to the
// picture, and a guard.
Drawing draw(const rle_image& colour_only, rle_order order, unsigned x, unsigned y, unsigned w, unsigned h) {
    constexpr std::size_t GUARD = 16;
    const unsigned clipped = x < colour_only.width ? std::min(w, colour_only.width - x) : 0;
    Bytes line(2 * clipped + GUARD, GUARD_BYTE);
    Drawing d;
    d.drawn.line = line.data();
    rle_image image = colour_only;
    const std::size_t n = std::size_t{image.width} * image.height;
    const Bytes opaque(n, 0xFF);
    Bytes plane_stream(rle_alpha_encoded_bound(n));
    plane_stream.resize(rle_encode_alpha(n, opaque.data(), plane_stream.data()));
    std::vector<rle_mark> plane_marks(image.mark_rows != 0 ? (image.height + image.mark_rows - 1) / image.mark_rows : 0);
    if (!plane_marks.empty()) {
        (void)rle_mark_alpha_rows(plane_stream.data(), plane_stream.size(), image.width, image.mark_rows,
                                  plane_marks.data(), plane_marks.size());
    }
    const rle_alpha plane = {static_cast<std::uint32_t>(plane_stream.size()), plane_stream.data(),
                             plane_marks.empty() ? nullptr : plane_marks.data(), rle_image_draw_alpha};
    if (with_opaque_plane) {
        image.alpha = &plane;
    }
    d.result = rle_image_draw(&image, order, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                              static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), line.data(), take_row,
                              &d.drawn);
    EXPECT_TRUE(std::all_of(line.end() - GUARD, line.end(), [](std::uint8_t b) { return b == GUARD_BYTE; }))
        << "written past the line";
    // rle_image_blend into a framebuffer gives the same rows and result
    // (where the stream is left short of its end aside).
    const std::size_t stride = 2 * clipped + 2;
    Bytes frame(stride * std::min<std::size_t>(h, image.height) + GUARD, GUARD_BYTE);
    const rle_result blended = rle_image_blend(&image, order, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y),
                                               static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), frame.data(), stride);
    EXPECT_EQ(blended.error, d.result.error) << describe(blended) << " / " << describe(d.result);
    EXPECT_EQ(blended.pixels, d.result.pixels);
    if (blended.error != RLE_OK) {
        EXPECT_EQ(blended.offset, d.result.offset);
    }
    Bytes rows;
    for (std::size_t r = 0; r < d.drawn.ys.size(); ++r) {
        rows.insert(rows.end(), frame.begin() + static_cast<std::ptrdiff_t>(r * stride),
                    frame.begin() + static_cast<std::ptrdiff_t>(r * stride + 2 * clipped));
    }
    EXPECT_TRUE(rows == d.drawn.pixels) << "the framebuffer differs from the rows";
    return d;
}

// The marks: where a decoder started at each one and passing over its
// `into` pixels goes on with exactly the row's pixels, to the end of the
// picture, with the whole stream's counts; and the rows and counts the
// interface promises.
TEST(Marks, EachMarkStartsItsRow) {
    for (const Picture& p : pictures()) {
        for (const unsigned rows : {1u, 3u, 16u, 1000u}) {
            SCOPED_TRACE(testing::Message() << p.width << "x" << p.height << ", a mark every " << rows << " rows");
            const std::vector<rle_mark> marks = marks_of(p.stream, p.width, p.height, rows);
            for (std::size_t k = 0; k < marks.size(); ++k) {
                const std::uint64_t first = std::uint64_t{k} * rows * p.width;
                ASSERT_LT(marks[k].into, RLE_MAX_BLOCK_COUNT);
                ASSERT_LT(marks[k].offset, p.stream.size());
                rle_decoder d;
                rle_decoder_init(&d, std::uint64_t{p.width} * p.height);
                rle_decoder_start_at(&d, &marks[k], first);
                const std::uint8_t* in = p.stream.data() + marks[k].offset;
                const std::size_t size = p.stream.size() - marks[k].offset;
                rle_progress g = rle_decoder_skip(&d, in, size, marks[k].into);
                EXPECT_EQ(g.produced, marks[k].into);
                Bytes rest(p.pixels.size() - 2 * first, GUARD_BYTE);
                const rle_progress r = rle_decoder_run(&d, in + g.consumed, size - g.consumed, rest.data(),
                                                       rest.size() / 2);
                EXPECT_EQ(r.status, RLE_DONE);
                EXPECT_TRUE(std::equal(rest.begin(), rest.end(), p.pixels.begin() + static_cast<std::ptrdiff_t>(2 * first)))
                    << "mark " << k;
                EXPECT_TRUE(same(rle_decoder_finish(&d), {RLE_OK, p.pixels.size() / 2, p.stream.size()}))
                    << "mark " << k << ": " << describe(rle_decoder_finish(&d));
            }
        }
    }
}

// The marks filled: only those asked for, of rows the picture has; none
// for empty rows or no spacing; and the result is rle_check's, damaged
// streams included.
TEST(Marks, WhichAreFilledAndTheResult) {
    const Picture p = pictures()[0];
    const rle_mark untouched = {0xDEADBEEF, 0xAB};
    const struct {
        const char* name;
        unsigned width, rows;
        std::size_t count, filled;
    } cases[] = {
        {"every row", p.width, 1, 23, 23},
        {"fewer asked for than rows", p.width, 1, 5, 5},
        {"more asked for than rows", p.width, 4, 10, 6},
        {"count 0", p.width, 4, 0, 0},
        {"rows of width 0", 0, 4, 10, 0},
        {"a mark every 0 rows", p.width, 0, 10, 0},
        {"only the first row", p.width, 23, 3, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<rle_mark> marks(30, untouched);
        const rle_result r = rle_mark_rows(p.stream.data(), p.stream.size(), c.width, c.rows, marks.data(), c.count);
        EXPECT_TRUE(same(r, rle_check(p.stream.data(), p.stream.size(), nullptr))) << describe(r);
        for (std::size_t k = 0; k < marks.size(); ++k) {
            const bool same_as_untouched = marks[k].offset == untouched.offset && marks[k].into == untouched.into;
            EXPECT_EQ(same_as_untouched, k >= c.filled) << "mark " << k;
        }
    }
    std::mt19937 rng(4);
    for (Bytes stream : {Bytes{}, test::hex("80"), test::hex("83 12 34 02 56"), test::hex("81 12 34 00 00"),
                         test::hex("81 12 34"), p.stream}) {
        if (stream.size() > 40) {
            stream[rng() % stream.size()] = 0x80;
        }
        std::vector<rle_mark> marks(23);
        EXPECT_TRUE(same(rle_mark_rows(stream.data(), stream.size(), 1, 1, marks.data(), marks.size()),
                         rle_check(stream.data(), stream.size(), nullptr)));
    }
}

// A stream with one more block before its end marker: more values than the
// picture.
Bytes with_block(Bytes stream) {
    stream.insert(stream.end() - 1, {0x81, 0x42});
    return stream;
}

class DrawBothWays : public testing::TestWithParam<bool> {
protected:
    void SetUp() override { with_opaque_plane = GetParam(); }
    void TearDown() override { with_opaque_plane = false; }
};
INSTANTIATE_TEST_SUITE_P(Draw, DrawBothWays, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) { return i.param ? "OpaquePlane" : "NoPlane"; });

// Every kind of rectangle, with marks (every row, every 3, every 16) and
// without, in both orders: the rows handed on, top first, each the crop of
// the whole decode, all in the line, and the count of pixels returned.
TEST_P(DrawBothWays, RectanglesAreCropsOfTheWholeDecode) {
    for (const Picture& p : pictures()) {
        const unsigned W = p.width, H = p.height;
        const struct {
            const char* name;
            unsigned x, y, w, h;
        } rectangles[] = {
            {"empty, no width", 1, 1, 0, 5},
            {"empty, no height", 0, 0, W, 0},
            {"1x1 at the top left", 0, 0, 1, 1},
            {"1x1 at the bottom right", W - 1, H - 1, 1, 1},
            {"1x1 inside", W / 2, H / 2, 1, 1},
            {"one row", 0, H / 3, W, 1},
            {"one column", W / 2, 0, 1, H},
            {"at the left and top edges", 0, 0, (W + 1) / 2, (H + 1) / 2},
            {"clipped on the right", W / 2, 1, W, 2},
            {"clipped at the bottom", 0, H / 2, 1 + W / 3, H},
            {"clipped on the right and at the bottom", W / 3, H / 3, W, H},
            {"right of the picture", W, 0, 5, 5},
            {"below the picture", 0, H, 5, 5},
            {"wholly outside, far", 65535, 65535, 65535, 65535},
            {"the whole picture", 0, 0, W, H},
            {"larger than the picture", 0, 0, 65535, 65535},
        };
        for (const unsigned rows : {0u, 1u, 3u, 16u}) {
            const std::vector<rle_mark> marks = rows != 0 ? marks_of(p.stream, W, H, rows) : std::vector<rle_mark>{};
            const rle_image image = {static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H),
                                     static_cast<std::uint32_t>(p.stream.size()), p.stream.data(),
                                     rows != 0 ? marks.data() : nullptr, static_cast<std::uint16_t>(rows), nullptr};
            for (const auto& r : rectangles) {
                for (const rle_order order : ORDERS) {
                    SCOPED_TRACE(testing::Message() << W << "x" << H << ", marks every " << rows << " rows, " << r.name
                                                    << ", order " << order);
                    const unsigned w = r.x < W ? std::min(r.w, W - r.x) : 0;
                    const unsigned h = r.y < H ? std::min(r.h, H - r.y) : 0;
                    const unsigned shown = w == 0 || h == 0 ? 0 : h;
                    const Drawing d = draw(image, order, r.x, r.y, r.w, r.h);
                    EXPECT_EQ(d.result.error, RLE_OK) << describe(d.result);
                    EXPECT_EQ(d.result.pixels, std::uint64_t{w} * shown);
                    ASSERT_EQ(d.drawn.ys.size(), shown);
                    for (unsigned i = 0; i < shown; ++i) {
                        EXPECT_EQ(d.drawn.ys[i], r.y + i);
                        EXPECT_EQ(d.drawn.counts[i], w);
                    }
                    EXPECT_FALSE(d.drawn.other_line) << "a row handed on from outside the line";
                    EXPECT_TRUE(d.drawn.pixels == crop(p, r.x, r.y, w, shown, order)) << "the pixels differ";
                }
            }
        }
    }
}

// Damaged streams: rows up to the damage are handed on, then the error
// the decoders give for the whole stream; a stream that ends early (a
// shorter picture) is damage too, at its end marker; damage below the
// rectangle is not seen.
TEST_P(DrawBothWays, DamagedStreams) {
    const Picture p = pictures()[0];
    const unsigned W = p.width, H = p.height;
    const std::vector<rle_mark> marks = marks_of(p.stream, W, H, 4);
    // Where the block holding the first pixel of row 12 begins.
    const std::size_t middle = marks[3].offset;
    std::vector<Bytes> streams;
    Bytes bad = p.stream;
    bad[middle] = 0x80;
    streams.push_back(bad);
    streams.emplace_back(p.stream.begin(), p.stream.begin() + static_cast<std::ptrdiff_t>(middle + 1));
    streams.emplace_back(p.stream.begin(), p.stream.begin() + static_cast<std::ptrdiff_t>(middle));
    Bytes trailing = p.stream;
    trailing[middle] = 0x00;
    streams.push_back(trailing);
    // A valid stream of fewer pixels than the picture's.
    Bytes shorter(p.stream.begin(), p.stream.begin() + static_cast<std::ptrdiff_t>(middle));
    shorter.push_back(0x00);
    streams.push_back(shorter);
    for (const Bytes& stream : streams) {
        for (const bool with_marks : {false, true}) {
            SCOPED_TRACE(testing::Message() << stream.size() << "-byte stream, marks " << with_marks);
            const rle_image image = {static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H),
                                     static_cast<std::uint32_t>(stream.size()), stream.data(),
                                     with_marks ? marks.data() : nullptr, static_cast<std::uint16_t>(with_marks ? 4 : 0), nullptr};
            Bytes whole(p.pixels.size());
            const rle_result decoded = rle_decode(stream.data(), stream.size(), whole.data(), W * H);
            const unsigned rows_before = static_cast<unsigned>(decoded.pixels / W);
            // The whole width, from a row after the first mark.
            const Drawing d = draw(image, RLE_INPUT_ORDER, 0, 5, W, H);
            if (decoded.error == RLE_OK) {
                EXPECT_TRUE(same(d.result, {RLE_TOO_FEW_PIXELS, decoded.pixels, decoded.offset - 1}))
                    << describe(d.result);
            } else {
                EXPECT_TRUE(same(d.result, decoded)) << describe(d.result) << ", decoded " << describe(decoded);
            }
            EXPECT_EQ(d.drawn.ys.size(), rows_before - 5);
            EXPECT_TRUE(d.drawn.pixels == crop(p, 0, 5, W, rows_before - 5, RLE_INPUT_ORDER));
            // Above the damage: as the whole picture's.
            const Drawing above = draw(image, RLE_INPUT_ORDER, 3, 0, 4, rows_before);
            EXPECT_TRUE(same(above.result, {RLE_OK, 4 * std::uint64_t{rows_before}, above.result.offset}))
                << describe(above.result);
            EXPECT_TRUE(above.drawn.pixels == crop(p, 3, 0, 4, rows_before, RLE_INPUT_ORDER));
        }
    }
}

// What the drawing checks beyond the rows: the mark it starts from, the
// stream's end when the rectangle reaches the last row, and too few pixels;
// each on a 4x2 (or 4x4) picture of a few bytes. Errors reached through
// the stream are those a decode of the whole stream reports.
TEST_P(DrawBothWays, MarksEndsAndShortPictures) {
    // 8 pixels: a repeat block of 4, a literal block of 4 at byte 3, the
    // end marker at byte 12.
    const std::string blocks = "84 11 22 04 01 02 03 04 05 06 07 08";
    const std::vector<rle_mark> good = {{0, 0}, {3, 0}};
    const struct {
        const char* name;
        std::string stream;
        unsigned height;
        std::vector<rle_mark> marks;  // one a row; none: no marks
        unsigned x, y, w, h;
        rle_result want;
        unsigned rows;  // rows handed on
    } cases[] = {
        {"whole", blocks + " 00", 2, {}, 0, 0, 4, 2, {RLE_OK, 8, 13}, 2},
        {"whole, from marks", blocks + " 00", 2, good, 0, 1, 4, 1, {RLE_OK, 4, 13}, 1},
        {"part of the last row", blocks + " 00", 2, good, 1, 1, 2, 1, {RLE_OK, 2, 13}, 1},
        // The end of the stream, read when the rectangle reaches the last row.
        {"a block after the picture", blocks + " 81 55 55 00", 2, good, 1, 1, 2, 1, {RLE_OVER_CAPACITY, 8, 12}, 1},
        {"a header 0x80 after the picture", blocks + " 80 00", 2, {}, 0, 0, 2, 2, {RLE_BAD_HEADER, 8, 12}, 2},
        {"a byte after the end marker", blocks + " 00 FF", 2, good, 3, 1, 1, 1, {RLE_TRAILING_BYTES, 8, 13}, 1},
        {"no end marker", blocks, 2, {}, 0, 1, 1, 1, {RLE_NO_END_MARKER, 8, 12}, 1},
        {"damage below the rectangle is not read", blocks + " 80 00", 2, {}, 0, 0, 4, 1, {RLE_OK, 4, 4}, 1},
        // Fewer pixels than the picture: an error on every road to it.
        {"8 pixels drawn as 4x4", blocks + " 00", 4, {}, 0, 0, 4, 4, {RLE_TOO_FEW_PIXELS, 8, 12}, 2},
        {"8 pixels, rows below them", blocks + " 00", 4, {}, 0, 3, 4, 1, {RLE_TOO_FEW_PIXELS, 8, 12}, 0},
        {"the last row a pixel short", "84 11 22 03 01 02 03 04 05 06 00", 2, {}, 0, 0, 4, 2,
         {RLE_TOO_FEW_PIXELS, 7, 10}, 1},
        // Marks that cannot be where they say.
        {"a mark at the end marker", blocks + " 00", 4, {{0, 0}, {3, 0}, {12, 0}, {12, 0}}, 0, 2, 4, 1,
         {RLE_BAD_MARK, 0, 12}, 0},
        {"a mark past the stream", blocks + " 00", 2, {{0, 0}, {40, 0}}, 0, 1, 4, 1, {RLE_BAD_MARK, 0, 40}, 0},
        {"a mark at a header 0x80", "84 11 22 04 80 02 03 04 05 06 07 08 00", 2, {{0, 0}, {4, 0}}, 0, 1, 4, 1,
         {RLE_BAD_MARK, 0, 4}, 0},
        {"into as large as the block", blocks + " 00", 2, {{0, 0}, {3, 4}}, 0, 1, 4, 1, {RLE_BAD_MARK, 0, 3}, 0},
        // A mark whose into is past its row's first pixel: no pixel count
        // wrapped below 0, and the capacity still stops the extra block.
        {"into past the row's first pixel", blocks + " 84 09 09 00", 2, {{0, 3}, {3, 0}}, 0, 0, 4, 2,
         {RLE_OVER_CAPACITY, 8, 12}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = test::hex(c.stream);
        const rle_image image = {4, static_cast<std::uint16_t>(c.height), static_cast<std::uint32_t>(stream.size()),
                                 stream.data(), c.marks.empty() ? nullptr : c.marks.data(),
                                 static_cast<std::uint16_t>(c.marks.empty() ? 0 : 1), nullptr};
        for (const rle_order order : ORDERS) {
            const Drawing d = draw(image, order, c.x, c.y, c.w, c.h);
            rle_result want = c.want;
            if (with_opaque_plane && want.error == RLE_OK && c.y + c.h < c.height) {
                // Where the colour stream is left short of the end is the
                // decoder's own: one reads ahead a header, the other not.
                want.offset = d.result.offset;
            }
            EXPECT_TRUE(same(d.result, want)) << describe(d.result);
            EXPECT_EQ(d.drawn.ys.size(), c.rows);
        }
    }
}

// An empty picture may have no stream at all; a picture that has rows
// and no stream is damaged.
TEST_P(DrawBothWays, NoStream) {
    const rle_image empty = {0, 0, 0, nullptr, nullptr, 0, nullptr};
    Drawing d = draw(empty, RLE_INPUT_ORDER, 0, 0, 5, 5);
    EXPECT_TRUE(same(d.result, {RLE_OK, 0, 0})) << describe(d.result);
    const rle_image rows = {4, 2, 0, nullptr, nullptr, 0, nullptr};
    d = draw(rows, RLE_INPUT_ORDER, 0, 0, 4, 2);
    EXPECT_TRUE(same(d.result, {RLE_NO_END_MARKER, 0, 0})) << describe(d.result);
    EXPECT_TRUE(d.drawn.ys.empty());
    const rle_mark marks[] = {{0, 0}, {0, 0}};
    const rle_image marked = {4, 2, 0, nullptr, marks, 1, nullptr};
    d = draw(marked, RLE_INPUT_ORDER, 0, 1, 4, 1);
    EXPECT_TRUE(same(d.result, {RLE_BAD_MARK, 0, 0})) << describe(d.result);
}

// ---------------------------------------------------------------------------
// Pictures with an alpha plane
// ---------------------------------------------------------------------------

// One channel blended exactly: s * a / 255 + d * (255 - a) / 255 rounded to
// the nearest (never a tie: 255 is odd), in integers.
unsigned exact_channel(unsigned s, unsigned d, unsigned a) {
    const unsigned twice = 2 * (s * a + d * (255 - a));
    return (twice + 255) / 510;
}

std::uint16_t exact_blend(std::uint16_t s, std::uint16_t d, unsigned a) {
    const unsigned r = exact_channel(s >> 11, d >> 11, a);
    const unsigned g = exact_channel(s >> 5 & 0x3F, d >> 5 & 0x3F, a);
    const unsigned b = exact_channel(s & 0x1F, d & 0x1F, a);
    return static_cast<std::uint16_t>(r << 11 | g << 5 | b);
}

// rle_blend565 against the exact model for every value of each channel, every
// alpha and every value behind it, the other channels of both pixels changing
// with them.
TEST(Blend, EveryChannelValueAlphaAndDestination) {
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned s = 0; s < 64; ++s) {
            for (unsigned d = 0; d < 64; ++d) {
                const unsigned s5 = s & 0x1F, d5 = d & 0x1F;
                const std::uint16_t pairs[][2] = {
                    {static_cast<std::uint16_t>(s5 << 11 | (d ^ 0x2A) << 5 | (31 - s5)),
                     static_cast<std::uint16_t>(d5 << 11 | s << 5 | (31 - d5))},
                    {static_cast<std::uint16_t>((a & 0x1F) << 11 | s << 5 | s5),
                     static_cast<std::uint16_t>((31 - d5) << 11 | d << 5 | d5)},
                };
                for (const auto& p : pairs) {
                    ASSERT_EQ(rle_blend565(p[0], p[1], static_cast<std::uint8_t>(a)), exact_blend(p[0], p[1], a))
                        << "s " << p[0] << ", d " << p[1] << ", a " << a;
                }
            }
        }
    }
}

// A picture with an alpha plane: soft-edged shapes on a transparent ground
// (runs of 0 and 255, edges of every alpha), and a noisy plane.
struct Translucent {
    Picture colour;
    Bytes alpha;   // a value a pixel
    Bytes plane;   // its stream
};

std::vector<Translucent> translucent_pictures() {
    std::vector<Translucent> out;
    std::mt19937 rng(51);
    std::uniform_int_distribution<unsigned> any(0, 255);
    for (Picture& p : pictures()) {
        Translucent t{p, Bytes(std::size_t{p.width} * p.height), {}};
        const double cx = p.width / 2.0, cy = p.height / 2.0, radius = std::min(p.width, p.height) / 2.5 + 1;
        for (unsigned y = 0; y < p.height; ++y) {
            for (unsigned x = 0; x < p.width; ++x) {
                const double distance = std::hypot(x - cx, y - cy);
                // 255 inside, 0 outside, a ramp of 3 pixels between.
                const double v = std::clamp((radius - distance) / 3.0, 0.0, 1.0);
                t.alpha[std::size_t{y} * p.width + x] = static_cast<std::uint8_t>(v * 255 + 0.5);
            }
        }
        out.push_back(t);
        Translucent noisy{p, Bytes(t.alpha.size()), {}};
        for (std::uint8_t& a : noisy.alpha) {
            const unsigned pick = any(rng);
            a = pick < 80 ? 0 : pick < 160 ? 255 : static_cast<std::uint8_t>(any(rng));
        }
        out.push_back(noisy);
    }
    for (Translucent& t : out) {
        t.plane.resize(rle_alpha_encoded_bound(t.alpha.size()));
        t.plane.resize(rle_encode_alpha(t.alpha.size(), t.alpha.data(), t.plane.data()));
    }
    return out;
}

// The pixel behind (x, y): any colour, different from row to row.
std::uint16_t behind(unsigned x, unsigned y) {
    return static_cast<std::uint16_t>((x * 2654435761u + y * 40503u) >> 7);
}

// What a rectangle must come out as: the model over `behind`, in `order`.
Bytes composite(const Translucent& t, unsigned x, unsigned y, unsigned w, unsigned h, rle_order order) {
    Bytes out;
    for (unsigned r = y; r < y + h; ++r) {
        for (unsigned c = x; c < x + w; ++c) {
            const std::size_t at = std::size_t{r} * t.colour.width + c;
            const auto s = static_cast<std::uint16_t>(t.colour.pixels[2 * at] | t.colour.pixels[2 * at + 1] << 8);
            const std::uint16_t v = exact_blend(s, behind(c, r), t.alpha[at]);
            const std::uint8_t low = static_cast<std::uint8_t>(v), high = static_cast<std::uint8_t>(v >> 8);
            out.push_back(order == RLE_STREAM_ORDER ? high : low);
            out.push_back(order == RLE_STREAM_ORDER ? low : high);
        }
    }
    return out;
}

// A line filled with what is behind row y from column x.
void fill_behind(std::uint8_t* line, unsigned x, unsigned y, unsigned w, rle_order order) {
    for (unsigned i = 0; i < w; ++i) {
        const std::uint16_t v = behind(x + i, y);
        line[2 * i + (order == RLE_STREAM_ORDER ? 1 : 0)] = static_cast<std::uint8_t>(v);
        line[2 * i + (order == RLE_STREAM_ORDER ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
    }
}

struct Behind {
    Drawn drawn;
    unsigned x, width;
    rle_order order;
};

// The row callback of a display driver drawing bands: takes the row, then
// puts what is behind the next row in the line.
void take_and_refill(void* context, std::uint16_t y, const std::uint8_t* pixels, std::uint16_t count) {
    Behind& b = *static_cast<Behind*>(context);
    take_row(&b.drawn, y, pixels, count);
    fill_behind(const_cast<std::uint8_t*>(pixels), b.x, y + 1u, b.width, b.order);
}

// Rectangles of translucent pictures, with marks on both streams, on the
// colour stream only, and none, in both orders: the rows handed on and a
// framebuffer blended into are the exact composite over what was behind.
TEST(DrawAlpha, RectanglesAreTheExactComposite) {
    for (const Translucent& t : translucent_pictures()) {
        const unsigned W = t.colour.width, H = t.colour.height;
        const unsigned rectangles[][4] = {{0, 0, W, H}, {W / 3, H / 4, W / 2 + 1, H / 2 + 1}, {W - 1, H - 1, 1, 1},
                                          {1, H / 2, W, H}, {0, 0, 65535, 65535}};
        for (const unsigned rows : {0u, 1u, 5u}) {
            for (const bool alpha_marks : {false, true}) {
                const std::vector<rle_mark> marks =
                    rows != 0 ? marks_of(t.colour.stream, W, H, rows) : std::vector<rle_mark>{};
                std::vector<rle_mark> plane_marks(marks.size());
                if (rows != 0) {
                    ASSERT_EQ(rle_mark_alpha_rows(t.plane.data(), t.plane.size(), W, rows, plane_marks.data(),
                                                  plane_marks.size())
                                  .error,
                              RLE_OK);
                }
                const rle_alpha plane = {static_cast<std::uint32_t>(t.plane.size()), t.plane.data(),
                                         alpha_marks && rows != 0 ? plane_marks.data() : nullptr,
                                         rle_image_draw_alpha};
                const rle_image image = {static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H),
                                         static_cast<std::uint32_t>(t.colour.stream.size()), t.colour.stream.data(),
                                         rows != 0 ? marks.data() : nullptr, static_cast<std::uint16_t>(rows), &plane};
                for (const auto& r : rectangles) {
                    for (const rle_order order : ORDERS) {
                        SCOPED_TRACE(testing::Message() << W << "x" << H << ", marks every " << rows << " rows"
                                                        << (alpha_marks ? " on both" : "") << ", rectangle at "
                                                        << r[0] << "," << r[1] << ", order " << order);
                        const unsigned w = std::min(r[2], W - r[0]), h = std::min(r[3], H - r[1]);
                        const Bytes want = composite(t, r[0], r[1], w, h, order);
                        // Through a line and a callback.
                        Behind b{{}, r[0], w, order};
                        Bytes line(2 * w + 16, GUARD_BYTE);
                        b.drawn.line = line.data();
                        fill_behind(line.data(), r[0], r[1], w, order);
                        const rle_result got =
                            rle_image_draw(&image, order, static_cast<std::uint16_t>(r[0]),
                                           static_cast<std::uint16_t>(r[1]), static_cast<std::uint16_t>(r[2]),
                                           static_cast<std::uint16_t>(r[3]), line.data(), take_and_refill, &b);
                        EXPECT_EQ(got.error, RLE_OK) << describe(got);
                        EXPECT_EQ(got.pixels, std::uint64_t{w} * h);
                        EXPECT_TRUE(std::all_of(line.end() - 16, line.end(), [](std::uint8_t v) { return v == GUARD_BYTE; }));
                        ASSERT_TRUE(b.drawn.pixels == want)
                            << "the rows differ from byte "
                            << std::mismatch(want.begin(), want.end(), b.drawn.pixels.begin(), b.drawn.pixels.end()).first -
                                   want.begin() << " of " << want.size() << " (" << b.drawn.pixels.size() << " drawn)";
                        // Into a framebuffer, rows 2w + 6 bytes apart at an odd address.
                        const std::size_t stride = 2 * w + 6;
                        Bytes frame(1 + stride * h + 16, GUARD_BYTE);
                        for (unsigned i = 0; i < h; ++i) {
                            fill_behind(frame.data() + 1 + stride * i, r[0], r[1] + i, w, order);
                        }
                        const rle_result blended =
                            rle_image_blend(&image, order, static_cast<std::uint16_t>(r[0]),
                                            static_cast<std::uint16_t>(r[1]), static_cast<std::uint16_t>(r[2]),
                                            static_cast<std::uint16_t>(r[3]), frame.data() + 1, stride);
                        EXPECT_TRUE(same(blended, got)) << describe(blended);
                        Bytes rows_of_frame;
                        for (unsigned i = 0; i < h; ++i) {
                            const std::uint8_t* row = frame.data() + 1 + stride * i;
                            rows_of_frame.insert(rows_of_frame.end(), row, row + 2 * w);
                            EXPECT_TRUE(std::all_of(row + 2 * w, row + stride, [](std::uint8_t v) { return v == GUARD_BYTE; }))
                                << "written between rows";
                        }
                        ASSERT_TRUE(rows_of_frame == want) << "the framebuffer differs";
                    }
                }
            }
        }
    }
}

// A damaged alpha stream drawn from row 5, with the colour stream's marks
// and without: the error a decode of the whole alpha stream gives (too few
// values being RLE_TOO_FEW_PIXELS at its end marker), its offset past
// RLE_ALPHA_OFFSET, and the rows before it handed on.
void expect_drawn_until_damage(const Translucent& t, const Bytes& stream, const std::vector<rle_mark>& marks) {
    const unsigned W = t.colour.width, H = t.colour.height;
    for (const bool with_marks : {false, true}) {
        SCOPED_TRACE(testing::Message() << stream.size() << "-byte alpha stream, marks " << with_marks);
        const rle_alpha plane = {static_cast<std::uint32_t>(stream.size()), stream.data(), nullptr,
                                 rle_image_draw_alpha};
        const rle_image image = {static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H),
                                 static_cast<std::uint32_t>(t.colour.stream.size()), t.colour.stream.data(),
                                 with_marks ? marks.data() : nullptr, static_cast<std::uint16_t>(with_marks ? 4 : 0),
                                 &plane};
        Bytes values(std::size_t{W} * H);
        rle_result want = rle_decode_alpha(stream.data(), stream.size(), values.data(), values.size());
        if (want.error == RLE_OK) {
            want = {RLE_TOO_FEW_PIXELS, want.pixels, want.offset - 1};
        }
        want.offset += RLE_ALPHA_OFFSET;
        const unsigned rows_before = static_cast<unsigned>(want.pixels / W);
        Behind b{{}, 0, W, RLE_INPUT_ORDER};
        Bytes line(2 * W);
        fill_behind(line.data(), 0, 5, W, RLE_INPUT_ORDER);
        const rle_result got = rle_image_draw(&image, RLE_INPUT_ORDER, 0, 5, W, H, line.data(), take_and_refill, &b);
        EXPECT_TRUE(same(got, want)) << describe(got) << ", want " << describe(want);
        EXPECT_EQ(b.drawn.ys.size(), rows_before > 5 ? rows_before - 5 : 0);
        // The rows before the damage as the stream has them.
        Translucent as_damaged = t;
        as_damaged.alpha = values;
        EXPECT_TRUE(b.drawn.pixels ==
                    composite(as_damaged, 0, 5, W, static_cast<unsigned>(b.drawn.ys.size()), RLE_INPUT_ORDER));
    }
}

// Damaged alpha streams, drawn until their damage; and bad alpha marks.
TEST(DrawAlpha, DamagedAlphaStreams) {
    const Translucent t = translucent_pictures()[1];
    const unsigned W = t.colour.width, H = t.colour.height;
    std::vector<rle_mark> plane_marks((H + 3) / 4);
    ASSERT_EQ(rle_mark_alpha_rows(t.plane.data(), t.plane.size(), W, 4, plane_marks.data(), plane_marks.size()).error,
              RLE_OK);
    const std::vector<rle_mark> marks = marks_of(t.colour.stream, W, H, 4);
    const std::size_t middle = plane_marks[3].offset;
    std::vector<Bytes> planes;
    Bytes bad = t.plane;
    bad[middle] = 0x80;
    planes.push_back(bad);
    planes.emplace_back(t.plane.begin(), t.plane.begin() + static_cast<std::ptrdiff_t>(middle + 1));
    planes.emplace_back(t.plane.begin(), t.plane.begin() + static_cast<std::ptrdiff_t>(middle));
    Bytes trailing = t.plane;
    trailing[middle] = 0x00;
    planes.push_back(trailing);
    Bytes shorter(t.plane.begin(), t.plane.begin() + static_cast<std::ptrdiff_t>(middle));
    shorter.push_back(0x00);
    planes.push_back(shorter);
    planes.push_back(with_block(t.plane));
    for (const Bytes& stream : planes) {
        expect_drawn_until_damage(t, stream, marks);
    }
    // Damage right after a transparent or an opaque run, which the draw
    // takes with the repeats of its value that follow as one run: after
    // another such block, a bad header, an early end, a header with no
    // body, no end, and runs past the picture's last pixel.
    const Translucent disc = translucent_pictures()[0];
    const std::vector<rle_mark> disc_marks = marks_of(disc.colour.stream, W, H, 4);
    for (const std::uint8_t value : {0, 255}) {
        // The first such repeat in the rows drawn, from row 6.
        std::size_t at = 0, pixel = 0;
        while (at + 1 < disc.plane.size() && !(pixel >= 6 * W && disc.plane[at] > 0x80 && disc.plane[at + 1] == value)) {
            pixel += disc.plane[at] & 0x7Fu;
            at += disc.plane[at] > 0x80 ? 2 : 1 + disc.plane[at];
        }
        ASSERT_LT(at + 1, disc.plane.size()) << "no repeat of " << unsigned{value};
        const auto head = disc.plane.begin() + static_cast<std::ptrdiff_t>(at + 2);
        const auto damaged = [&](Bytes middle, bool rest) {
            Bytes stream(disc.plane.begin(), head);
            stream.insert(stream.end(), middle.begin(), middle.end());
            if (rest) {
                stream.insert(stream.end(), head, disc.plane.end());
            }
            return stream;
        };
        Bytes past;
        for (unsigned i = 0; i <= W * H / 127 + 1; ++i) {
            past.insert(past.end(), {0xFF, value});
        }
        past.push_back(0x00);
        for (const Bytes& stream : {damaged({0x81, value, 0x80}, true), damaged({0x81, value, 0x00}, true),
                                    damaged({0x81, value, 0x85}, false), damaged({0x81, value}, false),
                                    damaged(past, false)}) {
            SCOPED_TRACE(testing::Message() << "after the repeat of " << unsigned{value} << " at " << at);
            expect_drawn_until_damage(disc, stream, disc_marks);
        }
    }
    // A bad alpha mark: where it says, past RLE_ALPHA_OFFSET.
    std::vector<rle_mark> wrong = plane_marks;
    wrong[2].offset = static_cast<std::uint32_t>(t.plane.size() - 1);
    const rle_alpha plane = {static_cast<std::uint32_t>(t.plane.size()), t.plane.data(), wrong.data(),
                             rle_image_draw_alpha};
    const rle_image image = {static_cast<std::uint16_t>(W), static_cast<std::uint16_t>(H),
                             static_cast<std::uint32_t>(t.colour.stream.size()), t.colour.stream.data(), marks.data(), 4,
                             &plane};
    Bytes line(2 * W);
    Drawn drawn;
    EXPECT_TRUE(same(rle_image_draw(&image, RLE_STREAM_ORDER, 0, 9, W, 1, line.data(), take_row, &drawn),
                     {RLE_BAD_MARK, 0, RLE_ALPHA_OFFSET + t.plane.size() - 1}));
    EXPECT_TRUE(drawn.ys.empty());
}

}  // namespace
