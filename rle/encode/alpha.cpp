// SPDX-License-Identifier: MIT
// rle_encode_alpha: an alpha plane cut into blocks by the colour stream's
// rule, with one-byte values (see "Alpha planes" in rle.h).
//
// Alpha planes are small next to the colour they go with (a byte a pixel
// before compression, and mostly long runs of 0 and 255), so one plain
// pass is enough here; the colour encoder's vector paths are not repeated.
#include <cstddef>
#include <cstdint>

#include "rle/rle.h"

namespace {

// A run of `count` (2 or more) copies of `value`: full blocks first, the
// remainder last, as the colour stream cuts its runs.
std::uint8_t* put_alpha_run(std::size_t count, std::uint8_t value, std::uint8_t* out) {
    for (; count > RLE_MAX_BLOCK_COUNT; count -= RLE_MAX_BLOCK_COUNT) {
        *out++ = static_cast<std::uint8_t>(RLE_REPEAT_FLAG | RLE_MAX_BLOCK_COUNT);
        *out++ = value;
    }
    *out++ = static_cast<std::uint8_t>(RLE_REPEAT_FLAG | count);
    *out++ = value;
    return out;
}

// A literal stretch of `count` values: full blocks first, the remainder last.
std::uint8_t* put_alpha_literal(std::size_t count, const std::uint8_t* values, std::uint8_t* out) {
    while (count > 0) {
        const std::size_t block = count < RLE_MAX_BLOCK_COUNT ? count : RLE_MAX_BLOCK_COUNT;
        *out++ = static_cast<std::uint8_t>(block);
        for (std::size_t k = 0; k < block; ++k) *out++ = values[k];
        values += block;
        count -= block;
    }
    return out;
}

}  // namespace

extern "C" std::size_t rle_encode_alpha(std::size_t n, const std::uint8_t* alpha, std::uint8_t* out) {
    std::uint8_t* const start = out;
    std::size_t i = 0;
    while (i < n) {
        if (i + 1 < n && alpha[i] == alpha[i + 1]) {
            // Two equal neighbours start a run, which takes every value
            // equal to them.
            std::size_t end = i + 2;
            while (end < n && alpha[end] == alpha[i]) ++end;
            out = put_alpha_run(end - i, alpha[i], out);
            i = end;
            continue;
        }
        // A stretch up to, not including, the first value after the first
        // that equals its successor (or to the end).
        std::size_t end = i + 1;
        while (end < n && !(end + 1 < n && alpha[end] == alpha[end + 1])) ++end;
        out = put_alpha_literal(end - i, alpha + i, out);
        i = end;
    }
    *out++ = RLE_END_MARKER;
    return static_cast<std::size_t>(out - start);
}
