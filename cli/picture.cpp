// SPDX-License-Identifier: MIT
// read_png and read_jpeg through libpng and libjpeg, read_picture, and
// write_preview_png, the PNG writer, through libpng.
//
// Both libraries report errors by longjmp back to a setjmp in the calling
// function. Nothing between the two has a destructor to skip: the objects
// with one (the library's state, the row buffers) are members of the
// reading's state, made before the setjmp in the frame the jump returns to,
// and live on after it.
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <initializer_list>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include "cli/colour.h"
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
    Source& file;
    char message[200] = "";
    std::vector<png_byte> rows;        // a row, or an interlaced picture's all
    std::vector<png_bytep> pointers;   // an interlaced picture's rows
    std::vector<std::uint8_t> rgba;    // a palette row's colours
    std::unique_ptr<RowSink> colour;   // into sRGB, where the picture is not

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
    // Warnings (an unknown chunk, a bad gamma) leave the pixels whole.
    static void on_warning(png_structp, png_const_charp) {}
    static void on_read(png_structp png, png_bytep data, png_size_t size) {
        auto* self = static_cast<PngReading*>(png_get_io_ptr(png));
        if (self->file.read(data, size) < size) {
            png_error(png, self->file.failure().empty() ? "cut short" : self->file.failure().c_str());
        }
    }
};

// --- JPEG --------------------------------------------------------------------

struct JpegReading {
    jpeg_decompress_struct jpeg{};
    jpeg_error_mgr errors{};
    jpeg_source_mgr bytes{};
    Source& file;
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = "";
    bool started = false;
    std::vector<JSAMPLE> row;
    JOCTET* icc = nullptr;              // the ICC profile, in libjpeg's malloc
    std::unique_ptr<RowSink> colour;    // into sRGB, where the picture is not
    std::unique_ptr<RowSink> oriented;  // turned as EXIF says

    JpegReading(const JpegReading&) = delete;
    JpegReading& operator=(const JpegReading&) = delete;
    explicit JpegReading(Source& source) : file(source) {
        jpeg.err = jpeg_std_error(&errors);
        errors.error_exit = on_error;
        errors.emit_message = on_message;
        jpeg.client_data = this;
        bytes.init_source = [](j_decompress_ptr) {};
        bytes.fill_input_buffer = fill;
        bytes.skip_input_data = skip;
        bytes.resync_to_restart = jpeg_resync_to_restart;
        bytes.term_source = [](j_decompress_ptr) {};
    }
    ~JpegReading() {
        std::free(icc);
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
    // The next bytes of the file; at its end, what libjpeg warns of.
    static boolean fill(j_decompress_ptr jpeg) {
        auto* self = static_cast<JpegReading*>(jpeg->client_data);
        const std::span<const std::uint8_t> next = self->file.next();
        if (next.empty()) {
            if (!self->file.failure().empty()) {
                std::snprintf(self->message, sizeof self->message, "%s", self->file.failure().c_str());
                std::longjmp(self->jump, 1);
            }
            WARNMS(jpeg, JWRN_JPEG_EOF);
        }
        jpeg->src->next_input_byte = next.data();
        jpeg->src->bytes_in_buffer = next.size();
        return TRUE;
    }
    static void skip(j_decompress_ptr jpeg, long count) {
        while (count > static_cast<long>(jpeg->src->bytes_in_buffer)) {
            count -= static_cast<long>(jpeg->src->bytes_in_buffer);
            fill(jpeg);
        }
        if (count > 0) {
            jpeg->src->next_input_byte += count;
            jpeg->src->bytes_in_buffer -= static_cast<std::size_t>(count);
        }
    }
};

// --- The PNG writer ------------------------------------------------------------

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
            self->put_failed = true;
            png_error(png, "write");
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
        return std::strerror(ENOMEM);
    }
    if (setjmp(png_jmpbuf(r.png)) != 0) {
        return formatted(msg::PNG_ERROR, r.message);
    }
    png_set_read_fn(r.png, &r, PngReading::on_read);
    // Damage is refused, not patched: a CRC error in any chunk, image data
    // left over (libpng's benign errors); palette indices past the palette
    // are looked for below.
    png_set_crc_action(r.png, PNG_CRC_ERROR_QUIT, PNG_CRC_ERROR_QUIT);
    png_set_benign_errors(r.png, 0);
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
    if (how.colour_profile) {
        if (std::string refused = srgb_sink(png_colour_tags(r.png, r.info), samples, picture, r.colour);
            !refused.empty()) {
            return refused;
        }
    }
    RowSink& sink = r.colour ? *r.colour : picture;
    if (std::string refused = sink.start(width, height, samples); !refused.empty()) {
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
    // An interlaced picture is whole only after its last pass: held whole.
    try {
        r.rows.resize(passes > 1 ? row_bytes * height : row_bytes);
        r.pointers.resize(passes > 1 ? height : 0);
        r.rgba.resize(palette ? 4 * std::size_t{width} : 0);
    } catch (const std::bad_alloc&) {
        return std::strerror(ENOMEM);
    }
    if (passes > 1) {
        for (std::uint32_t y = 0; y < height; ++y) {
            r.pointers[y] = r.rows.data() + row_bytes * y;
        }
        png_read_image(r.png, r.pointers.data());
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        png_bytep row = passes > 1 ? r.pointers[y] : r.rows.data();
        if (passes == 1) {
            png_read_row(r.png, row, nullptr);
        }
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
    }
    png_read_end(r.png, nullptr);
    return {};
}

std::string read_jpeg(Source& file, RowSink& picture, const Interpretation& how) {
    JpegReading r(file);
    if (setjmp(r.jump) != 0) {
        return formatted(msg::JPEG_ERROR, r.message);
    }
    jpeg_create_decompress(&r.jpeg);
    r.started = true;
    r.jpeg.src = &r.bytes;
    jpeg_save_markers(&r.jpeg, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&r.jpeg, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&r.jpeg, TRUE);
    // CMYK (and YCCK) come out as CMYK, whose light is worked out here;
    // everything else as RGBA. The accurate integer transform, the
    // library's default, gives the same pixels on every processor.
    const bool cmyk = r.jpeg.jpeg_color_space == JCS_CMYK || r.jpeg.jpeg_color_space == JCS_YCCK;
    r.jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    r.jpeg.dct_method = JDCT_ISLOW;
    const Samples samples = cmyk ? Samples::cmyk8 : Samples::rgba8;
    // Into sRGB (after the turn, so that the rows held are the smaller).
    if (how.colour_profile) {
        ColourTags tags;
        unsigned length = 0;
        if (jpeg_read_icc_profile(&r.jpeg, &r.icc, &length)) {
            tags.icc.assign(r.icc, r.icc + length);
        }
        if (std::string refused = srgb_sink(tags, samples, picture, r.colour); !refused.empty()) {
            return refused;
        }
    }
    RowSink& coloured = r.colour ? *r.colour : picture;
    unsigned orientation = 1;
    for (jpeg_saved_marker_ptr marker = r.jpeg.marker_list; marker != nullptr && how.exif_orientation;
         marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && orientation == 1) {
            orientation = exif_orientation(marker->data, marker->data_length);
        }
    }
    if (orientation != 1) {
        try {
            r.oriented = oriented_sink(orientation, coloured);
        } catch (const std::bad_alloc&) {
            return std::strerror(ENOMEM);
        }
    }
    RowSink& sink = r.oriented ? *r.oriented : coloured;
    if (std::string refused = sink.start(r.jpeg.image_width, r.jpeg.image_height, samples); !refused.empty()) {
        return refused;
    }
    jpeg_start_decompress(&r.jpeg);
    try {
        r.row.resize(4 * std::size_t{r.jpeg.output_width});
    } catch (const std::bad_alloc&) {
        return std::strerror(ENOMEM);
    }
    // Adobe's CMYK files, the usual kind, store the light (255 - ink)
    // already; others the ink.
    const bool inverted = r.jpeg.saw_Adobe_marker != 0;
    while (r.jpeg.output_scanline < r.jpeg.output_height) {
        JSAMPROW rows[] = {r.row.data()};
        jpeg_read_scanlines(&r.jpeg, rows, 1);
        if (cmyk && !inverted) {
            for (JSAMPLE& sample : r.row) {
                sample = static_cast<JSAMPLE>(255 - sample);
            }
        }
        if (std::string refused = sink.row(r.row.data()); !refused.empty()) {
            return refused;
        }
    }
    jpeg_finish_decompress(&r.jpeg);
    return {};
}

std::string read_picture(Source& file, RowSink& sink, const Interpretation& how) {
    const std::span<const std::uint8_t> head = file.peek(8);
    const auto starts_with = [&](std::initializer_list<std::uint8_t> magic) {
        return head.size() >= magic.size() && std::memcmp(head.data(), magic.begin(), magic.size()) == 0;
    };
    if (starts_with({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
        return read_png(file, sink, how);
    }
    if (starts_with({0xFF, 0xD8, 0xFF})) {
        return read_jpeg(file, sink, how);
    }
    if (starts_with({'B', 'M'})) {
        return read_bmp(file, sink);
    }
    return file.failure().empty() ? std::string(msg::NOT_A_PICTURE) : file.failure();
}

std::string write_preview_png(std::span<const std::uint8_t> rgb565, std::uint32_t width, std::uint32_t height,
                              const Put& put) {
    PngWriting w(put);
    if (w.info == nullptr) {
        return std::strerror(ENOMEM);
    }
    if (setjmp(png_jmpbuf(w.png)) != 0) {
        return w.put_failed ? std::string() : formatted(msg::PNG_ERROR, w.message);
    }
    png_set_write_fn(w.png, &w, PngWriting::on_write, [](png_structp) {});
    png_set_IHDR(w.png, w.info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(w.png, w.info);
    try {
        w.row.resize(3 * std::size_t{width});
    } catch (const std::bad_alloc&) {
        return std::strerror(ENOMEM);
    }
    const std::uint8_t* in = rgb565.data();
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::size_t o = 0; o < w.row.size(); o += 3, in += 2) {
            const unsigned v = in[0] | static_cast<unsigned>(in[1]) << 8;
            w.row[o] = widen_level(v >> 11, 5);
            w.row[o + 1] = widen_level((v >> 5) & 0x3F, 6);
            w.row[o + 2] = widen_level(v & 0x1F, 5);
        }
        png_write_row(w.png, w.row.data());
    }
    png_write_end(w.png, nullptr);
    return {};
}

}  // namespace img2rle16
