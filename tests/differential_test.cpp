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
#include "support.h"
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

// Runs, stretches and pairs, with lengths weighted towards the places where
// a fast encoder cuts: around vector widths, around the 127-pixel block limit
// and its multiples, and long runs that shrink the rest of the stream to
// little.
class PictureMaker {
public:
    explicit PictureMaker(std::uint32_t seed) : rng_(seed) {}

    Bytes make(std::size_t n) {
        Bytes px;
        px.reserve(2 * n);
        while (px.size() < 2 * n) {
            const std::size_t length = piece_length();
            // A run, a stretch, or pairs of equal pixels (v v w w ...), where
            // a fast encoder moves through many short blocks at once.
            const unsigned kind = pick(rng_) % 3;
            const unsigned alphabet = alphabets_[pick(rng_) % 4];
            std::uniform_int_distribution<unsigned> value(0, alphabet - 1);
            unsigned v = value(rng_);
            for (std::size_t k = 0; k < length && px.size() < 2 * n; ++k) {
                if (kind == 1 || (kind == 2 && k % 2 == 0)) v = value(rng_);
                // Two bytes that differ in one only now and then: neighbours
                // equal in one byte must not pass for equal pixels.
                px.push_back(static_cast<std::uint8_t>(v));
                px.push_back(static_cast<std::uint8_t>(v >> 8 ^ (alphabet == 2 ? 0x5A : 0)));
            }
        }
        return px;
    }

private:
    std::size_t piece_length() {
        switch (pick(rng_) % 6) {
            case 0: return 1 + pick(rng_) % 4;
            case 1: return 1 + pick(rng_) % 40;
            case 2: return 120 + pick(rng_) % 16;
            case 3: return 250 + pick(rng_) % 12;
            case 4: return 1 + pick(rng_) % 400;
            default: return 1000 + pick(rng_) % 3000;
        }
    }

    std::mt19937 rng_;
    std::uniform_int_distribution<unsigned> pick{0, 1u << 30};
    const unsigned alphabets_[4] = {2, 3, 256, 65536};
};

// `size` bytes that start `offset` bytes past a 64-byte boundary and end
// exactly where the allocation ends, so AddressSanitizer sees a read of even
// one byte past them.
class PlacedBytes {
public:
    PlacedBytes(std::size_t offset, std::size_t size)
        : base_(static_cast<std::uint8_t*>(::operator new(offset + size + 1, std::align_val_t{64}))),
          data_(base_ + offset) {}
    ~PlacedBytes() { ::operator delete(base_, std::align_val_t{64}); }
    PlacedBytes(const PlacedBytes&) = delete;
    PlacedBytes& operator=(const PlacedBytes&) = delete;
    std::uint8_t* data() const { return data_; }

private:
    std::uint8_t* base_;
    std::uint8_t* data_;
};

constexpr std::size_t SENTINEL_BYTES = 64;
constexpr std::uint8_t SENTINEL = 0xA5;

// Encodes px placed at `offset` into a buffer of encoded_bound bytes plus a
// sentinel tail that starts `out_offset` bytes past a 64-byte boundary, all
// filled with the sentinel first; checks the stream against the expected one
// and every byte after the stream for untouched.
template <class Encode>
void expect_stream(Encode encode, const Bytes& px, std::size_t offset, const Bytes& expected,
                   std::size_t out_offset = 0) {
    const std::size_t n = px.size() / 2;
    PlacedBytes in(offset, px.size());
    if (!px.empty()) std::memcpy(in.data(), px.data(), px.size());
    const std::size_t size = encoded_bound(n) + SENTINEL_BYTES;
    PlacedBytes placed(out_offset, size);
    std::uint8_t* out = placed.data();
    std::memset(out, SENTINEL, size);
    const std::size_t length = encode(n, in.data(), out);
    ASSERT_EQ(length, expected.size());
    const auto first_difference = std::mismatch(expected.begin(), expected.end(), out).first - expected.begin();
    ASSERT_EQ(first_difference, static_cast<std::ptrdiff_t>(expected.size())) << "stream differs at this byte";
    for (std::size_t i = length; i < size; ++i) {
        ASSERT_EQ(out[i], SENTINEL) << "byte " << i << " written past the stream of " << length;
    }
}

// The pixels right before an inaccessible page: a read past them faults
// even without AddressSanitizer.
void expect_stream_before_guard_page(rle_paths::EncodeFunction encode, const Bytes& px,
                                     const Bytes& expected) {
    test::GuardedBytes pixels(px.size());
    std::copy(px.begin(), px.end(), pixels.data());
    Bytes out(encoded_bound(px.size() / 2));
    const std::size_t length = encode(px.size() / 2, pixels.data(), out.data());
    EXPECT_EQ(Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(length)), expected);
}

using Differential = test::EachPath;

TEST_P(Differential, EveryLengthUpTo1000AtEveryAlignment) {
    PictureMaker maker(1000);
    for (std::size_t n = 0; n <= 1000; ++n) {
        const Bytes px = maker.make(n);
        const Bytes expected = reference::encode(px);
        SCOPED_TRACE(testing::Message() << n << " pixels");
        expect_stream_before_guard_page(encoder(), px, expected);
        for (std::size_t offset = 0; offset < 64; ++offset) {
            SCOPED_TRACE(testing::Message() << "offset " << offset);
            expect_stream(encoder(), px, offset, expected);
            if (HasFatalFailure()) return;
        }
    }
}

// Up to some 3000 pixels from the end the encoder stores exactly what it
// keeps; before that, whole vectors. Every third length across that border
// for every path's vector width, the tail of each input crossing it.
TEST_P(Differential, LengthsAcrossTheBorderOfWholeVectorStores) {
    PictureMaker maker(3000);
    for (std::size_t n = 1001; n <= 3200; n += 3) {
        const Bytes px = maker.make(n);
        const Bytes expected = reference::encode(px);
        SCOPED_TRACE(testing::Message() << n << " pixels");
        for (std::size_t offset : {0u, 1u, 31u}) {
            SCOPED_TRACE(testing::Message() << "offset " << offset);
            expect_stream(encoder(), px, offset, expected);
            if (HasFatalFailure()) return;
        }
    }
}

TEST_P(Differential, LongPicturesOfRunsAndStretches) {
    PictureMaker maker(20261212);
    for (int trial = 0; trial < 12; ++trial) {
        const Bytes px = maker.make(20000 + 977 * trial);
        const Bytes expected = reference::encode(px);
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expect_stream_before_guard_page(encoder(), px, expected);
        for (std::size_t offset = 0; offset < 64; offset += 1 + trial % 5) {
            SCOPED_TRACE(testing::Message() << "offset " << offset);
            expect_stream(encoder(), px, offset, expected);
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
            expect_stream(encoder(), px, stretch % 64, reference::encode(px));
            if (HasFatalFailure()) return;
        }
    }
}

RLE16_FOR_EACH_PATH(Differential);

}  // namespace
