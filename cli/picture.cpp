// SPDX-License-Identifier: MIT
// read_png and read_jpeg through libpng and libjpeg, read_picture, and
// preview_png, the PNG writer, through libpng.
//
// Both libraries report errors by longjmp back to a setjmp in the reading
// function. Nothing between the two has a destructor to skip: the objects
// with one (the library's state, the rows) are made before the setjmp, in
// the frame the jump returns to, and live on after it.
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <png.h>

#include "cli/messages.h"
#include "cli/picture.h"
#include "cli/rgb565.h"

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

// --- PNG ---------------------------------------------------------------------

struct PngReading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::span<const std::uint8_t> file;
    std::size_t at = 0;
    char message[200] = "";

    PngReading(const PngReading&) = delete;
    PngReading& operator=(const PngReading&) = delete;
    explicit PngReading(std::span<const std::uint8_t> bytes) : file(bytes) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, on_error, on_warning);
        info = png != nullptr ? png_create_info_struct(png) : nullptr;
    }
    ~PngReading() { png_destroy_read_struct(&png, &info, nullptr); }

    static void on_error(png_structp png, png_const_charp text) {
        auto* self = static_cast<PngReading*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text);
        png_longjmp(png, 1);
    }
    // Warnings (an unknown chunk, a bad gamma) leave the pixels whole.
    static void on_warning(png_structp, png_const_charp) {}
    static void on_read(png_structp png, png_bytep data, png_size_t size) {
        auto* self = static_cast<PngReading*>(png_get_io_ptr(png));
        if (self->file.size() - self->at < size) {
            png_error(png, "cut short");
        }
        std::memcpy(data, self->file.data() + self->at, size);
        self->at += size;
    }
};

// --- JPEG --------------------------------------------------------------------

struct JpegReading {
    jpeg_decompress_struct jpeg{};
    jpeg_error_mgr errors{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = "";
    bool started = false;

    JpegReading(const JpegReading&) = delete;
    JpegReading& operator=(const JpegReading&) = delete;
    JpegReading() {
        jpeg.err = jpeg_std_error(&errors);
        errors.error_exit = on_error;
        errors.emit_message = on_message;
        jpeg.client_data = this;
    }
    ~JpegReading() {
        if (started) {
            jpeg_destroy_decompress(&jpeg);
        }
    }

    static void on_error(j_common_ptr jpeg) {
        auto* self = static_cast<JpegReading*>(jpeg->client_data);
        jpeg->err->format_message(jpeg, self->message);
        std::longjmp(self->jump, 1);
    }
    // A warning means damaged data that libjpeg would quietly patch (a file
    // cut short comes out grey at the bottom): refused like an error.
    static void on_message(j_common_ptr jpeg, int level) {
        if (level < 0) {
            on_error(jpeg);
        }
    }
};

}  // namespace

std::string read_png(std::span<const std::uint8_t> file, Picture& picture) {
    PngReading r(file);
    if (r.info == nullptr) {
        return std::strerror(ENOMEM);
    }
    std::vector<png_byte> rows;
    std::vector<png_bytep> row_pointers;
    std::string refused;
    if (setjmp(png_jmpbuf(r.png)) != 0) {
        return formatted(msg::PNG_ERROR, r.message);
    }
    png_set_read_fn(r.png, &r, PngReading::on_read);
    // Damage is refused, not patched: a CRC error in any chunk, palette
    // indices past the palette, image data left over (libpng's benign
    // errors).
    png_set_crc_action(r.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(r.png, 0);
    png_set_check_for_invalid_index(r.png, 1);
    png_read_info(r.png, r.info);
    // Every kind of PNG to RGBA of 8 or 16 bits: palette and grey expanded,
    // a transparent colour made alpha, opaque pictures given an opaque alpha.
    png_set_expand(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_add_alpha(r.png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    refused = make_room(picture, png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info));
    if (!refused.empty()) {
        return refused;
    }
    const bool sixteen = png_get_bit_depth(r.png, r.info) == 16;
    const std::size_t row_bytes = png_get_rowbytes(r.png, r.info);
    if (row_bytes != std::size_t{picture.width} * (sixteen ? 8 : 4)) {
        return formatted(msg::PNG_ERROR, "unexpected row layout");
    }
    try {
        rows.resize(row_bytes * picture.height);
        row_pointers.resize(picture.height);
    } catch (const std::bad_alloc&) {
        return std::strerror(ENOMEM);
    }
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        row_pointers[y] = rows.data() + row_bytes * y;
    }
    png_read_image(r.png, row_pointers.data());
    png_read_end(r.png, nullptr);
    // 16-bit samples are stored high byte first.
    std::uint16_t* out = picture.rgba.data();
    for (std::size_t i = 0; i < picture.rgba.size(); ++i) {
        out[i] = sixteen ? static_cast<std::uint16_t>(rows[2 * i] << 8 | rows[2 * i + 1])
                         : widen_sample(rows[i], 8);
    }
    return {};
}

std::string read_jpeg(std::span<const std::uint8_t> file, Picture& picture) {
    JpegReading r;
    std::vector<JSAMPLE> row;
    std::string refused;
    if (setjmp(r.jump) != 0) {
        return formatted(msg::JPEG_ERROR, r.message);
    }
    jpeg_create_decompress(&r.jpeg);
    r.started = true;
    jpeg_mem_src(&r.jpeg, file.data(), static_cast<unsigned long>(file.size()));
    jpeg_read_header(&r.jpeg, TRUE);
    // CMYK (and YCCK) come out as CMYK, which is converted here; everything
    // else as RGB. The accurate integer transform, the library's default,
    // gives the same pixels on every processor.
    const bool cmyk = r.jpeg.jpeg_color_space == JCS_CMYK || r.jpeg.jpeg_color_space == JCS_YCCK;
    r.jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
    r.jpeg.dct_method = JDCT_ISLOW;
    refused = make_room(picture, r.jpeg.image_width, r.jpeg.image_height);
    if (!refused.empty()) {
        return refused;
    }
    jpeg_start_decompress(&r.jpeg);
    const auto components = static_cast<std::size_t>(r.jpeg.output_components);
    try {
        row.resize(components * picture.width);
    } catch (const std::bad_alloc&) {
        return std::strerror(ENOMEM);
    }
    // Each colour is the light no ink takes away: (255 - C) (255 - K) / 255
    // for red. Adobe's CMYK files, the usual kind, store 255 - C already.
    const bool inverted = r.jpeg.saw_Adobe_marker != 0;
    std::uint16_t* out = picture.rgba.data();
    while (r.jpeg.output_scanline < r.jpeg.output_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&r.jpeg, rows, 1);
        for (std::uint32_t x = 0; x < picture.width; ++x, out += 4) {
            const JSAMPLE* p = row.data() + components * x;
            if (cmyk) {
                const unsigned past_black = inverted ? p[3] : 255u - p[3];
                for (int c = 0; c < 3; ++c) {
                    const unsigned past_ink = inverted ? p[c] : 255u - p[c];
                    out[c] = widen_sample((past_ink * past_black + 127) / 255, 8);
                }
            } else {
                for (int c = 0; c < 3; ++c) {
                    out[c] = widen_sample(p[c], 8);
                }
            }
            out[3] = 65535;
        }
    }
    jpeg_finish_decompress(&r.jpeg);
    return {};
}

std::string read_picture(std::span<const std::uint8_t> file, Picture& picture) {
    const auto starts_with = [&](std::initializer_list<std::uint8_t> magic) {
        return file.size() >= magic.size() && std::memcmp(file.data(), magic.begin(), magic.size()) == 0;
    };
    if (starts_with({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
        return read_png(file, picture);
    }
    if (starts_with({0xFF, 0xD8, 0xFF})) {
        return read_jpeg(file, picture);
    }
    if (starts_with({'B', 'M'})) {
        return read_bmp(file, picture);
    }
    return msg::NOT_A_PICTURE;
}

std::string preview_png(std::span<const std::uint8_t> rgb565, std::uint32_t width, std::uint32_t height,
                        std::vector<std::uint8_t>& png) {
    std::vector<std::uint8_t> rgb;
    try {
        rgb.resize(3 * (rgb565.size() / 2));
    } catch (const std::bad_alloc&) {
        return std::strerror(ENOMEM);
    }
    for (std::size_t i = 0, o = 0; i + 1 < rgb565.size(); i += 2, o += 3) {
        const unsigned v = rgb565[i] | static_cast<unsigned>(rgb565[i + 1]) << 8;
        rgb[o] = widen_level(v >> 11, 5);
        rgb[o + 1] = widen_level((v >> 5) & 0x3F, 6);
        rgb[o + 2] = widen_level(v & 0x1F, 5);
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    bool ok = png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) != 0;
    if (ok) {
        try {
            png.resize(size);
        } catch (const std::bad_alloc&) {
            png_image_free(&image);
            return std::strerror(ENOMEM);
        }
        ok = png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
        png.resize(size);
    }
    png_image_free(&image);
    return ok ? std::string() : formatted(msg::PNG_ERROR, image.message);
}

}  // namespace img2rle16
