// SPDX-License-Identifier: MIT
// system_windows.cpp - the file layer's system calls on Windows: the steps
// of system.h, and the part of files.h that is only system calls. Names
// reach Windows through its wide-character interface.
#include "cli/system.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

namespace rle16_files {
namespace {

Failure failure(Step step, int code = errno) {
    return {step, code};
}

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
// "DIR\.NAME.PID.rle16-XXXXXX", open for writing as `handle`, NAME cut short
// where the whole would pass the longest name a folder holds, so that it
// fits whenever `file` does; the process's number tells a later run
// whether it is a leftover. It can be removed while open (by the console
// handler below). False with the system's error.
bool make_temporary_file(const std::string& file, std::string& temporary, HANDLE& handle) {
    const std::wstring path = wide(file);
    const std::size_t name_at = name_start(path);
    const std::wstring tail = L"." + std::to_wstring(GetCurrentProcessId()) + L".rle16-";
    std::size_t keep = std::min(path.size() - name_at, LONGEST_NAME - 1 - tail.size() - 6);
    if (keep > 0 && IS_HIGH_SURROGATE(path[name_at + keep - 1])) {
        --keep;  // not half a character
    }
    std::wstring stem = path.substr(0, name_at);
    stem.append(L".").append(path, name_at, keep).append(tail);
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

// The size of a file on a disk; 0 for anything else (a pipe, a console).
std::uint64_t regular_size(HANDLE handle) {
    LARGE_INTEGER size{};
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
        return 0;
    }
    return static_cast<std::uint64_t>(size.QuadPart);
}

BOOL WINAPI remove_temporaries_then_end(DWORD event) {
    // While a set of files is put in place, it is made whole or taken back
    // first (this runs in a thread of its own).
    while (system::g_placing.load() > 0) {
        Sleep(1);
    }
    for (std::atomic<const char*>& name : system::g_temporaries) {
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

// --- The steps of a replacement ------------------------------------------------

system::Place system::probe(const std::string& path) {
    Place place;
    place.target = path;
    WIN32_FILE_ATTRIBUTE_DATA old{};
    place.existed = GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &old) != 0;
    if (place.existed && (old.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // A link: the file it leads to is replaced, and the link stays. One
        // that leads nowhere is written in place, which reports it.
        place.existed = final_path(path, place.target) &&
                        GetFileAttributesExW(system_path(place.target).c_str(), GetFileExInfoStandard, &old) != 0;
    }
    if (place.existed && (old.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        place.refusal = {Step::open, EISDIR};
        return place;
    }
    // A name no folder holds, said as POSIX systems say it (Windows' own
    // words for it vary with where the name is).
    if (!name_fits(place.target)) {
        place.refusal = {Step::open, ENAMETOOLONG};
        return place;
    }
    const bool new_file = !place.existed && place.target == path;
    const bool writable_file = place.existed && (old.dwFileAttributes & FILE_ATTRIBUTE_READONLY) == 0;
    place.replaceable = new_file || writable_file;
    place.mode = old.dwFileAttributes;
    return place;
}

Failure system::make_temporary(const std::string& beside, std::string& name, std::FILE*& out, const Place* like,
                               int& slot) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    {
        const SignalsHeld held;
        if (!make_temporary_file(beside, name, handle)) {
            return {};
        }
        step_reached("made");
        slot = list_temporary(name);
    }
    // What Windows keeps of a file beside its content: the attributes the
    // new file takes over (it gets the folder's permissions).
    constexpr DWORD KEPT = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                           FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
    if (like != nullptr && like->existed && (like->mode & KEPT) != 0) {
        FILE_BASIC_INFO basic{};
        basic.FileAttributes = like->mode & KEPT;
        SetFileInformationByHandle(handle, FileBasicInfo, &basic, sizeof basic);
    }
    out = binary_stream(handle);
    return out == nullptr ? failure(Step::open) : Failure{};
}

int system::rename_over(const std::string& from, const std::string& to, bool& locked) {
    // MoveFileEx with MOVEFILE_REPLACE_EXISTING puts the new file in the old
    // one's place in one step, as rename does.
    if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return 0;
    }
    const DWORD error = GetLastError();
    // Open in another program that allows writing but not removing.
    locked = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION;
    return error_number(error);
}

std::string system::unused_name(const std::string& beside) {
    std::string name;
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (!make_temporary_file(beside, name, handle)) {
        return {};
    }
    CloseHandle(handle);
    remove_named(name);
    return name;
}

std::size_t system::name_start(const std::string& path) {
    std::size_t at = path.size();
    while (at > 0 && path[at - 1] != '/' && path[at - 1] != '\\' && !(at == 2 && path[1] == ':')) {
        --at;
    }
    return at;
}

std::vector<std::string> system::hidden_names_beside(const std::string& path) {
    std::vector<std::string> names;
    const std::size_t at = name_start(path);
    const std::wstring pattern = system_path(path.substr(0, at) + ".*");
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return names;
    }
    do {
        names.push_back(utf8(found.cFileName));
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return names;
}

std::uint64_t system::process_id() {
    return GetCurrentProcessId();
}

bool system::process_runs(std::uint64_t id) {
    if (id == 0 || id > 0xFFFFFFFFu) {
        return false;
    }
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (process == nullptr) {
        return GetLastError() == ERROR_ACCESS_DENIED;  // another user's: it runs
    }
    DWORD code = 0;
    const bool runs = GetExitCodeProcess(process, &code) && code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}

bool system::write_synced(const std::string& path, const std::string& bytes) {
    const HANDLE handle = CreateFileW(system_path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                      nullptr, CREATE_NEW, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE || bytes.size() > 0xFFFFFFFFu) {
        return false;
    }
    DWORD written = 0;
    const bool whole = WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                       written == bytes.size() && FlushFileBuffers(handle);
    if (!CloseHandle(handle) || !whole) {
        remove_named(path);
        return false;
    }
    return true;
}

bool system::sync(std::FILE* out) {
    return std::fflush(out) == 0 && _commit(_fileno(out)) == 0;
}

void system::sync_folder(const std::string&) {}

void system::end_placing() {
    g_placing.fetch_sub(1);
}

void system::stop_for_test() {}

bool system::remove_name(const std::string& path) {
    return remove_named(path);
}

std::FILE* system::open_in_place(const std::string& path, Failure& failed) {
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

void system::discard_partial(const std::string& path) {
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


// --- The program ---------------------------------------------------------------

// A word of the command line with its wildcards (* and ?) expanded as
// Windows programs expand them: the names FindFirstFileW matches in the
// word's folder, in the order it gives them, each with the word's folder
// in front; a word that matches nothing, or has no wildcard, as it is.
std::vector<std::wstring> expanded(const std::wstring& word) {
    const std::size_t name_at = word.find_last_of(L"\\/:") + 1;  // npos + 1 == 0
    if (word.find_first_of(L"*?", name_at) == std::wstring::npos) {
        return {word};
    }
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(word.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        return {word};
    }
    do {
        const std::wstring_view name = found.cFileName;
        if (name != L"." && name != L"..") {
            names.push_back(word.substr(0, name_at) + std::wstring(name));
        }
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (names.empty()) {
        return {word};
    }
    return names;
}

char** start_program(int& argc, char** argv) {
    for (std::FILE* stream : {stdin, stdout, stderr}) {
        _setmode(_fileno(stream), _O_BINARY);
    }
    // The C runtime's argv is in the ANSI code page, which cannot hold
    // every name: the wide command line can. Its wildcards are the
    // program's to expand, as a Windows program does.
    int count = 0;
    wchar_t** wide_arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide_arguments == nullptr) {
        return argv;
    }
    std::vector<std::string> words;
    for (int i = 0; i < count; ++i) {
        if (i == 0) {
            words.push_back(utf8(wide_arguments[i]));
            continue;
        }
        for (const std::wstring& word : expanded(wide_arguments[i])) {
            words.push_back(utf8(word));
        }
    }
    LocalFree(wide_arguments);
    // Kept for the program's life, as argv is.
    char** arguments = static_cast<char**>(std::calloc(words.size() + 1, sizeof(char*)));
    for (std::size_t i = 0; arguments != nullptr && i < words.size(); ++i) {
        arguments[i] = static_cast<char*>(std::malloc(words[i].size() + 1));
        if (arguments[i] == nullptr) {
            return argv;
        }
        std::memcpy(arguments[i], words[i].c_str(), words[i].size() + 1);
    }
    if (arguments == nullptr) {
        return argv;
    }
    argc = static_cast<int>(words.size());
    return arguments;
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
    // A file another program holds open is in use, which the user can
    // mend by closing it: not a matter of permissions.
    if (failure.code == -static_cast<int>(ERROR_SHARING_VIOLATION) ||
        failure.code == -static_cast<int>(ERROR_LOCK_VIOLATION)) {
        return "File in use by another program";
    }
    if (failure.code < 0) {
        // One a thread: img2rle16 converts several pictures at a time.
        static thread_local char text[512];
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

// --- Reading -----------------------------------------------------------------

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

// --- Files and folders ---------------------------------------------------------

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

FolderHold::FolderHold(const std::string& folder) {
    // Mutex names take no backslash and at most MAX_PATH characters: the
    // folder's full path, in lower case (Windows' names ignore case), hashed.
    std::wstring full(MAX_PATH, L'\0');
    const std::wstring name = system_path(wide(folder));
    DWORD got = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (got >= full.size()) {
        full.resize(got);
        got = GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    }
    if (got == 0 || got >= full.size()) {
        return;
    }
    full.resize(got);
    CharLowerBuffW(full.data(), got);
    while (!full.empty() && (full.back() == L'\\' || full.back() == L'/')) {
        full.pop_back();
    }
    const std::wstring mutex_name = L"Local\\rle16-folder-" + std::to_wstring(std::hash<std::wstring>{}(full));
    const HANDLE mutex = CreateMutexW(nullptr, FALSE, mutex_name.c_str());
    if (mutex == nullptr) {
        return;
    }
    const DWORD waited = WaitForSingleObject(mutex, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex);
        return;
    }
    handle_ = mutex;
}

FolderHold::~FolderHold() {
    if (handle_ != nullptr) {
        ReleaseMutex(handle_);
        CloseHandle(handle_);
    }
}

std::string in_folder(const std::string& folder, const std::string& name) {
    const bool ends_in_separator = !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
    return ends_in_separator ? folder + name : folder + "\\" + name;
}

bool exists(const std::string& path) {
    return GetFileAttributesW(system_path(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool identity_of(const std::string& path, FileIdentity& identity) {
    const HANDLE handle = CreateFileW(system_path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (!known) {
        return false;
    }
    identity = {info.dwVolumeSerialNumber, std::uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow};
    return true;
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

// --- Messages ----------------------------------------------------------------

void print(std::FILE* stream, std::string_view text) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        std::fwrite(text.data(), 1, text.size(), stream);
        return;
    }
    // A console: what stdio holds first, then the text as characters.
    std::fflush(stream);
    const std::u16string characters = utf16(text);
    const auto* at = reinterpret_cast<const wchar_t*>(characters.data());
    std::size_t left = characters.size();
    while (left != 0) {
        DWORD written = 0;
        const auto piece = static_cast<DWORD>(std::min<std::size_t>(left, 1 << 14));
        if (!WriteConsoleW(handle, at, piece, &written, nullptr) || written == 0) {
            // Not a console that takes characters after all: the bytes,
            // unless some of the text is out already.
            if (left == characters.size()) {
                std::fwrite(text.data(), 1, text.size(), stream);
            }
            return;
        }
        at += written;
        left -= written;
    }
}

void print_formatted(std::FILE* stream, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list again;
    va_copy(again, arguments);
    DWORD mode = 0;
    if (!GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))), &mode)) {
        std::vfprintf(stream, format, arguments);
    } else if (const int length = std::vsnprintf(nullptr, 0, format, arguments); length > 0) {
        std::string text(static_cast<std::size_t>(length), '\0');
        std::vsnprintf(text.data(), text.size() + 1, format, again);
        print(stream, text);
    }
    va_end(again);
    va_end(arguments);
}

// --- Standard output ---------------------------------------------------------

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

// --- Signals -----------------------------------------------------------------

void ignore_write_signals(bool) {}

void remove_temporaries_on_signals() {
    SetConsoleCtrlHandler(remove_temporaries_then_end, TRUE);
}

}  // namespace rle16_files
