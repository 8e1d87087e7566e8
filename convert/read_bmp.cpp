// SPDX-License-Identifier: MIT
// read_bmp: uncompressed BMP pictures, ours and fuzzed (fuzz/bmp_fuzz.cpp);
// bmp_writer.cpp writes the 16-bit ones unrle16 makes.
//
// The layout, all little-endian:
//   0   "BM"
//   10  offset of the pixel array (32 bits)
//   14  the info header: its size, then
//       12 (OS/2 1.x): width, height (16 bits each), planes, bits a pixel;
//       16 to 64 (OS/2 2.x) and 40, 52, 56, 108, 124 (Windows): width
//       (signed 32 bits), height (signed: negative for rows from the top),
//       planes (1), bits a pixel, compression (0 plain, 3 bit fields, 6 bit
//       fields with alpha; OS/2 2.x: plain only), ..., colours used (at 46);
//       for bit fields the red, green, blue (and alpha) masks at 54, inside
//       the larger headers or just after the 40-byte one;
//   the palette, for 1, 4 and 8 bits a pixel: B, G, R (and a byte unused,
//       but for OS/2 1.x) for each colour;
//   the pixel array: rows from the bottom unless the height is negative,
//       each padded to a multiple of 4 bytes.
// Without bit fields, 16 bits are X1R5G5B5, 24 are B, G, R bytes and 32 are
// B, G, R, X. A 32-bit picture whose alpha mask finds 0 in every pixel is
// taken as opaque, as writers that leave alpha unset mean it.
//
// Rows stored from the top go to the sink as they are read. Rows stored
// from the bottom, and the rows of a picture with alpha (which may turn out
// to have none), are kept as the file has them, then handed over from the
// top, the memory of each given back as it goes.
//
// A picture whose channels have no more bits than RGB565's (16 bits a
// pixel: RGB565, RGB555, ARGB1555) holds levels the panel has: it is told
// to the sink as coarse, and rounded, never dithered.
#include "convert/readers.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "cli/messages.h"
#include "convert/rows.h"

namespace {

// The compressions read.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;
constexpr std::size_t FILE_HEADER = 14;
constexpr std::size_t INFO_HEADER = 40;
constexpr std::size_t MASKS_AT = FILE_HEADER + INFO_HEADER;

}  // namespace

namespace img2rle16 {

namespace msg = img2rle16_messages;

namespace {

std::uint32_t le16(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8;
}

std::uint32_t le32(const std::uint8_t* p) {
    return le16(p) | le16(p + 2) << 16;
}

// One channel of a pixel: where its bits are and how many.
struct Channel {
    std::uint32_t mask = 0;
    unsigned shift = 0;
    unsigned bits = 0;

    // False for a mask whose bits are not one contiguous run.
    bool set(std::uint32_t m) {
        mask = m;
        if (m == 0) {
            return true;
        }
        shift = static_cast<unsigned>(std::countr_zero(m));
        bits = static_cast<unsigned>(std::popcount(m));
        return std::countr_one(m >> shift) == static_cast<int>(bits);
    }
    // The sample widened to 16 bits. One wider than 16 bits is rounded
    // twice on its way to the panel's `top` + 1 levels (to 16 bits, then to
    // the level): the widened sample is moved by the one unit that puts it
    // on the side of the level the exact value has.
    std::uint16_t of(std::uint32_t pixel, unsigned top = 0) const {
        const std::uint32_t value = (pixel & mask) >> shift;
        std::uint16_t wide = widen_sample(value, bits);
        if (bits <= 16 || top == 0) {
            return wide;
        }
        const std::uint64_t most = (std::uint64_t{1} << bits) - 1;
        const std::uint64_t exact = (2 * top * std::uint64_t{value} + most) / (2 * most);
        const auto level = [&](std::uint64_t w) { return (2 * top * w + 65535) / (2 * 65535); };
        if (level(wide) < exact) {
            ++wide;
        } else if (level(wide) > exact) {
            --wide;
        }
        return wide;
    }
};

// The picture's layout, as its headers give it.
struct Layout {
    std::uint32_t width = 0, height = 0;
    bool top_down = false;
    unsigned depth = 0;
    Channel red, green, blue, alpha;
    std::vector<std::uint16_t> palette;  // R, G, B, A of each colour
    std::uint64_t stride = 0;            // bytes a row, padding included
};

// Pixel `x` of a stored row of 16, 24 or 32 bits a pixel.
std::uint32_t pixel_at(const Layout& l, const std::uint8_t* row, std::uint32_t x) {
    const std::uint8_t* p = row + l.depth / 8 * x;
    return l.depth == 16 ? le16(p) : l.depth == 24 ? le16(p) | static_cast<std::uint32_t>(p[2]) << 16 : le32(p);
}

// `count` bytes passed over; false if the file ends first.
bool skip(Source& file, std::uint64_t count) {
    std::uint8_t scratch[256];
    for (std::uint64_t left = count; left != 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof scratch));
        if (file.read(scratch, n) < n) {
            return false;
        }
        left -= n;
    }
    return true;
}

// One stored row as RGBA, 16 bits a sample; false for a palette index past
// the palette.
bool expand(const Layout& l, const std::uint8_t* row, bool opaque, std::uint16_t* out) {
    for (std::uint32_t x = 0; x < l.width; ++x, out += 4) {
        if (l.depth <= 8) {
            const unsigned per_byte = 8 / l.depth;
            const unsigned shift = 8 - l.depth * (x % per_byte + 1);
            const std::size_t index = (row[x / per_byte] >> shift) & ((1u << l.depth) - 1);
            if (4 * index >= l.palette.size()) {
                return false;
            }
            std::copy_n(&l.palette[4 * index], 4, out);
            continue;
        }
        const std::uint32_t pixel = pixel_at(l, row, x);
        out[0] = l.red.of(pixel, 31);
        out[1] = l.green.of(pixel, 63);
        out[2] = l.blue.of(pixel, 31);
        out[3] = l.alpha.mask != 0 && !opaque ? l.alpha.of(pixel) : 65535;
    }
    return true;
}

// The headers, up to the pixel array; "" or why the file is refused.
std::string read_layout(Source& file, Layout& l) {
    std::uint8_t head[MASKS_AT + 16] = {};
    std::size_t have = file.read(head, FILE_HEADER + 4);
    if (have < FILE_HEADER + 4) {
        return msg::BMP_CUT_SHORT;
    }
    const std::uint32_t offset = le32(head + 10);
    const std::uint32_t header = le32(head + 14);
    const bool core = header == 12;
    const bool os2 = header >= 16 && header <= 64 && header != 40 && header != 52 && header != 56;
    if (head[0] != 'B' || head[1] != 'M' ||
        (!core && !os2 && header != 40 && header != 52 && header != 56 && header != 108 && header != 124)) {
        return msg::BMP_BAD_HEADER;
    }
    // The info header, and the masks just after a 40-byte one.
    const std::size_t info_end = FILE_HEADER + std::min<std::size_t>(header, INFO_HEADER + 16);
    have += file.read(head + have, info_end - have);
    if (have < info_end) {
        return msg::BMP_CUT_SHORT;
    }
    std::uint64_t position = FILE_HEADER + header;
    if (!skip(file, position - info_end)) {
        return msg::BMP_CUT_SHORT;
    }
    const std::uint32_t planes = core ? le16(head + 22) : le16(head + 26);
    l.depth = core ? le16(head + 24) : le16(head + 28);
    const std::uint32_t compression = core ? BI_RGB : le32(head + 30);
    std::int64_t width = core ? std::int64_t{le16(head + 18)} : static_cast<std::int32_t>(le32(head + 18));
    std::int64_t height = core ? std::int64_t{le16(head + 20)} : static_cast<std::int32_t>(le32(head + 22));
    if (planes != 1) {
        return msg::BMP_BAD_HEADER;
    }
    if (l.depth != 1 && l.depth != 4 && l.depth != 8 && l.depth != 16 && l.depth != 24 && l.depth != 32) {
        return formatted(msg::BMP_DEPTH, l.depth);
    }
    if (compression != BI_RGB &&
        (os2 || (compression != BI_BITFIELDS && compression != BI_ALPHABITFIELDS))) {
        return msg::BMP_COMPRESSED;
    }
    if (width < 0 || height == INT32_MIN) {
        return msg::BMP_BAD_HEADER;
    }
    l.top_down = height < 0;
    height = l.top_down ? -height : height;
    if (std::string refused = check_size(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
        !refused.empty()) {
        return refused;
    }
    l.width = static_cast<std::uint32_t>(width);
    l.height = static_cast<std::uint32_t>(height);

    // The channels: bit fields from the masks, or the plain layouts.
    bool fields_ok = true;
    if (compression == BI_RGB) {
        if (l.depth == 16) {
            fields_ok = l.red.set(0x7C00) && l.green.set(0x03E0) && l.blue.set(0x001F);
        } else {
            fields_ok = l.red.set(0xFF0000) && l.green.set(0x00FF00) && l.blue.set(0x0000FF);
        }
    } else {
        if (l.depth != 16 && l.depth != 32) {
            return msg::BMP_BAD_HEADER;
        }
        const bool with_alpha = compression == BI_ALPHABITFIELDS || header >= 56;
        const std::size_t masks_end = MASKS_AT + (with_alpha ? 16 : 12);
        if (header == INFO_HEADER) {
            const std::size_t more = masks_end - have;
            if (file.read(head + have, more) < more) {
                return msg::BMP_CUT_SHORT;
            }
            position = masks_end;
        }
        fields_ok = l.red.set(le32(head + MASKS_AT)) && l.green.set(le32(head + MASKS_AT + 4)) &&
                    l.blue.set(le32(head + MASKS_AT + 8)) && (!with_alpha || l.alpha.set(le32(head + MASKS_AT + 12)));
        const std::uint32_t pixel_bits = l.depth == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        for (const Channel* c : {&l.red, &l.green, &l.blue, &l.alpha}) {
            fields_ok = fields_ok && (c->mask & ~pixel_bits) == 0;
        }
        fields_ok = fields_ok && l.red.mask != 0 && l.green.mask != 0 && l.blue.mask != 0;
    }
    if (!fields_ok) {
        return msg::BMP_BAD_HEADER;
    }

    // The palette: as many colours as it says it uses, or all the depth has.
    if (l.depth <= 8) {
        const std::uint32_t used = core || header < 36 ? 0 : le32(head + 46);
        const std::uint32_t colours = used == 0 || used > (1u << l.depth) ? 1u << l.depth : used;
        const unsigned entry = core ? 3 : 4;
        for (std::uint32_t i = 0; i < colours; ++i) {
            std::uint8_t bgr[4];
            if (position + entry > offset) {
                break;  // a palette cut short by the pixels: the colours before them
            }
            if (file.read(bgr, entry) < entry) {
                return msg::BMP_CUT_SHORT;
            }
            position += entry;
            l.palette.insert(l.palette.end(), {static_cast<std::uint16_t>(bgr[2] * 257),
                                               static_cast<std::uint16_t>(bgr[1] * 257),
                                               static_cast<std::uint16_t>(bgr[0] * 257), 65535});
        }
    }
    if (offset < position) {
        return msg::BMP_BAD_HEADER;
    }
    if (!skip(file, offset - position)) {
        return msg::BMP_CUT_SHORT;
    }
    l.stride = (std::uint64_t{l.depth} * l.width + 31) / 32 * 4;
    return {};
}

}  // namespace

std::string read_bmp(Source& file, RowSink& sink) {
    Layout l;
    if (std::string refused = read_layout(file, l); !refused.empty()) {
        return refused;
    }
    // Levels no finer than the panel's: red and blue of 5 bits at most,
    // green of 6, alpha on or off.
    const bool coarse = l.depth > 8 && l.red.bits <= 5 && l.green.bits <= 6 && l.blue.bits <= 5 &&
                        l.alpha.bits <= 1;
    if (std::string refused = sink.start({l.width, l.height, Samples::rgba16, coarse}); !refused.empty()) {
        return refused;
    }
    // The pixels: every row whole, but the last row's padding may be missing.
    const std::size_t stride = static_cast<std::size_t>(l.stride);
    const std::size_t last = (std::size_t{l.depth} * l.width + 7) / 8;
    std::vector<std::uint16_t> rgba(4 * std::size_t{l.width});
    const auto* out = reinterpret_cast<const std::uint8_t*>(rgba.data());
    const auto is_last = [&](std::uint32_t read) { return read + 1 == l.height; };
    if (l.top_down && l.alpha.mask == 0) {
        std::vector<std::uint8_t> row(stride);
        for (std::uint32_t y = 0; y < l.height; ++y) {
            const std::size_t want = is_last(y) ? last : stride;
            if (file.read(row.data(), want) < want) {
                return msg::BMP_CUT_SHORT;
            }
            if (!expand(l, row.data(), true, rgba.data())) {
                return msg::BMP_BAD_INDEX;
            }
            if (std::string refused = sink.row(out); !refused.empty()) {
                return refused;
            }
        }
        return {};
    }
    // Kept as stored, growing with the rows read, then handed over from the
    // top; the rows handed over are given back a few MiB at a time.
    Growing rows;
    bool any_alpha = false;
    for (std::uint32_t y = 0; y < l.height; ++y) {
        if (!rows.make_room(stride, stride * l.height)) {
            return msg::OUT_OF_MEMORY;
        }
        const std::size_t want = is_last(y) ? last : stride;
        std::uint8_t* row = rows.data.get() + rows.size;
        if (file.read(row, want) < want) {
            return msg::BMP_CUT_SHORT;
        }
        for (std::uint32_t x = 0; l.alpha.mask != 0 && !any_alpha && x < l.width; ++x) {
            any_alpha = (pixel_at(l, row, x) & l.alpha.mask) != 0;
        }
        rows.size += stride;
    }
    constexpr std::size_t GIVEN_BACK = 8 << 20;
    for (std::uint32_t y = 0; y < l.height; ++y) {
        const std::size_t stored = l.top_down ? y : l.height - 1 - y;
        if (!expand(l, rows.data.get() + stride * stored, !any_alpha, rgba.data())) {
            return msg::BMP_BAD_INDEX;
        }
        if (std::string refused = sink.row(out); !refused.empty()) {
            return refused;
        }
        // Rows from the bottom end the buffer: what is handed over is freed.
        if (!l.top_down && rows.room - stride * stored >= GIVEN_BACK) {
            rows.keep(stride * stored);
        }
    }
    return {};
}

std::string read_bmp(std::span<const std::uint8_t> file, Picture& picture) {
    Source source = source_of(file);
    PictureSink sink(picture);
    std::string refused = read_bmp(source, sink);
    if (!refused.empty()) {
        picture = {};
    }
    return refused;
}

}  // namespace img2rle16

