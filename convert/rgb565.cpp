// SPDX-License-Identifier: MIT
// Rgb565Rows: compositing, rounding and dithering, a row at a time.
//
// A channel's exact value is a fraction N / D of full light:
//   8-bit sample v, alpha a, background b:   (v a + b (255 - a)) / 255^2
//   16-bit sample v, alpha a, background b:  (255 v a + 65535 b (65535 - a)) / (255 * 65535^2)
//   CMYK, the light c of its ink and k of black:  c k / 255^2
// and its level of top + 1 (32 or 64) is the nearest to top N / D, half way
// going up: (2 top N + D) / (2 D).
#include "convert/rgb565.h"

#include <algorithm>
#include <cstring>

namespace img2rle16 {
namespace {

// --dither=runs: how far from the mean of a stretch the last stretch's
// level may be and still be taken, as a fraction of a level. Half a level
// takes it only where it is the nearest; more keeps more runs and leaves
// more banding. Three quarters keeps the banding of gradients within
// ordered dithering's (bench/dither).
constexpr std::int64_t RUN_REACH = 3, RUN_REACH_DENOMINATOR = 4;

constexpr std::int64_t TOP[3] = {31, 63, 31};
// Diffusion and runs carry errors in 16-bit units, 0 to FULL.
constexpr std::int64_t FULL = 65535;
constexpr std::int64_t D8 = 255 * 255;
constexpr std::int64_t D16 = std::int64_t{255} * 65535 * 65535;

constexpr std::int64_t nearest(std::int64_t numerator, std::int64_t top, std::int64_t denominator) {
    return (2 * top * numerator + denominator) / (2 * denominator);
}

// The 8x8 threshold pattern: each cell's rank, 0 to 63, spread so that any
// run of cells covers the ranks evenly.
constexpr std::uint8_t BAYER[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21}};

std::uint16_t load16(const std::uint8_t* p) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void store(std::uint8_t* out, unsigned r, unsigned g, unsigned b) {
    const unsigned v = r << 11 | g << 5 | b;
    out[0] = static_cast<std::uint8_t>(v);
    out[1] = static_cast<std::uint8_t>(v >> 8);
}

}  // namespace

Rgb565Rows::Rgb565Rows(Samples samples, std::uint32_t width, Rgb background, Dither dither)
    : samples_(samples),
      width_(width),
      dither_(dither),
      behind_{background.r, background.g, background.b},
      denominator_(samples == Samples::rgba16 ? D16 : D8) {
    if (dither == Dither::runs) {
        wanted_.assign(3 * std::size_t{width}, 0);
        rounded_.assign(width, 0);
        carried_.assign(3 * std::size_t{width}, 0);
    }
    if (dither == Dither::diffusion) {
        here_.assign(3 * (std::size_t{width} + 2), 0);
        next_.assign(3 * (std::size_t{width} + 2), 0);
    }
    if (dither != Dither::none || samples == Samples::rgba16) {
        return;
    }
    // 8-bit samples: every level looked up. An opaque pixel (no black, for
    // CMYK) by its samples alone: each channel's level already in its place
    // of the pixel. The others by channel, alpha (RGBA) or the light of
    // black (CMYK), and sample, in a table made when the first such pixel
    // comes (an opaque picture, an icon, needs none).
    opaque_.resize(3 * 256);
    constexpr unsigned SHIFT[3] = {11, 5, 0};
    for (std::int64_t c = 0; c < 3; ++c) {
        for (std::int64_t v = 0; v < 256; ++v) {
            opaque_[static_cast<std::size_t>(c * 256 + v)] =
                static_cast<std::uint16_t>(nearest(v * 255, TOP[c], D8) << SHIFT[c]);
        }
    }
}

void Rgb565Rows::make_levels() {
    levels_.resize(3 * 256 * 256);
    for (std::int64_t c = 0; c < 3; ++c) {
        for (std::int64_t a = 0; a < 256; ++a) {
            for (std::int64_t v = 0; v < 256; ++v) {
                const std::int64_t n = samples_ == Samples::rgba8 ? v * a + behind_[c] * (255 - a) : v * a;
                levels_[static_cast<std::size_t>((c * 256 + a) * 256 + v)] =
                    static_cast<std::uint8_t>(nearest(n, TOP[c], D8));
            }
        }
    }
}

std::int64_t Rgb565Rows::numerator(const std::uint8_t* pixel, int c) const {
    switch (samples_) {
        case Samples::rgba8:
            return std::int64_t{pixel[c]} * pixel[3] + behind_[c] * (255 - pixel[3]);
        case Samples::cmyk8:
            return std::int64_t{pixel[c]} * pixel[3];
        case Samples::rgba16: {
            const std::int64_t a = load16(pixel + 6);
            return 255 * std::int64_t{load16(pixel + 2 * c)} * a + 65535 * behind_[c] * (65535 - a);
        }
    }
    return 0;
}

unsigned Rgb565Rows::level(std::int64_t n, int c, std::uint32_t x) {
    const std::int64_t top = TOP[c];
    const std::int64_t d = denominator_;
    if (dither_ == Dither::none) {
        return static_cast<unsigned>(nearest(n, top, d));
    }
    if (dither_ == Dither::ordered) {
        // The cell's threshold, (2 rank + 1) / 128, in place of one half: a
        // value between two levels goes up in as many cells of the pattern
        // as it stands near the upper one.
        const std::int64_t rank = BAYER[y_ % 8][x % 8];
        return static_cast<unsigned>(std::min((128 * top * n + (2 * rank + 1) * d) / (128 * d), top));
    }
    // Diffusion, in 16-bit units: the exact value rounded to one, and what
    // the pixels before it left over.
    const std::size_t cell = 3 * (std::size_t{x} + 1) + static_cast<std::size_t>(c);
    const std::int64_t wanted = (2 * FULL * n + d) / (2 * d) + here_[cell] / 16;
    const std::int64_t chosen = std::clamp((wanted * top + FULL / 2) / FULL, std::int64_t{0}, top);
    const std::int64_t error = wanted - (chosen * FULL + top / 2) / top;
    here_[cell + 3] += error * 7;
    next_[cell - 3] += error * 3;
    next_[cell] += error * 5;
    next_[cell + 3] += error * 1;
    return static_cast<unsigned>(chosen);
}

// Runs: each pixel with the error its column carries down, rounded; the
// row cut into stretches that round alike, and each stretch given one
// level a channel: the nearest to the mean of its pixels, or the last
// stretch's where that is within RUN_REACH of the mean, so that the run
// goes on. Each pixel's error goes down its column, never along the row, so
// a row of one colour stays one run: a gradient of flat rows is one level
// a row, the rows going up and down in the proportion of the value between
// two levels.
void Rgb565Rows::convert_runs(const std::uint8_t* row, std::uint8_t* out) {
    const std::size_t step = bytes_per_pixel(samples_);
    const std::int64_t d = denominator_;
    for (std::uint32_t x = 0; x < width_; ++x, row += step) {
        std::uint32_t rounded = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            const std::size_t cell = 3 * std::size_t{x} + c;
            wanted_[cell] = (2 * FULL * numerator(row, static_cast<int>(c)) + d) / (2 * d) + carried_[cell];
            const std::int64_t clamped = std::clamp(wanted_[cell], std::int64_t{0}, FULL);
            rounded = rounded << 6 | static_cast<std::uint32_t>((2 * TOP[c] * clamped + FULL) / (2 * FULL));
        }
        rounded_[x] = rounded;
    }
    unsigned before[3] = {};  // the last stretch's levels
    for (std::uint32_t start = 0; start < width_;) {
        std::uint32_t end = start + 1;
        while (end < width_ && rounded_[end] == rounded_[start]) {
            ++end;
        }
        const std::int64_t whole = std::int64_t{end - start} * FULL;
        unsigned level_of[3];
        bool as_before = start > 0;
        for (std::size_t c = 0; c < 3; ++c) {
            std::int64_t sum = 0;
            for (std::uint32_t x = start; x < end; ++x) {
                sum += wanted_[3 * std::size_t{x} + c];
            }
            // The mean in levels is sum top / whole.
            const std::int64_t scaled = sum * TOP[c];
            level_of[c] = static_cast<unsigned>(std::clamp((2 * scaled + whole) / (2 * whole), std::int64_t{0}, TOP[c]));
            const std::int64_t last = before[c];
            as_before = as_before && std::abs(RUN_REACH_DENOMINATOR * (scaled - last * whole)) <= RUN_REACH * whole;
        }
        for (std::size_t c = 0; c < 3; ++c) {
            if (as_before) {
                level_of[c] = before[c];
            }
            before[c] = level_of[c];
            const std::int64_t shown = (level_of[c] * FULL + TOP[c] / 2) / TOP[c];
            for (std::uint32_t x = start; x < end; ++x) {
                const std::size_t cell = 3 * std::size_t{x} + c;
                carried_[cell] = wanted_[cell] - shown;
            }
        }
        for (std::uint32_t x = start; x < end; ++x) {
            store(out + 2 * std::size_t{x}, level_of[0], level_of[1], level_of[2]);
        }
        start = end;
    }
}

void Rgb565Rows::convert(const std::uint8_t* row, std::uint8_t* out) {
    const std::size_t step = bytes_per_pixel(samples_);
    if (dither_ == Dither::runs) {
        convert_runs(row, out);
    } else if (!opaque_.empty()) {
        // By alpha (RGBA) or black (CMYK), then the channel's own sample.
        const std::uint16_t* opaque = opaque_.data();
        for (std::uint32_t x = 0; x < width_; ++x, row += 4, out += 2) {
            if (row[3] == 255) {
                const unsigned v = opaque[row[0]] | opaque[256 + row[1]] | opaque[512 + row[2]];
                out[0] = static_cast<std::uint8_t>(v);
                out[1] = static_cast<std::uint8_t>(v >> 8);
                continue;
            }
            if (levels_.empty()) {
                make_levels();
            }
            const std::uint8_t* table = levels_.data();
            const std::size_t a = std::size_t{row[3]} << 8;
            store(out, table[a + row[0]], table[0x10000 + a + row[1]], table[0x20000 + a + row[2]]);
        }
    } else if (samples_ == Samples::rgba16 && dither_ == Dither::none) {
        // The denominators as constants, so that the divisions are
        // multiplications; an opaque pixel needs no product with alpha.
        for (std::uint32_t x = 0; x < width_; ++x, row += 8, out += 2) {
            unsigned level[3];
            const std::int64_t a = load16(row + 6);
            for (int c = 0; c < 3; ++c) {
                const std::int64_t v = load16(row + 2 * c);
                level[c] = a == 65535
                               ? static_cast<unsigned>((2 * TOP[c] * v + 65535) / (2 * 65535))
                               : static_cast<unsigned>(nearest(255 * v * a + 65535 * behind_[c] * (65535 - a),
                                                               TOP[c], D16));
            }
            store(out, level[0], level[1], level[2]);
        }
    } else {
        for (std::uint32_t x = 0; x < width_; ++x, row += step, out += 2) {
            unsigned level_of[3];
            for (int c = 0; c < 3; ++c) {
                level_of[c] = level(numerator(row, c), c, x);
            }
            store(out, level_of[0], level_of[1], level_of[2]);
        }
    }
    if (dither_ == Dither::diffusion) {
        here_.swap(next_);
        std::fill(next_.begin(), next_.end(), 0);
    }
    ++y_;
}

std::vector<std::uint8_t> to_rgb565(const Picture& picture, Rgb background, Dither dither) {
    const std::size_t width = picture.width;
    std::vector<std::uint8_t> out(2 * width * picture.height);
    Rgb565Rows rows(Samples::rgba16, picture.width, background, dither);
    const auto* samples = reinterpret_cast<const std::uint8_t*>(picture.rgba.data());
    for (std::size_t y = 0; y < picture.height; ++y) {
        rows.convert(samples + 8 * width * y, out.data() + 2 * width * y);
    }
    return out;
}

}  // namespace img2rle16
