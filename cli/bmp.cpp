// SPDX-License-Identifier: MIT
// BMP files: read_bmp reads uncompressed pictures of 16, 24 and 32 bits a
// pixel (img2rle16); rgb565_header makes those of 16 bits (unrle16).
//
// The layout, all little-endian:
//   0   "BM"
//   10  offset of the pixel array (32 bits)
//   14  the info header: its size (40, 52, 56, 108 or 124), width (signed
//       32 bits), height (signed: negative for rows from the top), planes
//       (1), bits a pixel, compression (0 plain, 3 bit fields, 6 bit fields
//       with alpha), then for bit fields the red, green, blue (and alpha)
//       masks at 54, inside the larger headers or just after the 40-byte one.
//   the pixel array: rows from the bottom unless the height is negative,
//       each padded to a multiple of 4 bytes.
// Without bit fields, 16 bits are X1R5G5B5, 24 are B, G, R bytes and 32 are
// B, G, R, X. A 32-bit picture whose alpha mask finds 0 in every pixel is
// taken as opaque, as writers that leave alpha unset mean it.
#include "cli/bmp.h"

#include <bit>
#include <cstdint>

#include "cli/messages.h"
#include "cli/picture.h"

namespace {

// The compressions read and written.
constexpr std::uint32_t BI_RGB = 0;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t BI_ALPHABITFIELDS = 6;
constexpr std::size_t FILE_HEADER = 14;
constexpr std::size_t INFO_HEADER = 40;
constexpr std::size_t MASKS_AT = FILE_HEADER + INFO_HEADER;

}  // namespace

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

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
    std::uint16_t of(std::uint32_t pixel) const { return widen_sample((pixel & mask) >> shift, bits); }
};

}  // namespace

std::string read_bmp(std::span<const std::uint8_t> file, Picture& picture) {
    const std::uint8_t* const b = file.data();
    if (file.size() < MASKS_AT) {
        return msg::BMP_CUT_SHORT;
    }
    const std::uint32_t offset = le32(b + 10);
    const std::uint32_t header = le32(b + 14);
    const auto width = static_cast<std::int32_t>(le32(b + 18));
    const auto height_field = static_cast<std::int32_t>(le32(b + 22));
    const std::uint32_t planes = le16(b + 26);
    const std::uint32_t depth = le16(b + 28);
    const std::uint32_t compression = le32(b + 30);
    if (b[0] != 'B' || b[1] != 'M' || planes != 1 ||
        (header != 40 && header != 52 && header != 56 && header != 108 && header != 124)) {
        return msg::BMP_BAD_HEADER;
    }
    if (depth != 16 && depth != 24 && depth != 32) {
        return formatted(msg::BMP_DEPTH, static_cast<unsigned>(depth));
    }
    if (compression != BI_RGB && compression != BI_BITFIELDS && compression != BI_ALPHABITFIELDS) {
        return msg::BMP_COMPRESSED;
    }
    if (width < 0 || height_field == INT32_MIN) {
        return msg::BMP_BAD_HEADER;
    }
    const bool top_down = height_field < 0;
    const auto w = static_cast<std::uint32_t>(width);
    const auto h = static_cast<std::uint32_t>(top_down ? -height_field : height_field);
    if (w == 0 || h == 0 || w > MAX_SIDE || h > MAX_SIDE) {
        return make_room(picture, w, h);
    }

    // The channels: bit fields from the masks, or the plain layouts.
    Channel red, green, blue, alpha;
    bool fields_ok = true;
    if (compression == BI_RGB) {
        if (depth == 16) {
            fields_ok = red.set(0x7C00) && green.set(0x03E0) && blue.set(0x001F);
        } else {
            fields_ok = red.set(0xFF0000) && green.set(0x00FF00) && blue.set(0x0000FF);
        }
    } else {
        if (depth == 24) {
            return msg::BMP_BAD_HEADER;
        }
        const bool with_alpha = compression == BI_ALPHABITFIELDS || header >= 56;
        const std::size_t masks_end = MASKS_AT + (with_alpha ? 16 : 12);
        if (file.size() < masks_end) {
            return msg::BMP_CUT_SHORT;
        }
        fields_ok = red.set(le32(b + MASKS_AT)) && green.set(le32(b + MASKS_AT + 4)) &&
                    blue.set(le32(b + MASKS_AT + 8)) && (!with_alpha || alpha.set(le32(b + MASKS_AT + 12)));
        const std::uint32_t pixel_bits = depth == 16 ? 0xFFFFu : 0xFFFFFFFFu;
        for (const Channel* c : {&red, &green, &blue, &alpha}) {
            fields_ok = fields_ok && (c->mask & ~pixel_bits) == 0;
        }
        fields_ok = fields_ok && red.mask != 0 && green.mask != 0 && blue.mask != 0;
    }
    if (!fields_ok || offset < FILE_HEADER + header) {
        return msg::BMP_BAD_HEADER;
    }

    // Every row whole, but the last row's padding may be missing.
    const std::uint64_t stride = (std::uint64_t{depth} * w + 31) / 32 * 4;
    const std::uint64_t pixel_bytes = depth / 8;
    if (offset + stride * (h - 1) + pixel_bytes * w > file.size()) {
        return msg::BMP_CUT_SHORT;
    }

    if (std::string refused = make_room(picture, w, h); !refused.empty()) {
        return refused;
    }
    bool any_alpha = false;
    std::uint16_t* out = picture.rgba.data();
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = b + offset + stride * (top_down ? y : h - 1 - y);
        for (std::uint32_t x = 0; x < w; ++x, row += pixel_bytes, out += 4) {
            const std::uint32_t pixel = depth == 16   ? le16(row)
                                        : depth == 24 ? le16(row) | static_cast<std::uint32_t>(row[2]) << 16
                                                      : le32(row);
            out[0] = red.of(pixel);
            out[1] = green.of(pixel);
            out[2] = blue.of(pixel);
            out[3] = alpha.mask != 0 ? alpha.of(pixel) : 65535;
            any_alpha = any_alpha || out[3] != 0;
        }
    }
    if (alpha.mask != 0 && !any_alpha) {
        for (std::size_t i = 3; i < picture.rgba.size(); i += 4) {
            picture.rgba[i] = 65535;
        }
    }
    return {};
}

}  // namespace img2rle16

namespace bmp {
namespace {

constexpr std::uint32_t RGB565_MASKS[] = {0xF800, 0x07E0, 0x001F};
// 72 dots per inch, as pixels per metre.
constexpr std::uint32_t RESOLUTION = 2835;

void put16(std::uint8_t*& at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at += 2;
}

void put32(std::uint8_t*& at, std::uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at, value >> 16);
}

}  // namespace

std::array<std::uint8_t, RGB565_HEADER_BYTES> rgb565_header(std::uint64_t width, std::uint64_t rows,
                                                            bool top_down) {
    const std::uint64_t image = rows * rgb565_row_bytes(width);
    std::array<std::uint8_t, RGB565_HEADER_BYTES> header{};
    std::uint8_t* at = header.data();
    put16(at, 0x4D42);  // "BM"
    put32(at, static_cast<std::uint32_t>(RGB565_HEADER_BYTES + image));
    put32(at, 0);
    put32(at, RGB565_HEADER_BYTES);
    put32(at, INFO_HEADER);
    put32(at, static_cast<std::uint32_t>(width));
    put32(at, top_down ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(rows)) : static_cast<std::uint32_t>(rows));
    put16(at, 1);   // planes
    put16(at, 16);  // bits per pixel
    put32(at, BI_BITFIELDS);
    put32(at, static_cast<std::uint32_t>(image));
    put32(at, RESOLUTION);
    put32(at, RESOLUTION);
    put32(at, 0);  // colours used
    put32(at, 0);  // colours important
    for (const std::uint32_t mask : RGB565_MASKS) {
        put32(at, mask);
    }
    return header;
}

}  // namespace bmp
