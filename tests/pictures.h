// SPDX-License-Identifier: MIT
// pictures.h - the pictures that the tests, the fuzz targets and the
// benchmark encode, made in one place: pieces of runs (copies of one pixel),
// stretches (a new pixel each time) and pairs (v v w w ..., a run of two for
// every two pixels), with lengths weighted towards the places where a fast
// encoder cuts, or drawn plainly. Also the pixels of a BMP file. No
// GoogleTest here: the benchmark and the fuzz targets include it too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

namespace test {

using Bytes = std::vector<std::uint8_t>;

// Kinds of piece a picture is made of.
enum Pieces : unsigned { RUNS = 1, STRETCHES = 2, PAIRS = 4, ALL_PIECES = RUNS | STRETCHES | PAIRS };

struct Shape {
    unsigned pieces = ALL_PIECES;
    // Distinct pixels to draw from; 0: each piece draws its own from 2, 3,
    // 256 and 65536. A small alphabet gives many accidental pairs.
    unsigned alphabet = 0;
    // Piece lengths 1 to `longest`, evenly; 0: weighted towards the vector
    // widths, the 127-pixel block limit and its multiples, and long runs that
    // shrink the rest of the stream to little.
    std::size_t longest = 0;
};

// Pixel v of an alphabet as its two input bytes. Below 256 values the bytes
// differ from each other (a byte swap shows), and neighbouring values share
// one byte of the two (equal in one byte must not pass for equal pixels).
inline void put_value(Bytes& px, unsigned v, unsigned alphabet) {
    if (alphabet <= 256) {
        px.push_back(static_cast<std::uint8_t>(0x30 + v / 2));
        px.push_back(static_cast<std::uint8_t>(0x12 + v % 2));
    } else {
        px.push_back(static_cast<std::uint8_t>(v));
        px.push_back(static_cast<std::uint8_t>(v >> 8));
    }
}

// `n` pixels (input byte order) of the given shape, the same for the same
// generator state.
inline Bytes picture(std::mt19937& rng, std::size_t n, const Shape& shape = {}) {
    static constexpr unsigned ALPHABETS[] = {2, 3, 256, 65536};
    std::vector<unsigned> kinds;
    for (unsigned kind : {RUNS, STRETCHES, PAIRS}) {
        if (shape.pieces & kind) kinds.push_back(kind);
    }
    const auto pick = [&rng](std::size_t below) { return static_cast<std::size_t>(rng() % below); };
    const auto length = [&]() -> std::size_t {
        if (shape.longest != 0) return 1 + pick(shape.longest);
        switch (pick(6)) {
            case 0: return 1 + pick(4);
            case 1: return 1 + pick(40);
            case 2: return 120 + pick(16);
            case 3: return 250 + pick(12);
            case 4: return 1 + pick(400);
            default: return 1000 + pick(3000);
        }
    };
    Bytes px;
    px.reserve(2 * n);
    unsigned previous = 0;
    while (px.size() < 2 * n) {
        const unsigned kind = kinds[pick(kinds.size())];
        const unsigned alphabet = shape.alphabet != 0 ? shape.alphabet : ALPHABETS[pick(4)];
        const std::size_t count = length();
        unsigned v = static_cast<unsigned>(pick(alphabet));
        for (std::size_t k = 0; k < count && px.size() < 2 * n; ++k) {
            if (kind == STRETCHES || (kind == PAIRS && k % 2 == 0)) {
                v = static_cast<unsigned>(pick(alphabet));
                // Pairs never merge into longer runs.
                if (kind == PAIRS && v == previous && alphabet > 1) v = (v + 1) % alphabet;
            }
            put_value(px, v, alphabet);
            previous = v;
        }
    }
    return px;
}

// The pixel bytes of a BMP file: from the offset stored at byte 10 to the
// end, less an odd last byte; empty when the file is too short for it.
inline Bytes bmp_pixels(const Bytes& file) {
    if (file.size() < 14) return {};
    const std::size_t offset = file[10] | file[11] << 8 | file[12] << 16 | std::size_t{file[13]} << 24;
    if (offset > file.size()) return {};
    const std::size_t bytes = (file.size() - offset) / 2 * 2;
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(offset),
                 file.begin() + static_cast<std::ptrdiff_t>(offset + bytes));
}

}  // namespace test
