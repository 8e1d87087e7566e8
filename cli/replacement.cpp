// SPDX-License-Identifier: MIT
// replacement.cpp - a file replaced whole (see Replacement in files.h):
// the one logic for every system, over the steps of system.h.
#include "cli/files.h"
#include "cli/system.h"

#include <cerrno>
#include <cstdlib>
#include <new>
#include <string_view>

namespace rle16_files {

// Each entry points at the text of a listed temporary name, and a null entry is a free place.
std::atomic<const char*> system::g_temporaries[system::PLACES];

// Takes the first null entry by compare-exchange, so two threads listing at once never get the
// same place. When all PLACES entries are taken it returns -1 and the file goes unlisted.
int system::list_temporary(const std::string& path) {
    for (int i = 0; i < PLACES; ++i) {
        const char* empty = nullptr;
        if (g_temporaries[i].compare_exchange_strong(empty, path.c_str())) {
            return i;
        }
    }
    return -1;
}

// Storing null and then setting `place` to -1 makes a repeated call do nothing, so the destructor,
// fail and place can each call it.
void system::unlist_temporary(int& place) {
    if (place >= 0) {
        g_temporaries[place].store(nullptr);
        place = -1;
    }
}

void system::step_reached(const char* step) {
    // Being static, the flag makes the process stop at most once, however often the step is
    // reached.
    static bool stopped = false;
    const char* wanted = std::getenv("RLE16_TEST_STOP_AT");
    if (!stopped && wanted != nullptr && std::string_view(wanted) == step) {
        stopped = true;
        stop_for_test();
    }
}

using system::unlist_temporary;

// An object dropped before place() has its temporary file removed, and only then unlisted, so a
// signal in between still finds the name.
Replacement::~Replacement() {
    if (out_ != nullptr) {
        std::fclose(out_);
    }
    if (!temporary_.empty() && !placed_) {
        system::remove_name(temporary_);
    }
    unlist_temporary(slot_);
}

// With no temporary, the output was written in place and the partial file is discarded. Unlisting
// comes before temporary_.clear() because the listed pointer is temporary_'s own text.
Failure Replacement::fail(Step step, int code) {
    if (out_ != nullptr) {
        std::fclose(out_);
        out_ = nullptr;
    }
    if (temporary_.empty()) {
        system::discard_partial(path_);
    } else {
        system::remove_name(temporary_);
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

// True only when a temporary file is open. For a place written in place, start returns no failure
// but leaves out_ null.
bool Replacement::open_unseen(const char* path) {
    try {
        return !start(path, true) && out_ != nullptr;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

Failure Replacement::start(const char* path, bool unseen_only) {
    path_ = path;
    const system::Place place = system::probe(path_);
    target_ = place.target;
    existed_ = place.existed;
    if (place.refusal) {
        existed_ = false;
        return place.refusal;
    }
    // If make_temporary made no file (`temporary_` is empty) and gave no failure, control falls
    // through to writing in place.
    if (place.replaceable) {
        const Failure failed = system::make_temporary(target_, temporary_, out_, &place, slot_);
        if (!temporary_.empty()) {
            return failed ? fail(failed.step, failed.code) : Failure{};
        }
    }
    existed_ = false;  // written in place: nothing to put back
    if (unseen_only) {
        return {};
    }
    Failure failed;
    out_ = system::open_in_place(path_, failed);
    return failed;
}

Failure Replacement::write_in_place_from_temporary() {
    // The copy keeps the name usable after temporary_ is cleared, which also ends its listing.
    const std::string temporary = temporary_;
    Input in;
    Failure failed = in.open(temporary.c_str());
    system::remove_name(temporary);  // gone once closed
    unlist_temporary(slot_);
    temporary_.clear();
    if (failed) {
        return failed;
    }
    existed_ = false;
    out_ = system::open_in_place(path_, failed);
    if (out_ == nullptr) {
        return failed;
    }
    return copy_from(in);
}

// With no temporary, the bytes already went to the file itself.
Failure Replacement::place() {
    if (temporary_.empty()) {
        return {};
    }
    bool locked = false;
    if (const int code = system::rename_over(temporary_, target_, locked); code != 0) {
        // The file may be written, only not replaced: written in place.
        if (existed_ && locked) {
            return write_in_place_from_temporary();
        }
        return fail(Step::close, code);
    }
    // placed_ keeps the destructor from removing the name, which now belongs to the target.
    placed_ = true;
    unlist_temporary(slot_);
    return {};
}

Failure Replacement::copy_from(Input& in) {
    // A 64 KiB piece on the stack. A write failure has already passed through fail inside write,
    // so it is returned as it is.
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
    // out_ is nulled first, so neither fail nor the destructor closes the stream a second time.
    std::FILE* out = out_;
    out_ = nullptr;
    // A temporary file is on the disk before it takes the old one's place
    // (a file system that cannot sync, such as some FUSE ones, aside).
    if (out != nullptr && !temporary_.empty() && !system::sync(out) && errno != EINVAL && errno != ENOSYS &&
        errno != ENOTSUP) {
        const int code = errno;
        std::fclose(out);
        return fail(Step::close, code);
    }
    if (out == nullptr || std::fclose(out) != 0) {
        return fail(Step::close, errno);
    }
    return {};
}

Failure Replacement::write(std::span<const std::uint8_t> bytes) {
    // A short write goes through fail, which removes the temporary or discards the partial file.
    if (std::fwrite(bytes.data(), 1, bytes.size(), out_) != bytes.size()) {
        return fail(Step::write, errno);
    }
    return {};
}

Failure replace_file(const char* path, std::span<const std::uint8_t> bytes) {
    Replacement file;
    Failure failed = file.open(path);
    // Open, write, close and place run in that order, each only if every earlier step succeeded.
    // Any leftover temporary is removed by the destructor.
    if (!failed && !(failed = file.write(bytes)) && !(failed = file.close())) {
        failed = file.place();
    }
    return failed;
}

}  // namespace rle16_files
