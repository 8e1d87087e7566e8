// SPDX-License-Identifier: MIT
// system.h - the steps the file layer takes of the system it runs on, each
// small enough to say once: what is in a file's place, a new temporary
// file beside it, a rename over it, a second name for it, a name removed,
// the file opened in place, a partial file discarded. files.cpp and
// replacement.cpp state the logic once over them; system_posix.cpp and
// system_windows.cpp each make them of their own system's calls, and CMake
// builds the one for the system built for. Those two files also hold the
// rest of files.h that is only system calls (Input, standard output,
// folders, signals, the arguments and the words for an error).
#pragma once

#include "cli/files.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

namespace rle16_files::system {

// What is in the place of a file about to be replaced.
struct Place {
    std::string target;        // the file replaced: the path, or the file a link leads to
    bool existed = false;      // a file is there (for a link, at its target)
    bool replaceable = false;  // goes through a temporary file: a new name, or a file the user may write
    Failure refusal;           // a failure known before anything is written (Windows: a folder, a name too long)
    // What the new file takes over from the one it replaces: the permission
    // bits, owner and group on POSIX systems; the attributes on Windows.
    std::uint32_t mode = 0;
    std::uint64_t owner = 0;
    std::uint64_t group = 0;
};

Place probe(const std::string& path);

// A new empty file of a new name beside `beside` (in the same folder), its
// name in `name`, listed for the signal handlers at once (`slot`, see
// list_temporary), then open for writing bytes as they are as `out`,
// taking over what `like` keeps (nothing with null). No file made: `name`
// empty, and no failure. A file made but no stream for it: the failure,
// `name` set.
Failure make_temporary(const std::string& beside, std::string& name, std::FILE*& out, const Place* like,
                       int& slot);

// `from` renamed over `to` in one step: 0, or the error number, with
// `locked` true where `to` may still be written in place (a sticky folder,
// another user's file, a file another program holds open).
int rename_over(const std::string& from, const std::string& to, bool& locked);

// A second name for `existing`; false where it cannot be had.
bool hard_link(const std::string& existing, const std::string& name);

// `path` removed; false where it is not.
bool remove_name(const std::string& path);

// `path` opened for writing in place and emptied; null with the failure.
std::FILE* open_in_place(const std::string& path, Failure& failed);

// A file cut short by a failed write must not pass for a whole one, so the
// file it went into is removed: the file itself, or the target of a link in
// its place (the link stays, and the next run writes through it again).
// Where it cannot be removed (its folder is not writable), it is emptied.
// Devices and pipes hold nothing to remove.
void discard_partial(const std::string& path);

// The names of the temporary files that exist now, for the signal handlers
// to remove: plain pointers to their text, set and cleared atomically, so
// that a handler never sees one half-made. A program has a handful at a
// time for each picture it converts at once (img2rle16 -j); one that finds
// no free place goes unlisted.
constexpr int PLACES = 256;
extern std::atomic<const char*> g_temporaries[PLACES];

// `path` listed (it must outlive its place): the place, or -1 where none is
// free; and the place made free again (-1 after).
int list_temporary(const std::string& path);
void unlist_temporary(int& place);

}  // namespace rle16_files::system
