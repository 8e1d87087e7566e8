// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary pixels through the encoder and back.
// The input is read twice: as raw pixels (two bytes each), and as a picture
// of long runs and stretches over a four-colour alphabet (each byte: two bits
// of colour, six of length), which raw bytes rarely give. Each encodes within
// encoded_bound, into a buffer of exactly that size, to the same bytes on
// every encoder path this processor has, and decodes - whole and in pieces -
// to the same pixels.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz.h"
#include "rle/host/paths.h"
#include "rle/rle.h"

namespace {

void round_trip(const std::uint8_t* pixels, std::size_t n, std::uint32_t seed) {
    const auto bound = static_cast<std::size_t>(encoded_bound(n));
    const std::unique_ptr<std::uint8_t[]> stream(new std::uint8_t[bound]);
    const std::size_t length = rle_encode(n, pixels, stream.get());
    REQUIRE(length >= 1 && length <= bound);
    REQUIRE(stream[length - 1] == END_MARKER);
    for (const rle_paths::EncodePath& path : rle_paths::encode_paths()) {
        if (!path.available) {
            continue;
        }
        const std::unique_ptr<std::uint8_t[]> other(new std::uint8_t[bound]);
        REQUIRE(path.encode(n, pixels, other.get()) == length);
        REQUIRE(std::memcmp(other.get(), stream.get(), length) == 0);
    }

    rle_counts counts{};
    REQUIRE(fuzz::same(rle_check(stream.get(), length, &counts), rle_result{RLE_OK, n, length}));

    const std::unique_ptr<std::uint8_t[]> back(new std::uint8_t[2 * n]);
    REQUIRE(fuzz::same(rle_decode(stream.get(), length, back.get(), n), rle_result{RLE_OK, n, length}));
    REQUIRE(n == 0 || std::memcmp(back.get(), pixels, 2 * n) == 0);

    std::vector<std::uint8_t> pieces;
    const rle_result incremental =
        fuzz::decode_in_pieces(stream.get(), length, n, seed, 1 + seed % 300, 1 + seed / 300 % 200, pieces);
    REQUIRE(fuzz::same(incremental, rle_result{RLE_OK, n, length}));
    REQUIRE(pieces.size() == 2 * n);
    REQUIRE(n == 0 || std::memcmp(pieces.data(), pixels, 2 * n) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint32_t seed = size > 0 ? data[0] * 65599u + static_cast<std::uint32_t>(size) : 1u;
    // Raw pixels: copied to a block of their exact size, so reading past
    // them is caught.
    const std::size_t n = size / 2;
    const std::unique_ptr<std::uint8_t[]> raw(new std::uint8_t[2 * n]);
    if (n > 0) {
        std::memcpy(raw.get(), data, 2 * n);
    }
    round_trip(raw.get(), n, seed);

    std::vector<std::uint8_t> runs;
    for (std::size_t i = 0; i < size; ++i) {
        const std::uint8_t colour = data[i] & 3u;
        const std::size_t length = 1 + (data[i] >> 2) * 5u;  // 1 to 316
        for (std::size_t k = 0; k < length; ++k) {
            // Odd colours repeat, even ones step, for stretches too.
            const std::uint8_t value = (colour & 1u) != 0 ? colour : static_cast<std::uint8_t>(colour + 2 * k);
            runs.push_back(value);
            runs.push_back(0xA0);
        }
    }
    round_trip(runs.data(), runs.size() / 2, seed + 1);
    return 0;
}
