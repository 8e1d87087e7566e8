// SPDX-License-Identifier: MIT
// system.h - the steps the file layer takes of the system it runs on, each
// small enough to say once: what is in a file's place, a new temporary
// file beside it, a rename over it, a name removed, a file synced,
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
#include <vector>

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

// A name no file has, beside `beside`, of the form temporary files take
// (see make_temporary), for the file it replaces kept aside while a set is
// put in place; empty where none can be had.
std::string unused_name(const std::string& beside);

// Where the last part of `path` starts (after its last separator).
std::size_t name_start(const std::string& path);

// The names in the folder of `path` (its part before name_start) that
// start with a dot, as they are; none where it cannot be read.
std::vector<std::string> hidden_names_beside(const std::string& path);

// This process's number, and whether the process of a number runs now
// (true where it cannot be told).
std::uint64_t process_id();
bool process_runs(std::uint64_t id);

// `bytes` as a new file `path` (none may be there), on the disk when it
// returns; false where it is not.
bool write_synced(const std::string& path, const std::string& bytes);

// What `out` holds on the disk, before it is closed.
bool sync(std::FILE* out);

// What was named and renamed in `folder` on the disk (POSIX systems;
// Windows gives no way).
void sync_folder(const std::string& folder);

// Signals held while a SignalsHeld lives: while a set of files is put in
// place (see place_together), and while a temporary file is made and
// listed, so that a signal never finds it on the disk but unlisted. A
// signal that comes then waits in g_held_signal; the last one to end lets
// it take its course (end_placing), after the set is whole or taken back.
extern std::atomic<int> g_placing;
extern std::atomic<int> g_held_signal;
void end_placing();

struct SignalsHeld {
    SignalsHeld() { ++g_placing; }
    ~SignalsHeld() { end_placing(); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// The program stopped where a test can find it and send it signals
// (POSIX systems: SIGSTOP); nothing on Windows.
void stop_for_test();

// The test's hook: the program stops the first time it reaches `step`
// when RLE16_TEST_STOP_AT names it.
void step_reached(const char* step);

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
