// SPDX-License-Identifier: MIT
// system_posix.cpp - the file layer's system calls on POSIX systems: the
// steps of system.h, and the part of files.h that is only system calls.
#include "cli/system.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace rle16_files {
namespace {

Failure failure(Step step, int code = errno) {
    return {step, code};
}

extern "C" void remove_temporaries_then_die(int signal_number) {
    // While a set of files is put in place, the signal waits for it to be
    // whole or taken back (end_placing).
    system::g_held_signal.store(signal_number);
    if (system::g_placing.load() > 0) {
        return;
    }
    for (std::atomic<const char*>& name : system::g_temporaries) {
        if (const char* path = name.load(); path != nullptr) {
            ::unlink(path);
        }
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// A new name for a temporary file beside `file` (in the same folder), for
// mkstemp: "DIR/.NAME.PID.rle16-XXXXXX", NAME cut short where the whole
// would pass the longest name a folder holds, so that it fits whenever
// `file` does. The process's number tells a later run whether it is a
// leftover.
std::string temporary_beside(const std::string& file) {
    std::string tail = ".";
    tail += std::to_string(::getpid());
    tail += ".rle16-XXXXXX";
    const std::size_t longest_name = NAME_MAX - 1 - tail.size();
    const std::size_t slash = file.find_last_of('/');
    const std::size_t name_at = slash == std::string::npos ? 0 : slash + 1;
    std::string name = file.substr(name_at, longest_name);
    return file.substr(0, name_at) + "." + name + tail;
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

// --- The steps of a replacement ------------------------------------------------

system::Place system::probe(const std::string& path) {
    Place place;
    struct stat link {};
    struct stat old {};
    place.existed = ::stat(path.c_str(), &old) == 0;
    const bool is_link = ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode);
    place.target = path;
    bool resolved = false;
    if (place.existed && is_link) {
        if (char* real = ::realpath(path.c_str(), nullptr); real != nullptr) {
            place.target = real;
            resolved = true;
            std::free(real);
        }
    } else if (is_link) {
        // A link that leads nowhere yet: its target made as a new file
        // would be, through a temporary beside it, so that a failure
        // leaves nothing there. A target in no folder, or behind another
        // link, is left to the write in place, which reports it.
        std::string text(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), text.data(), text.size());
        if (length > 0 && static_cast<std::size_t>(length) < text.size()) {
            text.resize(static_cast<std::size_t>(length));
            const std::size_t slash = path.find_last_of('/');
            std::string target = text.front() == '/' || slash == std::string::npos
                                     ? text
                                     : path.substr(0, slash + 1) + text;
            struct stat there {};
            const std::size_t folder_end = target.find_last_of('/');
            const std::string folder = folder_end == std::string::npos ? "." : target.substr(0, folder_end + 1);
            resolved = ::lstat(target.c_str(), &there) != 0 && errno == ENOENT && ::stat(folder.c_str(), &there) == 0 &&
                       S_ISDIR(there.st_mode);
            if (resolved) {
                place.target = target;
            }
        }
    }
    const bool new_file = !place.existed && (!is_link || resolved);
    const bool writable_file = place.existed && S_ISREG(old.st_mode) && (!is_link || resolved) &&
                               ::access(place.target.c_str(), W_OK) == 0;
    // A name no folder holds is left to the write in place, which reports it.
    const std::size_t slash = place.target.find_last_of('/');
    const bool name_fits = place.target.size() - (slash == std::string::npos ? 0 : slash + 1) <= NAME_MAX;
    place.replaceable = (new_file || writable_file) && name_fits;
    place.mode = old.st_mode & 07777;
    place.owner = old.st_uid;
    place.group = old.st_gid;
    return place;
}

Failure system::make_temporary(const std::string& beside, std::string& name, std::FILE*& out, const Place* like,
                               int& slot) {
    name = temporary_beside(beside);
    int fd = -1;
    {
        const SignalsHeld held;
        fd = ::mkstemp(name.data());
        if (fd < 0) {
            name.clear();
            return {};
        }
        step_reached("made");
        slot = list_temporary(name);
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (like != nullptr && like->existed) {
        // Another user's file: its owner cannot be kept, its group can.
        const auto owner = static_cast<uid_t>(like->owner);
        const auto group = static_cast<gid_t>(like->group);
        if (::fchown(fd, owner, group) != 0) {
            static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), group));
        }
        static_cast<void>(::fchmod(fd, static_cast<mode_t>(like->mode)));
    } else if (like != nullptr) {
        static_cast<void>(::fchmod(fd, new_file_mode()));
    }
    out = ::fdopen(fd, "wb");
    if (out == nullptr) {
        const int code = errno;
        ::close(fd);
        return {Step::open, code};
    }
    return {};
}

int system::rename_over(const std::string& from, const std::string& to, bool& locked) {
    if (::rename(from.c_str(), to.c_str()) == 0) {
        return 0;
    }
    const int code = errno;
    locked = code == EPERM || code == EACCES;
    return code;
}

std::string system::unused_name(const std::string& beside) {
    std::string name = temporary_beside(beside);
    const int fd = ::mkstemp(name.data());
    if (fd < 0) {
        return {};
    }
    ::close(fd);
    ::unlink(name.c_str());
    return name;
}

std::size_t system::name_start(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

std::vector<std::string> system::hidden_names_beside(const std::string& path) {
    std::vector<std::string> names;
    const std::size_t at = name_start(path);
    DIR* folder = ::opendir(at == 0 ? "." : path.substr(0, at).c_str());
    if (folder == nullptr) {
        return names;
    }
    while (const dirent* entry = ::readdir(folder)) {
        if (entry->d_name[0] == '.') {
            names.emplace_back(entry->d_name);
        }
    }
    ::closedir(folder);
    return names;
}

std::uint64_t system::process_id() {
    return static_cast<std::uint64_t>(::getpid());
}

bool system::process_runs(std::uint64_t id) {
    if (id == 0 || id > static_cast<std::uint64_t>(INT_MAX)) {
        return false;
    }
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno != ESRCH;
}

bool system::write_synced(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) &&
                         ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

bool system::sync(std::FILE* out) {
    return std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0;
}

void system::sync_folder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        static_cast<void>(::fsync(fd));
        ::close(fd);
    }
}

void system::end_placing() {
    if (g_placing.fetch_sub(1) == 1) {
        if (const int held = g_held_signal.exchange(0); held != 0) {
            remove_temporaries_then_die(held);
        }
    }
}

void system::stop_for_test() {
    ::raise(SIGSTOP);
}

bool system::remove_name(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

std::FILE* system::open_in_place(const std::string& path, Failure& failed) {
    // Without waiting: a FIFO no one reads refuses at once (ENXIO) rather
    // than holding the run until a reader comes; one with a reader is
    // written through, as a device is, and then may block as writes do.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) {
        failed = failure(Step::open);
        return nullptr;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    std::FILE* out = flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0 ? ::fdopen(fd, "wb") : nullptr;
    if (out == nullptr) {
        failed = failure(Step::open);
        ::close(fd);
    }
    return out;
}

void system::discard_partial(const std::string& path) {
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

// --- The program ---------------------------------------------------------------

char** start_program(int&, char** argv) {
    return argv;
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

// --- Files and folders ---------------------------------------------------------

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

FolderHold::FolderHold(const std::string& folder) {
    fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd_);
            fd_ = -1;
        }
    }
}

FolderHold::~FolderHold() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

std::string in_folder(const std::string& folder, const std::string& name) {
    return folder + "/" + name;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool identity_of(const std::string& path, FileIdentity& identity) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return false;
    }
    identity = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
    return true;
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

// --- Messages ----------------------------------------------------------------

void print(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

void print_formatted(std::FILE* stream, const char* format, ...) {
    // Straight to stdio, which needs no memory of its own for it: a
    // message that says memory ran out still goes out.
    va_list arguments;
    va_start(arguments, format);
    std::vfprintf(stream, format, arguments);
    va_end(arguments);
}

// --- Standard output ---------------------------------------------------------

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

// --- Signals -----------------------------------------------------------------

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
        // A signal held while files are placed lets the calls it came
        // through go on.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

}  // namespace rle16_files
