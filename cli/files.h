// SPDX-License-Identifier: MIT
// files.h - the programs' one way to files: reading a file, replacing one
// whole, standard input and output, the output folder, and the signals that
// concern files. The logic is stated once (files.cpp, replacement.cpp) over
// the system's steps (system.h); whatever differs between systems (open
// flags, owners and permissions, links, signals, text and binary modes, the
// encoding of names) lives in system_posix.cpp and system_windows.cpp and
// nowhere else.
//
// Names are UTF-8 on every system. On Windows they reach the system through
// its wide-character interface, so any name Windows can hold can be given;
// both / and \ separate folders there.
//
// Every call that can fail returns a Failure: the step that failed and the
// system's error number. The programs turn it into their own messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "cli/memory.h"

namespace rle16_files {

// --- The program ---------------------------------------------------------------

// Called first thing in main: the arguments to use in place of argv. On
// Windows, standard input, output and error are put in binary mode (bytes
// pass as they are: no CR added before LF, no 0x1A taken for the end of a
// file), and the arguments are made UTF-8 from the wide command line, each
// word with wildcards (* and ?) replaced by the names it matches, as
// Windows programs do (a word that matches nothing stays as it is): argc
// then counts them. On POSIX systems, whose shells expand wildcards, argv
// as it is.
char** start_program(int& argc, char** argv);

// --- Memory ------------------------------------------------------------------

using rle16_memory::FreeMemory;
using Buffer = rle16_memory::Bytes;

// Null when the memory cannot be had, including a size beyond the address
// space (a large file on a 32-bit system).
Buffer allocate(std::uint64_t size);

// --- Failures ----------------------------------------------------------------

enum class Step : std::uint8_t { none, memory, open, read, write, close };

// What went wrong: the step, and the system's error number (0 where there
// is none, as for a file shorter than it said). The default is success.
struct Failure {
    Step step = Step::none;
    int code = 0;
    explicit operator bool() const { return step != Step::none; }
};

// The system's description of the failure's error number.
const char* describe(Failure failure);

// A file's name as a message shows it: as it is, unless it holds a control
// character (a newline would split the message's one line): then quoted as
// the shell's $'...' does, each control character, backslash and quote
// escaped, so that the message stays one line and the name can be pasted
// back into a command.
std::string shown(std::string_view name);

// `name` in `folder`: joined with '/'; on Windows with '\\', none added
// after a separator the folder ends with.
std::string in_folder(const std::string& folder, const std::string& name);

// --- Reading -----------------------------------------------------------------

// A file open for reading, closed when it goes. "-" is standard input.
class Input {
public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;
    ~Input();

    Failure open(const char* path);
    // Up to `room` bytes into `into`; `got` 0 at the end of the file.
    Failure read(std::uint8_t* into, std::size_t room, std::size_t& got);
    // A regular file's size, as it was when opened; 0 for anything else (a
    // pipe, a device), whose size is known only at its end.
    std::uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
    int unreadable_ = 0;  // the error every read gives (a folder, opened on Windows)
};

// A file read into memory.
struct Contents {
    Buffer data;
    std::size_t size = 0;
};

// Sees the bytes of a file as they are read, and says whether to read on:
// false stops the reading there, with what was read so far kept.
using Follow = std::function<bool(std::span<const std::uint8_t>)>;

struct HowToRead {
    // Sees the file's first `followed` bytes as they come, before room for
    // the rest of a regular file is taken.
    Follow follow;
    std::size_t followed = std::size_t{1} << 20;
};

// The file at `path` ("-": standard input) into memory. A directory is a
// failure of the read (EISDIR).
Failure read_file(const char* path, Contents& file, const HowToRead& how = {});

// --- Writing -----------------------------------------------------------------

// A file replaced whole: what is written goes to a new temporary file beside
// it, which once complete and closed is renamed over it, so that no one
// ever sees it half-written or mixed with another run's. The new file gets
// the permission bits and group (and, where the user may, the owner) of the
// one it replaces, or those a new file gets (0666 less the umask). Where
// the path is a link, the link's target is replaced and the link stays
// (a link that leads nowhere yet, into a folder: its target made as a new
// file); a hard link is not written through (its other names keep the old
// content).
//
// A device, a pipe or a directory in its place, a file the user may not
// write, a link that leads nowhere else, a name too long for a temporary one
// beside it and a folder where none can be made are written in place
// instead: the system's own refusal is then reported, and a file left
// partial by a failed write is removed (or emptied where it cannot be).
// A sticky folder (such as /tmp) may forbid the rename over another user's
// file that the user may write: it is then written in place too.
//
// The new file is on the disk (synced) before it is renamed into place.
// A temporary file never outlives the program, not even one ended by
// SIGINT, SIGTERM or SIGHUP (see remove_temporaries_on_signals); one that
// SIGKILL leaves, the next run writing that name removes (place_together).
//
// On Windows, which has no owner and permission bits to keep, the new file
// gets the attributes of the one it replaces (hidden, system, archive) and
// the permissions its folder gives new files; a read-only file is written
// in place, which Windows refuses. A link (a symbolic link, a junction) is
// written through as above. A name longer than Windows' old 260-character
// limit for paths is taken whole.
class Replacement {
public:
    Replacement() = default;
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;
    ~Replacement();

    // No memory for the names is a failure to open (ENOMEM).
    Failure open(const char* path);
    // open(), only where it goes through a temporary file: false, with
    // nothing left open or changed, where the file would be written in place
    // (or the temporary file cannot be made), so that the caller may write
    // it later, once nothing else can fail.
    bool open_unseen(const char* path);
    Failure write(std::span<const std::uint8_t> bytes);
    // All written: the file closed (a file written in place is then done).
    Failure close();
    // The temporary file renamed over the file it replaces.
    Failure place();
    const std::string& path() const { return path_; }
private:
    friend Failure place_together(const std::string& folder, std::span<Replacement* const> files,
                                  std::size_t& failed);
    Failure fail(Step step, int code);
    Failure start(const char* path, bool unseen_only);
    Failure write_in_place_from_temporary();
    // The rest of `in` written, then the file closed.
    Failure copy_from(Input& in);

    std::string path_;       // as given
    std::string target_;     // the file replaced: the path, or a link's target
    std::string temporary_;  // the file written, beside the target; empty: in place
    std::FILE* out_ = nullptr;
    bool existed_ = false;
    bool placed_ = false;
    int slot_ = -1;          // the temporary's place in the list the signals clean
};

// The files of one picture (each written and closed) put in place together
// in `folder`: all of them, or, where one cannot be, none, each file as it
// was before; `failed` then tells which one. Holds the folder (FolderHold)
// meanwhile. The old files are renamed aside (beside each, a hidden name
// of the temporary files' form) before the new ones are renamed in, and a
// record of the set, `.rle16-undo` in the folder, is on the disk before the
// first rename and removed once the set is whole: a run that finds one left
// by a run that was ended (SIGKILL, a power cut) takes its set back first.
// So at any moment each picture has its old files or its new ones, on any
// file system where rename is one step, with no second name (hard link)
// needed. SIGINT, SIGTERM and SIGHUP (Windows: Ctrl+C, a closed console)
// wait until the set is whole or taken back. A file that can only be
// written in place (locked: see Replacement) is written last, and is not
// taken back. Before it starts, the temporary files and kept files of
// runs that no longer run are removed beside each file of the set (known
// by their form and the number of the process that made them).
Failure place_together(const std::string& folder, std::span<Replacement* const> files, std::size_t& failed);

// The whole of `bytes` as the file `path` names, replaced as above.
Failure replace_file(const char* path, std::span<const std::uint8_t> bytes);

// A file that no longer has a name: `path`, and `path` alone.
Failure remove_file(const std::string& path);

// The size `path` has (a folder's too, as the system gives it).
Failure size_of(const char* path, std::int64_t& size);

// Whether `path` names an existing file or folder, and whether two paths
// name the same file (the same device and file number).
bool exists(const std::string& path);
bool same_file(const std::string& a, const std::string& b);

// What tells a file from every other: its device (volume) and its number
// there; for comparing one path with many, each looked up once.
struct FileIdentity {
    std::uint64_t device = 0, number = 0;
    bool operator==(const FileIdentity&) const = default;
};
// The identity of the file `path` names; false where there is none.
bool identity_of(const std::string& path, FileIdentity& identity);

// `path` and the folders above it, made where missing, then checked to be a
// folder that takes new files (on Windows, to be a folder: whether it takes
// new files shows when the first is made).
Failure make_folder(const std::string& path);

// A folder held while a set of files is put in place in it, so that two
// runs placing the same names at once (parallel make) do not mix their
// files: the second waits until the first lets go. POSIX systems: flock()
// on the folder; Windows: a mutex named after the folder's full path. A
// folder that cannot be held (unreadable, a file system without locks) is
// not waited for.
class FolderHold {
public:
    explicit FolderHold(const std::string& folder);
    FolderHold(const FolderHold&) = delete;
    FolderHold& operator=(const FolderHold&) = delete;
    ~FolderHold();
private:
    void* handle_ = nullptr;  // Windows: the mutex
    int fd_ = -1;             // POSIX systems: the folder
};

// --- Messages ----------------------------------------------------------------

// `text` (UTF-8) to `stream`, standard output or error: the bytes as they
// are, except on Windows to a console, where the text goes as UTF-16
// (WriteConsoleW), so that any name shows whatever the console's code
// page. A failure sets the stream's error, as stdio's writes do.
void print(std::FILE* stream, std::string_view text);

// A printf format filled in, to `stream` as print() puts it.
__attribute__((format(printf, 2, 3))) void print_formatted(std::FILE* stream, const char* format, ...);

// UTF-8 as UTF-16; each byte that is not part of a UTF-8 character (nor of
// one that UTF-16 cannot hold) as U+FFFD.
std::u16string utf16(std::string_view text);

// --- Standard output ---------------------------------------------------------

bool standard_output_is_terminal();
// Every byte, straight to the descriptor (no stdio buffer).
Failure write_standard_output(std::span<const std::uint8_t> bytes);
// What stdio holds flushed, and the descriptor closed: a full disk shows
// only there.
Failure close_standard_output();

// --- Signals -----------------------------------------------------------------

// A write past a file size limit (ulimit -f) fails and is reported, instead
// of SIGXFSZ ending the program without a word and a file half-written.
// With `broken_pipe` too, a standard output whose reader has gone loses the
// messages but the run goes on to its end, instead of SIGPIPE ending it.
// (Windows has neither signal: there such writes fail by themselves.)
void ignore_write_signals(bool broken_pipe);

// SIGINT, SIGTERM and SIGHUP first remove the temporary files of every
// Replacement not yet finished, then take their usual course. On Windows
// the same for Ctrl+C, Ctrl+Break and a closed console window.
void remove_temporaries_on_signals();

}  // namespace rle16_files
