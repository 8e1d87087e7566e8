// SPDX-License-Identifier: MIT
// read_picture: the reader a file's first bytes call for.
#include <cstring>
#include <initializer_list>

#include "cli/messages.h"
#include "convert/readers.h"

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

// The formats by their first bytes: the name a refusal gives, the library
// a build reads it with.
enum class Format { png, jpeg, bmp, gif, webp, none };

Format format_of(std::span<const std::uint8_t> head) {
    const auto at = [&](std::size_t offset, std::initializer_list<std::uint8_t> magic) {
        return head.size() >= offset + magic.size() &&
               std::memcmp(head.data() + offset, magic.begin(), magic.size()) == 0;
    };
    if (at(0, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
        return Format::png;
    }
    if (at(0, {0xFF, 0xD8, 0xFF})) {
        return Format::jpeg;
    }
    if (at(0, {'B', 'M'})) {
        return Format::bmp;
    }
    if (at(0, {'G', 'I', 'F', '8', '7', 'a'}) || at(0, {'G', 'I', 'F', '8', '9', 'a'})) {
        return Format::gif;
    }
    if (at(0, {'R', 'I', 'F', 'F'}) && at(8, {'W', 'E', 'B', 'P'})) {
        return Format::webp;
    }
    return Format::none;
}

}  // namespace

std::string read_picture(Source& file, RowSink& sink, const Interpretation& how) {
    [[maybe_unused]] const auto without = [](const char* format, const char* library) {
        return formatted(msg::NOT_BUILT_WITH, format, library);
    };
    switch (format_of(file.peek(12))) {
        case Format::png:
#if RLE16_WITH_PNG
            return read_png(file, sink, how);
#else
            return without("PNG", "libpng");
#endif
        case Format::jpeg:
#if RLE16_WITH_JPEG
            return read_jpeg(file, sink, how);
#else
            return without("JPEG", "libjpeg");
#endif
        case Format::bmp:
            return read_bmp(file, sink);
        case Format::gif:
#if RLE16_WITH_GIF
            return read_gif(file, sink);
#else
            return without("GIF", "giflib");
#endif
        case Format::webp:
#if RLE16_WITH_WEBP
            return read_webp(file, sink, how);
#else
            return without("WebP", "libwebp");
#endif
        case Format::none:
            break;
    }
    static_cast<void>(how);
    return file.failure().empty() ? std::string(msg::NOT_A_PICTURE) : file.failure();
}

}  // namespace img2rle16
