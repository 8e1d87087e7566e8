// SPDX-License-Identifier: MIT
// option_values.h - the values img2rle16's options take, as text: what
// --background, --align and --section accept and what each gives. The
// program and the web page read them alike.
#pragma once

#include <cstdint>
#include <string_view>

#include "convert/rgb565.h"

namespace img2rle16 {

// RRGGBB in hexadecimal, with or without a leading #.
inline bool parse_background(std::string_view text, Rgb& colour) {
    if (!text.empty() && text[0] == '#') {
        text.remove_prefix(1);
    }
    if (text.size() != 6) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        const int digit = c >= '0' && c <= '9' ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) {
            return false;
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    colour = {static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
              static_cast<std::uint8_t>(value)};
    return true;
}

// A power of two from 1 to 4096.
inline bool parse_align(std::string_view text, std::uint32_t& align) {
    if (text.empty() || text.size() > 4) {
        return false;
    }
    std::uint32_t value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    align = value;
    return value != 0 && value <= 4096 && (value & (value - 1)) == 0;
}

// What a linker takes as a section name, and nothing that would end the C
// string it is written in.
inline bool parse_section(std::string_view text) {
    return !text.empty() && text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                   "0123456789_.$") == std::string_view::npos;
}

}  // namespace img2rle16
