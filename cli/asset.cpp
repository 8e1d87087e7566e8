// SPDX-License-Identifier: MIT
// The C source and header of a picture: C99, clean under -Wall -Wextra
// -pedantic, needing only rle/rle.h.
#include "cli/asset.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdio>

namespace img2rle16 {
namespace {

// The keywords of C99 to C23, and those of C++ (a firmware project may
// compile the asset as C++).
constexpr std::array<std::string_view, 104> KEYWORDS = {
    "alignas", "alignof", "and", "and_eq", "asm", "auto", "bitand", "bitor", "bool", "break", "case", "catch",
    "char", "char16_t", "char32_t", "char8_t", "class", "co_await", "co_return", "co_yield", "compl", "concept",
    "const", "const_cast", "consteval", "constexpr", "constinit", "continue", "decltype", "default", "delete",
    "do", "double", "dynamic_cast", "else", "enum", "explicit", "export", "extern", "false", "float", "for",
    "friend", "goto", "if", "inline", "int", "long", "mutable", "namespace", "new", "noexcept", "not",
    "not_eq", "nullptr", "operator", "or", "or_eq", "private", "protected", "public", "register",
    "reinterpret_cast", "requires", "restrict", "return", "short", "signed", "sizeof", "static",
    "static_assert", "static_cast", "struct", "switch", "template", "this", "thread_local", "throw", "true",
    "try", "typedef", "typeid", "typename", "typeof", "typeof_unqual", "union", "unsigned", "using",
    "virtual", "void", "volatile", "wchar_t", "while", "xor", "xor_eq", "_Alignas", "_Alignof", "_Atomic",
    "_Bool", "_Complex", "_Generic", "_Imaginary", "_Noreturn"};

// Accepts only ASCII letters and the underscore, so any byte outside plain ASCII letters,
// including every byte of a multi-byte character, counts as neither letter nor digit.
bool is_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Builds the comment that opens both generated files, with `what` added to the asset's name, such
// as ".h" or ".c", and the picture's size in pixels.
std::string comment_line(const Asset& asset, const char* what) {
    // The file's name as it stands, but never the end of the comment.
    std::string from;
    for (const char c : asset.source_file) {
        if (c == '/' && !from.empty() && from.back() == '*') {
            from += ' ';
        }
        from += c;
    }
    char size[64];
    std::snprintf(size, sizeof size, "%" PRIu32 "x%" PRIu32, asset.width, asset.height);
    return "/* " + asset.name + what + " - made by img2rle16 from " + from + ":\n   " + size +
           " RGB565 pixels, rows from the top, as an rle16 block stream.\n"
           "   Made by the program: change the picture, not this file. */\n";
}

}  // namespace

// True only for a non-empty name that starts with a letter or underscore, holds only letters,
// digits and underscores, and is not in KEYWORDS: "logo_1" passes, while "2x", "my-logo" and "int"
// fail.
bool is_c_identifier(std::string_view name) {
    if (name.empty() || !is_letter(name[0])) {
        return false;
    }
    if (!std::all_of(name.begin(), name.end(), [](char c) { return is_letter(c) || is_digit(c); })) {
        return false;
    }
    return std::find(KEYWORDS.begin(), KEYWORDS.end(), name) == KEYWORDS.end();
}

// Keeps what follows the last '/', cuts the last extension unless the dot comes first, turns every
// other character into '_', and puts '_' before a leading digit. For example,
// "assets/8-bit.logo.png" gives "8-bit.logo", then "8_bit_logo", then "_8_bit_logo". The result
// can still be empty or a keyword, so it may fail is_c_identifier.
std::string name_from_file(std::string_view path) {
    const std::size_t slash = path.find_last_of('/');
    std::string_view base = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // A dot at index 0 marks a hidden name such as ".logo", which is kept whole rather than cut
    // down to nothing.
    if (const std::size_t dot = base.find_last_of('.'); dot != std::string_view::npos && dot != 0) {
        base = base.substr(0, dot);
    }
    std::string name;
    for (const char c : base) {
        name += is_letter(c) || is_digit(c) ? c : '_';
    }
    if (!name.empty() && is_digit(name[0])) {
        name = "_" + name;
    }
    return name;
}

std::string c_header(const Asset& asset) {
    // The guard comes from the asset's name, so two assets with different names get different
    // guards.
    const std::string guard = asset.name + "_RLE16_IMAGE_H";
    return comment_line(asset, ".h") + "#ifndef " + guard + "\n#define " + guard +
           "\n\n#include \"rle/rle.h\"\n\n"
           "/* Its size as constants, for buffers: " + asset.name + ".width and .height hold the same. */\n"
           "#define " + asset.name + "_WIDTH " + std::to_string(asset.width) + "\n"
           "#define " + asset.name + "_HEIGHT " + std::to_string(asset.height) + "\n\n" +
           (!asset.progmem ? ""
            : asset.marks.empty()
                ? "/* On AVR the stream is in program memory (PROGMEM): read it with memcpy_P\n"
                  "   or pgm_read_byte, a piece at a time, not straight from .stream. */\n"
                : "/* On AVR the stream and the marks are in program memory (PROGMEM): read\n"
                  "   them with memcpy_P or pgm_read_byte, the stream a piece at a time, not\n"
                  "   straight from .stream and .marks. */\n") +
           "extern const rle_image " + asset.name + ";\n\n#endif\n";
}

std::string c_source(const Asset& asset) {
    std::string text = comment_line(asset, ".c") + "#include \"" + asset.name + ".h\"\n\n";
    // The X_IN_FLASH macro is empty on every target but AVR, so the same source builds everywhere.
    if (asset.progmem) {
        // AVR reads data from RAM unless told otherwise; every other core
        // reads flash like RAM.
        text += "#if defined(__AVR__)\n#include <avr/pgmspace.h>\n#define " + asset.name +
                "_IN_FLASH PROGMEM\n#else\n#define " + asset.name + "_IN_FLASH\n#endif\n\n";
    }
    text += "static const uint8_t " + asset.name + "_stream[" + std::to_string(asset.stream.size()) + "]";
    if (asset.progmem) {
        text += " " + asset.name + "_IN_FLASH";
    }
    if (!asset.section.empty() || asset.align != 0) {
        text += "\n    __attribute__((";
        if (!asset.section.empty()) {
            text += "section(\"" + asset.section + "\")";
        }
        // A comma is written only when a section came first: section ".img" with align 4 gives
        // __attribute__((section(".img"), aligned(4))).
        if (asset.align != 0) {
            text += std::string(asset.section.empty() ? "" : ", ") + "aligned(" + std::to_string(asset.align) + ")";
        }
        text += "))";
    }
    text += " = {";
    // Sixteen bytes a line.
    char byte[8];
    for (std::size_t i = 0; i < asset.stream.size(); ++i) {
        std::snprintf(byte, sizeof byte, "0x%02x,", asset.stream[i]);
        // The first byte also opens a new line, because 0 % 16 is 0; the trailing comma after the
        // last byte is allowed in a C initializer.
        text += i % 16 == 0 ? "\n    " : " ";
        text += byte;
    }
    text += "\n};\n\n";
    // Where rows begin: rle_image_draw starts from them.
    std::string marks = "NULL";
    // Marks are written six to a line as {offset, into} pairs; with none, the image holds NULL
    // instead.
    if (!asset.marks.empty()) {
        marks = asset.name + "_marks";
        text += "static const rle_mark " + marks + "[" + std::to_string(asset.marks.size()) + "]" +
                (asset.progmem ? " " + asset.name + "_IN_FLASH" : "") + " = {";
        char mark[32];
        for (std::size_t i = 0; i < asset.marks.size(); ++i) {
            // The offset gets a 'u' suffix, so a value above INT_MAX stays unsigned in the
            // generated C.
            std::snprintf(mark, sizeof mark, "{%" PRIu32 "u, %u},", asset.marks[i].offset,
                          static_cast<unsigned>(asset.marks[i].into));
            text += i % 6 == 0 ? "\n    " : " ";
            text += mark;
        }
        text += "\n};\n\n";
    }
    // Fields go in the order width, height, stream size, stream, marks, mark rows. Mark rows are 0
    // whenever marks are NULL, so the two agree, and any later field of rle_image starts at zero.
    text += "const rle_image " + asset.name + " = {" + std::to_string(asset.width) + ", " +
            std::to_string(asset.height) + ", " + std::to_string(asset.stream.size()) + ", " + asset.name +
            "_stream, " + marks + ", " + std::to_string(asset.marks.empty() ? 0 : asset.mark_rows) + "};\n";
    return text;
}

}  // namespace img2rle16
