// SPDX-License-Identifier: MIT
// Every encoder path as a test parameter: rle_encode as the program calls
// it, then each path forced in turn. A path this processor cannot run is
// reported as skipped. And the one harness that runs a path with its memory
// placed so that a read past the pixels or a write past the stream is caught.
#pragma once

#include <algorithm>
#include <cstring>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rle/host/paths.h"
#include "rle/rle.h"
#include "support.h"

namespace rle_paths {
// Failure messages name the path instead of dumping its bytes.
inline void PrintTo(const EncodePath& path, std::ostream* os) { *os << path.name; }
}  // namespace rle_paths

namespace test {

inline std::vector<rle_paths::EncodePath> all_encode_paths() {
    std::vector<rle_paths::EncodePath> paths{{{"rle_encode", rle_encode, nullptr}, true}};
    for (const rle_paths::EncodePath& path : rle_paths::encode_paths()) {
        paths.push_back(path);
    }
    return paths;
}

class EachPath : public testing::TestWithParam<rle_paths::EncodePath> {
protected:
    void SetUp() override {
        if (!GetParam().available) {
            GTEST_SKIP() << GetParam().name << " is not supported by this processor";
        }
    }
    rle_paths::EncodeFunction encoder() const { return GetParam().encode; }
};

// Where encode_placed puts the pixels and the stream.
struct Placement {
    // Guard pages: the pixels end right before an inaccessible page, and the
    // output is exactly encoded_bound(n) bytes before another, so a read or
    // write past them faults even without AddressSanitizer. The offsets
    // below do not apply then.
    bool guard_pages = false;
    // Else: the pixels start this many bytes past a 64-byte boundary and end
    // where their allocation ends; the output starts out_offset bytes past
    // one and is followed by sentinel bytes that must stay untouched.
    std::size_t in_offset = 0, out_offset = 0;
};

// The stream `encode` writes for px, placed as asked; checks that it stays
// within encoded_bound and that nothing is written past it.
inline Bytes encode_placed(rle_paths::EncodeFunction encode, const Bytes& px, const Placement& where = {}) {
    constexpr std::size_t SENTINEL_BYTES = 64;
    constexpr std::uint8_t SENTINEL = 0xA5;
    const std::size_t n = px.size() / 2;
    const auto bound = static_cast<std::size_t>(encoded_bound(n));
    if (where.guard_pages) {
        GuardedBytes in(px.size());
        std::copy(px.begin(), px.end(), in.data());
        GuardedBytes out(bound);
        const std::size_t length = encode(n, in.data(), out.data());
        EXPECT_LE(length, bound);
        return Bytes(out.data(), out.data() + std::min(length, bound));
    }
    PlacedBytes in(where.in_offset, px.size());
    if (!px.empty()) std::memcpy(in.data(), px.data(), px.size());
    const std::size_t size = bound + SENTINEL_BYTES;
    PlacedBytes placed(where.out_offset, size);
    std::uint8_t* out = placed.data();
    std::memset(out, SENTINEL, size);
    const std::size_t length = encode(n, in.data(), out);
    EXPECT_LE(length, bound);
    const std::uint8_t* past = std::find_if(out + std::min(length, size), out + size,
                                            [](std::uint8_t b) { return b != SENTINEL; });
    EXPECT_EQ(past, out + size) << "byte " << (past - out) << " written past the stream of " << length;
    return Bytes(out, out + std::min(length, bound));
}

// Where two streams first differ, for messages: "" when they are the same.
inline std::string first_difference(const Bytes& actual, const Bytes& expected) {
    if (actual == expected) return "";
    const auto at = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end()).first - actual.begin();
    return "streams of " + std::to_string(actual.size()) + " and " + std::to_string(expected.size()) +
           " bytes differ from byte " + std::to_string(at);
}

inline std::string path_name(const testing::TestParamInfo<rle_paths::EncodePath>& info) {
    return info.param.name;
}

}  // namespace test

#define RLE16_FOR_EACH_PATH(Suite) \
    INSTANTIATE_TEST_SUITE_P(Path, Suite, testing::ValuesIn(test::all_encode_paths()), test::path_name)
