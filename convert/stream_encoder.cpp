// SPDX-License-Identifier: MIT
// StreamEncoder: pixels into a stream as they come, and its marks.
#include "convert/stream_encoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "rle/host/pieces.h"

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

// Pixels are gathered this many bytes at a time before the settled blocks
// among them are encoded: a piece stays in the caches.
constexpr std::size_t PIECE = std::size_t{1} << 17;

}  // namespace

StreamEncoder::StreamEncoder(std::uint64_t pixels, bool keep, std::uint64_t mark_pixels)
    : pixels_(pixels), keep_(keep), mark_pixels_(mark_pixels) {}

std::uint8_t* StreamEncoder::room(std::size_t bytes) {
    // What is pending never passes a piece and a row by more than a block.
    if (!pending_.make_room(bytes, pending_.size + bytes + PIECE)) {
        return nullptr;
    }
    return pending_.data.get() + pending_.size;
}

std::string StreamEncoder::added(std::size_t bytes) {
    pending_.size += bytes;
    return pending_.size >= PIECE ? encode(false) : std::string();
}

std::string StreamEncoder::finish() {
    return encode(true);
}

std::string StreamEncoder::encode(bool last) {
    const std::uint64_t bound = encoded_bound(pending_.size / 2);
    const std::uint64_t most = keep_ ? encoded_bound(pixels_) : bound;
    if (keep_) {
        if (most > SIZE_MAX || !stream_.make_room(static_cast<std::size_t>(bound), static_cast<std::size_t>(most))) {
            return msg::OUT_OF_MEMORY;
        }
    } else {
        stream_.size = 0;
        if (!stream_.make_room(static_cast<std::size_t>(bound), static_cast<std::size_t>(std::max(bound, most)))) {
            return msg::OUT_OF_MEMORY;
        }
    }
    std::uint8_t* out = stream_.data.get() + stream_.size;
    std::size_t used = 0;
    const std::size_t made = rle16_pieces::encode_settled(pending_.data.get(), pending_.size, last, out, used);
    if (mark_pixels_ != 0) {
        try {
            take_marks(out, made);
        } catch (const std::bad_alloc&) {
            return msg::OUT_OF_MEMORY;
        }
    }
    stream_.size += made;
    size_ += made;
    encoded_pixels_ += used / 2;
    std::memmove(pending_.data.get(), pending_.data.get() + used, pending_.size - used);
    pending_.size -= used;
    if (last && keep_) {
        stream_.keep(stream_.size);
    }
    return {};
}

// The blocks just made, from their headers: where each pixel that starts a
// marked row lies.
void StreamEncoder::take_marks(const std::uint8_t* blocks, std::size_t size) {
    std::uint64_t pixel = encoded_pixels_;
    std::uint64_t next = marks_.size() * mark_pixels_;
    for (std::size_t at = 0; at < size;) {
        const unsigned header = blocks[at];
        if (header == RLE_END_MARKER) {
            break;
        }
        const unsigned count = header & ~unsigned{RLE_REPEAT_FLAG};
        while (next < pixel + count) {
            marks_.push_back({static_cast<std::uint32_t>(size_ + at), static_cast<std::uint8_t>(next - pixel)});
            next += mark_pixels_;
        }
        pixel += count;
        at += (header & RLE_REPEAT_FLAG) != 0 ? 3 : 1 + 2 * std::size_t{count};
    }
}

}  // namespace img2rle16
