// SPDX-License-Identifier: MIT
// What every reader shares: check_size, Source, Growing, PictureSink.
#include "convert/rows.h"

#include <algorithm>

namespace img2rle16 {

namespace msg = img2rle16_messages;

// Returns an empty string for a usable size, otherwise the message to refuse it by; a zero side is
// tested first, so 0 by 70000 reports no pixels rather than too large.
std::string check_size(std::uint64_t width, std::uint64_t height) {
    if (width == 0 || height == 0) {
        return msg::NO_PIXELS;
    }
    if (width > MAX_SIDE || height > MAX_SIDE) {
        return formatted(msg::TOO_LARGE, width, height);
    }
    return {};
}

// Slides the unread bytes to the front, makes room for one more piece after them and asks the fill
// function for it; returns whether any byte came.
bool Source::top_up() {
    if (ended_) {
        return false;
    }
    constexpr std::size_t PIECE = 1 << 16;
    if (at_ != 0) {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(at_), buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
                  buffer_.begin());
        end_ -= at_;
        at_ = 0;
    }
    if (buffer_.size() < end_ + PIECE) {
        buffer_.resize(end_ + PIECE);
    }
    std::size_t got = 0;
    failure_ = fill_(buffer_.data() + end_, PIECE, got);
    // Nothing got, or a failure message, ends the source for good: later calls return false
    // without asking again.
    ended_ = got == 0 || !failure_.empty();
    end_ += got;
    return got != 0;
}

// Hands over every buffered byte not yet taken, refilling only when none is left; an empty span
// means the source has ended or failed.
std::span<const std::uint8_t> Source::next() {
    if (at_ == end_) {
        top_up();
    }
    const std::span<const std::uint8_t> bytes(buffer_.data() + at_, end_ - at_);
    at_ = end_;
    return bytes;
}

// Returns fewer than `size` bytes only when the source ends first.
std::size_t Source::read(std::uint8_t* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        if (at_ == end_ && !top_up()) {
            break;
        }
        const std::size_t n = std::min(size - done, end_ - at_);
        std::memcpy(into + done, buffer_.data() + at_, n);
        at_ += n;
        done += n;
    }
    return done;
}

// Leaves the bytes unread, so a reader can look at a header and then read it again.
std::span<const std::uint8_t> Source::peek(std::size_t size) {
    while (end_ - at_ < size && top_up()) {
    }
    return {buffer_.data() + at_, std::min(size, end_ - at_)};
}

bool Growing::make_room(std::size_t more, std::size_t most) {
    if (size + more <= room) {
        return true;
    }
    constexpr std::size_t STEP = 1 << 20;
    // Grows to at least double, or by a 1 MiB step, but never past `most`: with room 0, size 0,
    // more 800 and most 80000 it takes 80000 at once.
    const std::size_t grown = std::min(most, std::max(2 * room, size + std::max(more, STEP)));
    auto* bigger = static_cast<std::uint8_t*>(std::realloc(data.get(), std::max<std::size_t>(grown, 1)));
    if (bigger == nullptr || grown < size + more) {
        return false;
    }
    // realloc has already taken the old block, so the pointer is let go, not freed, before the new
    // one is owned.
    static_cast<void>(data.release());
    data.reset(bigger);
    room = grown;
    return true;
}

void Growing::keep(std::size_t kept) {
    // If the shrinking realloc fails, the larger block and its room stay as they were.
    if (auto* smaller = static_cast<std::uint8_t*>(std::realloc(data.get(), std::max<std::size_t>(kept, 1)))) {
        static_cast<void>(data.release());
        data.reset(smaller);
        room = std::max<std::size_t>(kept, 1);
    }
    size = std::min(size, kept);
}

Source source_of(std::span<const std::uint8_t> file) {
    // The span is captured, not the bytes, so the memory must outlive the Source.
    return Source([file, at = std::size_t{0}](std::uint8_t* into, std::size_t room, std::size_t& got) mutable {
        got = std::min(room, file.size() - at);
        if (got != 0) {
            std::memcpy(into, file.data() + at, got);
        }
        at += got;
        return std::string();
    });
}

std::string PictureSink::start(const Frame& frame) {
    if (std::string refused = check_size(frame.width, frame.height); !refused.empty()) {
        return refused;
    }
    picture_ = {frame.width, frame.height, {}};
    samples_ = frame.samples;
    return {};
}

std::string PictureSink::row(const std::uint8_t* samples) {
    for (std::uint32_t x = 0; x < picture_.width; ++x) {
        for (int c = 0; c < 4; ++c) {
            const std::uint8_t* at = samples + bytes_per_pixel(samples_) * x;
            std::uint16_t v = 0;
            if (samples_ == Samples::rgba16) {
                std::memcpy(&v, at + 2 * c, 2);
            } else if (samples_ == Samples::rgba8) {
                v = static_cast<std::uint16_t>(at[c] * 257);
            } else {
                // The light of the ink times that of black, as a 16-bit sample.
                v = c == 3 ? 65535 : static_cast<std::uint16_t>((at[c] * at[3] * 65535u + 32512) / 65025);
            }
            picture_.rgba.push_back(v);
        }
    }
    return {};
}

}  // namespace img2rle16
