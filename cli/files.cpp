// SPDX-License-Identifier: MIT
// files.cpp - the programs' file layer (see files.h): what every system
// shares first, then Windows' part and that of POSIX systems.
#include "cli/files.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <string_view>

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

}  // namespace

// --- Memory and reading -------------------------------------------------------

Buffer allocate(std::uint64_t size) {
    if (size > SIZE_MAX) {
        return nullptr;
    }
    return Buffer(static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(size))));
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

Failure replace_file(const char* path, std::span<const std::uint8_t> bytes) {
    Replacement file;
    Failure failed = file.open(path);
    if (!failed && !(failed = file.write(bytes)) && !(failed = file.close())) {
        failed = file.place();
    }
    return failed;
}

#ifdef _WIN32
// ============================================================================
// Windows
// ============================================================================

namespace {

// The system's error as the errno value that says the same, for describe()
// to give the same words as elsewhere; an error with no such value is kept
// as itself, negated.
int error_number(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_NETWORK_ACCESS_DENIED:
        return EACCES;
    case ERROR_WRITE_PROTECT:
        return EROFS;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        return ENOMEM;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
        return EPIPE;
    case ERROR_DIRECTORY:
        return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
        return ENOTEMPTY;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    case ERROR_INVALID_HANDLE:
        return EBADF;
    case ERROR_NOT_SAME_DEVICE:
        return EXDEV;
    case ERROR_TOO_MANY_OPEN_FILES:
        return EMFILE;
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
        return EINVAL;
    default:
        return error == 0 ? EIO : -static_cast<int>(error);
    }
}

Failure system_failure(Step step) {
    return {step, error_number(GetLastError())};
}

std::wstring wide(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), units);
    return out;
}

std::string utf8(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), bytes, nullptr, nullptr);
    return out;
}

// The name Windows is given for `path`: UTF-16, as written; or, where its
// whole path would pass the old limit of MAX_PATH characters, whole
// (absolute, \ alone) behind \\?\, which lifts the limit.
std::wstring system_path(const std::wstring& name) {
    constexpr std::size_t OLD_LIMIT = MAX_PATH - 12;  // CreateDirectory's, the least
    if (name.rfind(L"\\\\?\\", 0) == 0) {
        return name;
    }
    const DWORD need = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (need < OLD_LIMIT) {
        return name;
    }
    std::wstring full(need, L'\0');
    const DWORD got = GetFullPathNameW(name.c_str(), need, full.data(), nullptr);
    if (got == 0 || got >= need) {
        return name;
    }
    full.resize(got);
    if (full.rfind(L"\\\\.\\", 0) == 0) {
        return full;  // a device
    }
    if (full.rfind(L"\\\\", 0) == 0) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    return L"\\\\?\\" + full;
}

std::wstring system_path(const std::string& path) {
    return system_path(wide(path));
}

bool is_separator(wchar_t c) {
    return c == L'/' || c == L'\\';
}

// Where the last part of a path starts.
std::size_t name_start(const std::wstring& path) {
    std::size_t at = path.size();
    while (at > 0 && !is_separator(path[at - 1]) && !(at == 2 && path[1] == L':')) {
        --at;
    }
    return at;
}

// The longest name a folder holds, in UTF-16 units.
constexpr std::size_t LONGEST_NAME = 255;

bool name_fits(const std::string& path) {
    const std::wstring name = wide(path);
    return name.size() - name_start(name) <= LONGEST_NAME;
}

// Six letters and digits that no two calls give alike, as far as can be
// told: the process, a counter and the clock, mixed.
std::wstring unique_suffix() {
    static std::atomic<std::uint64_t> counter{0};
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    std::uint64_t x = (std::uint64_t{GetCurrentProcessId()} << 32) ^ static_cast<std::uint64_t>(now.QuadPart) ^
                      (counter.fetch_add(1) * 0x9E3779B97F4A7C15u);
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9u;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBu;
    x ^= x >> 31;
    constexpr wchar_t LETTERS[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
    std::wstring suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += LETTERS[x % 36];
        x /= 36;
    }
    return suffix;
}

// A new empty file of a new name beside `file` (in the same folder),
// "DIR\.NAME.XXXXXX", open for writing as `handle`, NAME cut short where the
// whole would pass the longest name a folder holds, so that it fits
// whenever `file` does. It can be removed while open (by the console
// handler below). False with the system's error.
bool make_temporary(const std::string& file, std::string& temporary, HANDLE& handle) {
    const std::wstring path = wide(file);
    const std::size_t name_at = name_start(path);
    std::size_t keep = std::min(path.size() - name_at, LONGEST_NAME - 1 - 7);
    if (keep > 0 && IS_HIGH_SURROGATE(path[name_at + keep - 1])) {
        --keep;  // not half a character
    }
    std::wstring stem = path.substr(0, name_at);
    stem.append(L".").append(path, name_at, keep).append(L".");
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = stem;
        name.append(unique_suffix());
        handle = CreateFileW(system_path(name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                             nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            temporary = utf8(name);
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) {
            break;
        }
    }
    temporary.clear();
    return false;
}

// A stdio stream that writes bytes as they are to `handle`, which it then
// owns; null (errno set, the handle closed) when it cannot be had.
std::FILE* binary_stream(HANDLE handle) {
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        _close(fd);
    }
    return stream;
}

bool remove_named(const std::string& path) {
    return DeleteFileW(system_path(path).c_str()) != 0;
}

// The file a link leads to, as Windows names it (\\?\C:\...), or false.
bool final_path(const std::string& path, std::string& resolved) {
    const HANDLE handle =
        CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::wstring name(32768, L'\0');
    const DWORD length = GetFinalPathNameByHandleW(handle, name.data(), static_cast<DWORD>(name.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    CloseHandle(handle);
    if (length == 0 || length >= name.size()) {
        return false;
    }
    name.resize(length);
    resolved = utf8(name);
    return true;
}

// As on POSIX systems: a file cut short by a failed write is removed (the
// target of a link in its place; the link stays), or emptied where it
// cannot be; devices hold nothing to remove.
void discard_partial(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(system_path(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return;
    }
    std::string file = path;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        static_cast<void>(final_path(path, file));
    }
    if (!remove_named(file)) {
        const HANDLE handle = CreateFileW(system_path(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                          TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
        }
    }
}

// The size of a file on a disk; 0 for anything else (a pipe, a console).
std::uint64_t regular_size(HANDLE handle) {
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
        return 0;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

BOOL WINAPI remove_temporaries_then_end(DWORD event) {
    for (std::atomic<const char*>& name : g_temporaries) {
        if (const char* path = name.load(); path != nullptr) {
            remove_named(path);
        }
    }
    // Ctrl+C and Ctrl+Break end the program as they do by default, with
    // the status that says so; the system ends it after the other events.
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        ExitProcess(STATUS_CONTROL_C_EXIT);
    }
    return FALSE;
}

}  // namespace

char** start_program(int argc, char** argv) {
    for (std::FILE* stream : {stdin, stdout, stderr}) {
        _setmode(_fileno(stream), _O_BINARY);
    }
    // The C runtime's argv is in the ANSI code page, which cannot hold
    // every name: the wide command line can.
    int count = 0;
    wchar_t** wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide_arguments == nullptr) {
        return argv;
    }
    char** arguments = count == argc ? static_cast<char**>(std::calloc(static_cast<std::size_t>(count) + 1,
                                                                       sizeof(char*)))
                                     : nullptr;
    for (int i = 0; arguments != nullptr && i < count; ++i) {
        const std::string argument = utf8(wide_arguments[i]);
        arguments[i] = static_cast<char*>(std::malloc(argument.size() + 1));
        if (arguments[i] == nullptr) {
            arguments = nullptr;  // kept for the program's life, as argv is
            break;
        }
        std::memcpy(arguments[i], argument.c_str(), argument.size() + 1);
    }
    LocalFree(wide_arguments);
    return arguments != nullptr ? arguments : argv;
}

// The same words for the same error as on POSIX systems, rather than the C
// runtime's own ("Not enough space" for ENOMEM); Windows' own description
// for an error of its own.
const char* describe(Failure failure) {
    switch (failure.code) {
    case EPERM: return "Operation not permitted";
    case ENOENT: return "No such file or directory";
    case EIO: return "Input/output error";
    case EBADF: return "Bad file descriptor";
    case ENOMEM: return "Cannot allocate memory";
    case EACCES: return "Permission denied";
    case EBUSY: return "Device or resource busy";
    case EEXIST: return "File exists";
    case EXDEV: return "Invalid cross-device link";
    case ENOTDIR: return "Not a directory";
    case EISDIR: return "Is a directory";
    case EINVAL: return "Invalid argument";
    case EMFILE: return "Too many open files";
    case EFBIG: return "File too large";
    case ENOSPC: return "No space left on device";
    case EROFS: return "Read-only file system";
    case EPIPE: return "Broken pipe";
    case ENAMETOOLONG: return "File name too long";
    case ENOTEMPTY: return "Directory not empty";
    default: break;
    }
    if (failure.code < 0) {
        static char text[512];
        const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                            static_cast<DWORD>(-failure.code), 0, text, sizeof text, nullptr);
        std::size_t end = length;
        while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == '.')) {
            --end;
        }
        if (end != 0) {
            text[end] = '\0';
            return text;
        }
        std::snprintf(text, sizeof text, "Windows error %d", -failure.code);
        return text;
    }
    return std::strerror(failure.code);
}

// --- Reading (Windows) ---------------------------------------------------------

Input::~Input() {
    if (fd_ >= 0) {
        _close(fd_);
    }
}

Failure Input::open(const char* path) {
    if (std::strcmp(path, "-") == 0) {
        fd_ = _dup(0);
        if (fd_ < 0) {
            return failure(Step::open);
        }
        _setmode(fd_, _O_BINARY);
        size_ = regular_size(reinterpret_cast<HANDLE>(_get_osfhandle(fd_)));
        return {};
    }
    const std::wstring name = system_path(path);
    const HANDLE handle = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // As on POSIX systems, a folder opens and cannot be read.
            unreadable_ = EISDIR;
            return {};
        }
        return {Step::open, error_number(error)};
    }
    fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd_ < 0) {
        CloseHandle(handle);
        return failure(Step::open);
    }
    size_ = regular_size(handle);
    return {};
}

Failure Input::read(std::uint8_t* into, std::size_t room, std::size_t& got) {
    got = 0;
    if (unreadable_ != 0) {
        return {Step::read, unreadable_};
    }
    // _read takes a 32-bit count.
    const int n = _read(fd_, into, static_cast<unsigned>(std::min<std::size_t>(room, 1u << 30)));
    if (n < 0) {
        return failure(Step::read);
    }
    got = static_cast<std::size_t>(n);
    return {};
}

// --- Writing (Windows) ---------------------------------------------------------

Replacement::~Replacement() {
    if (out_ != nullptr) {
        std::fclose(out_);
    }
    if (!temporary_.empty() && !placed_) {
        remove_named(temporary_);
    }
    if (!kept_.empty()) {
        remove_named(kept_);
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
        remove_named(temporary_);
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

namespace {

// `path` opened for writing in place, emptied; null with the failure.
std::FILE* open_in_place(const std::string& path, Failure& failed) {
    const HANDLE handle = CreateFileW(system_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        failed = system_failure(Step::open);
        return nullptr;
    }
    std::FILE* out = binary_stream(handle);
    if (out == nullptr) {
        failed = failure(Step::open);
    }
    return out;
}

}  // namespace

Failure Replacement::start(const char* path, bool unseen_only) {
    path_ = path;
    target_ = path;
    WIN32_FILE_ATTRIBUTE_DATA old{};
    existed_ = GetFileAttributesExW(system_path(path_).c_str(), GetFileExInfoStandard, &old) != 0;
    if (existed_ && (old.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link: the file it leads to is replaced, and the link stays. One
        // that leads nowhere is written in place, which reports it.
        existed_ = final_path(path_, target_) &&
                   GetFileAttributesExW(system_path(target_).c_str(), GetFileExInfoStandard, &old) != 0;
    }
    if (existed_ && (old.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        existed_ = false;
        return {Step::open, EISDIR};
    }
    // A name no folder holds, said as POSIX systems say it (Windows' own
    // words for it vary with where the name is).
    if (!name_fits(target_)) {
        existed_ = false;
        return {Step::open, ENAMETOOLONG};
    }
    const bool new_file = !existed_ && target_ == path_;
    const bool writable_file = existed_ && (old.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if ((new_file || writable_file) && make_temporary(target_, temporary_, handle)) {
        slot_ = list_temporary(temporary_);
        // What Windows keeps of a file beside its content: the attributes
        // the new file takes over (it gets the folder's permissions).
        constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                               FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
        if (existed_ && (old.dwFileAttributes & KEPT) != 0) {
            FILE_BASIC_INFO basic{};
            basic.FileAttributes = old.dwFileAttributes & KEPT;
            SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
        }
        out_ = binary_stream(handle);
        if (out_ == nullptr) {
            return fail(Step::open, errno);
        }
        return {};
    }
    existed_ = false;  // written in place: nothing to put back
    if (unseen_only) return {};
    Failure failed;
    out_ = open_in_place(path_, failed);
    return failed;
}


Failure Replacement::write_in_place_from_temporary() {
    const std::string temporary = temporary_;
    Input in;
    Failure failed = in.open(temporary.c_str());
    remove_named(temporary);  // gone once closed
    unlist_temporary(slot_);
    temporary_.clear();
    if (failed) {
        return failed;
    }
    existed_ = false;
    out_ = open_in_place(path_, failed);
    if (out_ == nullptr) {
        return failed;
    }
    return copy_from(in);
}


Failure Replacement::place(bool undoable) {
    if (temporary_.empty()) {
        return {};
    }
    const std::wstring target = system_path(target_);
    if (undoable && existed_) {
        // The old file kept under another name (a second link to it).
        std::string kept;
        HANDLE handle = INVALID_HANDLE_VALUE;
        if (make_temporary(target_, kept, handle)) {
            CloseHandle(handle);
            kept_ = std::move(kept);
            kept_slot_ = list_temporary(kept_);
            if (!remove_named(kept_) || !CreateHardLinkW(system_path(kept_).c_str(), target.c_str(), nullptr)) {
                unlist_temporary(kept_slot_);
                kept_.clear();
            }
        }
    }
    // MoveFileEx with MOVEFILE_REPLACE_EXISTING puts the new file in the old
    // one's place in one step, as rename does.
    if (!MoveFileExW(system_path(temporary_).c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        // The file may be written, only not replaced (open in another
        // program that allows writing but not removing): written in place.
        if (existed_ && (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION)) {
            settle();
            return write_in_place_from_temporary();
        }
        settle();
        return fail(Step::close, error_number(error));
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
        MoveFileExW(system_path(kept_).c_str(), system_path(target_).c_str(), MOVEFILE_REPLACE_EXISTING);
        kept_.clear();
        unlist_temporary(kept_slot_);
    } else if (!existed_) {
        remove_named(target_);
    }
    placed_ = false;
    temporary_.clear();
}

void Replacement::settle() {
    if (!kept_.empty()) {
        remove_named(kept_);
        kept_.clear();
    }
    unlist_temporary(kept_slot_);
}

Failure remove_file(const std::string& path) {
    return remove_named(path) ? Failure{} : system_failure(Step::write);
}

Failure size_of(const char* path, std::int64_t& size) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) {
        return system_failure(Step::open);
    }
    // A folder has no size on Windows: 0.
    size = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
               ? 0
               : static_cast<std::int64_t>(std::uint64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow);
    return {};
}

bool exists(const std::string& path) {
    return GetFileAttributesW(system_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool same_file(const std::string& a, const std::string& b) {
    BY_HANDLE_FILE_INFORMATION info[2]{};
    const std::string* paths[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        const HANDLE handle =
            CreateFileW(system_path(*paths[i]).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return false;
        }
        const BOOL known = GetFileInformationByHandle(handle, &info[i]);
        CloseHandle(handle);
        if (!known) {
            return false;
        }
    }
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

Failure make_folder(const std::string& path) {
    const std::wstring name = system_path(path);
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            return {Step::open, error_number(error)};
        }
        // The folders above it first ("C:" and "\" are there).
        const std::size_t end = path.find_last_not_of("/\\");
        const std::size_t slash = end == std::string::npos ? end : path.find_last_of("/\\", end);
        if (slash != std::string::npos && slash != 0 && !(slash == 2 && path[1] == ':')) {
            if (const Failure failed = make_folder(path.substr(0, slash))) {
                return failed;
            }
        }
        if (!CreateDirectoryW(name.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            return system_failure(Step::open);
        }
        attributes = GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            return system_failure(Step::open);
        }
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ? Failure{Step::open, ENOTDIR} : Failure{};
}

// --- Standard output (Windows) -------------------------------------------------

bool standard_output_is_terminal() {
    // A console; not NUL, which the C runtime's isatty takes for a terminal.
    DWORD mode = 0;
    return GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout))), &mode) != 0;
}

Failure write_standard_output(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* at = bytes.data();
    std::size_t left = bytes.size();
    while (left != 0) {
        // _write takes a 32-bit count.
        const int put = _write(_fileno(stdout), at, static_cast<unsigned>(std::min<std::size_t>(left, 1u << 30)));
        if (put < 0) {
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
    if (_close(_fileno(stdout)) != 0 && errno != EBADF) {
        return failure(Step::close);
    }
    return {};
}

// --- Signals (Windows) ---------------------------------------------------------

void ignore_write_signals(bool) {}

void remove_temporaries_on_signals() {
    SetConsoleCtrlHandler(remove_temporaries_then_end, TRUE);
}

#else

// ============================================================================
// POSIX systems
// ============================================================================

namespace {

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

char** start_program(int, char** argv) {
    return argv;
}

const char* describe(Failure failure) {
    return std::strerror(failure.code);
}

// --- Reading (POSIX) ---------------------------------------------------------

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

// --- Writing (POSIX) ---------------------------------------------------------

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
    return copy_from(in);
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
            kept_ = std::move(kept);
            kept_slot_ = list_temporary(kept_);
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

// --- Standard output (POSIX) -------------------------------------------------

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

// --- Signals (POSIX) ---------------------------------------------------------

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

#endif

// --- Writing (both) -----------------------------------------------------------

Failure Replacement::copy_from(Input& in) {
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

Failure Replacement::write(std::span<const std::uint8_t> bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
        return fail(Step::write, errno);
    }
    return {};
}

}  // namespace rle16_files
