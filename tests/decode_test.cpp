// SPDX-License-Identifier: MIT
// Unit tests of the decoders: round trips through the encoder, one table of
// malformed streams with the error and offset each must give, capacity
// limits, and the incremental decoder against the one-shot one for every way
// of cutting small streams and many random ways of cutting large ones; then
// the decoder as built (words at any address, aligned words only, or a pixel
// at a time: see CMakeLists.txt) against the plain one, in both byte orders,
// at every alignment, whole and in pieces.
//
// Pixel buffers are followed by guard bytes that no decoder may touch.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plain_decoder.h"
#include "rle/rle.h"
#include "decode_in_pieces.h"
#include "pictures.h"
#include "support.h"

namespace {

using test::Bytes;
using test::hex;

constexpr std::size_t GUARD = 16;
using test::GUARD_BYTE;

struct Decoded {
    rle_result result{};
    Bytes pixels;  // the pixels written before the result, input byte order
};

using test::describe;
using test::same;

// rle_decode into a buffer of exactly `capacity` pixels and a guard; with
// `alpha`, rle_decode_alpha and one-byte values.
Decoded decode(const Bytes& stream, std::size_t capacity, bool alpha = false) {
    const std::size_t bytes = alpha ? 1 : 2;
    Bytes buffer(bytes * capacity + GUARD, GUARD_BYTE);
    Decoded d;
    d.result = alpha ? rle_decode_alpha(stream.data(), stream.size(), buffer.data(), capacity)
                     : rle_decode(stream.data(), stream.size(), buffer.data(), capacity);
    EXPECT_TRUE(std::all_of(buffer.end() - GUARD, buffer.end(), [](std::uint8_t b) { return b == GUARD_BYTE; }))
        << "written past the capacity";
    if (d.result.pixels <= capacity) {
        d.pixels.assign(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(bytes * d.result.pixels));
    } else {
        ADD_FAILURE() << "reports more pixels than the capacity: " << describe(d.result);
    }
    return d;
}

// The incremental decoder fed in chunks of the sizes `chunks` gives in turn,
// writing into windows of the sizes `windows` gives in turn
// (decode_in_pieces.h), every broken promise a failure.
template <typename Chunks, typename Windows>
Decoded decode_in_pieces(const Bytes& stream, std::uint64_t capacity, Chunks chunks, Windows windows,
                         bool alpha = false) {
    const test::InPieces d = test::decode_in_pieces(
        stream.data(), stream.size(), capacity, chunks, windows,
        [](bool ok, const char* what) { EXPECT_TRUE(ok) << what; }, alpha);
    return {d.result, d.pixels};
}

auto fixed(std::size_t n) {
    return [n] { return n; };
}

// The incremental decoder must give what rle_decode gives.
void expect_same_in_pieces(const Decoded& whole, const Decoded& pieces, const std::string& how) {
    EXPECT_TRUE(same(whole.result, pieces.result))
        << how << ": one-shot " << describe(whole.result) << ", in pieces " << describe(pieces.result);
    EXPECT_TRUE(whole.pixels == pieces.pixels) << how << ": the pixels differ";
}

// Runs, stretches and pairs with lengths from 1 to `longest`, values from an
// alphabet of `alphabet` pixels.
Bytes make_pixels(std::mt19937& rng, std::size_t count, unsigned alphabet, std::size_t longest) {
    return test::picture(rng, count, {.alphabet = alphabet, .longest = longest});
}

Bytes encode(const Bytes& pixels) {
    const std::size_t n = pixels.size() / 2;
    Bytes stream(encoded_bound(n));
    stream.resize(rle_encode(n, pixels.data(), stream.data()));
    return stream;
}

// Every run and every stretch length from 1 to 300, then random pictures of
// small and large alphabets: each decodes to what was encoded, with the
// block counts the stream's length implies.
TEST(Decode, RoundTrips) {
    std::vector<Bytes> inputs;
    Bytes every_length;
    for (unsigned length = 1; length <= 300; ++length) {
        for (unsigned i = 0; i < length; ++i) {  // a run
            every_length.insert(every_length.end(), {static_cast<std::uint8_t>(length), 0x77});
        }
        for (unsigned i = 0; i < length; ++i) {  // a stretch
            every_length.insert(every_length.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0x80 + i % 2)});
        }
    }
    inputs.push_back(every_length);
    inputs.push_back({});
    inputs.push_back(hex("34 12"));
    std::mt19937 rng(1234);
    for (const unsigned alphabet : {1u, 2u, 3u, 16u, 65536u}) {
        for (const std::size_t longest : {std::size_t{3}, std::size_t{130}, std::size_t{300}}) {
            for (int i = 0; i < 4; ++i) {
                inputs.push_back(make_pixels(rng, 1 + rng() % 3000, alphabet, longest));
            }
        }
    }
    for (const Bytes& pixels : inputs) {
        const std::size_t n = pixels.size() / 2;
        SCOPED_TRACE(testing::Message() << n << " pixels");
        const Bytes stream = encode(pixels);
        EXPECT_LE(stream.size(), encoded_bound(n));

        const Decoded d = decode(stream, n);
        EXPECT_TRUE(same(d.result, {RLE_OK, n, stream.size()})) << describe(d.result);
        EXPECT_TRUE(d.pixels == pixels);

        rle_counts counts{};
        EXPECT_TRUE(same(rle_check(stream.data(), stream.size(), &counts), {RLE_OK, n, stream.size()}));
        // The blocks counted here, header by header.
        std::uint64_t repeats = 0, literals = 0;
        for (std::size_t at = 0; stream[at] != END_MARKER;) {
            const bool repeat = (stream[at] & REPEAT_FLAG) != 0;
            ++(repeat ? repeats : literals);
            at += 1 + (repeat ? 2 : 2 * std::size_t{stream[at]});
        }
        EXPECT_EQ(counts.repeat_blocks, repeats);
        EXPECT_EQ(counts.literal_blocks, literals);

        if (n > 0) {
            const Decoded short_of_one = decode(stream, n - 1);
            EXPECT_EQ(short_of_one.result.error, RLE_OVER_CAPACITY);
            EXPECT_TRUE(std::equal(short_of_one.pixels.begin(), short_of_one.pixels.end(), pixels.begin()));
        }
    }
}

TEST(Decode, CountsBlocks) {
    rle_counts counts{};
    const Bytes worked = hex("83 12 34 02 56 78 9A BC 00");
    EXPECT_TRUE(same(rle_check(worked.data(), worked.size(), &counts), {RLE_OK, 5, 9}));
    EXPECT_EQ(counts.repeat_blocks, 1u);
    EXPECT_EQ(counts.literal_blocks, 1u);
    // On an error, the blocks before the failing one.
    const Bytes broken = hex("81 00 00 81 00 00 01 00 00 02 00 80");
    EXPECT_TRUE(same(rle_check(broken.data(), broken.size(), &counts), {RLE_CUT_SHORT, 3, 9}));
    EXPECT_EQ(counts.repeat_blocks, 2u);
    EXPECT_EQ(counts.literal_blocks, 1u);
    EXPECT_TRUE(same(rle_check(nullptr, 0, nullptr), {RLE_NO_END_MARKER, 0, 0}));
}

struct Case {
    const char* name;
    Bytes stream;
    std::size_t capacity;
    rle_result expected;
    Bytes pixels;  // written before the result
    bool alpha = false;  // an alpha stream: one-byte values
};

Bytes with(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes repeated(const Bytes& pixel, std::size_t count) {
    Bytes out;
    for (std::size_t i = 0; i < count; ++i) {
        out.insert(out.end(), pixel.begin(), pixel.end());
    }
    return out;
}

const std::size_t ANY = 1000;

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"empty", {}, ANY, {RLE_NO_END_MARKER, 0, 0}, {}},
        {"end marker alone", hex("00"), 0, {RLE_OK, 0, 1}, {}},
        {"worked example", hex("83 12 34 02 56 78 9A BC 00"), 5, {RLE_OK, 5, 9},
         hex("34 12 34 12 34 12 78 56 BC 9A")},
        {"header 0x80 first", hex("80 12 34 00"), ANY, {RLE_BAD_HEADER, 0, 0}, {}},
        {"header 0x80 after a block", hex("01 12 34 80 00"), ANY, {RLE_BAD_HEADER, 1, 3}, hex("34 12")},
        {"header alone", hex("01"), ANY, {RLE_CUT_SHORT, 0, 0}, {}},
        {"repeat cut inside its pixel", hex("83 12"), ANY, {RLE_CUT_SHORT, 0, 0}, {}},
        {"literal cut at a pixel boundary", hex("83 12 34 02 56 78"), ANY, {RLE_CUT_SHORT, 3, 3},
         hex("34 12 34 12 34 12")},
        {"literal cut inside a pixel", hex("83 12 34 02 56 78 9A"), ANY, {RLE_CUT_SHORT, 3, 3},
         hex("34 12 34 12 34 12")},
        {"literal of 127 one byte short", with(hex("7F"), Bytes(253, 0x11)), ANY, {RLE_CUT_SHORT, 0, 0}, {}},
        {"no end marker after a block", hex("83 12 34"), ANY, {RLE_NO_END_MARKER, 3, 3}, hex("34 12 34 12 34 12")},
        {"no end marker after 127 pixels", with(hex("7F"), Bytes(254, 0x11)), ANY,
         {RLE_NO_END_MARKER, 127, 255}, Bytes(254, 0x11)},
        {"a second end marker", hex("00 00"), ANY, {RLE_TRAILING_BYTES, 0, 1}, {}},
        {"bytes after the end", hex("83 12 34 00 FF 00"), ANY, {RLE_TRAILING_BYTES, 3, 4}, hex("34 12 34 12 34 12")},
        {"0x80 after the end is trailing", hex("00 80"), ANY, {RLE_TRAILING_BYTES, 0, 1}, {}},
        {"exactly the capacity", hex("83 12 34 02 56 78 9A BC 00"), 5, {RLE_OK, 5, 9},
         hex("34 12 34 12 34 12 78 56 BC 9A")},
        {"second block over the capacity", hex("83 12 34 02 56 78 9A BC 00"), 4, {RLE_OVER_CAPACITY, 3, 3},
         hex("34 12 34 12 34 12")},
        {"first block over the capacity", hex("83 12 34 02 56 78 9A BC 00"), 2, {RLE_OVER_CAPACITY, 0, 0}, {}},
        {"no room at all", hex("81 00 00 00"), 0, {RLE_OVER_CAPACITY, 0, 0}, {}},
        {"capacity is checked before the body", hex("FF 12"), 126, {RLE_OVER_CAPACITY, 0, 0}, {}},
        {"0x80 is found before the capacity", hex("80"), 0, {RLE_BAD_HEADER, 0, 0}, {}},
        {"largest blocks", with(with(hex("FF 12 34 7F"), Bytes(254, 0x22)), hex("00")), 254, {RLE_OK, 254, 259},
         with(repeated(hex("34 12"), 127), Bytes(254, 0x22))},
        // The same faults in alpha streams, whose values are one byte.
        {"alpha: empty", {}, ANY, {RLE_NO_END_MARKER, 0, 0}, {}, true},
        {"alpha: end marker alone", hex("00"), 0, {RLE_OK, 0, 1}, {}, true},
        {"alpha: worked example", hex("85 00 02 40 C0 82 FF 00"), 9, {RLE_OK, 9, 8},
         hex("00 00 00 00 00 40 C0 FF FF"), true},
        {"alpha: header 0x80 first", hex("80 12 00"), ANY, {RLE_BAD_HEADER, 0, 0}, {}, true},
        {"alpha: header 0x80 after a block", hex("01 12 80 00"), ANY, {RLE_BAD_HEADER, 1, 2}, hex("12"), true},
        {"alpha: header alone", hex("01"), ANY, {RLE_CUT_SHORT, 0, 0}, {}, true},
        {"alpha: repeat without its value", hex("83"), ANY, {RLE_CUT_SHORT, 0, 0}, {}, true},
        {"alpha: literal cut", hex("83 12 03 56 78"), ANY, {RLE_CUT_SHORT, 3, 2}, hex("12 12 12"), true},
        {"alpha: literal of 127 one byte short", with(hex("7F"), Bytes(126, 0x11)), ANY, {RLE_CUT_SHORT, 0, 0},
         {}, true},
        {"alpha: no end marker after a block", hex("83 12"), ANY, {RLE_NO_END_MARKER, 3, 2}, hex("12 12 12"),
         true},
        {"alpha: no end marker after 127 values", with(hex("7F"), Bytes(127, 0x11)), ANY,
         {RLE_NO_END_MARKER, 127, 128}, Bytes(127, 0x11), true},
        {"alpha: a second end marker", hex("00 00"), ANY, {RLE_TRAILING_BYTES, 0, 1}, {}, true},
        {"alpha: bytes after the end", hex("83 12 00 FF 00"), ANY, {RLE_TRAILING_BYTES, 3, 3}, hex("12 12 12"),
         true},
        {"alpha: second block over the capacity", hex("85 00 02 40 C0 82 FF 00"), 6, {RLE_OVER_CAPACITY, 5, 2},
         hex("00 00 00 00 00"), true},
        {"alpha: no room at all", hex("81 00 00"), 0, {RLE_OVER_CAPACITY, 0, 0}, {}, true},
        {"alpha: capacity is checked before the body", hex("FF"), 126, {RLE_OVER_CAPACITY, 0, 0}, {}, true},
        {"alpha: 0x80 is found before the capacity", hex("80"), 0, {RLE_BAD_HEADER, 0, 0}, {}, true},
        {"alpha: largest blocks", with(with(hex("FF 12 7F"), Bytes(127, 0x22)), hex("00")), 254,
         {RLE_OK, 254, 131}, with(Bytes(127, 0x12), Bytes(127, 0x22)), true},
    };
    return table;
}

TEST(Decode, MalformedStreamsAndCapacity) {
    for (const Case& t : cases()) {
        SCOPED_TRACE(t.name);
        const Decoded d = decode(t.stream, t.capacity, t.alpha);
        EXPECT_TRUE(same(d.result, t.expected)) << describe(d.result) << ", expected " << describe(t.expected);
        EXPECT_TRUE(d.pixels == t.pixels);
        if (t.expected.error != RLE_OVER_CAPACITY) {
            const auto check = t.alpha ? rle_check_alpha : rle_check;
            EXPECT_TRUE(same(check(t.stream.data(), t.stream.size(), nullptr), t.expected));
        }
        // The incremental decoder, a byte and a pixel at a time.
        expect_same_in_pieces(d, decode_in_pieces(t.stream, t.capacity, fixed(1), fixed(1), t.alpha),
                              "1-byte chunks");
    }
}

TEST(Decode, ErrorTextsAreDistinct) {
    const rle_error errors[] = {RLE_OK, RLE_BAD_HEADER, RLE_OVER_CAPACITY, RLE_CUT_SHORT, RLE_NO_END_MARKER,
                                RLE_TRAILING_BYTES};
    std::vector<std::string> texts;
    for (const rle_error e : errors) {
        texts.emplace_back(rle_error_text(e));
    }
    EXPECT_STREQ(rle_error_text(RLE_BAD_HEADER), "header 0x80");
    EXPECT_STREQ(rle_error_text(RLE_CUT_SHORT), "block cut short");
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(std::unique(texts.begin(), texts.end()), texts.end());
}

// Every way of cutting each small stream into chunks (2^(size-1) ways), each
// with windows of 1, 2, 3 and 1000 pixels: the same result and pixels.
TEST(DecodeInPieces, EveryCutOfSmallStreams) {
    std::vector<Case> small;
    for (const Case& t : cases()) {
        if (t.stream.size() <= 14) {
            small.push_back(t);
        }
    }
    small.push_back({"mixed", hex("82 00 01 03 02 03 04 05 06 07 81 08 09 00"), ANY, {}, {}});
    small.push_back({"mixed, trailing", hex("02 00 01 02 03 83 04 05 00 01"), ANY, {}, {}});
    small.push_back({"alpha: mixed", hex("82 00 03 01 02 03 81 08 02 FF 40 00"), ANY, {}, {}, true});
    small.push_back({"alpha: mixed, trailing", hex("02 00 01 83 04 00 01"), ANY, {}, {}, true});
    for (const Case& t : small) {
        SCOPED_TRACE(t.name);
        const Decoded whole = decode(t.stream, t.capacity, t.alpha);
        const std::size_t gaps = t.stream.empty() ? 0 : t.stream.size() - 1;
        for (std::uint32_t cuts = 0; cuts < (1u << gaps); ++cuts) {
            // Chunk lengths from the cut points: bit i set = a cut after byte i.
            std::vector<std::size_t> lengths;
            std::size_t start = 0;
            for (std::size_t i = 0; i < gaps; ++i) {
                if ((cuts >> i & 1u) != 0) {
                    lengths.push_back(i + 1 - start);
                    start = i + 1;
                }
            }
            lengths.push_back(t.stream.size() - start);
            for (const std::size_t room : {1u, 2u, 3u, 1000u}) {
                std::size_t next = 0;
                const auto chunks = [&] { return lengths[next++ % lengths.size()]; };
                expect_same_in_pieces(whole, decode_in_pieces(t.stream, t.capacity, chunks, fixed(room), t.alpha),
                                      "cuts " + std::to_string(cuts) + ", window " + std::to_string(room));
                if (HasFailure()) {
                    return;
                }
            }
        }
    }
}

// Large streams, whole and damaged (cut short, a byte changed, a byte added,
// a tight capacity), in random chunks and windows, down to single bytes and
// single pixels.
TEST(DecodeInPieces, RandomCutsOfLargeStreams) {
    std::mt19937 rng(99);
    for (int round = 0; round < 60; ++round) {
        const Bytes pixels = make_pixels(rng, 1 + rng() % 4000, round % 2 == 0 ? 3 : 65536, 200);
        Bytes stream = encode(pixels);
        std::uint64_t capacity = pixels.size() / 2;
        switch (round % 5) {
        case 1:
            stream.resize(rng() % stream.size());
            break;
        case 2:
            stream[rng() % stream.size()] = static_cast<std::uint8_t>(rng());
            break;
        case 3:
            stream.push_back(static_cast<std::uint8_t>(rng()));
            break;
        case 4:
            capacity = rng() % (capacity + 1);
            break;
        }
        SCOPED_TRACE(testing::Message() << "round " << round << ", " << stream.size() << " bytes");
        const Decoded whole = decode(stream, capacity);
        const std::size_t spans[] = {1, 2, 3, 7, 64, 300, 5000};
        for (const std::size_t chunk_max : spans) {
            for (const std::size_t window_max : spans) {
                std::uniform_int_distribution<std::size_t> chunk(1, chunk_max), window(1, window_max);
                expect_same_in_pieces(whole,
                                      decode_in_pieces(stream, capacity, [&] { return chunk(rng); },
                                                       [&] { return window(rng); }),
                                      "chunks up to " + std::to_string(chunk_max) + ", windows up to " +
                                          std::to_string(window_max));
            }
        }
        // No capacity at all gives what the check gives.
        const Decoded unlimited = decode_in_pieces(stream, RLE_NO_CAPACITY, fixed(97), fixed(61));
        EXPECT_TRUE(same(unlimited.result, rle_check(stream.data(), stream.size(), nullptr)));
        if (HasFailure()) {
            return;
        }
    }
}

// Once done or failed, the decoder stays so.
TEST(DecodeInPieces, EndStatesAreFinal) {
    rle_decoder decoder;
    rle_decoder_init(&decoder, RLE_NO_CAPACITY);
    const Bytes stream = hex("81 12 34 00");
    std::uint8_t pixel[2];
    rle_progress p = rle_decoder_run(&decoder, stream.data(), stream.size(), pixel, 1);
    EXPECT_EQ(p.status, RLE_DONE);
    EXPECT_EQ(p.consumed, 4u);
    EXPECT_EQ(p.produced, 1u);
    p = rle_decoder_run(&decoder, nullptr, 0, nullptr, 0);
    EXPECT_EQ(p.status, RLE_DONE);
    EXPECT_TRUE(same(rle_decoder_finish(&decoder), {RLE_OK, 1, 4}));
    p = rle_decoder_run(&decoder, stream.data(), 1, pixel, 1);
    EXPECT_EQ(p.status, RLE_FAILED);
    EXPECT_EQ(p.consumed, 0u);
    p = rle_decoder_run(&decoder, stream.data(), 4, pixel, 1);
    EXPECT_EQ(p.status, RLE_FAILED);
    EXPECT_TRUE(same(rle_decoder_finish(&decoder), {RLE_TRAILING_BYTES, 1, 4}));
}

// ---------------------------------------------------------------------------
// The decoder as built against the plain one
// ---------------------------------------------------------------------------

static_assert(sizeof(rle_decoder) <= 40, "the incremental decoder's state fits in 40 bytes");

using test::ORDERS;

using Placed = test::PlacedBytes;

// Streams of every shape: pictures of long runs, of short blocks and of
// literals, every run and stretch length up to 140, each also cut short, with
// a byte changed and with a byte added; and the malformed cases above.
std::vector<Bytes> shapes() {
    std::vector<Bytes> streams;
    std::mt19937 rng(7);
    Bytes lengths;
    for (unsigned length = 1; length <= 140; ++length) {
        for (unsigned i = 0; i < length; ++i) {
            lengths.insert(lengths.end(), {static_cast<std::uint8_t>(length), 0x5A});
        }
        for (unsigned i = 0; i < length; ++i) {
            lengths.insert(lengths.end(), {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(0xC0 + i % 2)});
        }
    }
    std::vector<Bytes> pictures = {lengths};
    for (const unsigned alphabet : {2u, 5u, 65536u}) {
        pictures.push_back(make_pixels(rng, 700, alphabet, 9));
        pictures.push_back(make_pixels(rng, 700, alphabet, 300));
    }
    for (const Bytes& pixels : pictures) {
        const Bytes stream = encode(pixels);
        streams.push_back(stream);
        streams.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(rng() % stream.size()));
        Bytes changed = stream;
        changed[rng() % changed.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        streams.push_back(changed);
        streams.push_back(with(stream, hex("00")));
    }
    for (const Case& t : cases()) {
        streams.push_back(t.stream);
    }
    return streams;
}

// The room a stream needs, so that a capacity can be that, or less.
std::size_t pixels_in(const Bytes& stream) {
    return static_cast<std::size_t>(rle_check(stream.data(), stream.size(), nullptr).pixels) + MAX_BLOCK_COUNT;
}

// One-shot decodes: the whole pixel buffer (prefilled, so a stray write shows)
// and the result must match the plain decoder's, for each byte order, stream
// alignment and pixel alignment; with room for every pixel and with room for
// about half of them.
TEST(DecoderBuildAgainstPlain, WholeStreamsMatchThePlainDecoderAtEveryAlignment) {
    for (const Bytes& stream : shapes()) {
        for (const std::size_t capacity : {pixels_in(stream), pixels_in(stream) / 2}) {
            for (const rle_order order : ORDERS) {
                Bytes expected(2 * capacity, GUARD_BYTE);
                const rle_result plain = plain_decode_as(stream.data(), stream.size(), expected.data(), capacity, order);
                for (std::size_t in_offset = 0; in_offset < 8; ++in_offset) {
                    const Placed in(stream.data(), stream.size(), in_offset);
                    for (std::size_t out_offset = 0; out_offset < 8; ++out_offset) {
                        const Bytes prefilled(expected.size(), GUARD_BYTE);
                        const Placed out(prefilled.data(), prefilled.size(), out_offset);
                        std::uint8_t* pixels = out.data();
                        const rle_result got = rle_decode_as(in.data(), stream.size(), pixels, capacity, order);
                        ASSERT_TRUE(same(got, plain))
                            << stream.size() << "-byte stream, order " << order << ", offsets " << in_offset << " "
                            << out_offset << ": " << describe(got) << ", plain " << describe(plain);
                        ASSERT_TRUE(std::equal(expected.begin(), expected.end(), pixels))
                            << stream.size() << "-byte stream, order " << order << ", offsets " << in_offset << " "
                            << out_offset;
                    }
                }
            }
        }
    }
}

// The default order is the input's, and the stream order is the same pixels
// with their two bytes swapped.
TEST(DecoderBuildAgainstPlain, ByteOrders) {
    const Bytes stream = hex("83 12 34 02 56 78 9A BC 00");
    Bytes input(10), swapped(10), plain(10);
    EXPECT_TRUE(same(rle_decode(stream.data(), stream.size(), plain.data(), 5), {RLE_OK, 5, 9}));
    EXPECT_TRUE(same(rle_decode_as(stream.data(), stream.size(), input.data(), 5, RLE_INPUT_ORDER), {RLE_OK, 5, 9}));
    EXPECT_TRUE(same(rle_decode_as(stream.data(), stream.size(), swapped.data(), 5, RLE_STREAM_ORDER), {RLE_OK, 5, 9}));
    EXPECT_EQ(plain, hex("34 12 34 12 34 12 78 56 BC 9A"));
    EXPECT_EQ(input, plain);
    EXPECT_EQ(swapped, hex("12 34 12 34 12 34 56 78 9A BC"));

    rle_decoder decoder;
    rle_decoder_init_as(&decoder, 5, RLE_STREAM_ORDER);
    Bytes window(10);
    const rle_progress p = rle_decoder_run(&decoder, stream.data(), stream.size(), window.data(), 5);
    EXPECT_EQ(p.status, RLE_DONE);
    EXPECT_EQ(window, swapped);
    EXPECT_TRUE(same(rle_decoder_finish(&decoder), {RLE_OK, 5, 9}));
}

// The incremental decoder in pieces and windows of every size from 1 to 9
// pixels or bytes (and a few large ones), each piece and window at its own
// alignment, step by step against the plain decoder given the same calls:
// the same status, bytes consumed and pixels produced at every step, the same
// pixels, and the same result at the end.
TEST(DecoderBuildAgainstPlain, PiecesMatchThePlainDecoderStepByStep) {
    const std::size_t sizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 64, 257};
    for (const Bytes& stream : shapes()) {
        const std::uint64_t capacity = pixels_in(stream);
        for (const rle_order order : ORDERS) {
            for (const std::size_t chunk : sizes) {
                for (const std::size_t window : sizes) {
                    rle_decoder fast;
                    rle_decoder plain;
                    rle_decoder_init_as(&fast, capacity, order);
                    plain_init_as(&plain, capacity, order);
                    std::size_t at = 0;
                    std::size_t offset = (chunk + window) % 8;
                    for (int step = 0;; ++step) {
                        ASSERT_LT(step, 100000) << "no progress";
                        const std::size_t size = std::min(chunk, stream.size() - at);
                        const Placed in(stream.data() + at, size, offset % 4);
                        Bytes expected(2 * window, GUARD_BYTE);
                        const Placed out(expected.data(), expected.size(), offset / 4 % 4);
                        const rle_progress p = plain_run(&plain, stream.data() + at, size, expected.data(), window);
                        const rle_progress q = rle_decoder_run(&fast, in.data(), size, out.data(), window);
                        ASSERT_TRUE(p.status == q.status && p.consumed == q.consumed && p.produced == q.produced)
                            << stream.size() << "-byte stream, order " << order << ", chunks " << chunk
                            << ", windows " << window << ", at " << at << ": status " << q.status << " / "
                            << p.status << ", consumed " << q.consumed << " / " << p.consumed << ", produced "
                            << q.produced << " / " << p.produced;
                        ASSERT_EQ(0, std::memcmp(expected.data(), out.data(), expected.size()))
                            << stream.size() << "-byte stream, order " << order << ", chunks " << chunk
                            << ", windows " << window << ", at " << at;
                        at += p.consumed;
                        offset = (offset * 5 + 3) % 16;
                        if (p.status == RLE_FAILED || (at == stream.size() && p.status != RLE_NEED_OUTPUT)) {
                            break;
                        }
                    }
                    ASSERT_TRUE(same(rle_decoder_finish(&fast), plain_finish(&plain)));
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Skipping
// ---------------------------------------------------------------------------

// What a decoder did when driven through a stream: each call's status,
// bytes consumed and pixels produced, and the pixels of the phases that
// wrote them.
struct Walked {
    std::vector<rle_progress> steps;
    Bytes written;
    rle_result result{};
};

// Drives a decoder begun in `order` through `stream` given in pieces of
// `piece` bytes, in phases that pass over `amounts[0]` pixels, write the
// next `amounts[1]`, pass over `amounts[2]`, ..., round and round, each
// phase a window of its pixels asked for again until they are all there
// (a phase of 0 is one call with a window of 0). Phases that pass over
// pixels call rle_decoder_skip when `skipping`, else rle_decoder_run into
// a window thrown away: decode-and-discard, which skipping must equal.
// With `alpha`, an alpha stream's decoder (one-byte values; `order` unused).
Walked walk_phases(const Bytes& stream, std::uint64_t capacity, rle_order order, std::size_t piece,
                   const std::vector<std::size_t>& amounts, bool skipping, bool alpha = false) {
    Walked w;
    rle_decoder d;
    const std::size_t bytes = alpha ? 1 : 2;
    if (alpha) {
        rle_alpha_decoder_init(&d, capacity);
    } else {
        rle_decoder_init_as(&d, capacity, order);
    }
    // Every window ends where the guard begins.
    Bytes buffer(bytes * *std::max_element(amounts.begin(), amounts.end()) + GUARD, GUARD_BYTE);
    std::uint8_t* const guard = buffer.data() + buffer.size() - GUARD;
    std::size_t at = 0;
    std::size_t piece_end = std::min(piece, stream.size());
    std::size_t phase = 0;
    std::size_t left = amounts[0];
    for (int calls = 0;; ++calls) {
        if (calls > 1000000) {
            ADD_FAILURE() << "no progress";
            break;
        }
        const bool passing = phase % 2 == 0;
        std::uint8_t* const window = guard - bytes * left;
        const rle_progress p = passing && skipping
                                   ? rle_decoder_skip(&d, stream.data() + at, piece_end - at, left)
                                   : rle_decoder_run(&d, stream.data() + at, piece_end - at, window, left);
        w.steps.push_back(p);
        EXPECT_TRUE(std::all_of(guard, guard + GUARD, [](std::uint8_t b) { return b == GUARD_BYTE; }))
            << "written past the window";
        if (!passing) {
            w.written.insert(w.written.end(), window, window + bytes * std::min(p.produced, left));
        }
        at += p.consumed;
        left -= std::min(p.produced, left);
        if (p.status == RLE_FAILED || (p.status == RLE_DONE && at == stream.size())) {
            break;
        }
        if (left == 0 || p.status == RLE_DONE) {
            left = amounts[++phase % amounts.size()];
        }
        // Every byte given was taken: the next piece (after the end
        // marker, bytes that must fail).
        if (p.status == RLE_NEED_INPUT || p.status == RLE_DONE) {
            if (at == stream.size()) {
                break;
            }
            piece_end = std::min(at + piece, stream.size());
        }
    }
    w.result = rle_decoder_finish(&d);
    return w;
}

std::string describe(const Walked& w) {
    std::ostringstream text;
    text << describe(w.result) << "; steps:";
    for (const rle_progress& p : w.steps) {
        text << ' ' << p.status << '/' << p.consumed << '/' << p.produced;
    }
    return text.str();
}

// rle_decoder_skip against rle_decoder_run into windows thrown away, on
// streams of every shape (valid, cut short, changed, with bytes added, the
// malformed cases), in both orders, pieces from 1 byte to the whole stream,
// a capacity for all and for about half: every call alike (status, bytes,
// pixels), the pixels written between skips alike, and the same result,
// errors and offsets found inside skipped stretches included.
TEST(Skip, SameAsDecodingAndThrowingAway) {
    // Pass over, write, pass over, ...: a column of a picture 320 wide, a
    // row, short steps that end inside blocks, skips of nothing, and all.
    const std::size_t pieces[] = {1, 2, 3, 7, 64, 1000000};
    for (const Bytes& stream : shapes()) {
        const std::vector<std::vector<std::size_t>> phases = {
            {256, 64}, {5, 3}, {1, 1}, {130, 1}, {0, 7, 3, 0}, {pixels_in(stream)},
        };
        for (const std::uint64_t capacity : {std::uint64_t{pixels_in(stream)}, std::uint64_t{pixels_in(stream) / 2}}) {
            for (const rle_order order : ORDERS) {
                for (const std::size_t piece : pieces) {
                    for (const std::vector<std::size_t>& amounts : phases) {
                        const Walked skipped = walk_phases(stream, capacity, order, piece, amounts, true);
                        const Walked thrown = walk_phases(stream, capacity, order, piece, amounts, false);
                        const bool alike =
                            same(skipped.result, thrown.result) && skipped.written == thrown.written &&
                            std::equal(skipped.steps.begin(), skipped.steps.end(), thrown.steps.begin(),
                                       thrown.steps.end(), [](const rle_progress& a, const rle_progress& b) {
                                           return a.status == b.status && a.consumed == b.consumed &&
                                                  a.produced == b.produced;
                                       });
                        ASSERT_TRUE(alike) << stream.size() << "-byte stream, capacity " << capacity << ", order "
                                           << order << ", pieces of " << piece << ", phases from " << amounts[0]
                                           << "\n  skipping:  " << describe(skipped)
                                           << "\n  throwing away: " << describe(thrown);
                    }
                }
            }
        }
    }
}

// Long stretches of blocks, where a skip goes four blocks at a time with
// no check but the end of the stretch: runs of the largest repeat blocks
// (the most pixels in the fewest bytes) against a room that ends among
// them, and an end marker or 0x80 deep inside, with many bytes after it.
TEST(Skip, LongStretches) {
    Bytes runs;
    for (int i = 0; i < 1000; ++i) {
        runs.insert(runs.end(), {0xFF, 0x12, static_cast<std::uint8_t>(i)});
    }
    Bytes literals = runs;
    for (int i = 0; i < 300; ++i) {
        literals.push_back(0x03);
        literals.insert(literals.end(), 6, static_cast<std::uint8_t>(i));
    }
    const Bytes end = hex("00");
    Bytes bad_header = with(literals, end);
    bad_header[1500] = 0x80;
    Bytes early_end = with(literals, end);
    early_end[3000] = 0x00;
    const std::vector<Bytes> streams = {with(runs, end), with(literals, end), bad_header, early_end};
    const std::vector<std::vector<std::size_t>> phases = {
        {127 * 500 + 5, 7}, {127 * 999 + 126, 3}, {127 * 4 * 7 + 1, 127}, {2000000}, {127 * 5, 1, 127 * 6, 2},
        {700, 1}, {128 * 9 + 5, 2}};
    for (const Bytes& stream : streams) {
        for (const std::uint64_t capacity : {std::uint64_t{200000}, std::uint64_t{127 * 700 + 3}}) {
            for (const std::size_t piece : {std::size_t{2000}, std::size_t{1000000}}) {
                for (const std::vector<std::size_t>& amounts : phases) {
                    const Walked skipped = walk_phases(stream, capacity, RLE_INPUT_ORDER, piece, amounts, true);
                    const Walked thrown = walk_phases(stream, capacity, RLE_INPUT_ORDER, piece, amounts, false);
                    const bool alike =
                        same(skipped.result, thrown.result) && skipped.written == thrown.written &&
                        std::equal(skipped.steps.begin(), skipped.steps.end(), thrown.steps.begin(),
                                   thrown.steps.end(), [](const rle_progress& a, const rle_progress& b) {
                                       return a.status == b.status && a.consumed == b.consumed &&
                                              a.produced == b.produced;
                                   });
                    ASSERT_TRUE(alike) << stream.size() << "-byte stream, capacity " << capacity << ", pieces of "
                                       << piece << ", phases from " << amounts[0] << "\n  skipping:  "
                                       << describe(skipped) << "\n  throwing away: " << describe(thrown);
                }
            }
        }
    }
}

// A skip of any number of pixels over a whole valid stream takes all of it
// in one call, as rle_check counts it; a count past SIZE_MAX asks for as
// many as a call can give.
TEST(Skip, AllAtOnce) {
    const Bytes stream = hex("FF 12 34 FF 12 34 02 56 78 9A BC 00");
    for (const std::uint64_t pixels : {std::uint64_t{256}, std::uint64_t{1000}, ~std::uint64_t{0}}) {
        rle_decoder d;
        rle_decoder_init(&d, RLE_NO_CAPACITY);
        const rle_progress p = rle_decoder_skip(&d, stream.data(), stream.size(), pixels);
        EXPECT_EQ(p.status, RLE_DONE);
        EXPECT_EQ(p.consumed, stream.size());
        EXPECT_EQ(p.produced, 256u);
        EXPECT_TRUE(same(rle_decoder_finish(&d), {RLE_OK, 256, stream.size()}));
    }
}

// ---------------------------------------------------------------------------
// Alpha streams
// ---------------------------------------------------------------------------

// Alpha planes as pictures make them: long runs of 0 and 255 with short
// edges between, and noise; each also cut short, with a byte changed and
// with a byte added.
std::vector<Bytes> alpha_shapes(Bytes* whole_values = nullptr) {
    std::mt19937 rng(50);
    std::vector<Bytes> planes;
    for (const unsigned alphabet : {2u, 5u, 256u}) {
        for (const std::size_t longest : {std::size_t{4}, std::size_t{300}}) {
            const Bytes pixels = make_pixels(rng, 1 + rng() % 1500, alphabet, longest);
            Bytes values;
            for (std::size_t i = 0; i < pixels.size(); i += 2) {
                // Equal pixels, equal values: the runs are kept.
                values.push_back(static_cast<std::uint8_t>(pixels[i] * 37u + pixels[i + 1]));
            }
            planes.push_back(values);
        }
    }
    if (whole_values != nullptr) {
        *whole_values = planes.front();
    }
    std::vector<Bytes> streams;
    for (const Bytes& values : planes) {
        Bytes stream(rle_alpha_encoded_bound(values.size()));
        stream.resize(rle_encode_alpha(values.size(), values.data(), stream.data()));
        streams.push_back(stream);
        streams.emplace_back(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(rng() % stream.size()));
        Bytes changed = stream;
        changed[rng() % changed.size()] ^= static_cast<std::uint8_t>(1 + rng() % 255);
        streams.push_back(changed);
        streams.push_back(with(stream, hex("00")));
    }
    for (const Case& t : cases()) {
        if (t.alpha) {
            streams.push_back(t.stream);
        }
    }
    return streams;
}

// Each alpha stream decoded whole, by the build under test and by the plain
// decoder at every alignment, checked, and in random pieces and windows:
// the same results and values; a valid stream gives back its values.
TEST(Alpha, DecodersAgree) {
    std::mt19937 rng(5);
    for (const Bytes& stream : alpha_shapes()) {
        const rle_result checked = rle_check_alpha(stream.data(), stream.size(), nullptr);
        for (const std::size_t capacity : {std::size_t(checked.pixels + 127), std::size_t(checked.pixels / 2)}) {
            SCOPED_TRACE(testing::Message() << stream.size() << "-byte stream, capacity " << capacity);
            const Decoded whole = decode(stream, capacity, true);
            if (checked.error != RLE_OVER_CAPACITY && capacity > checked.pixels) {
                EXPECT_TRUE(same(whole.result, checked));
            }
            Bytes expected(capacity, GUARD_BYTE);
            const rle_result plain = plain_decode_alpha(stream.data(), stream.size(), expected.data(), capacity);
            ASSERT_TRUE(same(plain, whole.result)) << describe(plain) << " / " << describe(whole.result);
            for (std::size_t in_offset = 0; in_offset < 4; ++in_offset) {
                const Placed in(stream.data(), stream.size(), in_offset);
                const Bytes prefilled(capacity, GUARD_BYTE);
                const Placed out(prefilled.data(), prefilled.size(), 3 - in_offset);
                ASSERT_TRUE(same(rle_decode_alpha(in.data(), stream.size(), out.data(), capacity), plain));
                ASSERT_TRUE(std::equal(out.data(), out.data() + capacity, expected.begin()));
            }
            for (const std::size_t span : {std::size_t{1}, std::size_t{3}, std::size_t{200}}) {
                std::uniform_int_distribution<std::size_t> size(1, span);
                expect_same_in_pieces(whole,
                                      decode_in_pieces(stream, capacity, [&] { return size(rng); },
                                                       [&] { return size(rng); }, true),
                                      "pieces up to " + std::to_string(span));
            }
        }
    }
}

// Passing over values with rle_decoder_skip equals decoding them into a
// window thrown away, call by call, errors inside skipped stretches too.
TEST(Alpha, SkipSameAsDecodingAndThrowingAway) {
    for (const Bytes& stream : alpha_shapes()) {
        const std::size_t capacity = rle_check_alpha(stream.data(), stream.size(), nullptr).pixels + 127;
        for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{1000000}}) {
            for (const std::vector<std::size_t>& amounts :
                 std::vector<std::vector<std::size_t>>{{256, 64}, {5, 3}, {130, 1}, {0, 7, 3, 0}, {capacity}}) {
                const Walked skipped = walk_phases(stream, capacity, RLE_INPUT_ORDER, piece, amounts, true, true);
                const Walked thrown = walk_phases(stream, capacity, RLE_INPUT_ORDER, piece, amounts, false, true);
                const bool alike = same(skipped.result, thrown.result) && skipped.written == thrown.written &&
                                   std::equal(skipped.steps.begin(), skipped.steps.end(), thrown.steps.begin(),
                                              thrown.steps.end(), [](const rle_progress& a, const rle_progress& b) {
                                                  return a.status == b.status && a.consumed == b.consumed &&
                                                         a.produced == b.produced;
                                              });
                ASSERT_TRUE(alike) << stream.size() << "-byte stream, pieces of " << piece << "\n  skipping:  "
                                   << describe(skipped) << "\n  throwing away: " << describe(thrown);
            }
        }
    }
}

// Marks of an alpha stream: a decoder started at each mark gives the
// values of its row onwards.
TEST(Alpha, MarksStartRows) {
    Bytes values;
    (void)alpha_shapes(&values);
    Bytes stream(rle_alpha_encoded_bound(values.size()));
    stream.resize(rle_encode_alpha(values.size(), values.data(), stream.data()));
    for (const std::uint32_t width : {1u, 7u, 40u}) {
        const std::uint32_t every = 3;
        const std::size_t rows = (values.size() + width - 1) / width;
        std::vector<rle_mark> marks((rows + every - 1) / every);
        ASSERT_TRUE(same(rle_mark_alpha_rows(stream.data(), stream.size(), width, every, marks.data(), marks.size()),
                         {RLE_OK, values.size(), stream.size()}));
        for (std::size_t k = 0; k < marks.size(); ++k) {
            const std::uint64_t row_pixel = k * every * width;
            rle_decoder d;
            rle_alpha_decoder_init(&d, values.size());
            rle_decoder_start_at(&d, &marks[k], row_pixel);
            const std::uint8_t* in = stream.data() + marks[k].offset;
            const std::size_t size = stream.size() - marks[k].offset;
            const rle_progress skipped = rle_decoder_skip(&d, in, size, marks[k].into);
            ASSERT_EQ(skipped.produced, marks[k].into);
            Bytes got(values.size() - row_pixel);
            const rle_progress p =
                rle_decoder_run(&d, in + skipped.consumed, size - skipped.consumed, got.data(), got.size());
            EXPECT_EQ(p.status, RLE_DONE);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), values.begin() + static_cast<std::ptrdiff_t>(row_pixel)))
                << "width " << width << ", mark " << k;
            EXPECT_TRUE(same(rle_decoder_finish(&d), {RLE_OK, values.size(), stream.size()}));
        }
    }
}

}  // namespace
