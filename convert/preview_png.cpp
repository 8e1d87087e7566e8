// SPDX-License-Identifier: MIT
// write_preview_png: the preview's PNG, through libpng. Errors come back
// by longjmp as in read_png.cpp.
#include "convert/preview_png.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <png.h>

#include "cli/messages.h"
#include "convert/rgb565.h"

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

// Ties libpng to write_preview_png: it owns the write and info structs, which the destructor
// frees, and holds the sink `put`, whether `put` refused, and the text on_error keeps before
// jumping back.
struct PngWriting {
    png_structp png = nullptr;
    png_infop info = nullptr;
    const Put& put;
    bool put_failed = false;
    char message[200] = "";
    std::vector<png_byte> row;

    PngWriting(const PngWriting&) = delete;
    PngWriting& operator=(const PngWriting&) = delete;
    explicit PngWriting(const Put& to) : put(to) {
        // `this` becomes the error pointer on_error reads back; the empty lambda drops libpng's
        // warnings.
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, on_error, [](png_structp, png_const_charp) {});
        info = png != nullptr ? png_create_info_struct(png) : nullptr;
    }
    ~PngWriting() { png_destroy_write_struct(&png, &info); }

    static void on_error(png_structp png, png_const_charp text) {
        auto* self = static_cast<PngWriting*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text);
        png_longjmp(png, 1);
    }
    static void on_write(png_structp png, png_bytep data, png_size_t size) {
        auto* self = static_cast<PngWriting*>(png_get_io_ptr(png));
        if (!self->put({data, size})) {
            // Marked before png_error, so the setjmp branch returns "" rather than a libpng
            // message.
            self->put_failed = true;
            png_error(png, "write");
        }
    }
};

}  // namespace

std::string write_preview_png(std::span<const std::uint8_t> rgb565, std::span<const std::uint8_t> alpha,
                              std::uint32_t width, std::uint32_t height, const Put& put) {
    PngWriting w(put);
    // Null whenever png is null too, so one test covers both failed creations.
    if (w.info == nullptr) {
        return msg::OUT_OF_MEMORY;
    }
    // Non-zero only when on_error jumps back here.
    if (setjmp(png_jmpbuf(w.png)) != 0) {
        return w.put_failed ? std::string() : formatted(msg::PNG_ERROR, w.message);
    }
    png_set_write_fn(w.png, &w, PngWriting::on_write, [](png_structp) {});
    const std::size_t channels = alpha.empty() ? 3 : 4;
    png_set_IHDR(w.png, w.info, width, height, 8, alpha.empty() ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    try {
        w.row.resize(channels * std::size_t{width});
    } catch (const std::bad_alloc&) {
        return msg::OUT_OF_MEMORY;
    }
    const std::uint8_t* in = rgb565.data();
    const std::uint8_t* a = alpha.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::size_t o = 0; o < w.row.size(); o += channels, in += 2) {
            // Low byte first: bytes 0x1F, 0xF8 give v = 0xF81F, so red 31, green 0 and blue 31,
            // each widened to 8 bits.
            const unsigned v = in[0] | static_cast<unsigned>(in[1]) << 8;
            w.row[o] = widen_level(v >> 11, 5);
            w.row[o + 1] = widen_level((v >> 5) & 0x3F, 6);
            w.row[o + 2] = widen_level(v & 0x1F, 5);
            if (channels == 4) {
                // The alpha plane holds one byte a pixel, read in step with the colour bytes.
                w.row[o + 3] = *a++;
            }
        }
        png_write_row(w.png, w.row.data());
    }
    png_write_end(w.png, nullptr);
    return {};
}

}  // namespace img2rle16
