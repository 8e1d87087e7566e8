// SPDX-License-Identifier: MIT
// files.cpp - memory, a file read whole and names as messages show them (see
// files.h), for every system: the reading itself is Input's, in
// system_posix.cpp and system_windows.cpp.
#include "cli/files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

namespace rle16_files {

Buffer allocate(std::uint64_t size) {
    if (size > SIZE_MAX) {
        return nullptr;
    }
    return Buffer(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size))));
}

Failure read_file(const char* path, Contents& file, const HowToRead& how) {
    constexpr Failure NO_MEMORY{Step::memory, ENOMEM};
    file.size = 0;
    Input in;
    if (const Failure failed = in.open(path)) {
        return failed;
    }
    // The room for all there is to read: a regular file's size and a byte to
    // see its end in one read, or (followed, or not a regular file) a piece
    // that grows as it fills. Past what is followed, the room for a regular
    // file's whole size is taken at once.
    const std::uint64_t size = in.size();
    if (size > SIZE_MAX - 1) {
        return NO_MEMORY;
    }
    bool following = static_cast<bool>(how.follow);
    constexpr std::size_t FIRST_PIECE = 1 << 16;
    std::size_t room = size == 0  ? FIRST_PIECE
                       : following ? std::min<std::size_t>(static_cast<std::size_t>(size) + 1, how.followed)
                                   : static_cast<std::size_t>(size) + 1;
    file.data = allocate(room);
    for (;;) {
        if (!file.data) {
            return NO_MEMORY;
        }
        if (file.size == room) {
            std::size_t grown = room < SIZE_MAX / 2 ? room * 2 : SIZE_MAX;
            if (!following && in.size() != 0) {
                grown = std::max(grown, static_cast<std::size_t>(in.size()) + 1);
            }
            if (grown == room) {
                return NO_MEMORY;
            }
            auto* bigger = static_cast<std::uint8_t*>(std::realloc(file.data.get(), grown));
            if (bigger == nullptr) {
                return NO_MEMORY;
            }
            static_cast<void>(file.data.release());
            file.data.reset(bigger);
            room = grown;
        }
        std::size_t got = 0;
        if (const Failure failed = in.read(file.data.get() + file.size, room - file.size, got)) {
            return failed;
        }
        if (got == 0) {
            return {};
        }
        const std::span<const std::uint8_t> piece(file.data.get() + file.size, got);
        file.size += got;
        if (following && !how.follow(piece)) {
            return {};
        }
        following = following && (in.size() == 0 || file.size < how.followed);
    }
}

std::string shown(std::string_view name) {
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    if (std::none_of(name.begin(), name.end(), [&](char c) { return control(static_cast<unsigned char>(c)); })) {
        return std::string(name);
    }
    static constexpr char HEX[] = "0123456789abcdef";
    std::string text = "$'";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
        case '\n': text += "\\n"; break;
        case '\t': text += "\\t"; break;
        case '\r': text += "\\r"; break;
        case '\\': text += "\\\\"; break;
        case '\'': text += "\\'"; break;
        default:
            if (control(byte)) {
                text += "\\x";
                text += HEX[byte >> 4];
                text += HEX[byte & 0xF];
            } else {
                text += c;
            }
        }
    }
    return text + "'";
}

bool same_file(const std::string& a, const std::string& b) {
    FileIdentity one, other;
    return identity_of(a, one) && identity_of(b, other) && one == other;
}

std::u16string utf16(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        const unsigned lead = byte(at);
        // The character's length, its smallest value, and its lead's bits.
        const std::size_t length = lead < 0x80   ? 1
                                   : lead < 0xC2 ? 0
                                   : lead < 0xE0 ? 2
                                   : lead < 0xF0 ? 3
                                   : lead < 0xF5 ? 4
                                                 : 0;
        char32_t c = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        static constexpr char32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        std::size_t i = 1;
        bool whole = length != 0;
        for (; whole && i < length; ++i) {
            if (at + i >= text.size() || (byte(at + i) & 0xC0) != 0x80) {
                whole = false;
                break;
            }
            c = c << 6 | (byte(at + i) & 0x3F);
        }
        if (!whole || c < SMALLEST[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out += u'\uFFFD';
            at += whole ? length : i;  // the lead and the continuation bytes that fit it
            continue;
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        at += length;
    }
    return out;
}

}  // namespace rle16_files
