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
    // Of the APP1 and APP2 segments only what is used is kept, so that a
    // file of many large segments costs no more than one: the orientation
    // of the first EXIF block that gives one, and the ICC profile's chunks
    // (at most 255 of 64 KiB, its format's own bound).
    std::vector<std::uint8_t> segment;  // the segment being read
    unsigned orientation = 1;
    bool want_profile = false;
    std::vector<std::vector<std::uint8_t>> icc_chunks;  // by sequence number, from 1
    unsigned icc_count = 0;             // the chunks the first says there are
    bool icc_bad = false;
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
    // cut short comes out grey at the bottom): refused like an error, but
    // for two that leave every pixel as it was written: a JFIF version this
    // libjpeg does not know, and stray bytes after the last scan (before
    // the end marker), which cameras leave.
    static void on_message(j_common_ptr jpeg, int level) {
        if (level >= 0) {
            return;
        }
        const jpeg_error_mgr& e = *jpeg->err;
        constexpr int END_OF_IMAGE = 0xD9;
        if (e.msg_code == JWRN_JFIF_MAJOR ||
            (e.msg_code == JWRN_EXTRANEOUS_DATA && e.msg_parm.i[1] == END_OF_IMAGE)) {
            return;
        }
        on_error(jpeg);
    }
    // The next byte of the file.
    static std::uint8_t next_byte(j_decompress_ptr jpeg) {
        if (jpeg->src->bytes_in_buffer == 0) {
            fill(jpeg);
        }
        --jpeg->src->bytes_in_buffer;
        return *jpeg->src->next_input_byte++;
    }
    // An APP1 or APP2 segment: read into `segment`, what is used taken.
    static boolean on_segment(j_decompress_ptr jpeg) {
        auto* self = static_cast<JpegReading*>(jpeg->client_data);
        unsigned length = next_byte(jpeg) << 8;
        length |= next_byte(jpeg);
        self->segment.resize(length < 2 ? 0 : length - 2);
        for (std::uint8_t& byte : self->segment) {
            byte = next_byte(jpeg);
        }
        if (jpeg->unread_marker == JPEG_APP0 + 1) {
            if (self->orientation == 1) {
                self->orientation = exif_orientation(self->segment);
            }
        } else if (self->want_profile) {
            self->take_icc_chunk();
        }
        return TRUE;
    }
    // "ICC_PROFILE\0", the chunk's sequence number (from 1), the count of
    // chunks, the chunk; any other APP2 is not a profile's.
    void take_icc_chunk() {
        constexpr std::uint8_t TAG[] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
        constexpr std::size_t HEAD = sizeof TAG + 2;
        if (segment.size() < HEAD || std::memcmp(segment.data(), TAG, sizeof TAG) != 0) {
            return;
        }
        const unsigned number = segment[sizeof TAG], count = segment[sizeof TAG + 1];
        if (icc_chunks.empty()) {
            icc_count = count;
            icc_chunks.resize(count);
        }
        if (count != icc_count || number == 0 || number > count || !icc_chunks[number - 1].empty()) {
            icc_bad = true;
            return;
        }
        icc_chunks[number - 1].assign(segment.begin() + HEAD, segment.end());
        if (icc_chunks[number - 1].empty()) {
            icc_bad = true;
        }
    }
    // The profile its chunks make, or "" when there is none; a set with a
    // chunk missing or twice is damage.
    bool profile(std::vector<std::uint8_t>& icc) const {
        if (icc_chunks.empty()) {
            return true;
        }
        for (const std::vector<std::uint8_t>& chunk : icc_chunks) {
            if (chunk.empty()) {
                return false;
            }
            icc.insert(icc.end(), chunk.begin(), chunk.end());
        }
        return !icc_bad;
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
    r.want_profile = how.colour_profile;
    jpeg_set_marker_processor(&r.jpeg, JPEG_APP0 + 1, JpegReading::on_segment);
    jpeg_set_marker_processor(&r.jpeg, JPEG_APP0 + 2, JpegReading::on_segment);
    jpeg_read_header(&r.jpeg, TRUE);
    // CMYK (and YCCK) come out as CMYK, whose light is worked out here;
    // everything else as RGBA. The accurate integer transform, the
    // library's default, gives the same pixels on every processor.
    const bool cmyk = r.jpeg.jpeg_color_space == JCS_CMYK || r.jpeg.jpeg_color_space == JCS_YCCK;
    r.jpeg.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    r.jpeg.dct_method = JDCT_ISLOW;
    const Samples samples = cmyk ? Samples::cmyk8 : Samples::rgba8;
    SaidOfItself said;
    if (!r.profile(said.colour.icc)) {
        WARNMS(&r.jpeg, JWRN_BOGUS_ICC);
    }
    std::vector<std::uint8_t>().swap(r.segment);
    r.icc_chunks.clear();
    said.orientation = r.orientation;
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
        return msg::OUT_OF_MEMORY;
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
