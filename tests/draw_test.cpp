// SPDX-License-Identifier: MIT
// Unit tests of marks, built against each build of the decoder as
// decode_test.cpp is (see CMakeLists.txt): rle_mark_rows against rle_check
// and against decoding from each mark.
#include <algorithm>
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

// Marks every `rows` rows, as many as the picture has, by rle_mark_rows.
std::vector<rle_mark> marks_of(const Bytes& stream, unsigned width, unsigned height, unsigned rows) {
    std::vector<rle_mark> marks((height + rows - 1) / rows);
    const rle_result r = rle_mark_rows(stream.data(), stream.size(), width, rows, marks.data(), marks.size());
    EXPECT_EQ(r.error, RLE_OK) << describe(r);
    return marks;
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

}  // namespace
