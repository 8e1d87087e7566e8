// Every encoder path as a test parameter: rle_encode as the program calls
// it, then each path forced in turn. A path this processor cannot run is
// reported as skipped.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rle/encode_paths.h"
#include "rle/rle.h"

namespace rle_paths {
// Failure messages name the path instead of dumping its bytes.
inline void PrintTo(const EncodePath& path, std::ostream* os) { *os << path.name; }
}  // namespace rle_paths

namespace test {

inline std::vector<rle_paths::EncodePath> all_encode_paths() {
    std::vector<rle_paths::EncodePath> paths{{"rle_encode", rle_encode, true}};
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

inline std::string path_name(const testing::TestParamInfo<rle_paths::EncodePath>& info) {
    return info.param.name;
}

}  // namespace test

#define RLE16_FOR_EACH_PATH(Suite) \
    INSTANTIATE_TEST_SUITE_P(Path, Suite, testing::ValuesIn(test::all_encode_paths()), test::path_name)
