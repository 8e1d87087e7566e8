// SPDX-License-Identifier: MIT
// Every decoder path (rle_decode as the programs call it, then each path
// forced: portable, and on x86-64 ssse3, avx2 and avx512) against the plain decoder
// (tests/plain_decoder.h, a pixel at a time): streams long enough for a
// vector path's fast walk, valid and broken in every way the format allows,
// at places far from both ends where the fast walk runs; both byte orders;
// capacities that end inside the stream; every address alignment; the whole
// pixel buffer compared (prefilled, so that a stray write shows), the stream
// and the buffer also placed right before an inaccessible page. Then
// rle_check's result and counts, and the incremental decoder (which walks
// whole blocks with the chosen path) against the plain one.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decode_in_pieces.h"
#include "pictures.h"
#include "plain_decoder.h"
#include "rle/host/paths.h"
#include "rle/rle.h"
#include "support.h"

namespace rle_paths {
inline void PrintTo(const DecodePath& path, std::ostream* os) { *os << path.name; }
}  // namespace rle_paths

namespace {

using test::Bytes;

using test::describe;
using test::ORDERS;
constexpr std::uint8_t FILL = test::GUARD_BYTE;

std::vector<rle_paths::DecodePath> all_decode_paths() {
    std::vector<rle_paths::DecodePath> paths{{{"rle_decode", rle_decode_as, rle_check, {}, nullptr, nullptr, nullptr}, true}};
    for (const rle_paths::DecodePath& path : rle_paths::decode_paths()) paths.push_back(path);
    return paths;
}

Bytes encode(const Bytes& px) {
    Bytes stream(encoded_bound(px.size() / 2));
    stream.resize(rle_encode(px.size() / 2, px.data(), stream.data()));
    return stream;
}

// Where each block of a stream starts, up to its end marker or first fault.
std::vector<std::size_t> block_starts(const Bytes& s) {
    std::vector<std::size_t> starts;
    for (std::size_t at = 0; at < s.size() && (s[at] & 0x7F) != 0;) {
        starts.push_back(at);
        at += s[at] > 0x7F ? 3 : 1 + 2 * std::size_t{s[at]};
    }
    return starts;
}

// A stream and the capacity to decode it with.
struct Case {
    std::string name;
    Bytes stream;
    std::size_t capacity;
};

// Valid streams of every shape (short blocks of both kinds, rows of pair
// blocks, long runs and stretches, every block length up to 140, blocks
// that end at the end of a vector path's 128-byte window), and each
// broken at a few blocks well inside it: a header 0x80, an end marker with
// bytes after it, cut at the header and inside the block, a header made into
// a longer literal (which shifts every block after it); and capacities that
// end just before, at and just after a block in the middle.
std::vector<Case> cases() {
    std::mt19937 rng(12);
    std::vector<Bytes> pictures;
    Bytes lengths;
    for (unsigned length = 1; length <= 140; ++length) {
        for (unsigned i = 0; i < length; ++i) lengths.insert(lengths.end(), {static_cast<std::uint8_t>(length), 0x5A});
        for (unsigned i = 0; i < length; ++i)
            lengths.insert(lengths.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0xC0 + i % 2)});
    }
    pictures.push_back(lengths);
    // Blocks that end exactly 128 bytes after a repeat block: 1 or 3
    // repeats of 3 bytes, then a literal block of 62 or 59 pixels.
    Bytes exact;
    for (unsigned unit = 0; unit < 60; ++unit) {
        const unsigned repeats = unit % 2 == 0 ? 1 : 3;
        for (unsigned r = 0; r < repeats; ++r) {
            for (unsigned i = 0; i < 3; ++i) exact.insert(exact.end(), {static_cast<std::uint8_t>(r), 0xE0});
        }
        for (unsigned i = 0; i < (127 - 3 * repeats) / 2; ++i) {
            exact.insert(exact.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0x10 + i % 2)});
        }
    }
    pictures.push_back(exact);
    pictures.push_back(test::picture(rng, 3000, {.pieces = test::PAIRS}));
    pictures.push_back(test::picture(rng, 3000, {.pieces = test::PAIRS | test::STRETCHES, .longest = 3}));
    for (const unsigned alphabet : {2u, 5u, 65536u}) {
        for (const std::size_t longest : {4u, 9u, 300u}) {
            pictures.push_back(test::picture(rng, 3000, {.alphabet = alphabet, .longest = longest}));
        }
    }
    pictures.push_back(test::picture(rng, 20000));
    std::vector<Case> out;
    for (std::size_t p = 0; p < pictures.size(); ++p) {
        const Bytes stream = encode(pictures[p]);
        const std::size_t n = pictures[p].size() / 2;
        const std::string name = "picture " + std::to_string(p);
        out.push_back({name, stream, n});
        const std::vector<std::size_t> starts = block_starts(stream);
        for (int k = 0; k < 6; ++k) {
            // A block at least 300 bytes from either end, where one is.
            std::size_t b = rng() % starts.size();
            for (int tries = 0; tries < 50 && (starts[b] < 300 || starts[b] + 300 > stream.size()); ++tries) {
                b = rng() % starts.size();
            }
            const std::size_t at = starts[b];
            const std::string where = name + ", block at " + std::to_string(at);
            Bytes bad = stream;
            bad[at] = 0x80;
            out.push_back({where + ": header 0x80", bad, n});
            bad[at] = 0x00;
            out.push_back({where + ": end marker inside", bad, n});
            out.push_back({where + ": cut at the header", Bytes(stream.begin(), stream.begin() + at), n});
            out.push_back({where + ": cut inside", Bytes(stream.begin(), stream.begin() + at + 2), n});
            bad = stream;
            bad[at] = static_cast<std::uint8_t>(1 + rng() % 127);
            out.push_back({where + ": changed header", bad, n});
            // The pixels before the block, then a capacity around it.
            const rle_result before = plain_check(stream.data(), at, nullptr);
            const std::size_t own = stream[at] & 0x7F;
            for (const std::size_t capacity : {before.pixels, before.pixels + own - 1, before.pixels + own,
                                               before.pixels + own + 1, before.pixels + 130}) {
                out.push_back({where + ": capacity " + std::to_string(capacity), stream, capacity});
            }
        }
        Bytes extra = stream;
        extra.push_back(0x00);
        out.push_back({name + ": a byte after the end", extra, n});
    }
    return out;
}

const std::vector<Case>& all_cases() {
    static const std::vector<Case> table = cases();
    return table;
}

class LibraryPath : public testing::TestWithParam<rle_paths::DecodePath> {
protected:
    void SetUp() override {
        if (!GetParam().available) GTEST_SKIP() << GetParam().name << " is not supported by this processor";
    }
};

// Calls check(c, order, expected, plain) for every case in both orders, with
// the plain decoder's pixels and result; stops at the first fatal failure.
template <class Check>
void against_plain(Check check) {
    for (const Case& c : all_cases()) {
        SCOPED_TRACE(c.name);
        for (const rle_order order : ORDERS) {
            Bytes expected(2 * c.capacity, FILL);
            const rle_result plain =
                plain_decode_as(c.stream.data(), c.stream.size(), expected.data(), c.capacity, order);
            check(c, order, expected, plain);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// The whole buffer and the result, for every case, order and a spread of
// alignments of the stream and the buffer.
TEST_P(LibraryPath, MatchesThePlainDecoderAtEveryAlignment) {
    against_plain([&](const Case& c, rle_order order, const Bytes& expected, const rle_result& plain) {
        for (std::size_t in_offset = 0; in_offset < 16; in_offset += 3) {
            const test::PlacedBytes in(c.stream.data(), c.stream.size(), in_offset);
            for (std::size_t out_offset = 0; out_offset < 8; ++out_offset) {
                const test::PlacedBytes out(out_offset, expected.size());
                std::memset(out.data(), FILL, expected.size());
                const rle_result got = GetParam().decode(in.data(), c.stream.size(), out.data(), c.capacity, order);
                ASSERT_TRUE(test::same(got, plain)) << "order " << order << ", offsets " << in_offset << " "
                                                    << out_offset << ": " << describe(got) << ", plain "
                                                    << describe(plain);
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.data()))
                    << "order " << order << ", offsets " << in_offset << " " << out_offset << ": first byte apart "
                    << std::mismatch(expected.begin(), expected.end(), out.data()).first - expected.begin();
            }
        }
    });
}

// The stream ends right before an inaccessible page, and so does the buffer
// of exactly `capacity` pixels: a read past the one or a write past the other
// faults.
TEST_P(LibraryPath, StaysInsideTheStreamAndTheBuffer) {
    against_plain([&](const Case& c, rle_order order, const Bytes& expected, const rle_result& plain) {
        test::GuardedBytes in(c.stream.size());
        std::copy(c.stream.begin(), c.stream.end(), in.data());
        test::GuardedBytes out(expected.size());
        std::memset(out.data(), FILL, expected.size());
        const rle_result got = GetParam().decode(in.data(), c.stream.size(), out.data(), c.capacity, order);
        ASSERT_TRUE(test::same(got, plain)) << describe(got) << ", plain " << describe(plain);
        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.data()));
    });
}

// rle_check: the plain decoder's result and block counts, the stream at any
// alignment and right before an inaccessible page.
TEST_P(LibraryPath, ChecksAsThePlainDecoder) {
    for (const Case& c : all_cases()) {
        SCOPED_TRACE(c.name);
        rle_counts expected{};
        const rle_result plain = plain_check(c.stream.data(), c.stream.size(), &expected);
        for (std::size_t offset = 0; offset < 8; ++offset) {
            const test::PlacedBytes in(c.stream.data(), c.stream.size(), offset);
            rle_counts counts{};
            const rle_result got = GetParam().check(in.data(), c.stream.size(), &counts);
            ASSERT_TRUE(test::same(got, plain)) << describe(got) << ", plain " << describe(plain);
            ASSERT_EQ(counts.repeat_blocks, expected.repeat_blocks);
            ASSERT_EQ(counts.literal_blocks, expected.literal_blocks);
            ASSERT_TRUE(test::same(GetParam().check(in.data(), c.stream.size(), nullptr), plain));
        }
        test::GuardedBytes guarded(c.stream.size());
        std::copy(c.stream.begin(), c.stream.end(), guarded.data());
        ASSERT_TRUE(test::same(GetParam().check(guarded.data(), c.stream.size(), nullptr), plain));
    }
}

INSTANTIATE_TEST_SUITE_P(Path, LibraryPath, testing::ValuesIn(all_decode_paths()),
                         [](const testing::TestParamInfo<rle_paths::DecodePath>& info) { return info.param.name; });

// The incremental decoder walks whole blocks with the chosen path: in pieces
// and windows large enough for its fast walk, and small ones that cut blocks
// everywhere, step by step the plain decoder's statuses, counts and pixels.
TEST(LibraryPathInPieces, MatchesThePlainDecoderStepByStep) {
    const std::pair<std::size_t, std::size_t> sizes[] = {{4096, 512}, {1000, 300}, {300, 1000}, {4096, 135},
                                                         {257, 128}, {7, 5}};
    for (const Case& c : all_cases()) {
        SCOPED_TRACE(c.name);
        for (const rle_order order : ORDERS) {
            for (const auto& [chunk, window] : sizes) {
                rle_decoder fast, plain;
                rle_decoder_init_as(&fast, c.capacity, order);
                plain_init_as(&plain, c.capacity, order);
                std::size_t at = 0;
                for (int step = 0;; ++step) {
                    ASSERT_LT(step, 1000000) << "no progress";
                    const std::size_t size = std::min(chunk, c.stream.size() - at);
                    const test::PlacedBytes in(c.stream.data() + at, size, step % 4);
                    Bytes expected(2 * window, FILL);
                    const test::PlacedBytes out((step / 4) % 4, expected.size());
                    std::memset(out.data(), FILL, expected.size());
                    const rle_progress p = plain_run(&plain, c.stream.data() + at, size, expected.data(), window);
                    const rle_progress q = rle_decoder_run(&fast, in.data(), size, out.data(), window);
                    ASSERT_TRUE(p.status == q.status && p.consumed == q.consumed && p.produced == q.produced)
                        << "order " << order << ", chunks " << chunk << ", windows " << window << ", at " << at;
                    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), out.data()))
                        << "order " << order << ", chunks " << chunk << ", windows " << window << ", at " << at;
                    at += p.consumed;
                    if (p.status == RLE_FAILED || (at == c.stream.size() && p.status != RLE_NEED_OUTPUT)) break;
                }
                ASSERT_TRUE(test::same(rle_decoder_finish(&fast), plain_finish(&plain)));
            }
        }
    }
}

}  // namespace
