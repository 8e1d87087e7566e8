// SPDX-License-Identifier: MIT
// A stream made a piece at a time, as rle16 makes it from a large file, is
// rle_encode's of the whole: for pictures of every shape, cut into pieces
// of many sizes, from one byte up, odd ones included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "rle/host/pieces.h"
#include "pictures.h"
#include "rle/rle.h"

namespace {

using test::Bytes;

Bytes encode_whole(const Bytes& bytes) {
    const std::size_t n = bytes.size() / 2;
    Bytes out(rle_encoded_bound(n));
    out.resize(rle_encode(n, bytes.data(), out.data()));
    return out;
}

// As rle16 goes: pieces of up to `piece` bytes (each drawn from 1 to that
// when `vary`) appended to what is left of the last, the settled pixels
// encoded each time.
Bytes encode_in_pieces(const Bytes& bytes, std::size_t piece, bool vary, std::mt19937& rng) {
    Bytes window;
    Bytes out(rle_encoded_bound(bytes.size() / 2));
    std::size_t length = 0;
    std::size_t read = 0;
    for (;;) {
        std::size_t take = vary ? std::uniform_int_distribution<std::size_t>(1, piece)(rng) : piece;
        take = std::min(take, bytes.size() - read);
        window.insert(window.end(), bytes.begin() + static_cast<std::ptrdiff_t>(read),
                      bytes.begin() + static_cast<std::ptrdiff_t>(read + take));
        read += take;
        const bool last = read == bytes.size();
        std::size_t used = 0;
        length += rle16_pieces::encode_settled(window.data(), window.size(), last, out.data() + length, used);
        if (last) break;
        EXPECT_LE(used, window.size());
        window.erase(window.begin(), window.begin() + static_cast<std::ptrdiff_t>(used));
    }
    out.resize(length);
    return out;
}

TEST(Pieces, MakeTheStreamOfTheWhole) {
    struct Kind {
        const char* name;
        test::Shape shape;
    };
    const Kind kinds[] = {
        {"every piece", {}},
        {"runs", {test::RUNS, 0, 0}},
        {"long runs", {test::RUNS, 3, 2000}},
        {"stretches", {test::STRETCHES, 65536, 0}},
        {"pairs", {test::PAIRS, 0, 0}},
        {"few colours", {test::ALL_PIECES, 2, 40}},
        {"short pieces", {test::ALL_PIECES, 0, 3}},
    };
    const std::size_t pieces[] = {1, 2, 3, 7, 64, 255, 256, 257, 4096, 65536};
    std::mt19937 rng(1234);
    for (const Kind& kind : kinds) {
        for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{300}, std::size_t{20000}}) {
            Bytes bytes = test::picture(rng, n, kind.shape);
            for (const bool odd : {false, true}) {
                if (odd) bytes.push_back(0x5A);
                const Bytes whole = encode_whole(bytes);
                for (const std::size_t piece : pieces) {
                    for (const bool vary : {false, true}) {
                        SCOPED_TRACE(testing::Message() << kind.name << ", " << n << " pixels" << (odd ? " and a byte" : "")
                                                        << ", pieces of " << (vary ? "up to " : "") << piece);
                        ASSERT_EQ(encode_in_pieces(bytes, piece, vary, rng), whole);
                    }
                }
            }
        }
    }
}

// One colour throughout, and no two neighbours equal: the pieces still
// settle (full blocks of a run or a stretch), so that the pixels held back
// stay few, whatever the length.
TEST(Pieces, SettleInRunsAndStretchesOfAnyLength) {
    for (const bool run : {true, false}) {
        Bytes bytes(2 * 100000);
        for (std::size_t i = 0; i < bytes.size() / 2; ++i) {
            const unsigned v = run ? 0x1234u : static_cast<unsigned>(i * 2654435761u) & 0xFFFFu;
            bytes[2 * i] = static_cast<std::uint8_t>(v);
            bytes[2 * i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
        if (!run) {  // no two neighbours equal
            for (std::size_t i = 1; i < bytes.size() / 2; ++i) {
                if (std::memcmp(&bytes[2 * i], &bytes[2 * i - 2], 2) == 0) bytes[2 * i] ^= 1;
            }
        }
        const std::size_t n = bytes.size() / 2;
        const std::size_t settled = rle16_pieces::settled_pixels(bytes.data(), n);
        EXPECT_GE(settled, n - 2 * RLE_MAX_BLOCK_COUNT) << (run ? "a run" : "a stretch");
        std::mt19937 rng(7);
        EXPECT_EQ(encode_in_pieces(bytes, 4096, false, rng), encode_whole(bytes)) << (run ? "a run" : "a stretch");
    }
}

}  // namespace
