// SPDX-License-Identifier: MIT
// read_gif: GIF through giflib. An animation gives its first frame, as a
// viewer shows it before the second: the first image at its place on the
// logical screen, everything else transparent (composited over the
// background like any transparent pixel), and so are the pixels of the
// colour its graphic control extension makes transparent.
//
// giflib reports errors by return values; its state is closed by the
// reading's destructor.
#include <gif_lib.h>

#include <algorithm>
#include <cstring>

#include "cli/messages.h"
#include "convert/readers.h"

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

struct GifReading {
    GifFileType* gif = nullptr;
    Source& file;
    Growing indices;                // the first image's colour indices, when interlaced
    std::vector<GifPixelType> line;  // one row of them
    std::vector<std::uint8_t> rgba;  // one row of the screen

    GifReading(const GifReading&) = delete;
    GifReading& operator=(const GifReading&) = delete;
    explicit GifReading(Source& source) : file(source) {}
    ~GifReading() {
        if (gif != nullptr) {
            DGifCloseFile(gif, nullptr);
        }
    }

    static int on_read(GifFileType* gif, GifByteType* into, int size) {
        auto* self = static_cast<GifReading*>(gif->UserData);
        return static_cast<int>(self->file.read(into, static_cast<std::size_t>(size)));
    }

    // giflib's words for the last error, or the file's own failure.
    std::string refusal(int code) const {
        if (!file.failure().empty()) {
            return file.failure();
        }
        const char* text = GifErrorString(code);
        return formatted(msg::GIF_REFUSED, text != nullptr ? text : "damaged");
    }
};

// The rows the interlaced passes put where: pass p starts at row START[p]
// and takes every STEP[p]th.
constexpr std::uint32_t INTERLACE_START[] = {0, 4, 2, 1};
constexpr std::uint32_t INTERLACE_STEP[] = {8, 8, 4, 2};

}  // namespace

std::string read_gif(Source& file, RowSink& sink) {
    GifReading r(file);
    int error = 0;
    r.gif = DGifOpen(&r, GifReading::on_read, &error);
    if (r.gif == nullptr) {
        return r.refusal(error);
    }
    GifFileType* gif = r.gif;
    // Up to the first image: a graphic control extension before it says
    // which colour is transparent.
    int transparent = NO_TRANSPARENT_COLOR;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
            return r.refusal(gif->Error);
        }
        if (type == TERMINATE_RECORD_TYPE) {
            return msg::NO_PIXELS;
        }
        if (type == IMAGE_DESC_RECORD_TYPE) {
            break;
        }
        if (type != EXTENSION_RECORD_TYPE) {
            continue;
        }
        int code = 0;
        GifByteType* block = nullptr;
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) {
            return r.refusal(gif->Error);
        }
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr) {
            GraphicsControlBlock control{};
            if (DGifExtensionToGCB(block[0], block + 1, &control) == GIF_OK) {
                transparent = control.TransparentColor;
            }
        }
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                return r.refusal(gif->Error);
            }
        }
    }
    if (DGifGetImageDesc(gif) == GIF_ERROR) {
        return r.refusal(gif->Error);
    }
    const GifImageDesc& image = gif->Image;
    const ColorMapObject* colours = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    if (colours == nullptr) {
        return formatted(msg::GIF_REFUSED, "no colour map");
    }
    const auto width = static_cast<std::uint32_t>(std::max(gif->SWidth, 0));
    const auto height = static_cast<std::uint32_t>(std::max(gif->SHeight, 0));
    if (std::string refused = check_size(width, height); !refused.empty()) {
        return refused;
    }
    if (std::string refused = sink.start({width, height, Samples::rgba8, false}); !refused.empty()) {
        return refused;
    }
    const auto image_width = static_cast<std::uint32_t>(std::max(image.Width, 0));
    const auto image_height = static_cast<std::uint32_t>(std::max(image.Height, 0));
    const auto left = static_cast<std::uint32_t>(std::max(image.Left, 0));
    const auto top = static_cast<std::uint32_t>(std::max(image.Top, 0));
    try {
        r.line.resize(std::max<std::size_t>(image_width, 1));
        r.rgba.resize(4 * std::size_t{width});
    } catch (const std::bad_alloc&) {
        return msg::OUT_OF_MEMORY;
    }
    // The image's rows, in the order the file holds them.
    const std::size_t stored = image_width;
    if (image.Interlace) {
        for (int pass = 0; pass < 4; ++pass) {
            for (std::uint32_t y = INTERLACE_START[pass]; y < image_height; y += INTERLACE_STEP[pass]) {
                if (!r.indices.make_room(stored, stored * image_height)) {
                    return msg::OUT_OF_MEMORY;
                }
                if (DGifGetLine(gif, r.indices.data.get() + r.indices.size, static_cast<int>(image_width)) ==
                    GIF_ERROR) {
                    return r.refusal(gif->Error);
                }
                r.indices.size += stored;
            }
        }
    }
    // Where each stored row of an interlaced image went.
    std::vector<std::uint32_t> place;
    if (image.Interlace) {
        place.resize(image_height);
        std::uint32_t at = 0;
        for (int pass = 0; pass < 4; ++pass) {
            for (std::uint32_t y = INTERLACE_START[pass]; y < image_height; y += INTERLACE_STEP[pass]) {
                place[y] = at++;
            }
        }
    }
    for (std::uint32_t y = 0; y < height; ++y) {
        std::fill(r.rgba.begin(), r.rgba.end(), 0);
        if (y >= top && y - top < image_height) {
            const std::uint32_t row = y - top;
            const GifPixelType* indices = nullptr;
            if (image.Interlace) {
                indices = r.indices.data.get() + stored * place[row];
            } else {
                if (DGifGetLine(gif, r.line.data(), static_cast<int>(image_width)) == GIF_ERROR) {
                    return r.refusal(gif->Error);
                }
                indices = r.line.data();
            }
            for (std::uint32_t x = 0; x < image_width && left + x < width; ++x) {
                const int index = indices[x];
                if (index >= colours->ColorCount) {
                    return formatted(msg::GIF_REFUSED, "a colour index past the colour map");
                }
                if (index == transparent) {
                    continue;
                }
                std::uint8_t* pixel = &r.rgba[4 * std::size_t{left + x}];
                pixel[0] = colours->Colors[index].Red;
                pixel[1] = colours->Colors[index].Green;
                pixel[2] = colours->Colors[index].Blue;
                pixel[3] = 255;
            }
        }
        if (std::string refused = sink.row(r.rgba.data()); !refused.empty()) {
            return refused;
        }
    }
    // Rows of the image below the screen are read all the same, so that a
    // file cut short is refused.
    for (std::uint32_t row = height > top ? height - top : 0; !image.Interlace && row < image_height; ++row) {
        if (DGifGetLine(gif, r.line.data(), static_cast<int>(image_width)) == GIF_ERROR) {
            return r.refusal(gif->Error);
        }
    }
    return {};
}

}  // namespace img2rle16
