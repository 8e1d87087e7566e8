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
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/files.h"
#include "cli/messages.h"
#include "rle/rle.h"

namespace {

constexpr const char* OUTPUT_SUFFIX = ".out";
constexpr const char* HEADER_OPTION = "-h";
// The little-endian 32-bit pixel-data offset of a BMP file header.
constexpr std::size_t HEADER_OFFSET_AT = 10;
constexpr std::size_t HEADER_MIN_SIZE = HEADER_OFFSET_AT + 4;

namespace msg = rle16_messages;
namespace files = rle16_files;

void say(const char* line) { std::puts(line); }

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

// The whole file of `size` bytes, or null once reported.
Buffer load(const char* path, std::int64_t size) {
    files::Contents file;
    files::HowToRead how;
    how.exactly = static_cast<std::uint64_t>(size);
    const files::Failure failed = files::read_file(path, file, how);
    if (failed) {
        say(failed.step == files::Step::memory ? msg::NO_MEMORY_READ
            : failed.step == files::Step::open ? msg::FOPEN_READ
                                               : msg::FREAD);
        return nullptr;
    }
    return std::move(file.data);
}

std::uint32_t read_le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The pixel-data offset named by the header, or false (reported) when the
// file has no room for one or the offset lies beyond its end. An offset equal
// to the size leaves no pixels, which is valid.
bool header_offset(const char* file, const std::uint8_t* data, std::int64_t size,
                   std::uint32_t& offset) {
    if (size < static_cast<std::int64_t>(HEADER_MIN_SIZE)) {
        std::printf(msg::TOO_SMALL, file, size);
        return false;
    }
    offset = read_le32(data + HEADER_OFFSET_AT);
    if (offset > size) {
        std::printf(msg::OFFSET_BEYOND, file, offset, size);
        return false;
    }
    return true;
}

// Replaces the file at `path` with the stream, whole or not at all (see
// files::Replacement); false once reported.
bool store(const char* path, const char* file, const std::uint8_t* stream, std::size_t length) {
    const files::Failure failed = files::replace_file(path, {stream, length});
    if (!failed) {
        return true;
    }
    say(failed.step == files::Step::open    ? msg::FOPEN_WRITE
        : failed.step == files::Step::write ? msg::FWRITE
                                            : msg::FCLOSE);
    std::printf(msg::CANT_CREATE, file, OUTPUT_SUFFIX);
    return false;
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
        std::printf(msg::EMPTY, file, size);
        return;
    }
    std::printf(msg::SIZE, file, size);

    const Buffer data = load(input.get(), size);
    if (!data) {
        return;
    }

    std::uint32_t offset = 0;
    if (skip_header && !header_offset(file, data.get(), size, offset)) {
        return;
    }
    // An odd last byte is not a pixel.
    const std::uint64_t pixels = static_cast<std::uint64_t>(size - offset) / 2;

    const Buffer stream = files::allocate(encoded_bound(pixels));
    if (!stream) {
        say(msg::NO_MEMORY_WRITE);
        return;
    }
    // Both sizes fit the address space: the pixels are in memory and the
    // stream buffer was allocated.
    const std::size_t length =
        rle_encode(static_cast<std::size_t>(pixels), data.get() + offset, stream.get());

    if (!store(output.get(), file, stream.get(), length)) {
        return;
    }
    std::printf(msg::CREATED, file, OUTPUT_SUFFIX);
    std::printf(msg::COMPRESSED, static_cast<std::uint64_t>(length),
                static_cast<std::uint64_t>(length));
}

}  // namespace

int main(int argc, char** argv) {
    // Past a file size limit the write fails and is reported, and the
    // partial file removed. Standard output may be a pipe whose reader has
    // gone: the messages are then lost, but the run goes on to its end
    // (FILE.out whole or not at all) and exits 0.
    files::ignore_write_signals(true);
    compress(argc, argv);
    return 0;
}
