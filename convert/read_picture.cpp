// SPDX-License-Identifier: MIT
// read_picture: the reader a file's first bytes call for.
#include <cstring>
#include <initializer_list>

#include "cli/messages.h"
#include "convert/orientation.h"
#include "convert/readers.h"

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

// The kinds of picture, told by their first bytes.
enum class Kind { png, jpeg, bmp, gif, webp, none };

// Each signature is checked at a fixed offset, and only when the head holds all of its bytes, so a
// head that is empty or shorter than a signature never matches it.
Kind kind_of(std::span<const std::uint8_t> head) {
    const auto at = [&](std::size_t offset, std::initializer_list<std::uint8_t> magic) {
        return head.size() >= offset + magic.size() &&
               std::memcmp(head.data() + offset, magic.begin(), magic.size()) == 0;
    };
    if (at(0, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) {
        return Kind::png;
    }
    if (at(0, {0xFF, 0xD8, 0xFF})) {
        return Kind::jpeg;
    }
    if (at(0, {'B', 'M'})) {
        return Kind::bmp;
    }
    if (at(0, {'G', 'I', 'F', '8', '7', 'a'}) || at(0, {'G', 'I', 'F', '8', '9', 'a'})) {
        return Kind::gif;
    }
    // A RIFF container counts only when its form type at offset 8 is WebP; this is the longest
    // check, ending at byte 12.
    if (at(0, {'R', 'I', 'F', 'F'}) && at(8, {'W', 'E', 'B', 'P'})) {
        return Kind::webp;
    }
    return Kind::none;
}

// A format that says nothing of itself: only the turn asked, by the sink
// that turns the others (Interpreted, with an orientation of 1).
template <typename Read>
std::string said_nothing(const Interpretation& how, RowSink& sink, Read read) {
    // A turn of 1 leaves the picture as it is, so the reader writes straight into the caller's
    // sink.
    if (how.turn == 1) {
        return read(sink);
    }
    std::unique_ptr<RowSink> turned;
    try {
        // The turning sink wraps `sink` and must outlive the read, which it does, being held here
        // until `read` returns.
        turned = oriented_sink(how.turn, sink);
    } catch (const std::bad_alloc&) {
        return msg::OUT_OF_MEMORY;
    }
    return read(*turned);
}

}  // namespace

std::string read_picture(Source& file, RowSink& sink, const Interpretation& how) {
    // When every library is built in, no case uses this.
    [[maybe_unused]] const auto without = [](const char* format, const char* library) {
        return formatted(msg::NOT_BUILT_WITH, format, library);
    };
    switch (kind_of(file.peek(12))) {
        case Kind::png:
#if RLE16_WITH_PNG
            return read_png(file, sink, how);
#else
            return without("PNG", "libpng");
#endif
        case Kind::jpeg:
#if RLE16_WITH_JPEG
            return read_jpeg(file, sink, how);
#else
            return without("JPEG", "libjpeg");
#endif
        // BMP and GIF carry no orientation or colour tags, so only the asked turn applies; PNG,
        // JPEG and WebP take `how` whole.
        case Kind::bmp:
            return said_nothing(how, sink, [&](RowSink& turned) { return read_bmp(file, turned); });
        case Kind::gif:
#if RLE16_WITH_GIF
            return said_nothing(how, sink, [&](RowSink& turned) { return read_gif(file, turned); });
#else
            return without("GIF", "giflib");
#endif
        case Kind::webp:
#if RLE16_WITH_WEBP
            return read_webp(file, sink, how);
#else
            return without("WebP", "libwebp");
#endif
        case Kind::none:
            break;
    }
    static_cast<void>(how);
    // A source that failed while peeking reports its own failure rather than being called no
    // picture.
    return file.failure().empty() ? std::string(msg::NOT_A_PICTURE) : file.failure();
}

}  // namespace img2rle16
