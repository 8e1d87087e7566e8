// SPDX-License-Identifier: MIT
// read_jpeg: JPEG through libjpeg, CMYK included.
//
// libjpeg reports errors by longjmp back to the setjmp in read_jpeg.
// Nothing between the two has a destructor to skip: the objects with one
// (the library's state, the row buffer) are members of the reading's
// state, made before the setjmp in the frame the jump returns to, and live
// on after it.
#include <csetjmp>
#include <cstdio>
#include <cstring>

// libjpeg's header needs FILE and size_t declared first.
#include <jpeglib.h>
#include <jerror.h>

#include "cli/messages.h"
#include "convert/exif.h"
#include "convert/interpretation.h"
#include "convert/readers.h"

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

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
    Interpreted interpreted;            // turned, into sRGB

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

}  // namespace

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
    SaidOfItself said;
    unsigned length = 0;
    if (how.colour_profile && jpeg_read_icc_profile(&r.jpeg, &r.icc, &length)) {
        said.colour.icc.assign(r.icc, r.icc + length);
    }
    for (jpeg_saved_marker_ptr marker = r.jpeg.marker_list; marker != nullptr; marker = marker->next) {
        if (marker->marker == JPEG_APP0 + 1 && said.orientation == 1) {
            said.orientation = exif_orientation({marker->data, marker->data_length});
        }
    }
    if (std::string refused = r.interpreted.make(how, said, samples, picture); !refused.empty()) {
        return refused;
    }
    RowSink& sink = r.interpreted.sink();
    if (std::string refused = sink.start({r.jpeg.image_width, r.jpeg.image_height, samples, false});
        !refused.empty()) {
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

}  // namespace img2rle16
