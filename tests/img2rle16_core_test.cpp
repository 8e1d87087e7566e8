// SPDX-License-Identifier: MIT
// Unit tests of img2rle16's own code, which needs no library and so runs on
// every build, big-endian and 32-bit included: the conversion to RGB565
// against rounding computed here in floating point, dithering by what it
// promises, the BMP reader on pictures built here byte by byte, and the
// names and C text of an asset.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "convert/c_text.h"
#include "convert/marks.h"
#include "convert/readers.h"
#include "convert/rgb565.h"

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
        {"dir.v2/spaced name.jpg", "spaced_name"}, {"int.png", "int"},   {"x/.png", "img_png"},
        {"a -- b.png", "a_b"},          {"__x.png", "img_x"},
    };
    for (const auto& [path, name] : cases) {
        EXPECT_EQ(name_from_file(path), name) << path;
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
    EXPECT_NE(source.find("const rle_image dots = {5, 1, 9, dots_stream, NULL, 0};"), std::string::npos);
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
                                   "const rle_image dots = {5, 1, 9, dots_stream, dots_marks, 16};\n"),
              std::string::npos)
        << c_source(asset);
    EXPECT_NE(c_header(asset).find("the stream and the marks are in program memory"), std::string::npos);
    asset.progmem = false;
    EXPECT_NE(c_source(asset).find("static const rle_mark dots_marks[2] = {"), std::string::npos);
}

}  // namespace
