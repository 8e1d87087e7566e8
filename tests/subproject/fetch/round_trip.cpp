// SPDX-License-Identifier: MIT
// Encodes the worked example's pixels with rle16::rle, checks its stream,
// then runs show.c (the decoders, from C) on it.
#include <rle/rle.h>

#include <cstdint>
#include <cstring>

extern "C" int show(void);

int main() {
    const std::uint8_t pixels[] = {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
    const std::uint8_t expected[] = {0x83, 0x12, 0x34, 0x02, 0x56, 0x78, 0x9A, 0xBC, 0x00};
    std::uint8_t stream[encoded_bound(5)];
    const std::size_t length = rle_encode(5, pixels, stream);
    if (length != sizeof expected || std::memcmp(stream, expected, length) != 0) {
        return 1;
    }
    return show();
}
