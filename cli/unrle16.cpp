// SPDX-License-Identifier: MIT
// unrle16 - decodes a block stream back into pixels, or checks one.
//
//   unrle16 FILE               the pixels (input byte order b0 b1) to standard output
//   unrle16 -t FILE            one line: pixel count, block counts, stream size
//   unrle16 --bmp=WIDTH FILE   a 16-bit BMP picture of the pixels, rows of WIDTH
//   unrle16 --png=WIDTH FILE   a PNG of them (RGB, each level widened to 8 bits)
//   unrle16 --alpha=ALPHA --png=WIDTH FILE   with the alpha stream ALPHA: an
//                              RGBA PNG (or --bmp: a 32-bit BMP with alpha)
//   unrle16 --alpha-only FILE  FILE is an alpha stream: its values (or a
//                              picture of them: black, with that alpha)
//   unrle16 --version          the version of the package
//
// FILE "-" is standard input.
// The whole stream is validated before the first pixel is written, so a
// malformed stream writes nothing; the pixels then go out through the
// incremental decoder in fixed-size pieces, so a stream that expands to
// gigabytes needs no buffer of that size.
//
// Unix conventions, unlike rle16: messages go to standard error prefixed with
// "unrle16: ", a failure exits 1, a usage error exits 2, and binary data is
// never written to a terminal.
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <vector>

#include "convert/bmp_writer.h"
#if RLE16_WITH_PNG
#include "convert/preview_png.h"
#endif
#include "cli/files.h"
#include "cli/messages.h"
#include "convert/rgb565.h"
#include "rle/rle.h"

namespace {

#ifndef RLE16_VERSION
#error "RLE16_VERSION (the package version) must be defined by the build"
#endif

constexpr int EXIT_USAGE = 2;
namespace msg = unrle16_messages;
constexpr const char* HELP =
    "Decodes the block stream in FILE and writes its pixels (two bytes each,\n"
    "low byte first) to standard output. The stream is checked whole before\n"
    "anything is written.\n"
    "\n"
    "FILE - is standard input; -- ends the options.\n"
    "\n"
    "  -t             check FILE only and print its pixel count, its repeat and\n"
    "                 literal block counts and its size in bytes\n"
    "  --bmp=WIDTH    write a 16-bit BMP picture (RGB565) WIDTH pixels wide\n"
    "                 (also --bmp WIDTH)\n"
    "                 instead of bare pixels: the stream of a BMP compressed\n"
    "                 with rle16 -h gives back its picture\n"
    "  --top-down     with --bmp, the pixels are a raw framebuffer (rows from\n"
    "                 the top, not padded) rather than a BMP's pixel array\n"
    "  --png=WIDTH    write a PNG picture WIDTH pixels wide, rows from the top\n"
    "                 (also --png WIDTH)\n"
    "  --alpha=ALPHA  ALPHA is the alpha stream of FILE's picture (img2rle16\n"
    "                 --alpha): with --png an RGBA PNG, with --bmp a 32-bit\n"
    "                 BMP with alpha; with -t both are checked\n"
    "  --alpha-only   FILE is an alpha stream: its values, a byte each, or\n"
    "                 with --png or --bmp a black picture with that alpha\n"
    "  -h, --help     print this help\n"
    "  --version      print the version\n";
// Bytes decoded per write: 64 Ki pixels.
constexpr std::size_t WINDOW_BYTES = 128 * 1024;

namespace files = rle16_files;
using files::Buffer;

// `message` takes `arg`, or has no conversion at all.
int usage_error(const char* message, const char* arg = "") {
    files::print_formatted(stderr, message, arg);
    files::print(stderr, msg::USAGE);
    return EXIT_USAGE;
}

void report(const char* file, const char* what) {
    files::print_formatted(stderr, msg::FILE_ERROR, files::shown(file).c_str(), what);
}

// Follows a stream as it is read, to stop at its first invalid byte: input
// that is not a regular file may never end (a device, a pipe), and most
// garbage is known for what it is after a byte or two. The pixels are
// counted, not written (rle_decoder_skip).
class Validator {
public:
    explicit Validator(bool alpha) {
        if (alpha) {
            rle_alpha_decoder_init(&decoder_, RLE_NO_CAPACITY);
        } else {
            rle_decoder_init(&decoder_, RLE_NO_CAPACITY);
        }
    }

    // Takes the next bytes; false once the stream has proved invalid.
    bool take(const std::uint8_t* bytes, std::size_t size) {
        for (;;) {
            const rle_progress step = rle_decoder_skip(&decoder_, bytes, size, UINT64_MAX);
            bytes += step.consumed;
            size -= step.consumed;
            if (step.status == RLE_FAILED) {
                return false;
            }
            if (step.status != RLE_NEED_OUTPUT) {
                return true;
            }
        }
    }

private:
    rle_decoder decoder_;
};

// The whole file in one buffer; false once reported. Input that is not a
// regular file is read only up to a piece past its first invalid byte,
// which the check that follows then reports. A regular file's first MiB is
// followed the same way before room for the whole file is taken: a large
// file that is no stream (most garbage shows itself in a byte or two) is
// reported from its first bytes, in little memory; the rest of a file is
// checked whole once read, at the check's own speed.
bool load(const char* file, files::Contents& contents, bool alpha = false) {
    Validator validator(alpha);
    const auto follow = [&](std::span<const std::uint8_t> piece) {
        return validator.take(piece.data(), piece.size());
    };
    files::HowToRead how;
    how.follow = follow;
    if (const files::Failure failed = files::read_file(file, contents, how)) {
        report(file, files::describe(failed));
        return false;
    }
    return true;
}

bool write_all(const std::uint8_t* bytes, std::size_t size) {
    if (const files::Failure failed = files::write_standard_output({bytes, size})) {
        files::print_formatted(stderr, msg::WRITE_ERROR, files::describe(failed));
        return false;
    }
    return true;
}

// The buffer the pixels are decoded into and written from: WINDOW_BYTES,
// and room for a BMP row's padding (at most 2 bytes) after them. Made
// before anything is written, so that no memory shortage cuts a file short.
Buffer make_window() {
    Buffer window(static_cast<std::uint8_t*>(std::calloc(WINDOW_BYTES + 4, 1)));
    if (!window) {
        files::print_formatted(stderr, msg::NO_MEMORY, std::strerror(ENOMEM));
    }
    return window;
}

// Decodes a stream already found valid into `window` and writes it out each
// time the window is full. With `row` (pixels), each whole row is followed by
// `padding` zero bytes (a BMP's row padding), however wide the rows: the
// memory used and the number of writes do not depend on the width.
bool write_pixels(std::uint8_t* window, const std::uint8_t* stream, std::size_t size, std::uint64_t row = 0,
                  std::size_t padding = 0) {
    rle_decoder decoder;
    rle_decoder_init(&decoder, RLE_NO_CAPACITY);
    std::size_t at = 0;
    std::size_t used = 0;                    // bytes in the window
    std::uint64_t row_left = row;            // pixels of the row under way
    for (;;) {
        // The padding may take the window 2 bytes past WINDOW_BYTES: then
        // it is full, and written before any more pixels.
        std::size_t room = used < WINDOW_BYTES ? (WINDOW_BYTES - used) / 2 : 0;
        if (row != 0 && row_left < room) {
            room = static_cast<std::size_t>(row_left);
        }
        const rle_progress step = rle_decoder_run(&decoder, stream + at, size - at, window + used, room);
        at += step.consumed;
        used += 2 * step.produced;
        if (row != 0 && (row_left -= step.produced) == 0) {
            std::memset(window + used, 0, padding);
            used += padding;
            row_left = row;
        }
        const bool done = step.status != RLE_NEED_OUTPUT;
        const bool full = used + 2 > WINDOW_BYTES;
        if ((done || full) && !write_all(window, used)) {
            return false;
        }
        if (done) {
            break;
        }
        if (full) {
            used = 0;
        }
    }
    if (rle_decoder_finish(&decoder).error != RLE_OK) {
        // Cannot happen after a successful check; never pass it off as done.
        files::print(stderr, msg::INTERNAL_ERROR);
        return false;
    }
    return true;
}

// WIDTH of --bmp=WIDTH or --png=WIDTH: decimal digits, not 0, at most
// 2^31 - 1 (PNG's limit, and a BMP's signed width).
bool parse_width(const char* text, std::uint64_t& width) {
    width = 0;
    if (*text == '\0') {
        return false;
    }
    for (; *text != '\0'; ++text) {
        if (*text < '0' || *text > '9') {
            return false;
        }
        width = width * 10 + static_cast<std::uint64_t>(*text - '0');
        if (width > INT32_MAX) {
            return false;
        }
    }
    return width != 0;
}

// WIDTH of --bmp=WIDTH: also a row that fits in a BMP file.
bool parse_bmp_width(const char* text, std::uint64_t& width) {
    return parse_width(text, width) && bmp::RGB565_HEADER_BYTES + bmp::rgb565_row_bytes(width) <= UINT32_MAX;
}

// The picture on standard output as a BMP file. Its pixels form rows of
// `width`: as a BMP stores them (rows from the bottom, each padded to 4
// bytes: what rle16 -h compressed), written as they are; or, `top_down`, as
// a framebuffer holds them (rows from the top, not padded), written as a
// top-down BMP (a negative height) with each row's padding added. Reports
// and returns false when the pixels do not make whole rows or the file
// would pass 4 GiB, before anything is written.
bool write_bmp(const char* file, const std::uint8_t* stream, std::size_t size, std::uint64_t pixels,
               std::uint64_t width, bool top_down) {
    const std::uint64_t stride = bmp::rgb565_row_bytes(width);
    const std::uint64_t row_pixels = top_down ? width : stride / 2;
    const std::uint64_t rows = pixels / row_pixels;
    if (rows == 0 || pixels % row_pixels != 0) {
        if (top_down) {
            files::print_formatted(stderr, msg::NOT_WHOLE_ROWS, files::shown(file).c_str(), pixels, width);
        } else {
            files::print_formatted(stderr, msg::NOT_WHOLE_BMP_ROWS, files::shown(file).c_str(), pixels, width,
                                   row_pixels);
        }
        return false;
    }
    const std::uint64_t image = rows * stride;
    if (rows > INT32_MAX || bmp::RGB565_HEADER_BYTES + image > UINT32_MAX) {
        files::print_formatted(stderr, msg::TOO_LARGE_FOR_BMP, files::shown(file).c_str());
        return false;
    }
    const auto header = bmp::rgb565_header(width, rows, top_down);
    const Buffer window = make_window();
    if (!window || !write_all(header.data(), header.size())) {
        return false;
    }
    // A BMP's rows are written as they are; a framebuffer's with each row's
    // padding added.
    if (!top_down) {
        return write_pixels(window.get(), stream, size);
    }
    return write_pixels(window.get(), stream, size, width, static_cast<std::size_t>(stride - 2 * width));
}

// A stream read whole and checked.
struct Checked {
    Buffer stream;
    std::size_t size = 0;
    rle_result result{};
    rle_counts counts{};
};

// `file` read and checked as a colour stream or (`alpha`) an alpha
// stream; false once reported.
bool load_checked(const char* file, bool alpha, Checked& checked) {
    files::Contents contents;
    if (!load(file, contents, alpha)) {
        return false;
    }
    checked.stream = std::move(contents.data);
    checked.size = contents.size;
    checked.result = alpha ? rle_check_alpha(checked.stream.get(), checked.size, &checked.counts)
                           : rle_check(checked.stream.get(), checked.size, &checked.counts);
    if (checked.result.error != RLE_OK) {
        std::fprintf(stderr, msg::BAD_STREAM, files::shown(file).c_str(), rle_error_text(checked.result.error),
                     checked.result.offset);
        return false;
    }
    return true;
}

// A picture of a colour stream, an alpha stream or both (either may be
// null, not both), rows of `width` from the top, as a PNG (RGB without
// alpha, RGBA with it, each level widened to 8 bits as img2rle16's preview
// does) or (`bmp`) a 32-bit BMP with alpha; without colour the picture is
// black. Reports and returns false when the pixels do not make whole rows
// or the file would not fit its format, before anything is written.
bool write_picture(const char* file, const Checked* colour, const Checked* alpha, std::uint64_t width, bool bmp) {
    const std::uint64_t pixels = colour != nullptr ? colour->result.pixels : alpha->result.pixels;
    const std::uint64_t rows = pixels / width;
    if (rows == 0 || pixels % width != 0) {
        std::fprintf(stderr, msg::NOT_WHOLE_ROWS, files::shown(file).c_str(), pixels, width);
        return false;
    }
    if (bmp && (rows > INT32_MAX || bmp::RGBA32_HEADER_BYTES + 4 * pixels > UINT32_MAX)) {
        std::fprintf(stderr, msg::TOO_LARGE_FOR_BMP, files::shown(file).c_str());
        return false;
    }
    std::vector<std::uint8_t> rgb565, values;
    try {
        if (pixels > SIZE_MAX / 4) {
            throw std::bad_alloc();
        }
        rgb565.assign(2 * static_cast<std::size_t>(pixels), 0);
        if (alpha != nullptr) {
            values.resize(static_cast<std::size_t>(pixels));
        }
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, msg::NO_MEMORY, std::strerror(ENOMEM));
        return false;
    }
    if ((colour != nullptr &&
         rle_decode(colour->stream.get(), colour->size, rgb565.data(), rgb565.size() / 2).error != RLE_OK) ||
        (alpha != nullptr &&
         rle_decode_alpha(alpha->stream.get(), alpha->size, values.data(), values.size()).error != RLE_OK)) {
        std::fputs(msg::INTERNAL_ERROR, stderr);
        return false;
    }
    if (!bmp) {
#if RLE16_WITH_PNG
        bool written = true;
        const std::string failed = img2rle16::write_preview_png(
            rgb565, values, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows),
            [&](std::span<const std::uint8_t> piece) { return written = write_all(piece.data(), piece.size()); });
        if (!failed.empty()) {
            std::fprintf(stderr, msg::PNG_FAILED, failed.c_str());
        }
        return written && failed.empty();
#else
        std::fputs(msg::NO_PNG, stderr);
        return false;
#endif
    }
    const auto header = bmp::rgba32_header(width, rows);
    if (!write_all(header.data(), header.size())) {
        return false;
    }
    // B, G, R, A a pixel, a window at a time.
    std::vector<std::uint8_t> out(WINDOW_BYTES);
    std::size_t used = 0;
    for (std::size_t i = 0; i < values.size() || i < rgb565.size() / 2; ++i) {
        const unsigned v = rgb565[2 * i] | static_cast<unsigned>(rgb565[2 * i + 1]) << 8;
        out[used++] = img2rle16::widen_level(v & 0x1F, 5);
        out[used++] = img2rle16::widen_level((v >> 5) & 0x3F, 6);
        out[used++] = img2rle16::widen_level(v >> 11, 5);
        out[used++] = values.empty() ? 255 : values[i];
        if (used == out.size() && !write_all(out.data(), used)) {
            return false;
        }
        used %= out.size();
    }
    return write_all(out.data(), used);
}

// Standard output must take every byte: a failed flush or close (a full
// disk) is a failure too.
bool close_stdout() {
    if (const files::Failure failed = files::close_standard_output()) {
        files::print_formatted(stderr, msg::WRITE_ERROR, files::describe(failed));
        return false;
    }
    return true;
}

// With an alpha stream (`alpha_file`, or FILE itself with `alpha_only`):
// -t checks, or the values, or the picture. Returns the exit status.
int run_alpha(const char* file, const char* alpha_file, bool alpha_only, bool check_only, std::uint64_t width,
              bool bmp) {
    Checked colour, alpha;
    if (alpha_only) {
        if (!load_checked(file, true, alpha)) {
            return EXIT_FAILURE;
        }
        alpha_file = file;
    } else if (!load_checked(file, false, colour) || !load_checked(alpha_file, true, alpha)) {
        return EXIT_FAILURE;
    }
    if (!alpha_only && colour.result.pixels != alpha.result.pixels) {
        std::fprintf(stderr, msg::COUNTS_DIFFER, files::shown(file).c_str(), colour.result.pixels,
                     files::shown(alpha_file).c_str(), alpha.result.pixels);
        return EXIT_FAILURE;
    }
    if (check_only) {
        if (!alpha_only) {
            std::printf(msg::CHECKED, files::shown(file).c_str(), colour.result.pixels, colour.counts.repeat_blocks,
                        colour.counts.literal_blocks, static_cast<std::uint64_t>(colour.size));
        }
        std::printf(msg::CHECKED_ALPHA, files::shown(alpha_file).c_str(), alpha.result.pixels,
                    alpha.counts.repeat_blocks, alpha.counts.literal_blocks, static_cast<std::uint64_t>(alpha.size));
        return close_stdout() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (width == 0) {
        // The values alone, a byte each.
        std::vector<std::uint8_t> values;
        try {
            values.resize(static_cast<std::size_t>(alpha.result.pixels));
        } catch (const std::bad_alloc&) {
            std::fprintf(stderr, msg::NO_MEMORY, std::strerror(ENOMEM));
            return EXIT_FAILURE;
        }
        if (rle_decode_alpha(alpha.stream.get(), alpha.size, values.data(), values.size()).error != RLE_OK) {
            std::fputs(msg::INTERNAL_ERROR, stderr);
            return EXIT_FAILURE;
        }
        return write_all(values.data(), values.size()) && close_stdout() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    return write_picture(file, alpha_only ? nullptr : &colour, &alpha, width, bmp) && close_stdout()
               ? EXIT_SUCCESS
               : EXIT_FAILURE;
}

int run(int argc, char** argv) {
    bool check_only = false;
    std::uint64_t bmp_width = 0;  // 0: bare pixels
    std::uint64_t png_width = 0;
    bool top_down = false;
    const char* alpha_file = nullptr;
    bool alpha_only = false;
    const char* file = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0)) {
            files::print(stdout, msg::USAGE);
            files::print(stdout, HELP);
            return close_stdout() ? EXIT_SUCCESS : EXIT_FAILURE;
        }
        if (options && std::strcmp(arg, "--version") == 0) {
            files::print_formatted(stdout, msg::VERSION, RLE16_VERSION);
            return close_stdout() ? EXIT_SUCCESS : EXIT_FAILURE;
        }
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(arg, "-t") == 0) {
            check_only = true;
        } else if (options && (std::strncmp(arg, "--bmp=", 6) == 0 || std::strcmp(arg, "--bmp") == 0)) {
            // The width after "=", or as the next argument.
            const char* width = arg[5] == '=' ? arg + 6 : i + 1 < argc ? argv[++i] : nullptr;
            if (width == nullptr) {
                return usage_error(msg::BMP_NEEDS_WIDTH);
            }
            if (!parse_bmp_width(width, bmp_width)) {
                return usage_error(msg::BAD_WIDTH, width);
            }
        } else if (options && (std::strncmp(arg, "--png=", 6) == 0 || std::strcmp(arg, "--png") == 0)) {
            const char* width = arg[5] == '=' ? arg + 6 : i + 1 < argc ? argv[++i] : nullptr;
            if (width == nullptr) {
                return usage_error(msg::PNG_NEEDS_WIDTH);
            }
            if (!parse_width(width, png_width)) {
                return usage_error(msg::BAD_PNG_WIDTH, width);
            }
        } else if (options && (std::strncmp(arg, "--alpha=", 8) == 0 || std::strcmp(arg, "--alpha") == 0)) {
            alpha_file = arg[7] == '=' ? arg + 8 : i + 1 < argc ? argv[++i] : nullptr;
            if (alpha_file == nullptr || *alpha_file == '\0') {
                return usage_error(msg::ALPHA_NEEDS_FILE);
            }
        } else if (options && std::strcmp(arg, "--alpha-only") == 0) {
            alpha_only = true;
        } else if (options && std::strcmp(arg, "--top-down") == 0) {
            top_down = true;
        } else if (options && arg[0] == '-' && arg[1] != '\0') {
            return usage_error(msg::UNKNOWN_OPTION, arg);
        } else if (file == nullptr) {
            file = arg;
        } else {
            return usage_error(msg::TOO_MANY_ARGUMENTS, arg);
        }
    }
    if (file == nullptr) {
        return usage_error(msg::NO_FILE);
    }
    if (top_down && bmp_width == 0) {
        return usage_error(msg::TOP_DOWN_ALONE);
    }
    if (check_only && bmp_width != 0) {
        return usage_error(msg::CHECK_AND_BMP);
    }
    if (check_only && png_width != 0) {
        return usage_error(msg::CHECK_AND_PNG);
    }
    if (png_width != 0 && bmp_width != 0) {
        return usage_error(msg::PNG_AND_BMP);
    }
    if (alpha_file != nullptr && alpha_only) {
        return usage_error(msg::ALPHA_AND_ALPHA_ONLY);
    }
    if (alpha_file != nullptr && !check_only && png_width == 0 && bmp_width == 0) {
        return usage_error(msg::PAIR_NEEDS_PICTURE);
    }
    if (!check_only && files::standard_output_is_terminal()) {
        files::print(stderr, msg::TERMINAL);
        return EXIT_FAILURE;
    }
    if (alpha_file != nullptr || alpha_only) {
        // An alpha picture's rows are from the top: --top-down changes nothing.
        return run_alpha(file, alpha_file, alpha_only, check_only, png_width != 0 ? png_width : bmp_width,
                         bmp_width != 0);
    }
    if (png_width != 0) {
        Checked colour;
        return load_checked(file, false, colour) && write_picture(file, &colour, nullptr, png_width, false) &&
                       close_stdout()
                   ? EXIT_SUCCESS
                   : EXIT_FAILURE;
    }

    files::Contents contents;
    if (!load(file, contents)) {
        return EXIT_FAILURE;
    }
    const Buffer stream = std::move(contents.data);
    const std::size_t size = contents.size;
    rle_counts counts{};
    const rle_result checked = rle_check(stream.get(), size, &counts);
    if (checked.error != RLE_OK) {
        files::print_formatted(stderr, msg::BAD_STREAM, files::shown(file).c_str(), rle_error_text(checked.error),
                               checked.offset);
        return EXIT_FAILURE;
    }
    if (check_only) {
        files::print_formatted(stdout, msg::CHECKED, files::shown(file).c_str(), checked.pixels, counts.repeat_blocks,
                               counts.literal_blocks, static_cast<std::uint64_t>(size));
        return close_stdout() ? EXIT_SUCCESS : EXIT_FAILURE;
    }
    if (bmp_width != 0) {
        if (!write_bmp(file, stream.get(), size, checked.pixels, bmp_width, top_down)) {
            return EXIT_FAILURE;
        }
    } else {
        const Buffer window = make_window();
        if (!window || !write_pixels(window.get(), stream.get(), size)) {
            return EXIT_FAILURE;
        }
    }
    return close_stdout() ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
    argv = files::start_program(argc, argv);
    // Past a file size limit a write fails and is reported like any other
    // ("write error: File too large").
    files::ignore_write_signals(false);
    return run(argc, argv);
}
