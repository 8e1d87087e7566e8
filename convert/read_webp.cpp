// SPDX-License-Identifier: MIT
// read_webp: WebP, lossy and lossless, through libwebp, its chunks found
// by libwebp's demuxer: the ICC profile (ICCP), the EXIF block, and an
// animation's first frame, which gives the picture as a viewer shows it
// before the second: that frame at its place on the canvas, everything
// else transparent (composited over the background like any transparent
// pixel).
//
// libwebp decodes a frame from its whole bytes: the file is read whole
// first (its memory follows the bytes the file holds), then the frame is
// decoded whole, straight (not premultiplied) RGBA.
#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>

#include "cli/messages.h"
#include "convert/exif.h"
#include "convert/interpretation.h"
#include "convert/readers.h"

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

struct DeleteDemuxer {
    void operator()(WebPDemuxer* demuxer) const noexcept { WebPDemuxDelete(demuxer); }
};

// A frame decoded, freed with it.
struct Decoded {
    WebPDecoderConfig config{};
    Decoded() { WebPInitDecoderConfig(&config); }
    ~Decoded() { WebPFreeDecBuffer(&config.output); }
    Decoded(const Decoded&) = delete;
    Decoded& operator=(const Decoded&) = delete;
};

const char* status_text(VP8StatusCode status) {
    switch (status) {
        case VP8_STATUS_OUT_OF_MEMORY: return msg::OUT_OF_MEMORY;
        case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
        case VP8_STATUS_BITSTREAM_ERROR: return "damaged";
        case VP8_STATUS_UNSUPPORTED_FEATURE: return "a feature libwebp does not read";
        case VP8_STATUS_NOT_ENOUGH_DATA: return "cut short";
        default: return "damaged";
    }
}

// The payload of the first chunk named `fourcc`; empty when there is none.
std::span<const std::uint8_t> chunk(WebPDemuxer* demuxer, const char* fourcc) {
    WebPChunkIterator found{};
    if (!WebPDemuxGetChunk(demuxer, fourcc, 1, &found)) {
        return {};
    }
    const std::span<const std::uint8_t> payload(found.chunk.bytes, found.chunk.size);
    WebPDemuxReleaseChunkIterator(&found);
    return payload;
}

}  // namespace

std::string read_webp(Source& file, RowSink& picture, const Interpretation& how) {
    Growing bytes;
    for (std::span<const std::uint8_t> piece = file.next(); !piece.empty(); piece = file.next()) {
        if (!bytes.make_room(piece.size(), SIZE_MAX)) {
            return msg::OUT_OF_MEMORY;
        }
        std::memcpy(bytes.data.get() + bytes.size, piece.data(), piece.size());
        bytes.size += piece.size();
    }
    if (!file.failure().empty()) {
        return file.failure();
    }
    const WebPData data{bytes.data.get(), bytes.size};
    WebPDemuxState state = WEBP_DEMUX_PARSE_ERROR;
    // Taken as far as it goes, so that a file cut short is told from a
    // damaged one.
    const std::unique_ptr<WebPDemuxer, DeleteDemuxer> demuxer(WebPDemuxPartial(&data, &state));
    if (!demuxer || state == WEBP_DEMUX_PARSE_ERROR) {
        return formatted(msg::WEBP_ERROR, "damaged");
    }
    if (state != WEBP_DEMUX_DONE) {
        return formatted(msg::WEBP_ERROR, "cut short");
    }
    const std::uint32_t width = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demuxer.get(), WEBP_FF_CANVAS_HEIGHT);
    WebPIterator frame{};
    if (!WebPDemuxGetFrame(demuxer.get(), 1, &frame)) {
        return msg::NO_PIXELS;
    }
    const WebPData fragment = frame.fragment;
    const auto left = static_cast<std::uint32_t>(frame.x_offset);
    const auto top = static_cast<std::uint32_t>(frame.y_offset);
    WebPDemuxReleaseIterator(&frame);

    SaidOfItself said;
    const std::span<const std::uint8_t> icc = chunk(demuxer.get(), "ICCP");
    said.colour.icc.assign(icc.begin(), icc.end());
    said.orientation = exif_orientation(chunk(demuxer.get(), "EXIF"));
    Interpreted interpreted;
    if (std::string refused = interpreted.make(how, said, Samples::rgba8, picture); !refused.empty()) {
        return refused;
    }
    RowSink& sink = interpreted.sink();
    if (std::string refused = check_size(width, height); !refused.empty()) {
        return refused;
    }
    if (std::string refused = sink.start({width, height, Samples::rgba8, false}); !refused.empty()) {
        return refused;
    }
    Decoded decoded;
    decoded.config.output.colorspace = MODE_RGBA;
    if (const VP8StatusCode status = WebPDecode(fragment.bytes, fragment.size, &decoded.config);
        status != VP8_STATUS_OK) {
        return formatted(msg::WEBP_ERROR, status_text(status));
    }
    const WebPRGBABuffer& rgba = decoded.config.output.u.RGBA;
    bytes = {};
    std::vector<std::uint8_t> row;
    try {
        row.resize(4 * std::size_t{width});
    } catch (const std::bad_alloc&) {
        return msg::OUT_OF_MEMORY;
    }
    const auto frame_w = static_cast<std::uint32_t>(decoded.config.output.width);
    const auto frame_h = static_cast<std::uint32_t>(decoded.config.output.height);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(row.begin(), row.end(), 0);
        if (y >= top && y - top < frame_h && left < width) {
            const std::size_t across = std::min(frame_w, width - left);
            std::memcpy(&row[4 * std::size_t{left}], rgba.rgba + rgba.stride * std::size_t{y - top}, 4 * across);
        }
        if (std::string refused = sink.row(row.data()); !refused.empty()) {
            return refused;
        }
    }
    return {};
}

}  // namespace img2rle16
