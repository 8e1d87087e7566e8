// SPDX-License-Identifier: MIT
// c_text.h - what img2rle16 writes for one picture: its C name, and the C
// source and header that hold its stream and descriptor.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>
#include <string_view>

#include "convert/rows.h"
#include "rle/rle.h"

namespace img2rle16 {

// Letters, digits and _, not starting with a digit, and not a keyword of C
// (C99 to C23) or C++.
bool is_c_identifier(std::string_view name);

// Why `name`, an identifier, cannot name a picture: a name C and C++ keep
// for the compiler (a leading _, a double _), main, std, or a name that
// rle/rle.h or the headers it includes (<stdint.h>, <stddef.h>) declare or
// keep; null when it can. The reason is a NAME_REASON of the messages.
const char* name_taken(std::string_view name);

// A picture's name from its file's: the last component without its
// extension, each run of characters that cannot be in an identifier made
// one _, and img_ put in front of a name that does not start with a letter
// ("icons/my-logo.png" gives my_logo, "1st.png" img_1st). The result may
// still not be an identifier (a keyword, an empty name) or be taken.
std::string name_from_file(std::string_view path);

struct Asset {
    std::string name;                     // the descriptor's name
    std::string source_file;              // the picture, named in the comments
    std::uint32_t width = 0, height = 0;  // at most 65535 each
    std::span<const std::uint8_t> stream;
    std::string section;                  // the array's linker section; empty: the compiler's choice
    std::uint32_t align = 0;              // the array's alignment in bytes; 0: the compiler's choice
    bool progmem = false;                 // on AVR, the array in program memory (PROGMEM)
    std::span<const rle_mark> marks{};    // marks[k] for row k * mark_rows; none: empty
    std::uint16_t mark_rows = 0;
};

// NAME.h: the rle_image descriptor declared, and the size as macros.
std::string c_header(const Asset& asset);

// NAME.c: the stream as a const array, its marks as another, and the
// descriptor, handed to `put`
// in large pieces; false once `put` fails.
bool write_c_source(const Asset& asset, const Put& put);
// The same as one string.
std::string c_source(const Asset& asset);

}  // namespace img2rle16
