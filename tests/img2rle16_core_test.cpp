// SPDX-License-Identifier: MIT
// Unit tests of img2rle16's own code, which needs no library and so runs on
// every build, big-endian and 32-bit included: the conversion to RGB565
// against rounding computed here in floating point, dithering by what it
// promises, the BMP reader on pictures built here byte by byte, the names
// and C text of an asset, the EXIF parser on hostile blocks, the options'
// table and the Conversion both front ends call.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <tuple>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/messages.h"
#include "convert/c_text.h"
#include "convert/conversion.h"
#include "convert/exif.h"
#include "convert/marks.h"
#include "convert/options.h"
#include "convert/readers.h"
#include "convert/rgb565.h"
#include "convert/stream_encoder.h"
#include "pictures.h"

namespace {

using namespace img2rle16;
using Bytes = std::vector<std::uint8_t>;

// A picture of one row, each pixel given as R, G, B, A.
Picture row_of(const std::vector<std::array<std::uint16_t, 4>>& pixels) {
    Picture p;
    p.width = static_cast<std::uint32_t>(pixels.size());
    p.height = 1;
    for (const auto& px : pixels) {
        p.rgba.insert(p.rgba.end(), px.begin(), px.end());
    }
    return p;
}

unsigned value_at(const Bytes& rgb565, std::size_t i) {
    return rgb565[2 * i] | rgb565[2 * i + 1] << 8;
}

// The nearest of the levels 0..top to `sample` (0..65535), in floating point.
unsigned nearest(double sample, double top) {
    return static_cast<unsigned>(std::floor(sample * top / 65535 + 0.5));
}

// Every 16-bit sample, in each channel, goes to its nearest level.
TEST(Rgb565, RoundsEverySampleToTheNearestLevel) {
    Picture p;
    p.width = 65536;
    p.height = 1;
    for (std::uint32_t v = 0; v < 65536; ++v) {
        const auto s = static_cast<std::uint16_t>(v);
        p.rgba.insert(p.rgba.end(), {s, static_cast<std::uint16_t>(65535 - v), s, 65535});
    }
    const Bytes out = to_rgb565(p, {}, Dither::none);
    for (std::uint32_t v = 0; v < 65536; ++v) {
        const unsigned got = value_at(out, v);
        ASSERT_EQ(got >> 11, nearest(v, 31)) << v;
        ASSERT_EQ((got >> 5) & 63, nearest(65535 - v, 63)) << v;
        ASSERT_EQ(got & 31, nearest(v, 31)) << v;
    }
}

// Known colours, and the byte order: low byte first.
TEST(Rgb565, PacksLowByteFirst) {
    const Bytes out = to_rgb565(row_of({{65535, 0, 0, 65535}, {0, 65535, 0, 65535}, {0, 0, 65535, 65535},
                                        {0x8080, 0x8080, 0x8080, 65535}}),
                                {}, Dither::none);
    // 0x80 of 255 is 16.06 of 31 and 32.12 of 63.
    EXPECT_EQ(out, (Bytes{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84}));
}

// The exact model: of the levels 0..top, the one nearest to the fraction
// n / d, the upper one when two are as near, found by trying every level.
unsigned model_level(std::uint64_t n, std::uint64_t d, unsigned top) {
    unsigned best = 0;
    std::uint64_t best_distance = UINT64_MAX;
    for (unsigned level = 0; level <= top; ++level) {
        const std::uint64_t a = top * n, b = std::uint64_t{level} * d;
        const std::uint64_t distance = a > b ? a - b : b - a;
        if (distance <= best_distance) {
            best = level;
            best_distance = distance;
        }
    }
    return best;
}

// Each level of a pixel converted alone from `samples` (one pixel).
std::array<unsigned, 3> levels_of(Samples samples, const std::uint8_t* pixel, Rgb background) {
    std::uint8_t out[2];
    Rgb565Rows(samples, 1, background, Dither::none).convert(pixel, out);
    const unsigned v = out[0] | out[1] << 8;
    return {v >> 11, (v >> 5) & 63, v & 31};
}

// Every 8-bit sample, alpha and background level: the level of the exact
// composite, (v a + b (255 - a)) / 255^2.
TEST(Rgb565, RoundsEvery8BitCompositeExactly) {
    std::vector<std::uint8_t> model[2];
    for (int t = 0; t < 2; ++t) {
        for (std::uint64_t n = 0; n <= 255 * 255; ++n) {
            model[t].push_back(static_cast<std::uint8_t>(model_level(n, 255 * 255, t == 0 ? 31 : 63)));
        }
    }
    Bytes row;
    for (unsigned a = 0; a < 256; ++a) {
        for (unsigned v = 0; v < 256; ++v) {
            row.insert(row.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v),
                                   static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(a)});
        }
    }
    Bytes out(2 * 65536);
    for (unsigned b = 0; b < 256; ++b) {
        const auto behind = static_cast<std::uint8_t>(b);
        Rgb565Rows(Samples::rgba8, 65536, {behind, behind, behind}, Dither::none).convert(row.data(), out.data());
        for (unsigned i = 0; i < 65536; ++i) {
            const unsigned v = i & 255, a = i >> 8;
            const unsigned n = v * a + b * (255 - a);
            const unsigned got = value_at(out, i);
            ASSERT_EQ(got >> 11, model[0][n]) << "value " << v << " alpha " << a << " background " << b;
            ASSERT_EQ((got >> 5) & 63, model[1][n]) << "value " << v << " alpha " << a << " background " << b;
            ASSERT_EQ(got & 31, model[0][n]) << "value " << v << " alpha " << a << " background " << b;
        }
    }
    // As the issue found it: blue 23 at alpha 228 over black is 2.50002 of
    // 31, so level 3.
    const std::uint8_t pixel[4] = {0, 0, 23, 228};
    EXPECT_EQ(levels_of(Samples::rgba8, pixel, {}), (std::array<unsigned, 3>{0, 0, 3}));
}

// CMYK: every light of an ink and of black, the level of their exact
// product, c k / 255^2.
TEST(Rgb565, RoundsEveryCmykProductExactly) {
    Bytes row;
    for (unsigned k = 0; k < 256; ++k) {
        for (unsigned c = 0; c < 256; ++c) {
            row.insert(row.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c),
                                   static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(k)});
        }
    }
    Bytes out(2 * 65536);
    Rgb565Rows(Samples::cmyk8, 65536, {}, Dither::none).convert(row.data(), out.data());
    for (unsigned i = 0; i < 65536; ++i) {
        const unsigned c = i & 255, k = i >> 8;
        const unsigned got = value_at(out, i);
        ASSERT_EQ(got >> 11, model_level(c * k, 255 * 255, 31)) << c << " " << k;
        ASSERT_EQ((got >> 5) & 63, model_level(c * k, 255 * 255, 63)) << c << " " << k;
    }
    // As the issue found it: cmyk(0,220,242,12) is 0xf102, not 0xf101.
    const std::uint8_t ink[4] = {255, 255 - 220, 255 - 242, 255 - 12};
    EXPECT_EQ(levels_of(Samples::cmyk8, ink, {}), (std::array<unsigned, 3>{30, 8, 2}));
}

// 16-bit samples, alphas and backgrounds drawn densely: the level of the
// exact composite, (255 v a + 65535 b (65535 - a)) / (255 * 65535^2).
TEST(Rgb565, Rounds16BitCompositesExactly) {
    std::uint32_t state = 12345;
    const auto draw = [&] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    };
    constexpr std::uint64_t D = std::uint64_t{255} * 65535 * 65535;
    for (int picture = 0; picture < 64; ++picture) {
        const auto b = static_cast<std::uint8_t>(draw());
        std::vector<std::uint16_t> row;
        for (int i = 0; i < 16384; ++i) {
            // Alphas at both ends too, where the arithmetic differs.
            const std::uint32_t r = draw();
            const auto a = static_cast<std::uint16_t>(i % 8 == 0 ? 65535 : i % 8 == 1 ? 0 : r >> 16);
            const auto v = static_cast<std::uint16_t>(draw());
            row.insert(row.end(), {v, v, v, a});
        }
        Bytes out(2 * 16384);
        Rgb565Rows(Samples::rgba16, 16384, {b, b, b}, Dither::none)
            .convert(reinterpret_cast<const std::uint8_t*>(row.data()), out.data());
        for (std::size_t i = 0; i < 16384; ++i) {
            const std::uint64_t v = row[4 * i], a = row[4 * i + 3];
            const std::uint64_t n = 255 * v * a + 65535 * std::uint64_t{b} * (65535 - a);
            const unsigned got = value_at(out, i);
            ASSERT_EQ(got >> 11, model_level(n, D, 31)) << v << " " << a << " " << unsigned{b};
            ASSERT_EQ((got >> 5) & 63, model_level(n, D, 63)) << v << " " << a << " " << unsigned{b};
        }
    }
}

// A flat picture: on a level it stays that level (its runs kept); between two
// levels, dithering uses only those two, in the proportion of the value.
TEST(Rgb565, DitheringKeepsFlatLevelsAndAveragesBetweenThem) {
    for (const Dither dither : {Dither::ordered, Dither::diffusion}) {
        SCOPED_TRACE(dither == Dither::ordered ? "ordered" : "diffusion");
        Picture flat;
        flat.width = 64;
        flat.height = 64;
        // Red exactly on level 10; green a quarter of the way from 20 to 21;
        // blue 0.7 of the way from 5 to 6.
        const auto red = static_cast<std::uint16_t>(std::lround(10 * 65535.0 / 31));
        const auto green = static_cast<std::uint16_t>(std::lround(20.25 * 65535.0 / 63));
        const auto blue = static_cast<std::uint16_t>(std::lround(5.7 * 65535.0 / 31));
        for (int i = 0; i < 64 * 64; ++i) {
            flat.rgba.insert(flat.rgba.end(), {red, green, blue, 65535});
        }
        const Bytes out = to_rgb565(flat, {}, dither);
        double greens = 0, blues = 0;
        for (std::size_t i = 0; i < 64 * 64; ++i) {
            const unsigned v = value_at(out, i);
            ASSERT_EQ(v >> 11, 10u);
            ASSERT_TRUE(((v >> 5) & 63) == 20 || ((v >> 5) & 63) == 21);
            ASSERT_TRUE((v & 31) == 5 || (v & 31) == 6);
            greens += (v >> 5) & 63;
            blues += v & 31;
        }
        EXPECT_NEAR(greens / 4096, 20.25, 1.0 / 64);
        EXPECT_NEAR(blues / 4096, 5.7, 1.0 / 64);
    }
}

// --- BMP -----------------------------------------------------------------------

void put32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// A BMP of `width` x `height` (negative: top-down), `depth` bits, with the
// info header `header` bytes, compression and masks as given, and each
// pixel's value from `value(x, y)` (y from the top).
template <typename Value>
Bytes bmp(std::int32_t width, std::int32_t height, unsigned depth, std::uint32_t header, std::uint32_t compression,
          const std::vector<std::uint32_t>& masks, Value value) {
    const std::uint32_t offset = 14 + header + (header == 40 ? 4 * static_cast<std::uint32_t>(masks.size()) : 0);
    const std::uint32_t rows = static_cast<std::uint32_t>(height < 0 ? -height : height);
    const std::uint32_t stride = (depth * static_cast<std::uint32_t>(width) + 31) / 32 * 4;
    Bytes b(offset + stride * rows, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<std::uint32_t>(b.size()));
    put32(b, 10, offset);
    put32(b, 14, header);
    put32(b, 18, static_cast<std::uint32_t>(width));
    put32(b, 22, static_cast<std::uint32_t>(height));
    b[26] = 1;
    b[28] = static_cast<std::uint8_t>(depth);
    put32(b, 30, compression);
    for (std::size_t i = 0; i < masks.size(); ++i) {
        put32(b, 54 + 4 * i, masks[i]);
    }
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint32_t stored = height < 0 ? y : rows - 1 - y;
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint32_t v = value(static_cast<std::uint32_t>(x), y);
            for (unsigned byte = 0; byte < depth / 8; ++byte) {
                b[offset + stride * stored + depth / 8 * static_cast<std::uint32_t>(x) + byte] =
                    static_cast<std::uint8_t>(v >> (8 * byte));
            }
        }
    }
    return b;
}

// Samples of `bits` widened to 16 bits, in floating point.
std::uint16_t widened(std::uint32_t sample, unsigned bits) {
    return static_cast<std::uint16_t>(std::lround(sample * 65535.0 / ((1u << bits) - 1)));
}

TEST(Bmp, ReadsEachLayout) {
    // A pixel's value from its place, different in every channel.
    const auto value = [](std::uint32_t x, std::uint32_t y) { return x * 0x01030507u + y * 0x0B0D1113u; };
    struct Layout {
        const char* what;
        unsigned depth;
        std::uint32_t header, compression;
        std::vector<std::uint32_t> masks;  // R, G, B, A as read
        std::int32_t height;
    };
    const Layout layouts[] = {
        {"16-bit X1R5G5B5, bottom-up", 16, 40, 0, {}, 6},
        {"16-bit RGB565 bit fields, top-down", 16, 40, 3, {0xF800, 0x07E0, 0x001F}, -6},
        {"16-bit A4R4G4B4 bit fields, V5 header", 16, 124, 3, {0x0F00, 0x00F0, 0x000F, 0xF000}, 6},
        {"24-bit", 24, 40, 0, {}, 6},
        {"32-bit X8R8G8B8", 32, 40, 0, {}, -6},
        {"32-bit A8B8G8R8 bit fields with alpha, V4 header", 32, 108, 3, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, 6},
        {"32-bit 10-10-10 bit fields", 32, 40, 3, {0x3FF00000, 0xFFC00, 0x3FF}, 6},
    };
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.what);
        const std::uint32_t width = 7;  // rows of 14 and 21 bytes are padded
        const Bytes file = bmp(width, l.height, l.depth, l.header, l.compression, l.masks, value);
        Picture p;
        ASSERT_EQ(read_bmp(file, p), "");
        ASSERT_EQ(p.width, width);
        ASSERT_EQ(p.height, 6u);
        std::vector<std::uint32_t> masks = l.masks;
        if (masks.empty()) {
            masks = l.depth == 16 ? std::vector<std::uint32_t>{0x7C00, 0x03E0, 0x001F}
                                  : std::vector<std::uint32_t>{0xFF0000, 0xFF00, 0xFF};
        }
        for (std::uint32_t y = 0; y < 6; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const std::uint32_t v = value(x, y) & (l.depth == 32 ? 0xFFFFFFFFu : (1u << l.depth) - 1);
                for (std::size_t c = 0; c < 4; ++c) {
                    std::uint16_t want = 65535;
                    if (c < masks.size()) {
                        const std::uint32_t m = masks[c];
                        const unsigned shift = static_cast<unsigned>(__builtin_ctz(m));
                        want = widened((v & m) >> shift, static_cast<unsigned>(__builtin_popcount(m)));
                    }
                    ASSERT_EQ(p.rgba[4 * (y * width + x) + c], want) << "pixel " << x << "," << y << " channel " << c;
                }
            }
        }
    }
}

// An alpha mask that finds 0 everywhere means the writer left alpha unset.
// A channel wider than 16 bits is rounded once, to the panel's level its
// exact value is nearest (widened to 16 bits first, a value just past half a
// level went to the level below). Each case: a channel of many bits, its
// mask, the panel's top level and the other channels' masks.
TEST(Bmp, RoundsWideChannelsOnce) {
    const struct {
        const char* what;
        std::size_t channel;
        std::vector<std::uint32_t> masks;
    } cases[] = {
        {"20-bit red", 0, {0xFFFFF000, 0xFC0, 0x3F}},
        {"22-bit green", 1, {0xE0000000, 0x1FFFFF80, 0x7F}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::uint32_t mask = c.masks[c.channel];
        const unsigned shift = static_cast<unsigned>(__builtin_ctz(mask));
        const std::uint64_t most = mask >> shift;
        const std::uint64_t top = c.channel == 1 ? 63 : 31;
        // Values around each half level, 16913 to 16920 among them for red.
        std::vector<std::uint32_t> values;
        for (std::uint64_t k = 0; k < top; ++k) {
            const std::uint64_t half = (2 * k + 1) * most / (2 * top);
            for (std::uint64_t v = half - 4; v <= half + 4; ++v) {
                values.push_back(static_cast<std::uint32_t>(v));
            }
        }
        const auto width = static_cast<std::int32_t>(values.size());
        const Bytes file = bmp(width, 1, 32, 40, 3, c.masks,
                               [&](std::uint32_t x, std::uint32_t) { return values[x] << shift; });
        Picture p;
        ASSERT_EQ(read_bmp(file, p), "");
        const Bytes pixels = to_rgb565(p, {}, Dither::none);
        for (std::size_t x = 0; x < values.size(); ++x) {
            const unsigned level = c.channel == 0 ? value_at(pixels, x) >> 11 : value_at(pixels, x) >> 5 & 63;
            const std::uint64_t exact = (2 * top * values[x] + most) / (2 * most);
            ASSERT_EQ(level, exact) << "value " << values[x];
        }
    }
}

// A palette BMP of `depth` bits (1, 4 or 8), with a Windows (40) or OS/2
// 1.x (12) info header, the `colours` (R, G, B) and each row's indices from
// the top, stored from the bottom.
Bytes palette_bmp(unsigned depth, std::uint32_t header, const std::vector<std::array<std::uint8_t, 3>>& colours,
                  const std::vector<std::vector<unsigned>>& rows) {
    const auto width = static_cast<std::uint32_t>(rows[0].size());
    const unsigned entry = header == 12 ? 3 : 4;
    const std::uint32_t offset = 14 + header + entry * static_cast<std::uint32_t>(colours.size());
    const std::uint32_t stride = (depth * width + 31) / 32 * 4;
    Bytes b(offset + stride * rows.size(), 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 10, offset);
    put32(b, 14, header);
    if (header == 12) {
        b[18] = static_cast<std::uint8_t>(width);
        b[20] = static_cast<std::uint8_t>(rows.size());
        b[22] = 1;
        b[24] = static_cast<std::uint8_t>(depth);
    } else {
        put32(b, 18, width);
        put32(b, 22, static_cast<std::uint32_t>(rows.size()));
        b[26] = 1;
        b[28] = static_cast<std::uint8_t>(depth);
        put32(b, 46, static_cast<std::uint32_t>(colours.size()));
    }
    for (std::size_t i = 0; i < colours.size(); ++i) {
        for (std::size_t c = 0; c < 3; ++c) {
            b[14 + header + entry * i + c] = colours[i][2 - c];
        }
    }
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const std::size_t stored = offset + stride * (rows.size() - 1 - y);
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t bit = depth * x;
            b[stored + bit / 8] |= static_cast<std::uint8_t>(rows[y][x] << (8 - depth - bit % 8));
        }
    }
    return b;
}

// Palettes of 1, 4 and 8 bits, with the headers of Windows and OS/2, and an
// index past the palette refused.
TEST(Bmp, ReadsPalettes) {
    const std::vector<std::array<std::uint8_t, 3>> colours = {{255, 0, 0}, {0, 128, 255}, {17, 34, 51}};
    const struct {
        const char* what;
        unsigned depth;
        std::uint32_t header;
        std::vector<std::vector<unsigned>> rows;
        std::string reason;
    } cases[] = {
        {"4 bits", 4, 40, {{0, 1, 2, 0, 1}, {2, 2, 1, 1, 0}}, ""},
        {"8 bits, OS/2", 8, 12, {{2, 0, 1}, {1, 1, 2}, {0, 0, 0}}, ""},
        {"1 bit, OS/2", 1, 12, {{0, 1, 1, 0, 1, 0, 0, 1, 1}}, ""},
        {"8 bits, an index past the palette", 8, 40, {{0, 1}, {3, 0}}, "BMP: a palette index past the palette"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Picture p;
        ASSERT_EQ(read_bmp(palette_bmp(c.depth, c.header, colours, c.rows), p), c.reason);
        if (!c.reason.empty()) {
            continue;
        }
        ASSERT_EQ(p.width, c.rows[0].size());
        ASSERT_EQ(p.height, c.rows.size());
        for (std::size_t y = 0; y < c.rows.size(); ++y) {
            for (std::size_t x = 0; x < c.rows[y].size(); ++x) {
                const std::uint16_t* px = &p.rgba[4 * (y * p.width + x)];
                const auto& want = colours[c.rows[y][x]];
                EXPECT_EQ(px[0], want[0] * 257);
                EXPECT_EQ(px[1], want[1] * 257);
                EXPECT_EQ(px[2], want[2] * 257);
                EXPECT_EQ(px[3], 65535);
            }
        }
    }
}

TEST(Bmp, TakesAllZeroAlphaAsOpaque) {
    const Bytes file = bmp(3, 2, 32, 124, 3, {0xFF0000, 0xFF00, 0xFF, 0xFF000000},
                           [](std::uint32_t x, std::uint32_t) { return 0x00102030u * (x + 1); });
    Picture p;
    ASSERT_EQ(read_bmp(file, p), "");
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
        EXPECT_EQ(p.rgba[i], 65535);
    }
}

TEST(Bmp, RefusesWhatItCannotRead) {
    const auto plain = [](std::uint32_t, std::uint32_t) { return 0x123456u; };
    const Bytes good = bmp(5, 4, 24, 40, 0, {}, plain);
    const auto edited = [&](std::size_t at, std::uint32_t v) {
        Bytes b = good;
        put32(b, at, v);
        return b;
    };
    Bytes cut = good;
    cut.erase(cut.end() - 20, cut.end());
    Bytes magic = good;
    magic[1] = 'X';
    Bytes depth2 = good;
    depth2[28] = 2;
    const struct {
        const char* what;
        Bytes file;
        std::string reason;
    } cases[] = {
        {"empty", {}, "BMP: cut short"},
        {"header cut", Bytes(good.begin(), good.begin() + 40), "BMP: cut short"},
        {"pixels cut", cut, "BMP: cut short"},
        {"no BM", magic, "BMP: bad header"},
        {"unknown header size", edited(14, 200), "BMP: bad header"},
        {"2 bits a pixel", depth2, "BMP: 2 bits a pixel (1, 4, 8, 16, 24 and 32 are read)"},
        {"RLE8", edited(30, 1), "BMP: compressed (only uncompressed pixels are read)"},
        {"JPEG inside", edited(30, 4), "BMP: compressed (only uncompressed pixels are read)"},
        {"0 wide", edited(18, 0), "no pixels"},
        {"0 high", edited(22, 0), "no pixels"},
        {"negative width", edited(18, static_cast<std::uint32_t>(-5)), "BMP: bad header"},
        {"65536 wide", edited(18, 65536), "65536x4 pixels: a side over 65535 does not fit the descriptor"},
        {"2^31 high", edited(22, 0x80000000u), "BMP: bad header"},
        {"pixels inside the header", edited(10, 20), "BMP: bad header"},
        {"pixels past the end", edited(10, 0xFFFFFFF0u), "BMP: cut short"},
        {"bit fields on 24 bits", edited(30, 3), "BMP: bad header"},
        {"mask not contiguous", bmp(2, 2, 16, 40, 3, {0xF801, 0x07E0, 0x001E}, plain), "BMP: bad header"},
        {"mask past the pixel", bmp(2, 2, 16, 40, 3, {0x1F800, 0x07E0, 0x001F}, plain), "BMP: bad header"},
        {"no red mask", bmp(2, 2, 16, 40, 3, {0, 0x07E0, 0x001F}, plain), "BMP: bad header"},
    };
    for (const auto& c : cases) {
        Picture p;
        EXPECT_EQ(read_bmp(c.file, p), c.reason) << c.what;
    }
}

// --- Names and C text ----------------------------------------------------------

TEST(Asset, NamesFromFiles) {
    const std::pair<const char*, const char*> cases[] = {
        {"logo.png", "logo"},           {"icons/my-logo.png", "my_logo"}, {"a/b.c/pic.tar.png", "pic_tar"},
        {"3d.png", "img_3d"},           {"noext", "noext"},               {".hidden", "img_hidden"},
        {"dir.v2/spaced name.jpg", "spaced_name"}, {"x/.png", "img_png"},
        {"a -- b.png", "a_b"},          {"__x.png", "img_x"},
        // Keywords, the C library's and the headers' names prefixed as a
        // leading digit is.
        {"int.png", "img_int"}, {"delete.png", "img_delete"}, {"exit.png", "img_exit"}, {"close.png", "img_close"},
        {"main.png", "img_main"}, {"Time.png", "img_Time"}, {"RLE16_VERSION_MAJOR.png", "img_RLE16_VERSION_MAJOR"},
        // Letters of other scripts kept apart; no _ at the end.
        {"\xe6\x97\xa5\xe6\x9c\xac.png", "img_u65E5_u672C"}, {"\xe4\xb8\xad\xe5\x9b\xbd.png", "img_u4E2D_u56FD"},
        {"nuit \xc3\xa9toil\xc3\xa9\x65.png", "nuit_u00E9_toil_u00E9_e"}, {"a\xf0\x9f\x98\x80.png", "a_U0001F600"},
        {"a\xff.png", "a_xFF"}, {"logo-.png", "logo"}, {"-.png", "img"},
#ifdef _WIN32
        {"pics\\a.png", "a"},
#else
        {"pics\\a.png", "pics_a"},
#endif
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(name_from_file(path), name) << path;
    }
}

// Why a name cannot name a picture, by its reason; null for those that can.
TEST(Asset, KnowsTheNamesTaken) {
    namespace msg = img2rle16_messages;
    const std::pair<std::string, const char*> cases[] = {
        {"logo", nullptr},         {"exit_icon", nullptr},     {"closed", nullptr},        {"img_time", nullptr},
        {"_x", msg::COMPILER_NAME}, {"a__b", msg::COMPILER_NAME}, {"logo_", msg::TRAILING_NAME},
        {"delete", msg::KEYWORD_NAME}, {"switch", msg::KEYWORD_NAME}, {"main", msg::MAIN_NAME},
        {"RLE16_VERSION_MAJOR", msg::RLE_H_NAME}, {"RLE16_VERSION_PATCH", msg::RLE_H_NAME},
        {"rle_image", msg::RLE_H_NAME}, {"uint8_t", msg::STDINT_NAME}, {"NULL", msg::STDDEF_NAME},
        {"exit", msg::LIBRARY_NAME}, {"close", msg::LIBRARY_NAME}, {"stdin", msg::LIBRARY_NAME},
        {"signal", msg::LIBRARY_NAME}, {"sleep", msg::LIBRARY_NAME}, {"time", msg::LIBRARY_NAME},
        {"index", msg::LIBRARY_NAME}, {"floor", msg::LIBRARY_NAME}, {"EOF", msg::LIBRARY_NAME},
        {"stdio", msg::HEADER_NAME}, {"Time", msg::HEADER_NAME}, {"UNISTD", msg::HEADER_NAME},
        {"Arduino", msg::HEADER_NAME},
        {std::string(MAX_NAME, 'a'), nullptr}, {std::string(MAX_NAME + 1, 'a'), msg::LONG_NAME},
    };
    for (const auto& [name, reason] : cases) {
        const char* taken = name_taken(name);
        EXPECT_EQ(taken ? std::string(taken) : "(none)", reason ? std::string(reason) : "(none)") << name;
    }
}

TEST(Asset, KnowsCIdentifiers) {
    for (const char* good : {"logo", "_3d", "Logo_2", "x", "integer", "classic"}) {
        EXPECT_TRUE(is_c_identifier(good)) << good;
    }
    for (const char* bad : {"", "3d", "my-logo", "a b", "int", "static", "class", "_Bool", "logo.png", "é"}) {
        EXPECT_FALSE(is_c_identifier(bad)) << bad;
    }
}

TEST(Asset, WritesTheStreamAndItsDescriptor) {
    const Bytes stream = {0x83, 0x12, 0x34, 0x02, 0x56, 0x78, 0x9A, 0xBC, 0x00};
    Asset asset{"dots", "in/dots*/.png", 5, 1, stream, ".flash.pictures", 4};
    const std::string source = c_source(asset);
    const std::string header = c_header(asset);
    EXPECT_NE(source.find("static const uint8_t dots_stream[9]\n    __attribute__((section(\".flash.pictures\"), "
                          "aligned(4))) = {\n    0x83, 0x12, 0x34, 0x02, 0x56, 0x78, 0x9a, 0xbc, 0x00,\n};"),
              std::string::npos)
        << source;
    EXPECT_NE(source.find("const rle_image dots = {5, 1, 9, dots_stream, NULL, 0, NULL};"), std::string::npos);
    EXPECT_NE(source.find("#include \"dots.h\""), std::string::npos);
    // The picture's name cannot end the comment early.
    EXPECT_EQ(source.find("*/."), std::string::npos);
    EXPECT_NE(header.find("#include \"rle/rle.h\""), std::string::npos);
    EXPECT_NE(header.find("extern const rle_image dots;"), std::string::npos);
    EXPECT_NE(header.find("#define dots_HEIGHT 1\n"), std::string::npos);

    asset.section.clear();
    asset.align = 0;
    EXPECT_EQ(c_source(asset).find("__attribute__"), std::string::npos);
    EXPECT_EQ(c_source(asset).find("PROGMEM"), std::string::npos);

    asset.progmem = true;
    EXPECT_NE(c_source(asset).find("#if defined(__AVR__)\n#include <avr/pgmspace.h>\n#define dots_IN_FLASH PROGMEM\n"
                                   "#else\n#define dots_IN_FLASH\n#endif\n\nstatic const uint8_t dots_stream[9] "
                                   "dots_IN_FLASH = {"),
              std::string::npos)
        << c_source(asset);

    // Marks: an array of their own beside the stream, in program memory
    // too, and the descriptor pointing to them; the header says so.
    const rle_mark marks[2] = {{0, 0}, {7, 2}};
    asset.marks = marks;
    asset.mark_rows = 16;
    EXPECT_NE(c_source(asset).find("\n};\n\nstatic const rle_mark dots_marks[2] dots_IN_FLASH = {\n"
                                   "    {0u, 0}, {7u, 2},\n};\n\n"
                                   "const rle_image dots = {5, 1, 9, dots_stream, dots_marks, 16, NULL};\n"),
              std::string::npos)
        << c_source(asset);
    EXPECT_NE(c_header(asset).find("the stream and the marks are in program memory"), std::string::npos);
    asset.progmem = false;
    EXPECT_NE(c_source(asset).find("static const rle_mark dots_marks[2] = {"), std::string::npos);
}

// --- EXIF ----------------------------------------------------------------------

// A TIFF block: its byte order, and one directory at offset 8 of `entries`
// (tag, type, the value's first 16 bits).
Bytes tiff(bool little, const std::vector<std::array<std::uint16_t, 3>>& entries) {
    const auto u16 = [&](Bytes& b, std::uint32_t v) {
        b.push_back(static_cast<std::uint8_t>(little ? v : v >> 8));
        b.push_back(static_cast<std::uint8_t>(little ? v >> 8 : v));
    };
    const auto u32 = [&](Bytes& b, std::uint32_t v) {
        u16(b, little ? v & 0xFFFF : v >> 16);
        u16(b, little ? v >> 16 : v & 0xFFFF);
    };
    Bytes b = little ? Bytes{'I', 'I'} : Bytes{'M', 'M'};
    u16(b, 42);
    u32(b, 8);
    u16(b, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [tag, type, value] : entries) {
        u16(b, tag);
        u16(b, type);
        u32(b, 1);
        u16(b, value);
        u16(b, 0);
    }
    u32(b, 0);
    return b;
}

Bytes with_jpeg_prefix(Bytes block) {
    block.insert(block.begin(), {'E', 'x', 'i', 'f', 0, 0});
    return block;
}

// The orientation, and 1 for every block that is damaged or says none:
// offsets and counts past the end are never followed.
TEST(Exif, ReadsTheOrientationAndNothingPastTheBlock) {
    constexpr std::uint16_t ORIENTATION = 0x0112, SHORT = 3, LONG = 4;
    Bytes past_end = tiff(true, {{ORIENTATION, SHORT, 6}});
    past_end[4] = 0xF0;  // the directory far past the end
    Bytes huge_count = tiff(false, {{ORIENTATION, SHORT, 6}});
    huge_count[8] = huge_count[9] = 0xFF;  // 65535 entries, one there
    const Bytes whole = tiff(true, {{0x010F, 2, 0}, {ORIENTATION, SHORT, 3}});
    const Bytes cut(whole.begin(), whole.begin() + 10 + 12);  // the second entry cut off
    Bytes wrong_magic = tiff(true, {{ORIENTATION, SHORT, 6}});
    wrong_magic[2] = 43;
    Bytes directory_at_end = tiff(true, {});
    directory_at_end[4] = static_cast<std::uint8_t>(directory_at_end.size() - 1);
    const struct {
        const char* what;
        Bytes block;
        unsigned orientation;
    } cases[] = {
        {"little-endian", tiff(true, {{ORIENTATION, SHORT, 6}}), 6},
        {"big-endian", tiff(false, {{ORIENTATION, SHORT, 8}}), 8},
        {"after other tags", tiff(true, {{0x010F, 2, 0}, {0x0110, 2, 0}, {ORIENTATION, SHORT, 5}}), 5},
        {"a JPEG's, after Exif\\0\\0", with_jpeg_prefix(tiff(false, {{ORIENTATION, SHORT, 2}})), 2},
        {"none", tiff(true, {{0x010F, 2, 0}}), 1},
        {"out of range, 0", tiff(true, {{ORIENTATION, SHORT, 0}}), 1},
        {"out of range, 9", tiff(true, {{ORIENTATION, SHORT, 9}}), 1},
        {"not a SHORT", tiff(true, {{ORIENTATION, LONG, 6}}), 1},
        {"empty", {}, 1},
        {"Exif\\0\\0 alone", with_jpeg_prefix({}), 1},
        {"a header cut short", {'I', 'I', 42}, 1},
        {"neither byte order", {'I', 'M', 42, 0, 8, 0, 0, 0, 0, 0}, 1},
        {"not 42", wrong_magic, 1},
        {"the directory past the end", past_end, 1},
        {"the directory's count in its last byte", directory_at_end, 1},
        {"more entries than there are", huge_count, 6},
        {"the entry cut short", cut, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of exactly the block's size, so that AddressSanitizer sees
        // a read past it.
        const auto block = std::make_unique<std::uint8_t[]>(c.block.size() + 1);
        std::copy(c.block.begin(), c.block.end(), block.get());
        EXPECT_EQ(exif_orientation({block.get(), c.block.size()}), c.orientation);
    }
}

// --- Options ---------------------------------------------------------------------

Parsed parsed(const std::vector<std::string>& words, Options& options) {
    return parse_arguments(words, options);
}

// The command line shown for a picture: options at their defaults left out,
// each word quoted where a shell would take it apart, -- before a name that
// starts with -; parsed again, it gives the same options.
TEST(Options, TheCommandLineShownGivesTheSameOptions) {
    const struct {
        std::vector<std::string> words;
        std::string shown;
    } cases[] = {
        {{"logo.png"}, "img2rle16 logo.png"},
        {{"--", "-dash.png"}, "img2rle16 -- -dash.png"},
        {{"--colour-profile=ignore", "--exif-orientation", "ignore", "a.jpg"},
         "img2rle16 --colour-profile=ignore --exif-orientation=ignore a.jpg"},
        {{"--background=#FF8000", "--dither", "diffusion", "--format=rle", "my picture's.png"},
         "img2rle16 --format=rle --dither=diffusion --background=ff8000 'my picture'\\''s.png'"},
        {{"--progmem", "--align=4", "--marks=0", "--name=logo", "--preview", "x.bmp"},
         "img2rle16 --name=logo --align=4 --progmem --marks=0 --preview x.bmp"},
        {{"-oout dir", "--section=.rodata.p", "-"}, "img2rle16 '--output=out dir' --section=.rodata.p -"},
        {{"--flip", "vertical", "--fit=0320x240", "--rotate=270", "--dither=runs", "p.png"},
         "img2rle16 --dither=runs --rotate=270 --flip=vertical --fit=320x240 p.png"},
        {{"--size=1x65535", "--rotate=0", "--flip=none", "p.png"}, "img2rle16 --size=1x65535 p.png"},
        {{"--preview", "--alpha", "--format=rle", "p.png"}, "img2rle16 --format=rle --alpha --preview p.png"},
    };
    for (const auto& c : cases) {
        Options options;
        ASSERT_EQ(parsed(c.words, options).asked, Asked::convert) << c.shown;
        ASSERT_EQ(options.images.size(), 1u);
        const std::string shown = command_line(options, options.images[0]);
        EXPECT_EQ(shown, c.shown);
        // The words again, as the shell splits the line (only the cases'
        // quoting: '...' with '\'' inside).
        std::vector<std::string> again;
        std::string word;
        bool quoted = false, any = false;
        for (std::size_t i = std::string("img2rle16 ").size(); i <= shown.size(); ++i) {
            const char ch = i < shown.size() ? shown[i] : ' ';
            if (ch == '\'' ) {
                quoted = !quoted;
                any = true;
            } else if (ch == '\\' && !quoted) {
                word += shown[++i];
            } else if (ch == ' ' && !quoted) {
                if (any || !word.empty()) {
                    again.push_back(word);
                }
                word.clear();
                any = false;
            } else {
                word += ch;
            }
        }
        Options reparsed;
        ASSERT_EQ(parsed(again, reparsed).asked, Asked::convert) << shown;
        EXPECT_EQ(command_line(reparsed, reparsed.images.at(0)), shown);
    }
}

// Which options go together, and what each takes: the same messages on
// the page as on the command line, in the order the rules are checked.
TEST(Options, RefusesWhatDoesNotGoTogether) {
    const struct {
        std::vector<std::string> words;
        Asked asked;
        std::string message;
    } cases[] = {
        {{"--format=rle", "--marks=8", "a.png"}, Asked::usage_error, "img2rle16: --marks goes with --format=c\n"},
        {{"--format=rle", "--section=s", "--align=2", "a.png"}, Asked::usage_error,
         "img2rle16: --section goes with --format=c\n"},
        {{"--section=s", "--progmem", "a.png"}, Asked::usage_error,
         "img2rle16: --section and --progmem do not go together: PROGMEM puts the array in a section of its own\n"},
        {{"--name=x", "a.png", "b.png"}, Asked::usage_error, "img2rle16: --name goes with one image\n"},
        {{"--dither=some", "a.png"}, Asked::usage_error, "img2rle16: bad value for --dither: some\n"},
        {{"--preview=yes", "a.png"}, Asked::usage_error, "img2rle16: --preview takes no value\n"},
        {{"--fit=2x2", "--size=3x3", "a.png"}, Asked::usage_error, "img2rle16: --fit and --size do not go together\n"},
        {{"--alpha", "--background=102030", "a.png"}, Asked::usage_error,
         "img2rle16: --alpha keeps transparency: --background is not used with it\n"},
        {{"--alpha=yes", "a.png"}, Asked::usage_error, "img2rle16: --alpha takes no value\n"},
        {{"--fit=2x0", "a.png"}, Asked::usage_error, "img2rle16: --fit=2x0: a side of no pixels\n"},
        {{"--size=2x", "a.png"}, Asked::usage_error,
         "img2rle16: bad value for --size: 2x (WIDTHxHEIGHT, as 320x240)\n"},
        {{"-hx"}, Asked::usage_error, "img2rle16: unknown option -hx\n"},
        {{"--align"}, Asked::usage_error, "img2rle16: --align needs a value\n"},
        {{}, Asked::usage_error, "img2rle16: no image given\n"},
        {{"a.png", "-h", "--bogus"}, Asked::help, ""},
        {{"--version", "--bogus"}, Asked::version, ""},
    };
    for (const auto& c : cases) {
        Options options;
        const Parsed p = parsed(c.words, options);
        EXPECT_EQ(p.asked, c.asked) << c.message;
        EXPECT_EQ(p.message, c.message);
    }
}

// The help names every option of the table, each at its column; the page's
// list holds those that make sense without a file system.
TEST(Options, HelpAndThePagesListComeFromTheTable) {
    const std::string help = help_text();
    const std::string json = options_json();
    for (const OptionRow& option : OPTION_TABLE) {
        std::string shown(option.long_name);
        if (!option.value.empty()) {
            shown.append("=").append(option.value);
        }
        EXPECT_NE(help.find(shown), std::string::npos) << shown;
        std::string quoted(1, '"');
        quoted.append(option.long_name).push_back('"');
        EXPECT_EQ(json.find(quoted) != std::string::npos, option.page) << option.long_name;
    }
    EXPECT_NE(help.find("\n  -o, --output=DIR     write into DIR, made if need be (default: the\n"
                        "                       current directory)\n"),
              std::string::npos)
        << help;
    EXPECT_NE(help.find("\n  --dither=none|ordered|diffusion|runs\n                       smooth gradients"),
              std::string::npos)
        << help;
}

// --- The conversion ----------------------------------------------------------------

// A 16-bit BMP holds levels the panel has: dithering leaves it as rounding
// does, and the summary says so; a 24-bit one of the same gradient is
// dithered.
TEST(Conversion, NeverDithersSixteenBitPictures) {
    const auto value = [](std::uint32_t x, std::uint32_t y) { return (x * 0x0421u + y * 0x1111u) & 0x7FFF; };
    const auto grey24 = [](std::uint32_t x, std::uint32_t y) { return ((x * 3 + y) & 0xFF) * 0x010101u; };
    const Bytes rgb555 = bmp(40, 9, 16, 40, 0, {}, value);
    const Bytes rgb565 = bmp(40, 9, 16, 40, 3, {0xF800, 0x07E0, 0x001F}, value);
    const Bytes argb1555 = bmp(40, 9, 16, 56, 3, {0x7C00, 0x03E0, 0x001F, 0x8000}, value);
    const Bytes rgb24 = bmp(40, 9, 24, 40, 0, {}, grey24);
    for (const auto& [what, file, coarse] : {std::tuple{"RGB555", rgb555, true}, std::tuple{"RGB565", rgb565, true},
                                             std::tuple{"ARGB1555", argb1555, true},
                                             std::tuple{"24-bit", rgb24, false}}) {
        SCOPED_TRACE(what);
        Options options;
        Conversion rounded(options, "p.bmp", "p");
        ASSERT_EQ(rounded.read(file), "");
        for (const Dither dither : {Dither::ordered, Dither::diffusion}) {
            options.dither = dither;
            Conversion dithered(options, "p.bmp", "p");
            ASSERT_EQ(dithered.read(file), "");
            const Bytes a(rounded.stream().begin(), rounded.stream().end());
            const Bytes b(dithered.stream().begin(), dithered.stream().end());
            EXPECT_EQ(a == b, coarse);
            EXPECT_EQ(dithered.plain_size(), a.size());
            EXPECT_NE(dithered.summary().find(", " + std::to_string(a.size()) + " bytes without dithering\n"),
                      std::string::npos)
                << dithered.summary();
        }
    }
}

// Rows fed as they come make rle_encode's stream of the whole picture,
// byte for byte, and the marks rle_mark_rows finds in it; counted without
// being kept, the same size. Widths around a block and a piece, pictures of
// runs, stretches, pairs and one colour, rows given one at a time or many
// at once.
TEST(StreamEncoder, MakesTheStreamAndMarksOfTheWhole) {
    std::mt19937 rng(51);
    const struct {
        std::uint32_t width, height;
        test::Shape shape;
    } cases[] = {
        {1, 300, {}},
        {7, 100, {test::STRETCHES, 0, 0}},
        {127, 40, {}},
        {128, 40, {test::RUNS, 3, 0}},
        {300, 97, {test::PAIRS, 0, 0}},
        {1000, 200, {}},
        {4096, 70, {test::STRETCHES, 65536, 0}},
        {70000, 3, {test::RUNS, 1, 0}},  // one colour: a run across many pieces
    };
    for (const auto& c : cases) {
        for (const std::uint32_t rows_at_once : {1u, 16u}) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " by " << rows_at_once);
            const std::size_t pixels = std::size_t{c.width} * c.height;
            const Bytes whole = test::picture(rng, pixels, c.shape);
            Bytes want(encoded_bound(pixels));
            want.resize(rle_encode(pixels, whole.data(), want.data()));
            constexpr std::uint32_t MARK_ROWS = 16;
            std::vector<rle_mark> want_marks((c.height + MARK_ROWS - 1) / MARK_ROWS);
            ASSERT_EQ(rle_mark_rows(want.data(), want.size(), c.width, MARK_ROWS, want_marks.data(), want_marks.size())
                          .error,
                      RLE_OK);

            StreamEncoder kept(pixels, true, std::uint64_t{MARK_ROWS} * c.width);
            StreamEncoder counted(pixels, false);
            const std::size_t row_bytes = 2 * std::size_t{c.width};
            for (std::uint32_t y = 0; y < c.height; y += rows_at_once) {
                const std::size_t bytes = row_bytes * std::min(rows_at_once, c.height - y);
                for (StreamEncoder* e : {&kept, &counted}) {
                    std::uint8_t* at = e->room(bytes);
                    ASSERT_NE(at, nullptr);
                    std::memcpy(at, whole.data() + row_bytes * y, bytes);
                    ASSERT_EQ(e->added(bytes), "");
                }
            }
            ASSERT_EQ(kept.finish(), "");
            ASSERT_EQ(counted.finish(), "");
            EXPECT_EQ(Bytes(kept.stream().bytes().begin(), kept.stream().bytes().end()), want);
            EXPECT_EQ(kept.size(), want.size());
            EXPECT_EQ(counted.size(), want.size());
            ASSERT_EQ(kept.marks().size(), want_marks.size());
            for (std::size_t k = 0; k < want_marks.size(); ++k) {
                EXPECT_EQ(kept.marks()[k].offset, want_marks[k].offset) << k;
                EXPECT_EQ(kept.marks()[k].into, want_marks[k].into) << k;
            }
        }
    }
}

// From a file's bytes or from its rows, the same stream, marks, summary and
// files; the files' suffixes are those the options give.
TEST(Conversion, TheBytesAndTheRowsGiveTheSameFiles) {
    const auto value = [](std::uint32_t x, std::uint32_t y) { return (x * 0x030201u + y * 0x102030u) & 0xFFFFFF; };
    const Bytes file = bmp(13, 70, 24, 40, 0, {}, value);
    Options options;
    options.dither = Dither::diffusion;
    Conversion whole(options, "-", "pic");
    ASSERT_EQ(whole.read(file), "");

    Picture picture;
    ASSERT_EQ(read_bmp(file, picture), "");
    Conversion rows(options, "-", "pic");
    ASSERT_EQ(rows.start({picture.width, picture.height, Samples::rgba16, false}), "");
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        ASSERT_EQ(rows.row(reinterpret_cast<const std::uint8_t*>(&picture.rgba[4 * std::size_t{picture.width} * y])),
                  "");
    }
    ASSERT_EQ(rows.finish(), "");
    EXPECT_EQ(whole.summary(), rows.summary());
    EXPECT_EQ(whole.marks().size(), 5u);  // 70 rows: a mark every 16
    for (const std::string suffix : {".h", ".c"}) {
        Bytes a, b;
        ASSERT_EQ(whole.file_bytes(suffix, a), "");
        ASSERT_EQ(rows.file_bytes(suffix, b), "");
        EXPECT_EQ(a, b) << suffix;
        EXPECT_FALSE(a.empty());
    }
    EXPECT_EQ(file_suffixes(options), (std::vector<std::string>{".h", ".c"}));
    options.format = Format::rle;
    options.preview = true;
    EXPECT_EQ(file_suffixes(options), (std::vector<std::string>{".rle", ".preview.png"}));
    options.alpha = true;
    EXPECT_EQ(file_suffixes(options), (std::vector<std::string>{".rle", ".alpha.rle", ".preview.png"}));
}

// The rows of a picture with --alpha, as a reader hands them over.
Conversion& convert_rows(Conversion& conversion, std::uint32_t width, Samples samples, const Bytes& rows) {
    const std::size_t row_bytes = bytes_per_pixel(samples) * width;
    const auto height = static_cast<std::uint32_t>(rows.size() / row_bytes);
    EXPECT_EQ(conversion.start({width, height, samples, false}), "");
    for (std::uint32_t y = 0; y < height; ++y) {
        EXPECT_EQ(conversion.row(rows.data() + row_bytes * y), "");
    }
    EXPECT_EQ(conversion.finish(), "");
    return conversion;
}

// --alpha: the plane is the pictures' alpha (a 16-bit one rounded to the
// nearest), each visible pixel's colour its own, not put over anything;
// under a transparent pixel the colour of the visible one before it in the
// stream (the first in the picture before it, black where a row has none
// yet), so that the colour stream is that of the visible pixels' runs.
TEST(Conversion, KeepsTheAlphaPlaneAndTransparencyCostsNoBlock) {
    constexpr std::uint8_t T = 0;  // transparent; its colour is noise
    const Bytes rgba8 = {
        9, 8, 7, T,   1, 2, 3, T,   200, 0, 0, T, 5, 5, 5, T, 6, 6, 6, T,  // no visible pixel yet: black
        40, 1, 1, T,  0, 99, 0, T,  255, 0, 0, 255, 7, 7, 7, T, 0, 0, 255, 128,  // A, then B half seen
        1, 1, 1, T,  0, 255, 0, 1,   3, 3, 3, T,   4, 4, 4, T,  5, 6, 7, T,
    };
    Options options;
    options.alpha = true;
    options.preview = true;
    Conversion conversion(options, "icon.png", "icon");
    convert_rows(conversion, 5, Samples::rgba8, rgba8);
    const std::uint16_t black = 0, red = 0xF800, blue = 0x001F, green = 0x07E0;
    const std::uint16_t want[] = {black, black, black, black, black, red, red, red, red, blue,
                                  blue, green, green, green, green};
    Bytes colour;
    for (const std::uint16_t v : want) {
        colour.push_back(static_cast<std::uint8_t>(v));
        colour.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    Bytes stream(rle_encoded_bound(15));
    stream.resize(rle_encode(15, colour.data(), stream.data()));
    EXPECT_EQ(Bytes(conversion.stream().begin(), conversion.stream().end()), stream);
    const Bytes alpha = {0, 0, 0, 0, 0, 0, 0, 255, 0, 128, 0, 1, 0, 0, 0};
    Bytes alpha_stream(rle_alpha_encoded_bound(alpha.size()));
    alpha_stream.resize(rle_encode_alpha(alpha.size(), alpha.data(), alpha_stream.data()));
    EXPECT_EQ(Bytes(conversion.alpha_stream().begin(), conversion.alpha_stream().end()), alpha_stream);
    // Five pixels a row, three rows: no marks by default.
    char second[200];
    std::snprintf(second, sizeof second, "icon.png: alpha %zu bytes (%.1f%% of 15); both %zu bytes (%.1f%% of 45)\n", alpha_stream.size(), 100.0 * alpha_stream.size() / 15,
                  stream.size() + alpha_stream.size(), 100.0 * (stream.size() + alpha_stream.size()) / 45);
    const std::string summary = conversion.summary();
    EXPECT_EQ(summary.substr(summary.find('\n') + 1), second);

    // A 16-bit alpha to the nearest 8-bit value: 128 of 65535 is 0.498.
    const std::vector<std::uint16_t> rgba16 = {65535, 0, 0, 128, 0, 65535, 0, 32896, 0, 0, 65535, 65535};
    Conversion deep(options, "deep.png", "deep");
    convert_rows(deep, 3, Samples::rgba16,
                 Bytes(reinterpret_cast<const std::uint8_t*>(rgba16.data()),
                       reinterpret_cast<const std::uint8_t*>(rgba16.data() + rgba16.size())));
    const Bytes deep_alpha = {0, 128, 255};
    Bytes deep_stream(rle_alpha_encoded_bound(3));
    deep_stream.resize(rle_encode_alpha(3, deep_alpha.data(), deep_stream.data()));
    EXPECT_EQ(Bytes(deep.alpha_stream().begin(), deep.alpha_stream().end()), deep_stream);

    // The C text holds both streams and names the draw that blends; the
    // header says the picture has alpha.
    Bytes source, header;
    ASSERT_EQ(conversion.file_bytes(".c", source), "");
    ASSERT_EQ(conversion.file_bytes(".h", header), "");
    const std::string c(source.begin(), source.end()), h(header.begin(), header.end());
    EXPECT_NE(c.find("static const uint8_t icon_alpha_stream[" + std::to_string(alpha_stream.size()) + "] = {"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("static const rle_alpha icon_alpha = {" + std::to_string(alpha_stream.size()) +
                     ", icon_alpha_stream, NULL, rle_image_draw_alpha};"),
              std::string::npos)
        << c;
    EXPECT_NE(c.find("const rle_image icon = {5, 3, " + std::to_string(stream.size()) +
                     ", icon_stream, NULL, 0, &icon_alpha};\n"),
              std::string::npos)
        << c;
    EXPECT_NE(h.find("#define icon_HAS_ALPHA 1\n"), std::string::npos) << h;

    // Without --alpha, none of it, and the pixels put over the background.
    options.alpha = false;
    Conversion opaque(options, "icon.png", "icon");
    convert_rows(opaque, 5, Samples::rgba8, rgba8);
    EXPECT_TRUE(opaque.alpha_stream().empty());
    EXPECT_EQ(opaque.summary().find("alpha"), std::string::npos);
    ASSERT_EQ(opaque.file_bytes(".c", source), "");
    EXPECT_EQ(std::string(source.begin(), source.end()).find("alpha"), std::string::npos);
}

}  // namespace
