// SPDX-License-Identifier: MIT
// files.cpp - the programs' file layer on POSIX systems (see files.h).
#include "cli/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>

namespace rle16_files {
namespace {

Failure failure(Step step, int code = errno) {
    return {step, code};
}

// --- Temporary files and signals ---------------------------------------------

// The names of the temporary files that exist now, for the signal handler
// to remove: plain pointers to their text, set and cleared atomically, so
// that the handler never sees one half-made. A program has a handful at a
// time; one that finds no free place goes unlisted.
constexpr int PLACES = 32;
std::atomic<const char*> g_temporaries[PLACES];

int list_temporary(const std::string& path) {
    for (int i = 0; i < PLACES; ++i) {
        const char* empty = nullptr;
        if (g_temporaries[i].compare_exchange_strong(empty, path.c_str())) {
            return i;
        }
    }
    return -1;
}

void unlist_temporary(int& place) {
    if (place >= 0) {
        g_temporaries[place].store(nullptr);
        place = -1;
    }
}

extern "C" void remove_temporaries_then_die(int signal_number) {
    for (std::atomic<const char*>& name : g_temporaries) {
        if (const char* path = name.load(); path != nullptr) {
            ::unlink(path);
        }
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// A new name for a temporary file beside `file` (in the same folder), for
// mkstemp: "DIR/.NAME.XXXXXX", NAME cut short where the whole would pass
// the longest name a folder holds, so that it fits whenever `file` does.
std::string temporary_beside(const std::string& file) {
    constexpr std::string_view SUFFIX = ".XXXXXX";
    constexpr std::size_t LONGEST_NAME = NAME_MAX - 1 - SUFFIX.size();
    const std::size_t slash = file.find_last_of('/');
    const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    std::string name = file.substr(name_at, LONGEST_NAME);
    return file.substr(0, name_at) + "." + name + std::string(SUFFIX);
}

// A new empty file of a new name beside `file`, open as `fd`; false with errno.
bool make_temporary(const std::string& file, std::string& temporary, int& fd) {
    temporary = temporary_beside(file);
    fd = ::mkstemp(temporary.data());
    if (fd < 0) {
        temporary.clear();
        return false;
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    return true;
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// A file cut short by a failed write must not pass for a whole one, so the
// file it went into is removed: the file itself, or the target of a link in
// its place (the link stays, and the next run writes through it again).
// Where it cannot be removed (its folder is not writable), it is emptied.
// Devices and pipes hold nothing to remove.
void discard_partial(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    const char* file = resolved != nullptr ? resolved : path.c_str();
    if (::unlink(file) != 0) {
        static_cast<void>(::truncate(file, 0));
    }
    std::free(resolved);
}

}  // namespace

// --- Memory and failures -------------------------------------------------------

Buffer allocate(std::uint64_t size) {
    if (size > SIZE_MAX) {
        return nullptr;
    }
    return Buffer(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size))));
}

const char* describe(Failure failure) {
    return std::strerror(failure.code);
}

// --- Reading -----------------------------------------------------------------

Input::~Input() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

Failure Input::open(const char* path) {
    const bool standard_input = std::strcmp(path, "-") == 0;
    fd_ = standard_input ? ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0) : ::open(path, O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        return failure(Step::open);
    }
    size_ = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return {};
}

Failure Input::read(std::uint8_t* into, std::size_t room, std::size_t& got) {
    for (;;) {
        const ssize_t n = ::read(fd_, into, room);
        if (n >= 0) {
            got = static_cast<std::size_t>(n);
            return {};
        }
        if (errno != EINTR) {
            got = 0;
            return failure(Step::read);
        }
    }
}

Failure read_file(const char* path, Contents& file, const HowToRead& how) {
    file.size = 0;
    if (how.exactly != 0) {
        file.data = allocate(how.exactly);
        if (!file.data) {
            return failure(Step::memory, ENOMEM);
        }
    }
    Input in;
    if (const Failure failed = in.open(path)) {
        return failed;
    }
    // The room for all there is to read: a regular file's size and a byte to
    // see its end in one read, or (followed, or not a regular file) a piece
    // that grows as it fills. Past what is followed, the room for a regular
    // file's whole size is taken at once.
    const std::uint64_t size = how.exactly != 0 ? how.exactly : in.size();
    if (how.exactly == 0 && size > SIZE_MAX - 1) {
        return failure(Step::memory, ENOMEM);
    }
    bool following = static_cast<bool>(how.follow);
    constexpr std::size_t FIRST_PIECE = 1 << 16;
    std::size_t room = how.exactly != 0 ? static_cast<std::size_t>(how.exactly)
                       : size == 0      ? FIRST_PIECE
                       : following      ? std::min<std::size_t>(static_cast<std::size_t>(size) + 1, how.followed)
                                        : static_cast<std::size_t>(size) + 1;
    if (!file.data) {
        file.data = allocate(room);
    }
    for (;;) {
        if (!file.data) {
            return failure(Step::memory, ENOMEM);
        }
        if (file.size == room) {
            if (how.exactly != 0) {
                return {};
            }
            std::size_t grown = room < SIZE_MAX / 2 ? room * 2 : SIZE_MAX;
            if (!following && in.size() != 0) {
                grown = std::max(grown, static_cast<std::size_t>(in.size()) + 1);
            }
            if (grown == room) {
                return failure(Step::memory, ENOMEM);
            }
            auto* bigger = static_cast<std::uint8_t*>(std::realloc(file.data.get(), grown));
            if (bigger == nullptr) {
                return failure(Step::memory, ENOMEM);
            }
            static_cast<void>(file.data.release());
            file.data.reset(bigger);
            room = grown;
        }
        std::size_t got = 0;
        if (const Failure failed = in.read(file.data.get() + file.size, room - file.size, got)) {
            return failed;
        }
        if (got == 0) {
            return how.exactly != 0 ? failure(Step::read, 0) : Failure{};
        }
        const std::span<const std::uint8_t> piece(file.data.get() + file.size, got);
        file.size += got;
        if (following && !how.follow(piece)) {
            return {};
        }
        following = following && (in.size() == 0 || file.size < how.followed);
    }
}

// --- Writing -----------------------------------------------------------------

Replacement::~Replacement() {
    if (out_ != nullptr) {
        std::fclose(out_);
    }
    if (!temporary_.empty() && !placed_) {
        ::unlink(temporary_.c_str());
    }
    if (!kept_.empty()) {
        ::unlink(kept_.c_str());
    }
    unlist_temporary(slot_);
    unlist_temporary(kept_slot_);
}

Failure Replacement::fail(Step step, int code) {
    if (out_ != nullptr) {
        std::fclose(out_);
        out_ = nullptr;
    }
    if (temporary_.empty()) {
        discard_partial(path_);
    } else {
        ::unlink(temporary_.c_str());
        unlist_temporary(slot_);
        temporary_.clear();
    }
    return {step, code};
}

Failure Replacement::open(const char* path) {
    try {
        return start(path, false);
    } catch (const std::bad_alloc&) {
        return {Step::open, ENOMEM};
    }
}

bool Replacement::open_unseen(const char* path) {
    try {
        return !start(path, true) && out_ != nullptr;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

Failure Replacement::start(const char* path, bool unseen_only) {
    path_ = path;
    struct stat link {};
    struct stat old {};
    existed_ = ::stat(path, &old) == 0;
    const bool is_link = ::lstat(path, &link) == 0 && S_ISLNK(link.st_mode);
    target_ = path;
    bool resolved = false;
    if (existed_ && is_link) {
        if (char* real = ::realpath(path, nullptr); real != nullptr) {
            target_ = real;
            resolved = true;
            std::free(real);
        }
    }
    const bool new_file = !existed_ && !is_link;
    const bool writable_file =
        existed_ && S_ISREG(old.st_mode) && (!is_link || resolved) && ::access(target_.c_str(), W_OK) == 0;
    // A name no folder holds is left to the write in place, which reports it.
    const std::size_t slash = target_.find_last_of('/');
    const bool name_fits = target_.size() - (slash == std::string::npos ? 0 : slash + 1) <= NAME_MAX;
    int fd = -1;
    if ((new_file || writable_file) && name_fits && make_temporary(target_, temporary_, fd)) {
        slot_ = list_temporary(temporary_);
        if (existed_) {
            // Another user's file: its owner cannot be kept, its group can.
            if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
                static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), old.st_gid));
            }
            static_cast<void>(::fchmod(fd, old.st_mode & 07777));
        } else {
            static_cast<void>(::fchmod(fd, new_file_mode()));
        }
        out_ = ::fdopen(fd, "wb");
        if (out_ == nullptr) {
            const int code = errno;
            ::close(fd);
            return fail(Step::open, code);
        }
        return {};
    }
    existed_ = false;  // written in place: nothing to put back
    if (unseen_only) return {};
    out_ = std::fopen(path, "wb");
    return out_ == nullptr ? Failure{Step::open, errno} : Failure{};
}

Failure Replacement::write(std::span<const std::uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
        return fail(Step::write, errno);
    }
    return {};
}

Failure Replacement::write_in_place_from_temporary() {
    const std::string temporary = temporary_;
    Input in;
    Failure failed = in.open(temporary.c_str());
    ::unlink(temporary.c_str());
    unlist_temporary(slot_);
    temporary_.clear();
    if (failed) {
        return failed;
    }
    existed_ = false;
    out_ = std::fopen(path_.c_str(), "wb");
    if (out_ == nullptr) {
        return {Step::open, errno};
    }
    std::uint8_t piece[1 << 16];
    for (;;) {
        std::size_t got = 0;
        if (const Failure unread = in.read(piece, sizeof piece, got)) {
            return fail(unread.step, unread.code);
        }
        if (got == 0) {
            break;
        }
        if (const Failure unwritten = write({piece, got})) {
            return unwritten;
        }
    }
    return close();
}

Failure Replacement::close() {
    std::FILE* out = out_;
    out_ = nullptr;
    if (out == nullptr || std::fclose(out) != 0) {
        return fail(Step::close, errno);
    }
    return {};
}

Failure Replacement::place(bool undoable) {
    if (temporary_.empty()) {
        return {};
    }
    if (undoable && existed_) {
        std::string kept;
        int fd = -1;
        if (make_temporary(target_, kept, fd)) {
            ::close(fd);
            kept_slot_ = list_temporary(kept);
            kept_ = kept;
            if (::unlink(kept_.c_str()) != 0 || ::link(target_.c_str(), kept_.c_str()) != 0) {
                unlist_temporary(kept_slot_);
                kept_.clear();
            }
        }
    }
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        const int code = errno;
        // The file may be written, only not replaced (a sticky folder, another
        // user's file): written in place.
        if (existed_ && (code == EPERM || code == EACCES)) {
            settle();
            return write_in_place_from_temporary();
        }
        settle();
        return fail(Step::close, code);
    }
    placed_ = true;
    unlist_temporary(slot_);
    return {};
}

void Replacement::undo() {
    if (!placed_) {
        return;
    }
    if (!kept_.empty()) {
        ::rename(kept_.c_str(), target_.c_str());
        kept_.clear();
        unlist_temporary(kept_slot_);
    } else if (!existed_) {
        ::unlink(target_.c_str());
    }
    placed_ = false;
    temporary_.clear();
}

void Replacement::settle() {
    if (!kept_.empty()) {
        ::unlink(kept_.c_str());
        kept_.clear();
    }
    unlist_temporary(kept_slot_);
}

Failure replace_file(const char* path, std::span<const std::uint8_t> bytes) {
    Replacement file;
    Failure failed = file.open(path);
    if (!failed && !(failed = file.write(bytes)) && !(failed = file.close())) {
        failed = file.place();
    }
    return failed;
}

Failure remove_file(const std::string& path) {
    return ::unlink(path.c_str()) == 0 ? Failure{} : failure(Step::write);
}

Failure size_of(const char* path, std::int64_t& size) {
    struct stat st {};
    if (::stat(path, &st) != 0) {
        return failure(Step::open);
    }
    size = st.st_size;
    return {};
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool same_file(const std::string& a, const std::string& b) {
    struct stat one {};
    struct stat other {};
    return ::stat(a.c_str(), &one) == 0 && ::stat(b.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

Failure make_folder(const std::string& path) {
    // The folders above it first, where this one is missing.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        const std::size_t slash = path.find_last_of('/', path.find_last_not_of('/'));
        if (slash != std::string::npos && slash != 0) {
            if (const Failure failed = make_folder(path.substr(0, slash))) {
                return failed;
            }
        }
        if (::mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            return failure(Step::open);
        }
    }
    const int unusable = ::stat(path.c_str(), &st) != 0                  ? errno
                         : !S_ISDIR(st.st_mode)                          ? ENOTDIR
                         : ::access(path.c_str(), W_OK | X_OK) != 0 ? errno
                                                                         : 0;
    return unusable != 0 ? failure(Step::open, unusable) : Failure{};
}

// --- Standard output -----------------------------------------------------------

bool standard_output_is_terminal() {
    return ::isatty(STDOUT_FILENO) != 0;
}

Failure write_standard_output(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left != 0) {
        const ssize_t put = ::write(STDOUT_FILENO, at, left);
        if (put < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure(Step::write);
        }
        at += put;
        left -= static_cast<std::size_t>(put);
    }
    return {};
}

Failure close_standard_output() {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return failure(Step::write);
    }
    if (::close(STDOUT_FILENO) != 0 && errno != EBADF) {
        return failure(Step::close);
    }
    return {};
}

// --- Signals -------------------------------------------------------------------

void ignore_write_signals(bool broken_pipe) {
    ::signal(SIGXFSZ, SIG_IGN);
    if (broken_pipe) {
        ::signal(SIGPIPE, SIG_IGN);
    }
}

void remove_temporaries_on_signals() {
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action {};
        struct sigaction before {};
        // A signal ignored when the program started (nohup) stays ignored.
        if (::sigaction(signal_number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) {
            continue;
        }
        action.sa_handler = remove_temporaries_then_die;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace rle16_files
