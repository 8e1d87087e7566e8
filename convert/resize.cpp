// SPDX-License-Identifier: MIT
// The resampling sink: the rows gathered as 16-bit RGBA, resampled by
// stb_image_resize (its sRGB colour space: each sample to linear light and
// back; alpha weighting the colours, as premultiplied), then handed on.
#include "convert/resize.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "cli/messages.h"

// Each sample to linear light and back through floating point, which the
// build keeps exact (no fused multiply-add) so that every processor gives
// the same bytes.
#if RLE16_WITH_STB
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#define STB_IMAGE_RESIZE_STATIC
// A system header (CMake's SYSTEM include), so its warnings are not ours.
#include <stb/stb_image_resize.h>
#endif

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

#if RLE16_WITH_STB
// The filter: Catmull-Rom going down (sharp, as the usual Lanczos),
// Mitchell going up (no ringing on enlarged edges).
constexpr stbir_filter DOWN_FILTER = STBIR_FILTER_CATMULLROM;
constexpr stbir_filter UP_FILTER = STBIR_FILTER_MITCHELL;
#endif

class ResizedSink : public RowSink {
public:
    ResizedSink(Size to, bool fit, RowSink& next) : to_(to), fit_(fit), next_(next) {}

    std::string start(const Frame& frame) override {
        frame_ = frame;
        return {};
    }

    std::string row(const std::uint8_t* samples) override {
        const std::size_t bytes = 8 * std::size_t{frame_.width};
        if (!rows_.make_room(bytes, bytes * frame_.height)) {
            return msg::OUT_OF_MEMORY;
        }
        widen(samples, reinterpret_cast<std::uint16_t*>(rows_.data.get() + rows_.size));
        rows_.size += bytes;
        return rows_.size == bytes * frame_.height ? hand_on() : std::string();
    }

private:
    // A row as 16-bit RGBA; CMYK as the light it leaves.
    void widen(const std::uint8_t* samples, std::uint16_t* out) const {
        const std::size_t count = 4 * std::size_t{frame_.width};
        switch (frame_.samples) {
            case Samples::rgba16:
                std::memcpy(out, samples, 2 * count);
                return;
            case Samples::rgba8:
                for (std::size_t i = 0; i < count; ++i) {
                    out[i] = static_cast<std::uint16_t>(samples[i] * 257);
                }
                return;
            case Samples::cmyk8:
                for (std::size_t i = 0; i < count; i += 4) {
                    for (std::size_t c = 0; c < 3; ++c) {
                        const std::uint32_t light = std::uint32_t{samples[i + c]} * samples[i + 3];
                        out[i + c] = static_cast<std::uint16_t>((light * 65535 + 255 * 255 / 2) / (255 * 255));
                    }
                    out[i + 3] = 65535;
                }
                return;
        }
    }

    std::string hand_on() {
        const Size inside = fit_ ? fitted_size(frame_.width, frame_.height, to_) : to_;
        std::vector<std::uint16_t> resized, out;
        try {
            resized.resize(4 * std::size_t{inside.width} * inside.height);
            out.resize(4 * std::size_t{to_.width});
        } catch (const std::bad_alloc&) {
            return msg::OUT_OF_MEMORY;
        }
#if !RLE16_WITH_STB
        return formatted(img2rle16_messages::NOT_BUILT_WITH, "--fit or --size", "stb_image_resize");
#else
        const bool down = std::uint64_t{inside.width} * inside.height < std::uint64_t{frame_.width} * frame_.height;
        const stbir_filter filter = down ? DOWN_FILTER : UP_FILTER;
        const auto* in = reinterpret_cast<const std::uint16_t*>(rows_.data.get());
        if (!stbir_resize_uint16_generic(in, static_cast<int>(frame_.width), static_cast<int>(frame_.height), 0,
                                         resized.data(), static_cast<int>(inside.width),
                                         static_cast<int>(inside.height), 0, 4, 3, 0, STBIR_EDGE_CLAMP, filter,
                                         STBIR_COLORSPACE_SRGB, nullptr)) {
            return msg::OUT_OF_MEMORY;
        }
#endif
        rows_ = {};
        Frame frame;
        frame.width = to_.width;
        frame.height = to_.height;
        frame.samples = Samples::rgba16;
        if (std::string refused = next_.start(frame); !refused.empty()) {
            return refused;
        }
        // Centred, an odd pixel over to the right and below.
        const std::uint32_t left = (to_.width - inside.width + 1) / 2, top = (to_.height - inside.height + 1) / 2;
        for (std::uint32_t y = 0; y < to_.height; ++y) {
            std::fill(out.begin(), out.end(), 0);
            if (y >= top && y - top < inside.height) {
                std::memcpy(out.data() + 4 * std::size_t{left}, resized.data() + 4 * std::size_t{inside.width} * (y - top),
                            8 * std::size_t{inside.width});
            }
            if (std::string refused = next_.row(reinterpret_cast<const std::uint8_t*>(out.data())); !refused.empty()) {
                return refused;
            }
        }
        return {};
    }

    Size to_;
    bool fit_;
    RowSink& next_;
    Frame frame_;
    Growing rows_;
};

}  // namespace

Size fitted_size(std::uint32_t width, std::uint32_t height, Size box) {
    const std::uint64_t w = width, h = height;
    // Which side the box holds the picture by: the one it is narrowest at.
    if (w * box.height <= h * box.width) {
        return {static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (2 * w * box.height + h) / (2 * h))),
                box.height};
    }
    return {box.width, static_cast<std::uint32_t>(std::max<std::uint64_t>(1, (2 * h * box.width + w) / (2 * w)))};
}

std::unique_ptr<RowSink> resized_sink(Size to, bool fit, RowSink& next) {
    return std::make_unique<ResizedSink>(to, fit, next);
}

}  // namespace img2rle16
