// SPDX-License-Identifier: MIT
// Encodes and decodes through the installed library: the worked example of
// the format to its exact bytes, then a longer picture there and back.
#include <rle/rle.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

bool fail(const char* what) {
    std::fprintf(stderr, "consumer: %s\n", what);
    return false;
}

bool worked_example() {
    const std::uint8_t pixels[] = {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
    const std::uint8_t expected[] = {0x83, 0x12, 0x34, 0x02, 0x56, 0x78, 0x9A, 0xBC, END_MARKER};
    std::uint8_t stream[encoded_bound(5)];
    const std::size_t length = rle_encode(5, pixels, stream);
    if (length != sizeof expected || std::memcmp(stream, expected, length) != 0) {
        return fail("the worked example does not encode to its bytes");
    }
    return true;
}

// Runs and stretches of every length up to past a whole block.
bool round_trip() {
    std::vector<std::uint8_t> pixels;
    for (unsigned length = 1; length <= 300; ++length) {
        const bool run = length % 2 == 0;
        for (unsigned i = 0; i < length; ++i) {
            const unsigned value = run ? length : length * 1000 + i;
            pixels.push_back(static_cast<std::uint8_t>(value));
            pixels.push_back(static_cast<std::uint8_t>(value >> 8));
        }
    }
    const std::size_t n = pixels.size() / 2;
    std::vector<std::uint8_t> stream(encoded_bound(n));
    const std::size_t length = rle_encode(n, pixels.data(), stream.data());
    std::vector<std::uint8_t> back(pixels.size());
    const rle_result result = rle_decode(stream.data(), length, back.data(), n);
    if (result.error != RLE_OK) {
        return fail(rle_error_text(result.error));
    }
    if (result.pixels != n || back != pixels) {
        return fail("the pixels did not come back");
    }
    std::printf("consumer: %zu pixels, %zu bytes, back unchanged\n", n, length);
    return true;
}

}  // namespace

int main() {
    return worked_example() && round_trip() ? 0 : 1;
}
