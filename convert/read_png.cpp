// SPDX-License-Identifier: MIT
// read_png: PNG through libpng's row interface. An animated PNG gives its
// IDAT picture, the one libpng reads (a viewer without animation shows it).
//
// libpng reports errors by longjmp back to the setjmp in read_png. Nothing
// between the two has a destructor to skip: the objects with one (the
// library's state, the row buffers) are members of the reading's state,
// made before the setjmp in the frame the jump returns to, and live on
// after it.
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string_view>

#include <png.h>

#include "cli/messages.h"
#include "convert/exif.h"
#include "convert/interpretation.h"
#include "convert/readers.h"

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

struct PngReading {
    png_structp png = nullptr;
    png_infop info = nullptr;
    Source& file;
    char message[200] = "";
    std::vector<png_byte> row;                  // a row of a picture not interlaced
    std::vector<std::vector<png_byte>> rows;    // an interlaced picture's, each made as its data comes
    std::vector<std::uint8_t> rgba;    // a palette row's colours
    Interpreted interpreted;           // turned, into sRGB

    PngReading(const PngReading&) = delete;
    PngReading& operator=(const PngReading&) = delete;
    explicit PngReading(Source& source) : file(source) {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, this, on_error, on_warning);
        info = png != nullptr ? png_create_info_struct(png) : nullptr;
    }
    ~PngReading() { png_destroy_read_struct(&png, &info, nullptr); }

    static void on_error(png_structp png, png_const_charp text) {
        auto* self = static_cast<PngReading*>(png_get_error_ptr(png));
        std::snprintf(self->message, sizeof self->message, "%s", text);
        png_longjmp(png, 1);
    }
    // Warnings (an unknown chunk, a bad gamma, a chunk twice or out of
    // place, a profile that does not fit the picture, dropped) leave the
    // pixels whole, and so does image data past the last row, in the last
    // IDAT or in another. A failed check of the image data does not.
    static void on_warning(png_structp png, png_const_charp text) {
        const std::string_view said = text;
        if (said.starts_with("IDAT: ") && said != "IDAT: Extra compressed data" &&
            said != "IDAT: Too much image data" && said != "IDAT: Too many IDATs found") {
            on_error(png, text);
        }
    }
    static void on_read(png_structp png, png_bytep data, png_size_t size) {
        auto* self = static_cast<PngReading*>(png_get_io_ptr(png));
        if (self->file.read(data, size) < size) {
            png_error(png, self->file.failure().empty() ? "cut short" : self->file.failure().c_str());
        }
    }
};

// What a PNG says of its colours.
ColourTags png_colour_tags(png_structp png, png_infop info) {
    ColourTags tags;
    tags.srgb = png_get_valid(png, info, PNG_INFO_sRGB) != 0;
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length) != 0) {
        tags.icc.assign(profile, profile + length);
    }
    if (png_get_valid(png, info, PNG_INFO_gAMA) != 0) {
        png_get_gAMA(png, info, &tags.gamma);
    }
    if (png_get_valid(png, info, PNG_INFO_cHRM) != 0) {
        tags.has_chromaticities = true;
        png_get_cHRM(png, info, &tags.white[0], &tags.white[1], &tags.red[0], &tags.red[1], &tags.green[0],
                     &tags.green[1], &tags.blue[0], &tags.blue[1]);
    }
    return tags;
}

}  // namespace

std::string read_png(Source& file, RowSink& picture, const Interpretation& how) {
    PngReading r(file);
    if (r.info == nullptr) {
        return msg::OUT_OF_MEMORY;
    }
    if (setjmp(png_jmpbuf(r.png)) != 0) {
        return formatted(msg::PNG_ERROR, r.message);
    }
    png_set_read_fn(r.png, &r, PngReading::on_read);
    // Damage is refused, not patched: a CRC error in any chunk, a failed
    // check of the image data; palette indices past the palette are looked
    // for below. libpng's benign errors are remarks (on_warning).
    png_set_crc_action(r.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(r.png, 1);
    png_read_info(r.png, r.info);
    const std::uint32_t width = png_get_image_width(r.png, r.info);
    const std::uint32_t height = png_get_image_height(r.png, r.info);
    const bool palette = png_get_color_type(r.png, r.info) == PNG_COLOR_TYPE_PALETTE;
    const bool sixteen = png_get_bit_depth(r.png, r.info) == 16;
    // Palette pictures as one index a byte, coloured here; every other kind
    // to RGBA of 8 or 16 bits: grey expanded, a transparent colour made
    // alpha, opaque pictures given an opaque alpha.
    if (palette) {
        png_set_packing(r.png);
    } else {
        png_set_expand(r.png);
        png_set_gray_to_rgb(r.png);
        png_set_add_alpha(r.png, 0xFFFF, PNG_FILLER_AFTER);
        if (sixteen && std::endian::native == std::endian::little) {
            png_set_swap(r.png);
        }
    }
    const int passes = png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const Samples samples = sixteen ? Samples::rgba16 : Samples::rgba8;
    SaidOfItself said{png_colour_tags(r.png, r.info), 1};
    png_bytep exif = nullptr;
    png_uint_32 exif_size = 0;
    if (png_get_eXIf_1(r.png, r.info, &exif_size, &exif) != 0) {
        said.orientation = exif_orientation({exif, exif_size});
    }
    if (std::string refused = r.interpreted.make(how, said, samples, picture); !refused.empty()) {
        return refused;
    }
    RowSink& sink = r.interpreted.sink();
    if (std::string refused = sink.start({width, height, samples, false}); !refused.empty()) {
        return refused;
    }
    std::uint8_t colours[256][4] = {};
    int colour_count = 0;
    if (palette) {
        png_colorp entries = nullptr;
        png_get_PLTE(r.png, r.info, &entries, &colour_count);
        png_bytep alphas = nullptr;
        int alpha_count = 0;
        png_get_tRNS(r.png, r.info, &alphas, &alpha_count, nullptr);
        for (int i = 0; i < colour_count && i < 256; ++i) {
            colours[i][0] = entries[i].red;
            colours[i][1] = entries[i].green;
            colours[i][2] = entries[i].blue;
            colours[i][3] = i < alpha_count ? alphas[i] : 255;
        }
    }
    const std::size_t row_bytes = png_get_rowbytes(r.png, r.info);
    if (row_bytes != std::size_t{width} * (palette ? 1 : sixteen ? 8 : 4)) {
        return formatted(msg::PNG_ERROR, "unexpected row layout");
    }
    // An interlaced picture is whole only after its last pass: held whole,
    // each row made when the first pass that holds some of its pixels
    // reaches it, so that what is held follows the data read, not the size
    // the header claims.
    try {
        r.row.resize(passes > 1 ? 0 : row_bytes);
        r.rows.resize(passes > 1 ? height : 0);
        r.rgba.resize(palette ? 4 * std::size_t{width} : 0);
    } catch (const std::bad_alloc&) {
        return msg::OUT_OF_MEMORY;
    }
    for (int pass = 0; pass + 1 < passes; ++pass) {
        const bool has_columns = PNG_PASS_COLS(width, pass) != 0;
        for (std::uint32_t y = 0; y < height; ++y) {
            std::vector<png_byte>& row = r.rows[y];
            if (has_columns && PNG_ROW_IN_INTERLACE_PASS(y, pass) && row.empty()) {
                try {
                    row.resize(row_bytes);
                } catch (const std::bad_alloc&) {
                    return msg::OUT_OF_MEMORY;
                }
            }
            png_read_row(r.png, row.empty() ? nullptr : row.data(), nullptr);
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        png_bytep row = r.row.data();
        if (passes > 1) {
            // The last pass holds every other row whole.
            if (r.rows[y].empty()) {
                try {
                    r.rows[y].resize(row_bytes);
                } catch (const std::bad_alloc&) {
                    return msg::OUT_OF_MEMORY;
                }
            }
            row = r.rows[y].data();
        }
        png_read_row(r.png, row, nullptr);
        if (palette) {
            for (std::uint32_t x = 0; x < width; ++x) {
                if (row[x] >= colour_count) {
                    return msg::PNG_BAD_INDEX;
                }
                std::memcpy(&r.rgba[4 * std::size_t{x}], colours[row[x]], 4);
            }
            row = r.rgba.data();
        }
        if (std::string refused = sink.row(row); !refused.empty()) {
            return refused;
        }
        if (passes > 1) {
            std::vector<png_byte>().swap(r.rows[y]);
        }
    }
    png_read_end(r.png, nullptr);
    return {};
}

}  // namespace img2rle16
