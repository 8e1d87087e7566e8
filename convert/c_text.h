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

// The longest name a picture can have: its longest file, NAME.preview.png,
// within the 255 bytes a file's name may have on every system.
inline constexpr std::size_t MAX_NAME = 255 - sizeof ".preview.png" + 1;

// Why `name`, an identifier, cannot name a picture: a name C and C++ keep
// for the compiler (a leading _, a double _, or one NAME_WIDTH would make:
// a trailing _), a keyword, main, std, a name that rle/rle.h or the headers
// it includes (<stdint.h>, <stddef.h>) declare or keep, a name of the C
// library or of POSIX, a standard header's (NAME.h would hide it, whatever
// its case), or one too long for its files' names; null when it can. The
// reason is a NAME_REASON of the messages.
const char* name_taken(std::string_view name);

// A picture's name from its file's: the last component (after / or, on
// Windows, \\) without its extension; each character that cannot be in an
// identifier made _, but a letter of another script spelled _uXXXX (its
// code point) and a byte that is not UTF-8 _xNN, so that no two names
// written differently give the same; no two _ in a row nor one at the end;
// img_ put in front of a name that does not start with a letter or that
// name_taken refuses ("icons/my-logo.png" gives my_logo, "1st.png"
// img_1st, "time.png" img_time). The result may still be taken (too long).
std::string name_from_file(std::string_view path);

// The endings of the macros NAME.h defines after its picture's name.
std::span<const std::string_view> header_macro_suffixes();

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
    bool alpha = false;                        // with an alpha plane
    std::span<const std::uint8_t> alpha_stream{};
    std::span<const rle_mark> alpha_marks{};  // for the rows of `marks`
};

// NAME.h: the rle_image descriptor declared, and the size as macros (and
// NAME_HAS_ALPHA for a picture with an alpha plane).
std::string c_header(const Asset& asset);

// NAME.c: the stream as a const array, its marks as another (with an alpha
// plane, its stream, marks and rle_alpha too), and the descriptor, handed
// to `put`
// in large pieces; false once `put` fails.
bool write_c_source(const Asset& asset, const Put& put);
// The same as one string.
std::string c_source(const Asset& asset);

}  // namespace img2rle16
