// SPDX-License-Identifier: MIT
// Fuzz target: arbitrary bytes as an alpha stream, through the alpha
// decoders and the blend.
// - Neither crashes, reads outside the input or writes past its buffer.
// - rle_decode_alpha with room for every value gives what rle_check_alpha
//   gives, and what the plain decoder (a value at a time) gives.
// - The incremental alpha decoder, in pieces of sizes drawn from the input,
//   gives the same result and values.
// - Drawn as the alpha plane of a picture whose size comes from the input,
//   over a colour stream that is valid: an alpha stream that holds exactly
//   the picture's values draws every pixel as the exact composite says;
//   any other fails with an offset past RLE_ALPHA_OFFSET, where a decode of
//   the alpha stream fails when that is inside the picture.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz.h"
#include "rle/rle.h"
#include "tests/plain_decoder.h"

namespace {

using fuzz::same;

constexpr std::uint64_t MAX_VALUES = 1u << 20;

unsigned exact_channel(unsigned s, unsigned d, unsigned a) {
    return (2 * (s * a + d * (255 - a)) + 255) / 510;
}

std::uint16_t exact_blend(unsigned s, unsigned d, unsigned a) {
    return static_cast<std::uint16_t>(exact_channel(s >> 11, d >> 11, a) << 11 |
                                      exact_channel(s >> 5 & 0x3F, d >> 5 & 0x3F, a) << 5 |
                                      exact_channel(s & 0x1F, d & 0x1F, a));
}

std::uint16_t colour_of(std::size_t i) {
    return static_cast<std::uint16_t>(i / 3 * 40503u);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    rle_counts counts{};
    const rle_result checked = rle_check_alpha(data, size, &counts);
    REQUIRE(checked.offset <= size);
    REQUIRE(checked.error != RLE_OVER_CAPACITY);
    const std::uint64_t needed = checked.pixels + (checked.error == RLE_OK ? 0 : MAX_BLOCK_COUNT);
    const auto cap = static_cast<std::size_t>(needed < MAX_VALUES ? needed : MAX_VALUES);
    const std::unique_ptr<std::uint8_t[]> values(new std::uint8_t[cap + 1]);
    const rle_result whole = rle_decode_alpha(data, size, values.get(), cap);
    if (needed <= MAX_VALUES) {
        REQUIRE(same(whole, checked));
    }
    const std::unique_ptr<std::uint8_t[]> plain(new std::uint8_t[cap + 1]);
    REQUIRE(same(plain_decode_alpha(data, size, plain.get(), cap), whole));
    REQUIRE(std::memcmp(plain.get(), values.get(), static_cast<std::size_t>(whole.pixels)) == 0);

    std::uint32_t seed = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) {
        seed = (seed ^ data[i]) * 16777619u;
    }
    const bool small = cap <= 4096;
    const test::InPieces pieces = test::decode_in_pieces(
        data, size, cap, fuzz::Sizes{seed | 1u, small ? 1 + seed % 7 : 4096},
        fuzz::Sizes{(seed * 2654435761u) | 1u, small ? 1 + seed / 7 % 5 : 65536},
        [](bool ok, const char* what) {
            if (!ok) {
                std::fprintf(stderr, "incremental alpha decoder: %s\n", what);
                std::abort();
            }
        },
        true);
    REQUIRE(same(pieces.result, whole));
    REQUIRE(whole.pixels == 0 ||
            std::memcmp(pieces.pixels.data(), values.get(), static_cast<std::size_t>(whole.pixels)) == 0);

    // A picture of the values the stream holds (or about as many), its
    // width from the seed; a valid colour stream of as many pixels.
    if (checked.pixels > 65536) {
        return 0;
    }
    const auto n = static_cast<std::size_t>(checked.pixels + (seed >> 20 & 1));
    const std::size_t width = n == 0 ? 1 : 1 + seed % (n < 300 ? n : 300);
    const std::size_t height = n / width;
    const std::size_t pixels = width * height;
    std::vector<std::uint8_t> colour_pixels(2 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        colour_pixels[2 * i] = static_cast<std::uint8_t>(colour_of(i));
        colour_pixels[2 * i + 1] = static_cast<std::uint8_t>(colour_of(i) >> 8);
    }
    std::vector<std::uint8_t> colour(static_cast<std::size_t>(rle_encoded_bound(pixels)));
    colour.resize(rle_encode(pixels, colour_pixels.data(), colour.data()));
    const rle_alpha plane = {static_cast<std::uint32_t>(size), data, nullptr, rle_image_draw_alpha};
    const rle_image image = {static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                             static_cast<std::uint32_t>(colour.size()), colour.data(), nullptr, 0, &plane};
    const std::size_t stride = 2 * width;
    std::vector<std::uint8_t> frame(stride * height, 0x5A);
    const rle_result drawn = rle_image_blend(&image, RLE_INPUT_ORDER, 0, 0, static_cast<std::uint16_t>(width),
                                             static_cast<std::uint16_t>(height), frame.data(), stride);
    if (checked.error == RLE_OK && checked.pixels == pixels) {
        REQUIRE(drawn.error == RLE_OK && drawn.pixels == pixels);
        for (std::size_t i = 0; i < pixels; ++i) {
            const std::uint16_t want = exact_blend(colour_of(i), 0x5A5A, values[i]);
            REQUIRE(frame[2 * i] == (want & 0xFF) && frame[2 * i + 1] == want >> 8);
        }
    } else if (pixels != 0) {
        REQUIRE(drawn.error != RLE_OK && drawn.offset >= RLE_ALPHA_OFFSET);
        REQUIRE(drawn.offset - RLE_ALPHA_OFFSET <= size);
        // A damaged stream short of the picture fails where its decode
        // does (a block cut short may be too large for the picture first).
        if (checked.error != RLE_OK && checked.pixels < pixels) {
            REQUIRE(drawn.offset == RLE_ALPHA_OFFSET + checked.offset);
            REQUIRE(drawn.error == checked.error ||
                    (checked.error == RLE_CUT_SHORT && drawn.error == RLE_OVER_CAPACITY));
        }
    }
    return 0;
}
