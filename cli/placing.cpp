// SPDX-License-Identifier: MIT
// placing.cpp - a picture's files put in place together (place_together in
// files.h): the order of the renames, the record that lets a later run
// take back a set that an ended run left half-placed, and the leftovers
// of such runs removed; the one logic for every system, over the steps of
// system.h.
//
// The order: the record written and synced; each old file renamed aside to
// a kept name; each new file renamed in; the record removed (the set is
// then placed); the kept files removed. Taking a set back, from any point
// before the record is removed, puts each kept file back where there is
// one, and removes a new file that took the place of none.
#include "cli/files.h"
#include "cli/system.h"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string_view>
#include <vector>

namespace rle16_files {

std::atomic<int> system::g_placing{0};
std::atomic<int> system::g_held_signal{0};

namespace {

constexpr const char* RECORD = ".rle16-undo";
constexpr std::string_view RECORD_HEAD = "rle16-undo 1\n";
constexpr std::string_view RECORD_END = "end\n";

// One file of a set: where it goes, where the old one is kept meanwhile
// (empty: there is none), the new one's temporary name; and whether it is
// written in place (locked), which cannot be taken back.
struct Entry {
    std::string target, kept, temporary;
    bool in_place = false;
};

// `name` (a file's name without its folder) beside `path`.
std::string beside(const std::string& path, const std::string& name) {
    return path.substr(0, system::name_start(path)) + name;
}

std::string name_of(const std::string& path) {
    return path.substr(system::name_start(path));
}

// The record: its head, the process's number, then each entry's target
// (r and its path from the folder, or a and the whole path), kept name and
// temporary name, each ended by a zero; then its end.
std::string record_text(const std::string& folder, const std::vector<Entry>& entries) {
    const std::string inside = in_folder(folder, "");
    std::string text(RECORD_HEAD);
    text += std::to_string(system::process_id()) + "\n";
    for (const Entry& entry : entries) {
        const bool relative = entry.target.size() > inside.size() && entry.target.starts_with(inside);
        text += relative ? 'r' : 'a';
        text += relative ? entry.target.substr(inside.size()) : entry.target;
        text += '\0';
        text += entry.kept.empty() ? std::string() : name_of(entry.kept);
        text += '\0';
        text += name_of(entry.temporary);
        text += '\0';
    }
    text += RECORD_END;
    return text;
}

// A whole record read back: false for one cut short (ended before it was
// synced, so before any rename).
bool read_record(const std::string& folder, std::string_view text, std::uint64_t& writer,
                 std::vector<Entry>& entries) {
    if (!text.starts_with(RECORD_HEAD) || !text.ends_with(RECORD_END)) {
        return false;
    }
    text.remove_prefix(RECORD_HEAD.size());
    text.remove_suffix(RECORD_END.size());
    const std::size_t line_end = text.find('\n');
    if (line_end == std::string_view::npos) {
        return false;
    }
    writer = std::strtoull(std::string(text.substr(0, line_end)).c_str(), nullptr, 10);
    text.remove_prefix(line_end + 1);
    std::vector<std::string> fields;
    while (!text.empty()) {
        const std::size_t end = text.find('\0');
        if (end == std::string_view::npos) {
            return false;
        }
        fields.emplace_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (fields.size() % 3 != 0) {
        return false;
    }
    for (std::size_t i = 0; i < fields.size(); i += 3) {
        const std::string& target = fields[i];
        if (target.size() < 2 || (target[0] != 'r' && target[0] != 'a') || fields[i + 2].empty()) {
            return false;
        }
        Entry entry;
        entry.target = target[0] == 'r' ? in_folder(folder, target.substr(1)) : target.substr(1);
        entry.kept = fields[i + 1].empty() ? std::string() : beside(entry.target, fields[i + 1]);
        entry.temporary = beside(entry.target, fields[i + 2]);
        entries.push_back(entry);
    }
    return true;
}

// Each file of the set as it was before, from any point before the record
// is removed. A kept file not there was not yet renamed aside: the old
// file is still in its place. A new file whose temporary is gone was
// renamed in.
void take_back(const std::vector<Entry>& entries) {
    for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
        if (entry->in_place) {
            continue;
        }
        bool locked = false;
        if (!entry->kept.empty()) {
            if (exists(entry->kept)) {
                static_cast<void>(system::rename_over(entry->kept, entry->target, locked));
            }
        } else if (!exists(entry->temporary)) {
            system::remove_name(entry->target);
        }
        system::remove_name(entry->temporary);
    }
}

// A record left by a run that no longer runs: its set taken back, then the
// record removed. One a running run is writing (where the folder could not
// be held) is left to it.
void finish_earlier(const std::string& folder) {
    const std::string record = in_folder(folder, RECORD);
    if (!exists(record)) {
        return;
    }
    Contents contents;
    if (read_file(record.c_str(), contents)) {
        return;
    }
    const std::string_view text(reinterpret_cast<const char*>(contents.data.get()), contents.size);
    std::uint64_t writer = 0;
    std::vector<Entry> entries;
    const bool whole = read_record(folder, text, writer, entries);
    if (whole && writer != system::process_id() && system::process_runs(writer)) {
        return;
    }
    if (whole) {
        take_back(entries);
    }
    system::remove_name(record);
    system::sync_folder(folder);
}

// Whether `hidden` is a temporary or kept name of the file `name` that a
// process which no longer runs made: ".NAME.PID.rle16-XXXXXX", NAME cut
// short only where the whole name would be too long.
bool is_leftover(std::string_view hidden, std::string_view name) {
    constexpr std::string_view MARK = ".rle16-";
    constexpr std::size_t RANDOM = 6;
    constexpr std::size_t LONGEST_NAME = 255;
    if (hidden.size() < 1 + 2 + MARK.size() + RANDOM || hidden.front() != '.') {
        return false;
    }
    const std::size_t mark_at = hidden.size() - RANDOM - MARK.size();
    if (hidden.substr(mark_at, MARK.size()) != MARK) {
        return false;
    }
    const std::size_t dot = hidden.rfind('.', mark_at - 1);
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == mark_at) {
        return false;
    }
    const std::string_view number = hidden.substr(dot + 1, mark_at - dot - 1);
    if (number.find_first_not_of("0123456789") != std::string_view::npos || number.size() > 19) {
        return false;
    }
    const std::string_view stem = hidden.substr(1, dot - 1);
    const bool cut = stem.size() < name.size() && name.starts_with(stem) &&
                     hidden.size() + (name.size() - stem.size()) > LONGEST_NAME;
    if (stem != name && !cut) {
        return false;
    }
    const std::uint64_t process = std::strtoull(std::string(number).c_str(), nullptr, 10);
    return process != system::process_id() && !system::process_runs(process);
}

void remove_leftovers(const std::string& target) {
    const std::string name = name_of(target);
    for (const std::string& hidden : system::hidden_names_beside(target)) {
        if (is_leftover(hidden, name)) {
            system::remove_name(beside(target, hidden));
        }
    }
}

// One set at a time in a process too, where the folder cannot be held.
std::mutex g_one_set;

}  // namespace

Failure place_together(const std::string& folder, std::span<Replacement* const> files, std::size_t& failed) {
    try {
        const std::lock_guard one_set(g_one_set);
        const FolderHold hold(folder);
        finish_earlier(folder);
        std::vector<Entry> entries;
        std::vector<std::size_t> of;  // each entry's file
        for (std::size_t i = 0; i < files.size(); ++i) {
            const Replacement& file = *files[i];
            if (file.temporary_.empty()) {
                continue;  // written in place already
            }
            remove_leftovers(file.target_);
            Entry entry{file.target_, {}, file.temporary_};
            if (file.existed_) {
                entry.kept = system::unused_name(file.target_);
                if (entry.kept.empty()) {
                    failed = i;
                    return {Step::close, errno != 0 ? errno : EIO};
                }
            }
            entries.push_back(entry);
            of.push_back(i);
        }
        if (entries.empty()) {
            return {};
        }

        const std::string record = in_folder(folder, RECORD);
        const std::string text = record_text(folder, entries);
        const system::SignalsHeld held;
        // Without a record (a folder that takes no new file) a set is still
        // taken back when a rename fails, only not after a run is ended.
        const bool recorded = system::write_synced(record, text);
        system::sync_folder(folder);
        system::step_reached("recorded");
        const auto give_up = [&](std::size_t entry, Failure failure) {
            take_back(entries);
            if (recorded) {
                system::remove_name(record);
            }
            failed = of[entry];
            return failure;
        };
        bool locked = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Entry& entry = entries[i];
            if (entry.kept.empty()) {
                continue;
            }
            if (const int code = system::rename_over(entry.target, entry.kept, locked); code != 0) {
                if (!locked) {
                    return give_up(i, {Step::close, code});
                }
                entry.in_place = true;  // written in place, last
            }
            system::step_reached("aside");
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].in_place) {
                continue;
            }
            if (const int code = system::rename_over(entries[i].temporary, entries[i].target, locked); code != 0) {
                return give_up(i, {Step::close, code});
            }
            system::step_reached("placed");
        }
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].in_place) {
                if (const Failure failure = files[of[i]]->write_in_place_from_temporary()) {
                    return give_up(i, failure);
                }
            }
        }
        if (recorded) {
            system::remove_name(record);
            system::sync_folder(folder);
        }
        system::step_reached("committed");
        for (std::size_t i = 0; i < entries.size(); ++i) {
            Replacement& file = *files[of[i]];
            if (!entries[i].in_place) {
                file.placed_ = true;
                system::unlist_temporary(file.slot_);
            }
            if (!entries[i].kept.empty()) {
                system::remove_name(entries[i].kept);
            }
        }
        return {};
    } catch (const std::bad_alloc&) {
        failed = 0;
        return {Step::memory, ENOMEM};
    }
}

}  // namespace rle16_files
