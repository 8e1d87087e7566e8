// SPDX-License-Identifier: MIT
// messages.h - every message rle16, unrle16 and img2rle16 print, one table each.
//
// The programs print from these tables and from nothing else, and the test
// of the manual pages reads the same tables (tests/messages.cpp prints them),
// so a message cannot change without its page being checked against it.
// The texts are the programs' interface: scripts match them byte for byte.
//
// Each entry is X(NAME, WHERE, TEXT). WHERE is DIAGNOSTIC for a message the
// page's DIAGNOSTICS lists, OUTPUT for what a successful run prints (the page
// shows it anywhere); REASON and NAME_REASON are parts of a message. A text without a final newline is printed as a line
// (puts); a text with one is a printf format.
#pragma once

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

// rle16 prints everything to standard output. Sizes are 64-bit so that files
// of 2 GiB and more report their true size. USAGE's "Dor" is the documented
// text that scripts match: it must not be corrected.
#define RLE16_MESSAGES(X)                                                                                     \
    X(USAGE, DIAGNOSTIC, "Please read about usage :) Dor need a name of file that must be compressed.")      \
    X(NO_FILE, DIAGNOSTIC, "Error: There is no file for uncompress!")                                         \
    X(NO_MEMORY_PATH, DIAGNOSTIC, "Memory allocating error (for path).")                                      \
    X(NO_MEMORY_READ, DIAGNOSTIC, "Memory allocating error (for read).")                                      \
    X(NO_MEMORY_WRITE, DIAGNOSTIC, "Memory allocating error (for write).")                                    \
    X(FOPEN_READ, DIAGNOSTIC, "Error: 'fopen' return error value (for read).")                                \
    X(FREAD, DIAGNOSTIC, "Error in 'fread'.")                                                                 \
    X(FOPEN_WRITE, DIAGNOSTIC, "Error: 'fopen' return error value (for write).")                              \
    X(FWRITE, DIAGNOSTIC, "Error: 'fwrite' return error value (for write).")                                  \
    X(FCLOSE, DIAGNOSTIC, "Error: 'fclose' return error value (for write).")                                  \
    X(EMPTY, DIAGNOSTIC, "Error: Size of '%s' is %" PRId64 " bytes\n")                                        \
    X(SIZE, DIAGNOSTIC, "Size of '%s' is %" PRId64 " bytes.\n")                                               \
    X(TOO_SMALL, DIAGNOSTIC, "Error: Size of '%s' is %" PRId64 " bytes, too small for a header.\n")           \
    X(OFFSET_BEYOND, DIAGNOSTIC,                                                                              \
      "Error: Pixel data offset of '%s' is %" PRIu32 ", beyond its size of %" PRId64 " bytes.\n")             \
    X(CANT_CREATE, DIAGNOSTIC, "Can't create %s%s!\n")                                                        \
    X(CREATED, DIAGNOSTIC, "All ok! Compressed file '%s%s' created!\n")                                       \
    X(COMPRESSED, DIAGNOSTIC, "Compressed size = %" PRIu64 " bytes = 0x%" PRIx64 "\n")

// unrle16: messages to standard error, prefixed "unrle16: "; a usage error
// is followed by USAGE. BAD_STREAM reports the decoder's rle_error_text.
#define UNRLE16_MESSAGES(X)                                                                                   \
    X(USAGE, DIAGNOSTIC,                                                                                      \
      "usage: unrle16 [-t | --bmp=WIDTH [--top-down] | --png=WIDTH] [--alpha=ALPHA | --alpha-only] FILE\n")   \
    X(BAD_WIDTH, DIAGNOSTIC, "unrle16: bad width for --bmp: %s\n")                                            \
    X(UNKNOWN_OPTION, DIAGNOSTIC, "unrle16: unknown option %s\n")                                             \
    X(BMP_NEEDS_WIDTH, DIAGNOSTIC, "unrle16: --bmp needs a width\n")                                           \
    X(TOO_MANY_ARGUMENTS, DIAGNOSTIC, "unrle16: too many arguments: %s\n")                                    \
    X(NO_FILE, DIAGNOSTIC, "unrle16: no file given\n")                                                        \
    X(TOP_DOWN_ALONE, DIAGNOSTIC, "unrle16: --top-down goes with --bmp=WIDTH\n")                              \
    X(CHECK_AND_BMP, DIAGNOSTIC, "unrle16: -t writes no picture: leave out --bmp\n")                          \
    X(CHECK_AND_PNG, DIAGNOSTIC, "unrle16: -t writes no picture: leave out --png\n")                          \
    X(BAD_PNG_WIDTH, DIAGNOSTIC, "unrle16: bad width for --png: %s\n")                                       \
    X(PNG_NEEDS_WIDTH, DIAGNOSTIC, "unrle16: --png needs a width\n")                                          \
    X(PNG_AND_BMP, DIAGNOSTIC, "unrle16: --png and --bmp do not go together\n")                               \
    X(ALPHA_NEEDS_FILE, DIAGNOSTIC, "unrle16: --alpha needs the alpha stream's file\n")                       \
    X(ALPHA_AND_ALPHA_ONLY, DIAGNOSTIC, "unrle16: --alpha=ALPHA and --alpha-only do not go together\n")       \
    X(PAIR_NEEDS_PICTURE, DIAGNOSTIC,                                                                         \
      "unrle16: a colour stream and its alpha stream are written as one picture: give --png or --bmp\n")      \
    X(NO_PNG, DIAGNOSTIC, "unrle16: --png: not in this build (made without libpng)\n")                        \
    X(PNG_FAILED, DIAGNOSTIC, "unrle16: PNG: %s\n")                                                           \
    X(TERMINAL, DIAGNOSTIC,                                                                                   \
      "unrle16: standard output is a terminal; not writing binary pixels to it "                              \
      "(redirect it to a file or a pipe)\n")                                                                  \
    X(FILE_ERROR, DIAGNOSTIC, "unrle16: %s: %s\n")                                                            \
    X(BAD_STREAM, DIAGNOSTIC, "unrle16: %s: %s at byte %" PRIu64 "\n")                                        \
    X(NOT_WHOLE_ROWS, DIAGNOSTIC, "unrle16: %s: %" PRIu64 " pixels are not whole rows of width %" PRIu64 "\n")   \
    X(NOT_WHOLE_BMP_ROWS, DIAGNOSTIC,                                                                         \
      "unrle16: %s: %" PRIu64 " pixels are not whole rows of a BMP of width %" PRIu64 " (%" PRIu64             \
      " pixels a row with its padding): bytes after the picture in its file (a colour profile), "            \
      "or pixels not from a BMP (use --top-down)\n")                                                         \
    X(TOO_LARGE_FOR_BMP, DIAGNOSTIC, "unrle16: %s: too large for a BMP file (over 4 GiB)\n")                  \
    X(NO_MEMORY, DIAGNOSTIC, "unrle16: %s\n")                                                                 \
    X(WRITE_ERROR, DIAGNOSTIC, "unrle16: write error: %s\n")                                                  \
    X(INTERNAL_ERROR, DIAGNOSTIC, "unrle16: internal error: the stream decoded differently\n")                \
    X(COUNTS_DIFFER, DIAGNOSTIC,                                                                              \
      "unrle16: %s has %" PRIu64 " pixels but its alpha stream %s %" PRIu64 " values\n")                       \
    X(CHECKED, OUTPUT,                                                                                        \
      "%s: %" PRIu64 " pixels, %" PRIu64 " repeat blocks, %" PRIu64 " literal blocks, %" PRIu64 " bytes\n")   \
    X(CHECKED_ALPHA, OUTPUT,                                                                                  \
      "%s: %" PRIu64 " alpha values, %" PRIu64 " repeat blocks, %" PRIu64 " literal blocks, %" PRIu64          \
      " bytes\n")                                                                                             \
    X(VERSION, OUTPUT, "unrle16 %s\n")

// img2rle16: messages to standard error, prefixed "img2rle16: "; a usage
// error is followed by USAGE. A REASON says why one picture was refused and
// follows "img2rle16: FILE: " (FILE_ERROR), as the system's error texts do.
// A NAME_REASON says why a name cannot name a picture (TAKEN_NAME,
// TAKEN_FILE_NAME).
#define IMG2RLE16_MESSAGES(X)                                                                                 \
    X(USAGE, DIAGNOSTIC, "usage: img2rle16 [options] IMAGE...\n")                                            \
    X(UNKNOWN_OPTION, DIAGNOSTIC, "img2rle16: unknown option %s\n")                                          \
    X(MISSING_VALUE, DIAGNOSTIC, "img2rle16: %s needs a value\n")                                            \
    X(BAD_VALUE, DIAGNOSTIC, "img2rle16: bad value for %s: %s\n")                                            \
    X(NO_IMAGE, DIAGNOSTIC, "img2rle16: no image given\n")                                                   \
    X(NAME_TAKES_ONE, DIAGNOSTIC, "img2rle16: --name goes with one image\n")                                 \
    X(C_ONLY, DIAGNOSTIC, "img2rle16: %s goes with --format=c\n")                                            \
    X(BAD_NAME, DIAGNOSTIC, "img2rle16: '%s' is not a C identifier\n")                                       \
    X(TAKEN_NAME, DIAGNOSTIC, "img2rle16: '%s' is %s: it cannot name a picture\n")                          \
    X(BAD_FILE_NAME, DIAGNOSTIC,                                                                              \
      "img2rle16: %s: its name gives '%s', not a C identifier: give one with --name\n")                      \
    X(TAKEN_FILE_NAME, DIAGNOSTIC,                                                                            \
      "img2rle16: %s: its name gives '%s', which is %s: give one with --name\n")                             \
    X(STDIN_NEEDS_NAME, DIAGNOSTIC, "img2rle16: - (standard input) needs --name\n")                          \
    X(OUTPUT_IS_INPUT, DIAGNOSTIC, "img2rle16: %s would overwrite the input %s\n")                           \
    X(NO_VALUE_TAKEN, DIAGNOSTIC, "img2rle16: %s takes no value\n")                                          \
    X(SECTION_AND_PROGMEM, DIAGNOSTIC,                                                                        \
      "img2rle16: --section and --progmem do not go together: PROGMEM puts the array in a section of its own\n") \
    X(BAD_SIZE, DIAGNOSTIC, "img2rle16: bad value for %s: %s (WIDTHxHEIGHT, as 320x240)\n")                \
    X(NO_SIZE, DIAGNOSTIC, "img2rle16: %s=%s: a side of no pixels\n")                                          \
    X(SIZE_OVER, DIAGNOSTIC, "img2rle16: %s=%s: a side over 65535 does not fit the descriptor\n")             \
    X(FIT_AND_SIZE, DIAGNOSTIC, "img2rle16: --fit and --size do not go together\n")                           \
    X(ALPHA_AND_BACKGROUND, DIAGNOSTIC,                                                                       \
      "img2rle16: --alpha keeps transparency: --background is not used with it\n")                            \
    X(COMPILER_NAME, NAME_REASON, "kept for the compiler (a leading _ or a double _)")                        \
    X(TRAILING_NAME, NAME_REASON, "kept for the compiler in NAME_WIDTH (a trailing _)")                       \
    X(LONG_NAME, NAME_REASON, "too long for its files' names (243 bytes at most)")                          \
    X(KEYWORD_NAME, NAME_REASON, "a keyword of C or C++")                                                     \
    X(LIBRARY_NAME, NAME_REASON, "taken by the C library or POSIX")                                           \
    X(HEADER_NAME, NAME_REASON, "a standard header's name (NAME.h would hide it)")                            \
    X(MAIN_NAME, NAME_REASON, "the program's entry point")                                                    \
    X(STD_NAME, NAME_REASON, "C++'s standard namespace")                                                      \
    X(RLE_H_NAME, NAME_REASON, "taken by rle/rle.h")                                                          \
    X(STDINT_NAME, NAME_REASON, "taken by <stdint.h>")                                                        \
    X(STDDEF_NAME, NAME_REASON, "taken by <stddef.h>")                                                        \
    X(NAME_CLASH, DIAGNOSTIC, "img2rle16: %s and %s both give the name '%s'\n")                              \
    X(CASE_CLASH, DIAGNOSTIC,                                                                                 \
      "img2rle16: %s and %s give the names '%s' and '%s', whose files would overwrite each other where "     \
      "case is not told apart\n")                                                                             \
    X(MACRO_CLASH, DIAGNOSTIC,                                                                                \
      "img2rle16: %s and %s give the names '%s' and '%s', which do not go together: %s.h defines %s\n")      \
    X(FILE_ERROR, DIAGNOSTIC, "img2rle16: %s: %s\n")                                                         \
    X(WRITE_ERROR, DIAGNOSTIC, "img2rle16: write error: %s\n")                                               \
    X(NOT_A_PICTURE, REASON, "not a PNG, JPEG, BMP, GIF or WebP picture")                                     \
    X(NOT_BUILT_WITH, REASON, "%s: not read by this build (made without %s)")                                 \
    X(NO_PIXELS, REASON, "no pixels")                                                                         \
    X(TOO_LARGE, REASON, "%" PRIu64 "x%" PRIu64 " pixels: a side over 65535 does not fit the descriptor")    \
    X(OUT_OF_MEMORY, REASON, "Cannot allocate memory")                                                      \
    X(PICTURE_OUT_OF_MEMORY, REASON,                                                                          \
      "Cannot allocate memory: %" PRIu64 "x%" PRIu64 " pixels need about %" PRIu64 " MiB")                    \
    X(TOO_MANY_PIXELS, REASON,                                                                                \
      "%" PRIu64 "x%" PRIu64 " pixels: over the %" PRIu64 " that --max-pixels allows")                       \
    X(STREAM_TOO_LARGE, REASON, "a stream of %" PRIu64 " bytes does not fit the descriptor (4 GiB)")          \
    X(PNG_ERROR, REASON, "PNG: %s")                                                                           \
    X(JPEG_ERROR, REASON, "JPEG: %s")                                                                         \
    X(GIF_REFUSED, REASON, "GIF: %s")                                                                           \
    X(WEBP_ERROR, REASON, "WebP: %s")                                                                         \
    X(BMP_CUT_SHORT, REASON, "BMP: cut short")                                                                \
    X(BMP_BAD_HEADER, REASON, "BMP: bad header")                                                              \
    X(BMP_DEPTH, REASON, "BMP: %u bits a pixel (1, 4, 8, 16, 24 and 32 are read)")                            \
    X(BMP_BAD_INDEX, REASON, "BMP: a palette index past the palette")                                         \
    X(PNG_BAD_INDEX, REASON, "PNG: a palette index past the palette")                                         \
    X(COLOUR_PROFILE, REASON, "colour profile: %s")                                                           \
    X(PROFILE_MISMATCH, REASON, "colour profile: not one for these pixels")                                   \
    X(BMP_COMPRESSED, REASON, "BMP: compressed (only uncompressed pixels are read)")                          \
    X(SUMMARY, OUTPUT, "%s: %" PRIu32 "x%" PRIu32 ", %" PRIu64 " pixel%s, %" PRIu64 " bytes (%.1f%% of %" PRIu64 ")\n") \
    X(SUMMARY_DITHERED, OUTPUT,                                                                               \
      "%s: %" PRIu32 "x%" PRIu32 ", %" PRIu64 " pixel%s, %" PRIu64 " bytes (%.1f%% of %" PRIu64 "), "          \
      "%" PRIu64 " bytes without dithering\n")                                                               \
    X(SUMMARY_MARKS, OUTPUT,                                                                                  \
      "%s: %" PRIu32 "x%" PRIu32 ", %" PRIu64 " pixel%s, %" PRIu64 " bytes (%.1f%% of %" PRIu64 "), "          \
      "%" PRIu64 " mark%s (%" PRIu64 " bytes)\n")                                                              \
    X(SUMMARY_DITHERED_MARKS, OUTPUT,                                                                         \
      "%s: %" PRIu32 "x%" PRIu32 ", %" PRIu64 " pixel%s, %" PRIu64 " bytes (%.1f%% of %" PRIu64 "), "          \
      "%" PRIu64 " bytes without dithering, %" PRIu64 " mark%s (%" PRIu64 " bytes)\n")                        \
    X(SUMMARY_ALPHA, OUTPUT,                                                                                  \
      "%s: alpha %" PRIu64 " bytes (%.1f%% of %" PRIu64 "); both %" PRIu64 " bytes (%.1f%% of %" PRIu64 ")\n") \
    X(SUMMARY_ALPHA_MARKS, OUTPUT,                                                                            \
      "%s: alpha %" PRIu64 " bytes (%.1f%% of %" PRIu64 "); both %" PRIu64 " bytes (%.1f%% of %" PRIu64 "), "    \
      "%" PRIu64 " mark%s (%" PRIu64 " bytes)\n")                                                                \
    X(TOTAL, OUTPUT, "total: %" PRIu64 " picture%s, %" PRIu64 " pixel%s, %" PRIu64 " bytes (%.1f%% of %" PRIu64 ")\n") \
    X(VERSION, OUTPUT, "img2rle16 %s\n")

// Each X(NAME, WHERE, TEXT) entry becomes `inline constexpr const char* NAME = TEXT;` and WHERE is
// dropped here. For example, X(NO_IMAGE, DIAGNOSTIC, "img2rle16: no image given\n") defines
// img2rle16_messages::NO_IMAGE as that string. Being inline, each constant has one definition
// however many files include this header.
#define MESSAGES_DEFINE(name, where, text) inline constexpr const char* name = text;
namespace rle16_messages {
// Each program's table goes in a namespace of its own, because the tables reuse names: USAGE is in
// all three, and NO_FILE, FILE_ERROR, UNKNOWN_OPTION, WRITE_ERROR and VERSION are each in two.
// Without the namespaces these would be redefinitions.
RLE16_MESSAGES(MESSAGES_DEFINE)
}
namespace unrle16_messages {
// The unrle16 table gets its own namespace too, so its USAGE, NO_FILE, UNKNOWN_OPTION and VERSION
// stay apart from those of rle16 and img2rle16.
UNRLE16_MESSAGES(MESSAGES_DEFINE)
}
namespace img2rle16_messages {
// The img2rle16 table is what img2rle16.cpp reaches as msg:: (its alias for this namespace). The
// REASON and NAME_REASON entries become plain constants too, since the WHERE column is not kept.
IMG2RLE16_MESSAGES(MESSAGES_DEFINE)
}
#undef MESSAGES_DEFINE

// A format of the tables filled in, as a string.
__attribute__((format(printf, 1, 2))) inline std::string formatted(const char* format, ...) {
    // The arguments are walked twice, once to measure and once to write. A va_list that vsnprintf
    // has used cannot be used again, so a copy is taken before the first pass.
    va_list args;
    va_start(args, format);
    // `again` is a copy made while `args` is still unread, and only the second vsnprintf uses it.
    va_list again;
    va_copy(again, args);
    // With a null buffer and size 0, vsnprintf writes nothing and returns the length the text
    // would have, without its terminating null. For example, OUTPUT_IS_INPUT filled with "a.c" and
    // "a.png" gives "img2rle16: a.c would overwrite the input a.png\n", so the length is 47. A
    // negative result means the format could not be rendered.
    const int length = std::vsnprintf(nullptr, 0, format, args);
    // The string is sized to exactly the measured length; a negative or zero length gives an empty
    // string. The '\0' fill is written over when the length is positive.
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    // On zero or a failed measure, the second pass is skipped and the empty string is returned as
    // is.
    if (length > 0) {
        // The size passed is size()+1, so that vsnprintf's terminating null lands on
        // data()[size()], the null a std::string already keeps past its end. In the example above
        // that is 48 bytes, and all 47 characters fit; with only size() bytes the last character
        // would be cut off and replaced by the null.
        std::vsnprintf(text.data(), text.size() + 1, format, again);
    }
    // Each va_start and va_copy is matched by a va_end before the function returns. The copy is
    // ended whether or not it was used, since the second pass may have been skipped.
    va_end(again);
    va_end(args);
    return text;
}
