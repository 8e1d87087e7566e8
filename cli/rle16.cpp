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
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cli/memory.h"
#include "cli/messages.h"
#include "rle/rle.h"

namespace {

constexpr const char* OUTPUT_SUFFIX = ".out";
constexpr const char* HEADER_OPTION = "-h";
// The little-endian 32-bit pixel-data offset of a BMP file header.
constexpr std::size_t HEADER_OFFSET_AT = 10;
constexpr std::size_t HEADER_MIN_SIZE = HEADER_OFFSET_AT + 4;

namespace msg = rle16_messages;

void say(const char* line) { std::puts(line); }

using rle16_memory::Buffer;
using rle16_memory::FreeMemory;
using Text = std::unique_ptr<char[], FreeMemory>;

struct CloseFile {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Null when the memory cannot be had, including a size beyond the address
// space (a large file on a 32-bit system).
Buffer allocate(std::uint64_t size) {
    if (size > SIZE_MAX) {
        return nullptr;
    }
    // No huge-page advice: measured, it made the median run slower and some
    // runs several times slower (the kernel compacting memory to find them).
    return Buffer(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size))));
}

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

// Reads the whole file of `size` bytes with one request.
Buffer load(const char* path, std::int64_t size) {
    Buffer data = allocate(static_cast<std::uint64_t>(size));
    if (!data) {
        say(msg::NO_MEMORY_READ);
        return nullptr;
    }
    File in(std::fopen(path, "rb"));
    if (!in) {
        say(msg::FOPEN_READ);
        return nullptr;
    }
    const auto bytes = static_cast<std::size_t>(size);
    if (std::fread(data.get(), 1, bytes, in.get()) != bytes) {
        say(msg::FREAD);
        return nullptr;
    }
    return data;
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

// A stream cut short by a failed write must not pass for a whole one, so the
// file it went into is removed: the output itself, or the target of a link
// the user put in its place (the link stays, and the next run writes through
// it again). Where it cannot be removed (its directory is not writable), it
// is emptied. Devices and pipes hold nothing to remove.
void discard_output(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    const Text target(realpath(path, nullptr));
    const char* file = target ? target.get() : path;
    if (std::remove(file) != 0) {
        static_cast<void>(truncate(file, 0));
    }
}

// Writes the stream into the file `path` names, with one request; any
// failure, the final flush in fclose included, is reported as a message
// (returned) and leaves no partial stream behind.
const char* write_in_place(const char* path, const std::uint8_t* stream, std::size_t length) {
    const char* failure = nullptr;
    File out(std::fopen(path, "wb"));
    if (!out) {
        return msg::FOPEN_WRITE;
    }
    if (std::fwrite(stream, 1, length, out.get()) != length) {
        failure = msg::FWRITE;
    }
    if (std::fclose(out.release()) != 0 && failure == nullptr) {
        failure = msg::FCLOSE;
    }
    if (failure != nullptr) {
        discard_output(path);
    }
    return failure;
}

// A new name for a temporary file beside `file` (same directory), for
// mkstemp: "DIR/.NAME.XXXXXX", NAME cut short where the whole would pass
// the longest name a directory holds, so that it fits whenever `file` does.
// `file` holds a slash: it begins with "./" or is an absolute path.
Text temporary_beside(const char* file) {
    constexpr char SUFFIX[] = ".XXXXXX";
    constexpr std::size_t LONGEST_NAME = NAME_MAX - 1 - (sizeof SUFFIX - 1);
    const char* name = std::strrchr(file, '/') + 1;
    const auto directory = static_cast<std::size_t>(name - file);
    const std::size_t name_length = std::min(std::strlen(name), LONGEST_NAME);
    Text text(static_cast<char*>(std::malloc(directory + 1 + name_length + sizeof SUFFIX)));
    if (text) {
        std::memcpy(text.get(), file, directory);
        text.get()[directory] = '.';
        std::memcpy(text.get() + directory + 1, name, name_length);
        std::memcpy(text.get() + directory + 1 + name_length, SUFFIX, sizeof SUFFIX);
    }
    return text;
}

// Writes the stream to a new temporary file `temporary` (open as `fd`) and,
// once it is complete and closed, renames it over `target`, so that no one
// ever sees the stream half-written or mixed with another run's. The file
// gets the permission bits and group (and, where the user may, the owner)
// of the one it replaces, or those a new file would get. On any failure the
// temporary file is removed and `target` is left as it was; `refused` tells
// a rename that the directory forbids (a sticky directory such as /tmp,
// where another user's file may be written but not replaced).
const char* write_and_replace(int fd, const char* temporary, const char* target, const struct stat* old,
                              const std::uint8_t* stream, std::size_t length, bool& refused) {
    refused = false;
    if (old != nullptr) {
        // Another user's file: its owner cannot be kept, its group can.
        if (fchown(fd, old->st_uid, old->st_gid) != 0) {
            static_cast<void>(fchown(fd, static_cast<uid_t>(-1), old->st_gid));
        }
        static_cast<void>(fchmod(fd, old->st_mode & 07777));
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        static_cast<void>(fchmod(fd, 0666 & ~mask));
    }
    const char* failure = nullptr;
    File out(fdopen(fd, "wb"));
    if (!out) {
        ::close(fd);
        failure = msg::FOPEN_WRITE;
    } else {
        if (std::fwrite(stream, 1, length, out.get()) != length) {
            failure = msg::FWRITE;
        }
        if (std::fclose(out.release()) != 0 && failure == nullptr) {
            failure = msg::FCLOSE;
        }
        if (failure == nullptr && std::rename(temporary, target) != 0) {
            refused = old != nullptr && (errno == EPERM || errno == EACCES);
            failure = msg::FCLOSE;
        }
    }
    if (failure != nullptr) {
        ::unlink(temporary);
    }
    return failure;
}

// Writes the stream to `path` so that it appears whole or not at all. When
// `path` is a link the stream replaces the link's target and the link
// stays; a hard link is not written through (the other names keep the old
// stream). A device, a pipe or a directory in its place, an output the user
// may not write, a link that leads nowhere, and a directory where no
// temporary file can be made are all left to a plain write into `path`, as
// before: it reports what cannot be done, and removes a partial stream.
bool store(const char* path, const char* file, const std::uint8_t* stream,
           std::size_t length) {
    struct stat link {};
    struct stat old {};
    const bool exists = stat(path, &old) == 0;
    const bool is_link = lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
    const Text resolved(exists && is_link ? realpath(path, nullptr) : nullptr);
    const char* target = resolved ? resolved.get() : path;
    const char* failure = nullptr;
    int fd = -1;
    Text temporary;
    const bool new_file = !exists && !is_link;
    const bool writable_file =
        exists && S_ISREG(old.st_mode) && (!is_link || resolved) && access(target, W_OK) == 0;
    // A name no folder holds is left to the plain write, which reports it.
    const bool name_fits = std::strlen(std::strrchr(target, '/') + 1) <= NAME_MAX;
    if ((new_file || writable_file) && name_fits) {
        temporary = temporary_beside(target);
        fd = temporary ? mkstemp(temporary.get()) : -1;
    }
    if (fd >= 0) {
        bool refused = false;
        failure = write_and_replace(fd, temporary.get(), target, exists ? &old : nullptr, stream, length, refused);
        // The file may be written, only not replaced: written in place.
        if (refused) {
            failure = write_in_place(path, stream, length);
        }
    } else {
        failure = write_in_place(path, stream, length);
    }
    if (failure == nullptr) {
        return true;
    }
    say(failure);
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

    struct stat st {};
    if (stat(input.get(), &st) != 0) {
        say(msg::NO_FILE);
        return;
    }
    const std::int64_t size = st.st_size;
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

    const Buffer stream = allocate(encoded_bound(pixels));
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
    // Under a file size limit (`ulimit -f`) a write past it would otherwise
    // kill the program with SIGXFSZ, without a word and with a partial
    // FILE.out left behind. Ignored, the write fails like any other: the
    // failure is reported and the partial file removed.
    signal(SIGXFSZ, SIG_IGN);
    // Standard output may be a pipe whose reader has gone: the messages are
    // then lost, but the run goes on to its end (FILE.out whole or not at
    // all) and exits 0, instead of being killed by SIGPIPE midway.
    signal(SIGPIPE, SIG_IGN);
    compress(argc, argv);
    return 0;
}
