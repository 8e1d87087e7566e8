// SPDX-License-Identifier: MIT
// unrle16 - decodes a block stream back into pixels, or checks one.
//
//   unrle16 FILE               the pixels (input byte order b0 b1) to standard output
//   unrle16 -t FILE            one line: pixel count, block counts, stream size
//   unrle16 --bmp=WIDTH FILE   a 16-bit BMP picture of the pixels, rows of WIDTH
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
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cli/memory.h"
#include "cli/fd.h"
#include "cli/messages.h"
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
    "                 instead of bare pixels: the stream of a BMP compressed\n"
    "                 with rle16 -h gives back its picture\n"
    "  --top-down     with --bmp, the pixels are a raw framebuffer (rows from\n"
    "                 the top, not padded) rather than a BMP's pixel array\n"
    "  --help         print this help\n"
    "  --version      print the version\n";
// Bytes decoded per write: 64 Ki pixels.
constexpr std::size_t WINDOW_BYTES = 128 * 1024;

using rle16_memory::Buffer;

using rle16_files::Fd;

// `message` takes `arg`, or has no conversion at all.
int usage_error(const char* message, const char* arg = "") {
    std::fprintf(stderr, message, arg);
    std::fputs(msg::USAGE, stderr);
    return EXIT_USAGE;
}

void report(const char* file, const char* what) {
    std::fprintf(stderr, msg::FILE_ERROR, file, what);
}

// Follows a stream as it is read, to stop at its first invalid byte: input
// that is not a regular file may never end (a device, a pipe), and most
// garbage is known for what it is after a byte or two. The pixels are
// decoded into a scratch window and dropped.
class Validator {
public:
    Validator() { rle_decoder_init(&decoder_, RLE_NO_CAPACITY); }

    // Takes the next bytes; false once the stream has proved invalid.
    bool take(const std::uint8_t* bytes, std::size_t size) {
        for (;;) {
            const rle_progress step = rle_decoder_run(&decoder_, bytes, size, window_, WINDOW);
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
    static constexpr std::size_t WINDOW = 4096;
    rle_decoder decoder_;
    std::uint8_t window_[2 * WINDOW];
};

// The whole file in one buffer. On failure reports and returns false, with
// errno's text: a missing file, a directory, no permission, no memory. Input
// that is not a regular file is read only up to a chunk past its first
// invalid byte, which the check that follows then reports. A regular file's
// first MiB is read and followed the same way before room for the whole
// file is taken: a large file that is no stream (most garbage shows itself
// in a byte or two) is reported from its first bytes, in little memory; the
// rest of a file is checked whole once read, at the check's own speed.
bool load(const char* file, Buffer& data, std::size_t& size) {
    constexpr std::size_t FOLLOWED = 1 << 20;
    const bool standard_input = std::strcmp(file, "-") == 0;
    const Fd in(standard_input ? ::dup(STDIN_FILENO) : ::open(file, O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (in.fd < 0 || fstat(in.fd, &st) != 0) {
        report(file, std::strerror(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        report(file, std::strerror(EISDIR));
        return false;
    }
    // Regular files give their size; anything else (a pipe, a device) is read
    // until its end, the buffer growing as it fills.
    const bool regular = S_ISREG(st.st_mode);
    const std::uint64_t want = regular ? static_cast<std::uint64_t>(st.st_size) : 0;
    if (want > SIZE_MAX - 1) {
        report(file, std::strerror(ENOMEM));
        return false;
    }
    // + 1 to see the end in one read.
    std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(want + 1, FOLLOWED));
    data.reset(static_cast<std::uint8_t*>(std::malloc(room)));
    size = 0;
    std::unique_ptr<Validator> validator(new (std::nothrow) Validator);
    if (!validator) {
        report(file, std::strerror(ENOMEM));
        return false;
    }
    for (;;) {
        if (!data) {
            report(file, std::strerror(ENOMEM));
            return false;
        }
        if (size == room) {
            std::size_t grown = room < SIZE_MAX / 2 ? room * 2 : SIZE_MAX;
            if (regular && !validator) {
                grown = std::max(grown, static_cast<std::size_t>(want) + 1);
            }
            if (grown == room) {
                report(file, std::strerror(ENOMEM));
                return false;
            }
            auto* bigger = static_cast<std::uint8_t*>(std::realloc(data.get(), grown));
            if (bigger == nullptr) {
                report(file, std::strerror(ENOMEM));
                return false;
            }
            static_cast<void>(data.release());
            data.reset(bigger);
            room = grown;
        }
        const ssize_t got = ::read(in.fd, data.get() + size, room - size);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            report(file, std::strerror(errno));
            return false;
        }
        if (got == 0) {
            return true;
        }
        if (validator && !validator->take(data.get() + size, static_cast<std::size_t>(got))) {
            size += static_cast<std::size_t>(got);
            return true;
        }
        size += static_cast<std::size_t>(got);
        if (regular && size >= FOLLOWED) {
            validator.reset();
        }
    }
}

bool write_all(const std::uint8_t* bytes, std::size_t size) {
    while (size != 0) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes, size);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            std::fprintf(stderr, msg::WRITE_ERROR, std::strerror(errno));
            return false;
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return true;
}

// The buffer the pixels are decoded into and written from: WINDOW_BYTES,
// and room for a BMP row's padding (at most 2 bytes) after them. Made
// before anything is written, so that no memory shortage cuts a file short.
Buffer make_window() {
    Buffer window(static_cast<std::uint8_t*>(std::calloc(WINDOW_BYTES + 4, 1)));
    if (!window) {
        std::fprintf(stderr, msg::NO_MEMORY, std::strerror(ENOMEM));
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
        std::fputs(msg::INTERNAL_ERROR, stderr);
        return false;
    }
    return true;
}

// A 16-bit BMP file: the file header (14 bytes), a BITMAPINFOHEADER (40)
// with BI_BITFIELDS and the three masks of RGB565 (12), then the pixel
// array, each row padded to a multiple of 4 bytes. Its sizes are 32-bit.
constexpr std::uint32_t BMP_HEADER_BYTES = 14 + 40 + 12;
constexpr std::uint32_t BI_BITFIELDS = 3;
constexpr std::uint32_t RGB565_MASKS[] = {0xF800, 0x07E0, 0x001F};
// 72 dots per inch, as pixels per metre.
constexpr std::uint32_t BMP_RESOLUTION = 2835;

// Bytes of a BMP row of `width` 16-bit pixels, padding included.
std::uint64_t bmp_row_bytes(std::uint64_t width) {
    return (2 * width + 3) / 4 * 4;
}

// WIDTH of --bmp=WIDTH: decimal digits, not 0, and a row that fits in a BMP
// file.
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
    return width != 0 && BMP_HEADER_BYTES + bmp_row_bytes(width) <= UINT32_MAX;
}

void put16(std::uint8_t*& at, std::uint32_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
    at += 2;
}

void put32(std::uint8_t*& at, std::uint32_t value) {
    put16(at, value & 0xFFFF);
    put16(at, value >> 16);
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
    const std::uint64_t stride = bmp_row_bytes(width);
    const std::uint64_t row_pixels = top_down ? width : stride / 2;
    const std::uint64_t rows = pixels / row_pixels;
    if (rows == 0 || pixels % row_pixels != 0) {
        if (top_down) {
            std::fprintf(stderr, msg::NOT_WHOLE_ROWS, file, pixels, width);
        } else {
            std::fprintf(stderr, msg::NOT_WHOLE_BMP_ROWS, file, pixels, width, row_pixels);
        }
        return false;
    }
    const std::uint64_t image = rows * stride;
    if (rows > INT32_MAX || BMP_HEADER_BYTES + image > UINT32_MAX) {
        std::fprintf(stderr, msg::TOO_LARGE_FOR_BMP, file);
        return false;
    }
    std::uint8_t header[BMP_HEADER_BYTES];
    std::uint8_t* at = header;
    put16(at, 0x4D42);  // "BM"
    put32(at, static_cast<std::uint32_t>(BMP_HEADER_BYTES + image));
    put32(at, 0);
    put32(at, BMP_HEADER_BYTES);
    put32(at, 40);
    put32(at, static_cast<std::uint32_t>(width));
    put32(at, top_down ? static_cast<std::uint32_t>(-static_cast<std::int64_t>(rows)) : static_cast<std::uint32_t>(rows));
    put16(at, 1);   // planes
    put16(at, 16);  // bits per pixel
    put32(at, BI_BITFIELDS);
    put32(at, static_cast<std::uint32_t>(image));
    put32(at, BMP_RESOLUTION);
    put32(at, BMP_RESOLUTION);
    put32(at, 0);  // colours used
    put32(at, 0);  // colours important
    for (const std::uint32_t mask : RGB565_MASKS) {
        put32(at, mask);
    }
    const Buffer window = make_window();
    if (!window || !write_all(header, sizeof header)) {
        return false;
    }
    // A BMP's rows are written as they are; a framebuffer's with each row's
    // padding added.
    if (!top_down) {
        return write_pixels(window.get(), stream, size);
    }
    return write_pixels(window.get(), stream, size, width, static_cast<std::size_t>(stride - 2 * width));
}

// Standard output must take every byte: a failed flush or close (a full
// disk) is a failure too.
bool close_stdout() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        std::fprintf(stderr, msg::WRITE_ERROR, std::strerror(errno));
        return false;
    }
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
        std::fprintf(stderr, msg::WRITE_ERROR, std::strerror(errno));
        return false;
    }
    return true;
}

int run(int argc, char** argv) {
    bool check_only = false;
    std::uint64_t bmp_width = 0;  // 0: bare pixels
    bool top_down = false;
    const char* file = nullptr;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (options && std::strcmp(arg, "--help") == 0) {
            std::fputs(msg::USAGE, stdout);
            std::fputs(HELP, stdout);
            return close_stdout() ? EXIT_SUCCESS : EXIT_FAILURE;
        }
        if (options && std::strcmp(arg, "--version") == 0) {
            std::printf(msg::VERSION, RLE16_VERSION);
            return close_stdout() ? EXIT_SUCCESS : EXIT_FAILURE;
        }
        if (options && std::strcmp(arg, "--") == 0) {
            options = false;
        } else if (options && std::strcmp(arg, "-t") == 0) {
            check_only = true;
        } else if (options && std::strncmp(arg, "--bmp=", 6) == 0) {
            if (!parse_width(arg + 6, bmp_width)) {
                return usage_error(msg::BAD_WIDTH, arg + 6);
            }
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
    if (!check_only && isatty(STDOUT_FILENO) != 0) {
        std::fputs(msg::TERMINAL, stderr);
        return EXIT_FAILURE;
    }

    Buffer stream;
    std::size_t size = 0;
    if (!load(file, stream, size)) {
        return EXIT_FAILURE;
    }
    rle_counts counts{};
    const rle_result checked = rle_check(stream.get(), size, &counts);
    if (checked.error != RLE_OK) {
        std::fprintf(stderr, msg::BAD_STREAM, file, rle_error_text(checked.error), checked.offset);
        return EXIT_FAILURE;
    }
    if (check_only) {
        std::printf(msg::CHECKED, file, checked.pixels, counts.repeat_blocks, counts.literal_blocks,
                    static_cast<std::uint64_t>(size));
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
    // Under a file size limit (`ulimit -f`) a write past it would otherwise
    // kill the program with SIGXFSZ, without a word. Ignored, the write fails
    // and is reported like any other ("write error: File too large").
    signal(SIGXFSZ, SIG_IGN);
    return run(argc, argv);
}
