// SPDX-License-Identifier: MIT
// rle16 - compresses a file of 16-bit pixels into a block stream.
//
//   rle16 FILE [-h]
//
// FILE is looked up relative to the current directory (its path is always
// "./" followed by FILE). The whole file is read; with -h the pixels start at
// the offset stored as a little-endian 32-bit value at byte 10, as in a BMP
// file header. The stream goes to FILE.out, next to FILE.
//
// Every message goes to standard output and the exit status is 0 on every
// path: scripts and firmware build steps that call the tool read its words,
// not its status.
#include <algorithm>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/files.h"
#include "cli/messages.h"
#include "rle/host/pieces.h"
#include "rle/rle.h"

namespace {

constexpr const char* OUTPUT_SUFFIX = ".out";
constexpr const char* HEADER_OPTION = "-h";
// The little-endian 32-bit pixel-data offset of a BMP file header.
constexpr std::size_t HEADER_OFFSET_AT = 10;
constexpr std::size_t HEADER_MIN_SIZE = HEADER_OFFSET_AT + 4;
// The pixels are read and encoded this many bytes at a time: a few pieces
// stay in the caches, and a large file's pages are never all taken.
constexpr std::size_t READ_PIECE = std::size_t{1} << 20;

namespace msg = rle16_messages;
namespace files = rle16_files;

void say(const char* line) {
    files::print(stdout, line);
    files::print(stdout, "\n");
}

using files::Buffer;
using Text = std::unique_ptr<char[], files::FreeMemory>;

// head + tail in a buffer of their own; null when there is no memory. Plain
// malloc, not std::string: when memory runs out, even throwing bad_alloc can
// fail and end the program.
Text join(const char* head, const char* tail) {
    const std::size_t head_length = std::strlen(head);
    const std::size_t tail_length = std::strlen(tail);
    Text text(static_cast<char*>(std::malloc(head_length + tail_length + 1)));
    if (text) {
        std::memcpy(text.get(), head, head_length);
        std::memcpy(text.get() + head_length, tail, tail_length + 1);
    }
    return text;
}

// The input, read a piece at a time into the start of the file's buffer,
// which has room for the whole file: pieces are encoded as they come, so
// that a large file's pages need not all be taken. It reads exactly the
// file's size; fewer bytes is a failure of the read. (Not convert/rows.h's
// Source, which hands a picture's bytes to its reader as it asks: this one
// fills a buffer kept whole, with the file layer's failures.)
class BufferedFile {
public:
    BufferedFile(const files::Buffer& buffer, std::uint64_t size) : buffer_(buffer.get()), left_(size) {}

    files::Failure open(const char* path) { return in_.open(path); }

    // Bytes not read yet.
    std::uint64_t left() const { return left_; }

    // Up to `want` more bytes (as many as are left, at the most) after the
    // `have` bytes at the buffer's start; `have` grows by what was read.
    files::Failure read(std::size_t& have, std::size_t want) {
        while (want > 0 && left_ > 0) {
            const std::size_t room = static_cast<std::size_t>(std::min<std::uint64_t>(want, left_));
            std::size_t got = 0;
            if (const files::Failure failed = in_.read(buffer_ + have, room, got)) return failed;
            if (got == 0) return {files::Step::read, 0};
            have += got;
            left_ -= got;
            want -= got;
        }
        return {};
    }

    // The rest of the file read and dropped: whether it can all be read.
    files::Failure drain() {
        while (left_ > 0) {
            std::size_t have = 0;
            if (const files::Failure failed = read(have, READ_PIECE)) return failed;
        }
        return {};
    }

    std::uint8_t* data() const { return buffer_; }

private:
    files::Input in_;
    std::uint8_t* buffer_;
    std::uint64_t left_;
};

void report_read(const files::Failure& failed) {
    say(failed.step == files::Step::open ? msg::FOPEN_READ : msg::FREAD);
}

std::uint32_t read_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The pixel-data offset named by the header, or false (reported through
// `reported`, which says it unless the file cannot be read) when the file
// has no room for one or the offset lies beyond its end. An offset equal to
// the size leaves no pixels, which is valid.
template <class Report>
bool header_offset(const char* file, const std::uint8_t* data, std::int64_t size, std::uint32_t& offset,
                   Report reported) {
    if (size < static_cast<std::int64_t>(HEADER_MIN_SIZE)) {
        reported([&] { files::print_formatted(stdout, msg::TOO_SMALL, file, size); });
        return false;
    }
    offset = read_le32(data + HEADER_OFFSET_AT);
    if (offset > size) {
        reported([&] { files::print_formatted(stdout, msg::OFFSET_BEYOND, file, offset, size); });
        return false;
    }
    return true;
}

// A failure to write the output, said as its step.
void report_store(const files::Failure& failed, const char* file) {
    say(failed.step == files::Step::open    ? msg::FOPEN_WRITE
        : failed.step == files::Step::write ? msg::FWRITE
                                            : msg::FCLOSE);
    files::print_formatted(stdout, msg::CANT_CREATE, file, OUTPUT_SUFFIX);
}

// Replaces the file at `path` with the stream, whole or not at all (see
// files::Replacement); false once reported.
bool store(const char* path, const char* file, const std::uint8_t* stream, std::size_t length) {
    const files::Failure failed = files::replace_file(path, {stream, length});
    if (failed) {
        report_store(failed, file);
        return false;
    }
    return true;
}

void compress(int argc, char** argv) {
    if (argc < 2) {
        say(msg::USAGE);
        return;
    }
    const char* file = argv[1];
    // Only exactly "FILE -h" skips a header; anything else is ignored.
    const bool skip_header = argc == 3 && std::strcmp(argv[2], HEADER_OPTION) == 0;

    // The input is always "./" + FILE, so even "/x" names a file below the
    // current directory.
    const Text input = join("./", file);
    const Text output = input ? join(input.get(), OUTPUT_SUFFIX) : nullptr;
    if (!output) {
        say(msg::NO_MEMORY_PATH);
        return;
    }

    std::int64_t size = 0;
    if (files::size_of(input.get(), size)) {
        say(msg::NO_FILE);
        return;
    }
    if (size == 0) {
        files::print_formatted(stdout, msg::EMPTY, file, size);
        return;
    }
    files::print_formatted(stdout, msg::SIZE, file, size);

    // The file's whole size is taken, as room for the whole file would be,
    // so that memory runs out where it always did.
    const Buffer data = files::allocate(static_cast<std::uint64_t>(size));
    if (!data) {
        say(msg::NO_MEMORY_READ);
        return;
    }
    BufferedFile reading(data, static_cast<std::uint64_t>(size));
    if (const files::Failure failed = reading.open(input.get())) {
        report_read(failed);
        return;
    }
    // Whatever else goes wrong, a file that cannot be read is said first, as
    // it would be were it read whole before anything else.
    const auto unless_unreadable = [&](auto&& report) {
        if (const files::Failure failed = reading.drain()) {
            report_read(failed);
        } else {
            report();
        }
    };

    std::size_t have = 0;
    if (const files::Failure failed = reading.read(have, std::max<std::size_t>(READ_PIECE, HEADER_MIN_SIZE))) {
        report_read(failed);
        return;
    }
    std::uint32_t offset = 0;
    if (skip_header && !header_offset(file, data.get(), size, offset, unless_unreadable)) {
        return;
    }
    // An odd last byte is not a pixel.
    const std::uint64_t pixels = static_cast<std::uint64_t>(size - offset) / 2;

    const Buffer stream = files::allocate(encoded_bound(pixels));
    if (!stream) {
        unless_unreadable([] { say(msg::NO_MEMORY_WRITE); });
        return;
    }
    // Where the output can be written through a temporary file, which no
    // one sees until it is whole and renamed into place, the stream goes
    // out as it is made, through the start of its buffer; else (a device, a
    // file written in place) it gathers in the buffer and is written once
    // all is read and encoded.
    files::Replacement out;
    const bool streaming = out.open_unseen(output.get());
    // The pixels from the offset on, a piece at a time: the blocks settled
    // so far are encoded, and the pixels after them go to the buffer's start,
    // ahead of the next piece. The stream is rle_encode's of all of them.
    std::size_t at = offset;
    while (at > have) {  // an offset beyond the first piece: skip to it
        at -= have;
        have = 0;
        if (const files::Failure failed = reading.read(have, std::min<std::size_t>(READ_PIECE, at))) {
            report_read(failed);
            return;
        }
    }
    std::size_t length = 0;
    for (;;) {
        const bool last = reading.left() == 0;
        std::size_t used = 0;
        std::uint8_t* const to = streaming ? stream.get() : stream.get() + length;
        const std::size_t made = rle16_pieces::encode_settled(data.get() + at, have - at, last, to, used);
        length += made;
        if (streaming) {
            if (const files::Failure failed = out.write({to, made})) {
                unless_unreadable([&] { report_store(failed, file); });
                return;
            }
        }
        if (last) break;
        at += used;
        std::memmove(data.get(), data.get() + at, have - at);
        have -= at;
        at = 0;
        if (const files::Failure failed = reading.read(have, READ_PIECE)) {
            report_read(failed);
            return;
        }
    }

    if (streaming) {
        files::Failure failed = out.close();
        if (!failed) failed = out.place();
        if (failed) {
            report_store(failed, file);
            return;
        }
    } else if (!store(output.get(), file, stream.get(), length)) {
        return;
    }
    files::print_formatted(stdout, msg::CREATED, file, OUTPUT_SUFFIX);
    files::print_formatted(stdout, msg::COMPRESSED, static_cast<std::uint64_t>(length),
                           static_cast<std::uint64_t>(length));
}

}  // namespace

int main(int argc, char** argv) {
    argv = files::start_program(argc, argv);
    // Past a file size limit the write fails and is reported, and the
    // partial file removed. Standard output may be a pipe whose reader has
    // gone: the messages are then lost, but the run goes on to its end
    // (FILE.out whole or not at all) and exits 0.
    files::ignore_write_signals(true);
    compress(argc, argv);
    return 0;
}
