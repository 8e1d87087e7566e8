// SPDX-License-Identifier: MIT
// options.h - img2rle16's options, stated once: the table below makes the
// parser, the help text, the page's list of options (options_json) and
// the list the manual page is checked against; the rules of which options
// go together are check_together's. The command line and the page parse
// the same words the same way, so that what the page shows as "the same
// with the command line" is exact.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/readers.h"
#include "convert/resize.h"
#include "convert/rgb565.h"

namespace img2rle16 {

// Each option: X(ID, SHORT, LONG, VALUE, PAGE, HELP). SHORT is "-o" or ""
// for none; VALUE names what it takes ("" for a flag); PAGE is whether the
// page offers it (what needs a file system or a terminal it does not);
// HELP is its text in --help, its lines apart by \n.
#define IMG2RLE16_OPTIONS(X)                                                                                  \
    X(output, "-o", "--output", "DIR", false,                                                                 \
      "write into DIR, made if need be (default: the\ncurrent directory)")                                    \
    X(format, "", "--format", "c|rle", true,                                                                  \
      "c: NAME.c and NAME.h (the default); rle: NAME.rle,\nthe bare stream")                                  \
    X(name, "", "--name", "NAME", true, "the C name of the one picture given")                                \
    X(section, "", "--section", "SECTION", true, "put the stream's array in this linker section")             \
    X(align, "", "--align", "N", true, "align the stream's array to N bytes (a power of 2)")                  \
    X(progmem, "", "--progmem", "", true, "on AVR, keep the stream (and marks) in program memory\n(PROGMEM)") \
    X(marks, "", "--marks", "ROWS", true,                                                                     \
      "a mark every ROWS rows, where rle_image_draw starts\n(default: 16 for pictures over 64 rows high, "     \
      "else\nnone; 0: none)")                                                                                 \
    X(dither, "", "--dither", "none|ordered|diffusion|runs", true,                                            \
      "smooth gradients at the cost of runs (default none:\neach colour rounded to the nearest); runs: "      \
      "the\nerror carried along flat rows and down columns, so\nthat runs are kept")                           \
    X(background, "", "--background", "RRGGBB", true, "the colour behind transparent pixels (default 000000)") \
    X(alpha, "", "--alpha", "", true,                                                                         \
      "keep the picture's transparency as an alpha plane\n(NAME.alpha.rle with --format=rle) rather than\n"      \
      "compositing over --background")                                                                        \
    X(colour_profile, "", "--colour-profile", "use|ignore", true,                                             \
      "use: colours turned into sRGB, as the panel is taken\nto show them, where the picture says what its "  \
      "own\nmean (the default); ignore: taken as they are")                                                   \
    X(exif_orientation, "", "--exif-orientation", "use|ignore", true,                                         \
      "use: a picture turned as its EXIF orientation says\n(the default); ignore: as it is stored")           \
    X(max_pixels, "", "--max-pixels", "N", false,                                                            \
      "refuse a picture of more than N pixels before reading\nits rows (default 268435456, 16384x16384)")      \
    X(jobs, "-j", "--jobs", "N", false,                                                                       \
      "convert up to N pictures at a time (default: the\nnumber of processor cores)")                         \
    X(rotate, "", "--rotate", "0|90|180|270", true,                                                           \
      "turn the picture clockwise by so many degrees, after\nits EXIF orientation (default 0)")              \
    X(flip, "", "--flip", "none|horizontal|vertical", true,                                                   \
      "mirror the picture left to right (horizontal) or top\nto bottom (vertical), after --rotate")          \
    X(fit, "", "--fit", "WxH", true,                                                                          \
      "scale the picture to fit inside W by H pixels,\nkeeping its aspect, the rest --background")             \
    X(size, "", "--size", "WxH", true, "scale the picture to exactly W by H pixels")                          \
    X(preview, "", "--preview", "", true,                                                                     \
      "also write NAME.preview.png, the picture as the\npanel shows it")                                      \
    X(help, "-h", "--help", "", false, "print this help")                                                     \
    X(version, "", "--version", "", false, "print the version")

enum class OptionId {
#define OPTIONS_ENUM(id, short_name, long_name, value, page, help) id,
    IMG2RLE16_OPTIONS(OPTIONS_ENUM)
#undef OPTIONS_ENUM
};

struct OptionRow {
    OptionId id;
    std::string_view short_name, long_name, value, help;
    bool page;
};

inline constexpr OptionRow OPTION_TABLE[] = {
#define OPTIONS_SPEC(id, short_name, long_name, value, page, help) \
    {OptionId::id, short_name, long_name, value, help, page},
    IMG2RLE16_OPTIONS(OPTIONS_SPEC)
#undef OPTIONS_SPEC
};

enum class Format { c, rle };
enum class Flip { none, horizontal, vertical };

// What the options say, with their defaults.
struct Options {
    std::string output = ".";
    Format format = Format::c;
    std::string name;  // --name; empty: from each file's name
    std::string section;
    std::uint32_t align = 0;
    bool progmem = false;
    long marks = -1;  // rows from one mark to the next; -1: by the picture's height
    Dither dither = Dither::none;
    Rgb background;
    Interpretation interpretation;
    unsigned rotate = 0;  // degrees clockwise: 0, 90, 180 or 270
    Flip flip = Flip::none;
    Size fit, size;  // --fit, --size; 0x0: not asked
    bool preview = false;
    bool alpha = false;  // --alpha: the alpha plane kept, not composited
    std::uint64_t max_pixels = std::uint64_t{1} << 28;  // a stream of up to about 512 MiB
    unsigned jobs = 0;  // pictures converted at a time (-j); 0: one a processor core
    std::vector<std::string> images;
};

// The turn --rotate and --flip ask for, as an EXIF orientation (1 to 8).
unsigned asked_orientation(const Options& options);

// What a command line asks for.
enum class Asked { convert, help, version, usage_error };

struct Parsed {
    Asked asked = Asked::convert;
    std::string message;  // for a usage error: the message, a line (USAGE follows it)
};

// The arguments after the program's name, into `options`: --option=VALUE,
// --option VALUE, -o DIR, -oDIR, flags, -- before names that start with -,
// "-" for standard input; then the rules of check_together.
Parsed parse_arguments(std::span<const std::string> arguments, Options& options);

// The rules of which options go together, and of how many images: "" or
// the usage error's message.
std::string check_together(const Options& options);

// The help text after USAGE: what the program does, then each option.
std::string help_text();

// The options the page offers, as JSON: [{"name": "--format", "value":
// "c|rle", "help": "..."}, ...], each help on one line.
std::string options_json();

// The command line that converts `image` as these options say, each word
// quoted for a POSIX shell where it needs it, options at their defaults
// left out, and -- before a name that starts with -.
std::string command_line(const Options& options, std::string_view image);

// The files a picture named `name` gives, as suffixes of its path: ".h",
// ".c" or ".rle" (and ".alpha.rle" with --alpha), then ".preview.png".
std::vector<std::string> file_suffixes(const Options& options);

// The C name of the picture `image` (--name, or made from its file's
// name); "" or the usage error's message when it cannot name it.
std::string picture_name(const Options& options, std::string_view image, std::string& name);

// The names of one run's pictures (`names[i]` that of `images[i]`) checked
// together: "" or the usage error's message for two the same, two whose
// files differ only in case (one would overwrite the other where case is
// not told apart), or one that another's header defines (x_WIDTH beside x).
std::string check_names(std::span<const std::string> images, std::span<const std::string> names);

// The same rule picture by picture, as the page shows it: for each picture,
// "" or the message that refuses it for a clash with one before it (one
// refused takes no name from those after it).
std::vector<std::string> name_clashes(std::span<const std::string> images, std::span<const std::string> names);

}  // namespace img2rle16
