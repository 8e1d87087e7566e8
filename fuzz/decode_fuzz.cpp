// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes as a stream, through both decoders.
// - Neither crashes, reads outside the input or writes past its buffer (the
//   buffers are heap blocks of their exact size, watched by AddressSanitizer).
// - rle_decode with room for every pixel gives what rle_check gives; with
//   less room, that or a block that does not fit, no later than the check's
//   error.
// - The incremental decoder, in pieces of sizes drawn from the input, gives
//   the same result and pixels as rle_decode.
// - A stream that decodes, re-encoded and decoded again, gives the same
//   pixels.
// - Every decoder path (rle/host/paths.h: portable, and the vector paths this
//   processor has), as rle_decode picks it and forced, gives what the plain
//   decoder (a pixel at a time) gives, in both byte orders, with the stream
//   and the pixels at an alignment drawn from the input; and each path's
//   check gives the plain check's result and counts.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz.h"
#include "rle/host/paths.h"
#include "rle/rle.h"
#include "tests/plain_decoder.h"

namespace {

using fuzz::same;

// Enough for any picture a device shows; larger streams are decoded into
// this much room and must stop at the capacity.
constexpr std::uint64_t MAX_PIXELS = 1u << 20;

std::uint32_t seed_of(const std::uint8_t* data, std::size_t size) {
    std::uint32_t h = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        h = (h ^ data[i]) * 16777619u;
    }
    return h;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rle_counts counts{};
    const rle_result checked = rle_check(data, size, &counts);
    REQUIRE(checked.offset <= size);
    REQUIRE(checked.error != RLE_OVER_CAPACITY);
    REQUIRE(checked.error != RLE_OK || (checked.offset == size && data[size - 1] == END_MARKER));

    const std::uint32_t seed = seed_of(data, size);
    // The room a decode needs to meet the error the check found: on a
    // failure, room for the failing block too, since the capacity is checked
    // before the rest of a block. Sometimes less.
    const std::uint64_t needed = checked.pixels + (checked.error == RLE_OK ? 0 : MAX_BLOCK_COUNT);
    std::uint64_t capacity = std::min(needed, MAX_PIXELS);
    if (seed % 4 == 0 && capacity > 0) {
        capacity = seed / 4 % capacity;
    }
    const auto cap = static_cast<std::size_t>(capacity);
    const std::unique_ptr<std::uint8_t[]> pixels(new std::uint8_t[2 * cap]);
    const rle_result whole = rle_decode(data, size, pixels.get(), cap);
    // With the room needed, what the check found; with less, that or a block
    // that does not fit, no later.
    if (capacity == needed || whole.error != RLE_OVER_CAPACITY) {
        REQUIRE(same(whole, checked));
    } else {
        REQUIRE(capacity < needed);
        REQUIRE(whole.offset <= checked.offset);
        REQUIRE(whole.pixels <= capacity);
    }

    // Small pieces only where the output is small, to keep runs fast.
    const bool small = capacity <= 4096;
    std::vector<std::uint8_t> pieces;
    const rle_result incremental = fuzz::decode_in_pieces(
        data, size, capacity, seed, small ? 1 + seed % 7 : 4096, small ? 1 + seed / 7 % 5 : 65536, pieces);
    REQUIRE(same(incremental, whole));
    REQUIRE(pieces.size() >= 2 * whole.pixels);
    REQUIRE(whole.pixels == 0 || std::memcmp(pieces.data(), pixels.get(), 2 * whole.pixels) == 0);

    // Every path, both byte orders, against the plain decoder, everything at
    // an odd alignment or not: the same result, and the same bytes over the
    // whole buffer (prefilled alike).
    rle_counts plain_counts{};
    const rle_result plain_checked = plain_check(data, size, &plain_counts);
    REQUIRE(same(checked, plain_checked));
    REQUIRE(counts.repeat_blocks == plain_counts.repeat_blocks && counts.literal_blocks == plain_counts.literal_blocks);
    const std::size_t in_offset = seed >> 8 & 3;
    const std::size_t out_offset = seed >> 10 & 3;
    const std::unique_ptr<std::uint8_t[]> in(new std::uint8_t[in_offset + size]);
    if (size != 0) {
        std::memcpy(in.get() + in_offset, data, size);
    }
    for (const rle_order order : {RLE_INPUT_ORDER, RLE_STREAM_ORDER}) {
        const std::unique_ptr<std::uint8_t[]> expected(new std::uint8_t[2 * cap]);
        std::memset(expected.get(), 0x5A, 2 * cap);
        const rle_result plain = plain_decode_as(data, size, expected.get(), cap, order);
        REQUIRE(same(plain, whole));
        std::vector<rle_paths::DecodeFunction> decoders{rle_decode_as};
        for (const rle_paths::DecodePath& path : rle_paths::decode_paths()) {
            if (path.available) decoders.push_back(path.decode);
        }
        for (const rle_paths::DecodeFunction decode : decoders) {
            const std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[out_offset + 2 * cap]);
            std::memset(out.get(), 0x5A, out_offset + 2 * cap);
            const rle_result fast = decode(in.get() + in_offset, size, out.get() + out_offset, cap, order);
            REQUIRE(same(fast, plain));
            REQUIRE(cap == 0 || std::memcmp(out.get() + out_offset, expected.get(), 2 * cap) == 0);
        }
    }
    for (const rle_paths::DecodePath& path : rle_paths::decode_paths()) {
        if (!path.available) continue;
        rle_counts path_counts{};
        REQUIRE(same(path.check(in.get() + in_offset, size, &path_counts), plain_checked));
        REQUIRE(path_counts.repeat_blocks == plain_counts.repeat_blocks &&
                path_counts.literal_blocks == plain_counts.literal_blocks);
    }

    if (whole.error == RLE_OK) {
        const auto n = static_cast<std::size_t>(whole.pixels);
        const auto bound = static_cast<std::size_t>(encoded_bound(n));
        const std::unique_ptr<std::uint8_t[]> again(new std::uint8_t[bound]);
        const std::size_t length = rle_encode(n, pixels.get(), again.get());
        REQUIRE(length <= bound);
        const std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[2 * n]);
        const rle_result redecoded = rle_decode(again.get(), length, back.get(), n);
        REQUIRE(same(redecoded, rle_result{RLE_OK, n, length}));
        REQUIRE(std::memcmp(back.get(), pixels.get(), 2 * n) == 0);
    }
    return 0;
}
