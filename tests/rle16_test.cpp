// SPDX-License-Identifier: MIT
// End-to-end tests of the rle16 program: each runs the real binary in a fresh
// directory and checks its standard output byte for byte, its empty standard
// error, its exit status 0 and the bytes of the file it writes (or that it
// writes none). Failures are real ones: an unreadable file read as `nobody`,
// address-space and file-size limits, /dev/full.
//
// Usage: rle16_tests [gtest options] [PATH_TO_RLE16]
#include <fcntl.h>
#include <sys/resource.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "program.h"
#include "pictures.h"
#include "support.h"
#include "rle/rle.h"

namespace fs = std::filesystem;

namespace {

using test::Bytes;
using test::Conditions;
using test::distinct_pixels;
using test::hex;
using test::Outcome;
using test::read_text;

fs::path g_rle16;

// What every run must give: one of the expected outputs, nothing on standard
// error, exit status 0.
void expect_outcome(const Outcome& outcome, std::initializer_list<std::string> expected_out) {
    EXPECT_NE(std::find(expected_out.begin(), expected_out.end(), outcome.out), expected_out.end())
        << "unexpected output:\n" << outcome.out;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

class Rle16 : public test::ProgramTest {
protected:
    // Names in the working directory, recursively, relative to it.
    std::set<std::string> listing() const {
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(
                 work_, fs::directory_options::skip_permission_denied)) {
            names.insert(entry.path().lexically_relative(work_).string());
        }
        return names;
    }

    Outcome run(const std::vector<std::string>& args, const Conditions& when = {}) const {
        return run_in_work(g_rle16, args, when);
    }

    void expect_run(const std::vector<std::string>& args, const std::string& expected_out,
                    const Conditions& when = {}) const {
        expect_outcome(run(args, when), {expected_out});
    }
};

std::string size_line(const std::string& name, std::uintmax_t size) {
    return "Size of '" + name + "' is " + std::to_string(size) + " bytes.\n";
}

std::string success_lines(const std::string& name, std::uintmax_t length) {
    char hex_length[32];
    std::snprintf(hex_length, sizeof hex_length, "%jx", length);
    return "All ok! Compressed file '" + name + ".out' created!\nCompressed size = " +
           std::to_string(length) + " bytes = 0x" + hex_length + "\n";
}

// A BMP-like file: 14 header bytes, the offset 14 at byte 10, then the
// pixels P P P Q R (P stored as 34 12, Q as 78 56, R as BC 9A).
const Bytes BMP_LIKE = hex("42 4D 00 00 00 00 00 00 00 00 0E 00 00 00  34 12 34 12 34 12 78 56 BC 9A");
const Bytes BMP_LIKE_PIXELS_STREAM = hex("83 12 34 02 56 78 9A BC 00");
// The same file encoded from byte 0, header and all.
const Bytes BMP_LIKE_WHOLE_STREAM =
    hex("01 4D 42 84 00 00 02 00 0E 00 00 83 12 34 02 56 78 9A BC 00");

struct Success {
    const char* name;
    std::map<std::string, Bytes> files;
    std::vector<std::string> args;
    std::string output;  // the file the stream goes to
    Bytes stream;
    std::string expected_out;
};

TEST_F(Rle16, CompressesFiles) {
    const Bytes header_then_odd = hex("00 00 00 00 00 00 00 00 00 00 0F 00 00 00 00 34 12 34 12 99");
    const Success cases[] = {
        {"BMP-like with -h", {{"img.bmp", BMP_LIKE}}, {"img.bmp", "-h"}, "img.bmp.out",
         BMP_LIKE_PIXELS_STREAM, size_line("img.bmp", 24) + success_lines("img.bmp", 9)},
        {"-H skips no header", {{"img.bmp", BMP_LIKE}}, {"img.bmp", "-H"}, "img.bmp.out",
         BMP_LIKE_WHOLE_STREAM, size_line("img.bmp", 24) + success_lines("img.bmp", 20)},
        {"-h with a third argument skips no header", {{"img.bmp", BMP_LIKE}}, {"img.bmp", "-h", "x"},
         "img.bmp.out", BMP_LIKE_WHOLE_STREAM, size_line("img.bmp", 24) + success_lines("img.bmp", 20)},
        {"-hx skips no header", {{"img.bmp", BMP_LIKE}}, {"img.bmp", "-hx"}, "img.bmp.out",
         BMP_LIKE_WHOLE_STREAM, size_line("img.bmp", 24) + success_lines("img.bmp", 20)},
        {"offset equal to the size", {{"h", hex("00 00 00 00 00 00 00 00 00 00 0E 00 00 00")}},
         {"h", "-h"}, "h.out", hex("00"), size_line("h", 14) + success_lines("h", 1)},
        {"odd offset, odd last byte dropped", {{"o", header_then_odd}}, {"o", "-h"}, "o.out",
         hex("82 12 34 00"), size_line("o", 20) + success_lines("o", 4)},
        // Offsets inside the header itself: its bytes are then pixels too.
        {"offset 0: the whole file", {{"h0", hex("42 4D 00 00 00 00 00 00 00 00 00 00 00 00 34 12 34 12")}},
         {"h0", "-h"}, "h0.out", hex("01 4D 42 86 00 00 82 12 34 00"), size_line("h0", 18) + success_lines("h0", 10)},
        {"offset 10: from the offset's own bytes",
         {{"h10", hex("42 4D 00 00 00 00 00 00 00 00 0A 00 00 00 34 12 34 12")}}, {"h10", "-h"}, "h10.out",
         hex("02 00 0A 00 00 82 12 34 00"), size_line("h10", 18) + success_lines("h10", 9)},
        {"1-byte file", {{"one", hex("7A")}}, {"one"}, "one.out", hex("00"),
         size_line("one", 1) + success_lines("one", 1)},
        {"odd size", {{"odd", hex("34 12 34 12 99")}}, {"odd"}, "odd.out", hex("82 12 34 00"),
         size_line("odd", 5) + success_lines("odd", 4)},
        {"hexadecimal size in lower case", {{"five", distinct_pixels(5)}}, {"five"}, "five.out",
         hex("05 40 00 40 01 40 02 40 03 40 04 00"), size_line("five", 10) + success_lines("five", 12)},
        {"existing output replaced", {{"x", hex("34 12 34 12")}, {"x.out", Bytes(300, 0xEE)}}, {"x"},
         "x.out", hex("82 12 34 00"), size_line("x", 4) + success_lines("x", 4)},
        {"name in a subdirectory", {{"sub/img", hex("34 12")}}, {"sub/img"}, "sub/img.out",
         hex("01 12 34 00"), size_line("sub/img", 2) + success_lines("sub/img", 4)},
        {"leading slash stays below the current directory", {{"img", hex("34 12")}}, {"/img"},
         "img.out", hex("01 12 34 00"), size_line("/img", 2) + success_lines("/img", 4)},
    };
    for (const Success& t : cases) {
        SCOPED_TRACE(t.name);
        fs::remove_all(work_);
        fs::create_directories(work_ / "sub");
        std::set<std::string> expected_files{"sub", t.output};
        for (const auto& [name, bytes] : t.files) {
            put(name, bytes);
            expected_files.insert(name);
        }
        expect_run(t.args, t.expected_out);
        EXPECT_EQ(get(t.output), t.stream);
        EXPECT_EQ(listing(), expected_files);
    }
}

struct Failure {
    const char* name;
    std::map<std::string, Bytes> files;
    std::vector<std::string> args;
    std::string expected_out;
};

// Failures found before the output is opened leave the directory as it was,
// an existing output included.
TEST_F(Rle16, ReportsFailuresAndWritesNothing) {
    const Bytes offset_21 = hex("42 4D 00 00 00 00 00 00 00 00 15 00 00 00 01 02 03 04 05 06");
    const Bytes offset_max = hex("42 4D 00 00 00 00 00 00 00 00 FF FF FF FF 01 02 03 04 05 06");
    const Failure cases[] = {
        {"no argument", {}, {},
         "Please read about usage :) Dor need a name of file that must be compressed.\n"},
        {"no such file", {}, {"missing.bmp"}, "Error: There is no file for uncompress!\n"},
        {"no such file with -h", {}, {"missing.bmp", "-h"}, "Error: There is no file for uncompress!\n"},
        {"empty file", {{"empty", {}}}, {"empty"}, "Error: Size of 'empty' is 0 bytes\n"},
        {"1 byte with -h", {{"tiny", hex("42")}}, {"tiny", "-h"},
         size_line("tiny", 1) + "Error: Size of 'tiny' is 1 bytes, too small for a header.\n"},
        {"13 bytes with -h", {{"tiny", Bytes(13, 0)}}, {"tiny", "-h"},
         size_line("tiny", 13) + "Error: Size of 'tiny' is 13 bytes, too small for a header.\n"},
        {"offset one past the size", {{"img", offset_21}}, {"img", "-h"},
         size_line("img", 20) + "Error: Pixel data offset of 'img' is 21, beyond its size of 20 bytes.\n"},
        {"offset 0xFFFFFFFF", {{"img", offset_max}}, {"img", "-h"},
         size_line("img", 20) +
             "Error: Pixel data offset of 'img' is 4294967295, beyond its size of 20 bytes.\n"},
        {"existing output kept", {{"img", offset_21}, {"img.out", hex("01 02 03")}}, {"img", "-h"},
         size_line("img", 20) + "Error: Pixel data offset of 'img' is 21, beyond its size of 20 bytes.\n"},
    };
    for (const Failure& t : cases) {
        SCOPED_TRACE(t.name);
        fs::remove_all(work_);
        fs::create_directory(work_);
        for (const auto& [name, bytes] : t.files) {
            put(name, bytes);
        }
        const std::set<std::string> before = listing();
        expect_run(t.args, t.expected_out);
        EXPECT_EQ(listing(), before);
        for (const auto& [name, bytes] : t.files) {
            EXPECT_EQ(get(name), bytes) << name << " changed";
        }
    }
}

TEST_F(Rle16, DirectoryAsInputIsAReadError) {
    fs::create_directory(at("dir"));
    // stat succeeds on a directory and reports its size; reading it fails.
    struct stat st {};
    ASSERT_EQ(stat(at("dir").c_str(), &st), 0);
    if (test::WINDOWS_PROGRAMS) {
        // Windows gives a folder no size: 0, as for an empty file.
        expect_run({"dir"}, "Error: Size of 'dir' is 0 bytes\n");
    } else {
        expect_run({"dir"}, size_line("dir", static_cast<std::uintmax_t>(st.st_size)) + "Error in 'fread'.\n");
    }
    EXPECT_EQ(listing(), (std::set<std::string>{"dir"}));
}

TEST_F(Rle16, ReportsWhatPermissionsForbid) {
    SKIP_FOR_WINDOWS_PROGRAMS(test::NO_OTHER_USER);
    put("secret", hex("34 12 34 12"));
    fs::permissions(at("secret"), fs::perms::none);
    fs::create_directory(at("locked"));
    put("locked/img", hex("34 12"));
    fs::permissions(at("locked"), fs::perms::none);
    const Conditions unprivileged{.unprivileged = true};

    expect_run({"secret"}, size_line("secret", 4) + "Error: 'fopen' return error value (for read).\n",
               unprivileged);
    // A directory on the path that cannot be searched hides the file.
    expect_run({"locked/img"}, "Error: There is no file for uncompress!\n", unprivileged);
    EXPECT_FALSE(fs::exists(at("secret.out")));
    fs::permissions(at("locked"), fs::perms::owner_all);
    EXPECT_FALSE(fs::exists(at("locked/img.out")));

    // An output that may not be written is reported and left as it was.
    put("open", hex("34 12"));
    put("open.out", hex("01 02 03"));
    fs::permissions(at("open.out"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    expect_run({"open"},
               size_line("open", 2) +
                   "Error: 'fopen' return error value (for write).\nCan't create open.out!\n",
               unprivileged);
    EXPECT_EQ(get("open.out"), hex("01 02 03"));
}

// Real allocation failures under an address-space limit: 128 MiB cannot hold
// a 256 MiB file; 384 MiB holds the file but not its 257 MiB stream buffer
// as well.
TEST_F(Rle16, ReportsAllocationFailures) {
    SKIP_UNLESS_ADDRESS_SPACE_CAN_BE_LIMITED();
    constexpr off_t size = 256 << 20;
    put_sparse("big", size);
    expect_run({"big"}, size_line("big", size) + "Memory allocating error (for read).\n",
               {.address_space = 128u << 20});
    expect_run({"big"}, size_line("big", size) + "Memory allocating error (for write).\n",
               {.address_space = 384u << 20});
    EXPECT_EQ(listing(), (std::set<std::string>{"big"}));
}

// Forming the paths of a 131000-character name takes two allocations of
// 128 KiB. Stepping the address-space limit up from where the program can
// barely start, there are limits at which one of them fails: each run then
// reports the path message - never a crash - or gets past the paths.
TEST_F(Rle16, ReportsPathAllocationFailure) {
    SKIP_UNLESS_ADDRESS_SPACE_CAN_BE_LIMITED();
    const std::string name(131000, 'a');
    const std::string no_file = "Error: There is no file for uncompress!\n";
    const std::string no_memory = "Memory allocating error (for path).\n";
    constexpr rlim_t step = 4096;
    rlim_t low = 1u << 20, high = 256u << 20;
    ASSERT_EQ(run({name}, {.address_space = high}).out, no_file);
    ASSERT_NE(run({name}, {.address_space = low}).out, no_file);
    while (high - low > step) {  // the least limit that gets past the paths
        const rlim_t middle = (low + high) / 2 / step * step;
        (run({name}, {.address_space = middle}).out == no_file ? high : low) = middle;
    }
    int reported = 0;
    for (rlim_t limit = high - (1u << 20); limit <= high; limit += step) {
        const Outcome outcome = run({name}, {.address_space = limit});
        if (outcome.status == 127 && outcome.out.empty()) {
            continue;  // too little even to load the program
        }
        SCOPED_TRACE(limit);
        expect_outcome(outcome, {no_memory, no_file});
        reported += outcome.out == no_memory;
    }
    EXPECT_GT(reported, 0);
    EXPECT_EQ(listing(), std::set<std::string>{});
}

// The output cannot be created or is cut short. Small streams sit in the
// stdio buffer until fclose; large ones fail in fwrite itself. The stream
// goes to a temporary file first, so a failure leaves the output as it was
// (through a link: the link and its target) and no temporary file; a
// directory or a device in the output's place is left alone.
TEST_F(Rle16, ReportsWriteFailures) {
    const Bytes small = distinct_pixels(400);    // an 805-byte stream
    const Bytes large = distinct_pixels(32768);  // a 65796-byte stream
    const std::string fopen_failed = "Error: 'fopen' return error value (for write).\nCan't create x.out!\n";
    const std::string fwrite_failed = "Error: 'fwrite' return error value (for write).\nCan't create x.out!\n";
    const std::string fclose_failed = "Error: 'fclose' return error value (for write).\nCan't create x.out!\n";
    const struct {
        const char* name;
        Bytes input;
        const char* output_kind;  // "dir", "full" (link to /dev/full), "link" (to a file) or "" (none yet)
        rlim_t file_size;
        std::string expected_out;
    } cases[] = {
        {"output is a directory", small, "dir", RLIM_INFINITY, fopen_failed},
        {"small stream to /dev/full", small, "full", RLIM_INFINITY, fclose_failed},
        {"large stream to /dev/full", large, "full", RLIM_INFINITY, fwrite_failed},
        // The limit holds for standard output too, which is a file here.
        {"small stream over the file size limit", small, "", 512, fclose_failed},
        {"large stream over the file size limit", large, "", 16384, fwrite_failed},
        {"large stream through a link over the limit", large, "link", 16384, fwrite_failed},
        {"small stream through a link over the limit", small, "link", 512, fclose_failed},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string kind = t.output_kind;
        // Windows programs: the folder alone (Windows has neither /dev/full
        // nor a file size limit).
        if (test::WINDOWS_PROGRAMS && kind != "dir") {
            continue;
        }
        fs::remove_all(work_);
        fs::create_directory(work_);
        put("x", t.input);
        if (kind == "dir") {
            fs::create_directory(at("x.out"));
        } else if (kind == "full") {
            fs::create_symlink("/dev/full", at("x.out"));
        } else if (kind == "link") {
            put("target", Bytes(70000, 0xEE));
            fs::create_symlink("target", at("x.out"));
        }
        expect_run({"x"}, size_line("x", t.input.size()) + t.expected_out, {.file_size = t.file_size});
        if (kind == "dir") {
            EXPECT_TRUE(fs::is_directory(at("x.out")));
        } else if (kind == "full") {
            EXPECT_TRUE(fs::is_symlink(at("x.out")));
            EXPECT_EQ(fs::read_symlink(at("x.out")), "/dev/full");
        } else if (kind == "link") {
            EXPECT_TRUE(fs::is_symlink(at("x.out")));
            EXPECT_EQ(get("target"), Bytes(70000, 0xEE)) << "the target was touched";
        }
        std::set<std::string> expected{"x"};
        if (!kind.empty()) {
            expected.insert("x.out");
        }
        if (kind == "link") {
            expected.insert("target");
        }
        EXPECT_EQ(listing(), expected) << "a partial stream or a temporary file was left behind";
    }
}

// A partial stream written in place through a link, whose target lies in a
// directory the user may not write to (so no temporary file can go beside
// it, and the target cannot be removed), is emptied: it never passes for a
// whole stream.
TEST_F(Rle16, EmptiesAPartialOutputItCannotRemove) {
    SKIP_FOR_WINDOWS_PROGRAMS(test::NO_OTHER_USER);
    put("x", distinct_pixels(32768));
    fs::create_directory(at("locked"));
    put("locked/target", Bytes(100, 0xEE));
    fs::permissions(at("locked/target"), fs::perms::all);
    fs::create_symlink("locked/target", at("x.out"));
    expect_run({"x"},
               size_line("x", 65536) + "Error: 'fwrite' return error value (for write).\nCan't create x.out!\n",
               {.file_size = 16384, .unprivileged = true});
    EXPECT_TRUE(fs::is_symlink(at("x.out")));
    EXPECT_EQ(fs::file_size(at("locked/target")), 0u);
}

// Another process reading FILE.out while a run writes it sees the stream
// that was there or the new one, whole, never a part of one: the stream is
// written to a temporary file beside it and renamed over it once complete.
TEST_F(Rle16, OutputAppearsWholeOrNotAtAll) {
    put("x", distinct_pixels(16));
    expect_run({"x"}, size_line("x", 32) + success_lines("x", 34));
    const std::string old_stream = read_text(at("x.out"));
    const Bytes big = distinct_pixels(6u << 20);
    put("x", big);

    std::atomic<bool> done{false};
    Outcome outcome;
    std::thread runner([&] {
        outcome = run({"x"});
        done = true;
    });
    std::vector<std::string> seen;
    while (!done) {
        std::string now = read_text(at("x.out"));
        if (now != old_stream && (seen.empty() || now.size() != seen.back().size() || now != seen.back())) {
            seen.push_back(std::move(now));
        }
    }
    runner.join();
    const std::string new_stream = read_text(at("x.out"));
    expect_outcome(outcome, {size_line("x", big.size()) + success_lines("x", new_stream.size())});
    for (const std::string& s : seen) {
        EXPECT_TRUE(s == new_stream) << "saw " << s.size() << " bytes, neither stream";
    }
    EXPECT_EQ(listing(), (std::set<std::string>{"x", "x.out"}));
}

// Replacing the output keeps what users rely on: its permission bits, a link
// in its place (the target gets the stream, the link stays), a device written
// directly; a new output gets the bits the umask leaves.
TEST_F(Rle16, ReplacesOutputsAsTheyWere) {
    SKIP_FOR_WINDOWS_PROGRAMS("Windows programs: Windows keeps no permission bits, and under wine a POSIX link is "
                              "a plain file");
    const Bytes stream = hex("83 12 34 00");
    const std::string ok = size_line("x", 6) + success_lines("x", 4);
    put("x", hex("34 12 34 12 34 12"));

    const mode_t mask = umask(0);
    umask(mask);
    expect_run({"x"}, ok);
    EXPECT_EQ(get("x.out"), stream);
    EXPECT_EQ(static_cast<mode_t>(fs::status(at("x.out")).permissions()), 0666 & ~mask);

    put("x.out", hex("01 02 03"));
    fs::permissions(at("x.out"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    expect_run({"x"}, ok);
    EXPECT_EQ(get("x.out"), stream);
    EXPECT_EQ(fs::status(at("x.out")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    fs::remove(at("x.out"));
    fs::create_directory(at("elsewhere"));
    put("elsewhere/target", hex("01 02 03"));
    fs::permissions(at("elsewhere/target"), fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink("elsewhere/target", at("x.out"));
    expect_run({"x"}, ok);
    EXPECT_TRUE(fs::is_symlink(at("x.out")));
    EXPECT_EQ(get("elsewhere/target"), stream);
    EXPECT_EQ(fs::status(at("elsewhere/target")).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    fs::remove(at("x.out"));
    fs::create_symlink("/dev/null", at("x.out"));
    expect_run({"x"}, ok);
    EXPECT_EQ(fs::read_symlink(at("x.out")), "/dev/null");

    EXPECT_EQ(listing(), (std::set<std::string>{"x", "x.out", "elsewhere", "elsewhere/target"}));
}

// Another user's output in a shared folder, run as `nobody`: in a sticky
// folder (as /tmp) it may be written but not replaced, so it is written in
// place; a group-writable one keeps its group when replaced.
TEST_F(Rle16, WritesOtherUsersOutputsItMay) {
    SKIP_FOR_WINDOWS_PROGRAMS(test::NO_OTHER_USER);
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to make files of another user and run as nobody";
    }
    const Bytes stream = hex("83 12 34 00");
    const std::string ok = size_line("shared/x", 6) + success_lines("shared/x", 4);
    fs::permissions(work_, fs::perms::all);

    fs::create_directory(at("shared"));
    fs::permissions(at("shared"), fs::perms::all | fs::perms::sticky_bit);
    put("shared/x", hex("34 12 34 12 34 12"));
    put("shared/x.out", hex("01 02 03"));
    fs::permissions(at("shared/x.out"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::group_write | fs::perms::others_read | fs::perms::others_write);
    expect_run({"shared/x"}, ok, {.unprivileged = true});
    EXPECT_EQ(get("shared/x.out"), stream);
    struct stat st {};
    ASSERT_EQ(stat(at("shared/x.out").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);

    const group* users = getgrnam("users");
    if (users == nullptr) {
        GTEST_SKIP() << "no group 'users' to share a file with";
    }
    fs::permissions(at("shared"), fs::perms::sticky_bit, fs::perm_options::remove);
    put("shared/x.out", hex("01 02 03"));
    ASSERT_EQ(chown(at("shared/x.out").c_str(), 0, users->gr_gid), 0);
    fs::permissions(at("shared/x.out"), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                            fs::perms::group_write | fs::perms::others_read);
    expect_run({"shared/x"}, ok, {.unprivileged = true, .member_of = users->gr_gid});
    EXPECT_EQ(get("shared/x.out"), stream);
    ASSERT_EQ(stat(at("shared/x.out").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, users->gr_gid) << "the group of the replaced output";
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(listing(), (std::set<std::string>{"shared", "shared/x", "shared/x.out"}));
}

// Names up to the longest a folder holds are replaced whole, through a
// temporary file that fits too; a hard link to the output is not written
// through, by design: the other name keeps the old stream.
TEST_F(Rle16, ReplacesLongNamesAndHardLinksWhole) {
    const Bytes stream = hex("83 12 34 00");
    for (const std::size_t length : {std::size_t{1}, std::size_t{246}, std::size_t{247}, std::size_t{251}}) {
        const std::string name(length, 'n');
        put(name, hex("34 12 34 12 34 12"));
        put(name + ".out", hex("01 02 03"));
        struct stat before {};
        ASSERT_EQ(stat(at(name + ".out").c_str(), &before), 0);
        expect_run({name}, size_line(name, 6) + success_lines(name, 4));
        EXPECT_EQ(get(name + ".out"), stream) << length;
        struct stat after {};
        ASSERT_EQ(stat(at(name + ".out").c_str(), &after), 0);
        EXPECT_NE(after.st_ino, before.st_ino) << "a " << length << "-character name was written in place";
        fs::remove(at(name));
        fs::remove(at(name + ".out"));
    }
    // FILE.out cannot be: the name is too long for any folder.
    const std::string too_long(252, 'n');
    put(too_long, hex("34 12"));
    expect_run({too_long}, size_line(too_long, 2) + "Error: 'fopen' return error value (for write).\nCan't create " +
                               too_long + ".out!\n");
    fs::remove(at(too_long));

    put("x", hex("34 12 34 12 34 12"));
    put("x.out", hex("01 02 03"));
    fs::create_hard_link(at("x.out"), at("other"));
    expect_run({"x"}, size_line("x", 6) + success_lines("x", 4));
    EXPECT_EQ(get("x.out"), stream);
    EXPECT_EQ(get("other"), hex("01 02 03"));
    EXPECT_EQ(listing(), (std::set<std::string>{"x", "x.out", "other"}));
}

#ifdef RLE16_WINDOWS_PROGRAMS
// Windows names: \ separates folders as / does, and names are UTF-8 as
// given, whatever the system's code page (the messages print them as given).
TEST_F(Rle16, TakesWindowsNames) {
    const struct {
        const char* typed;
        const char* input;  // the file, as POSIX names it
        std::size_t entries;  // in the work folder after the run, folders included
    } cases[] = {
        {"sub\\img", "sub/img", 3},
        {"sub\\deeper/img", "sub/deeper/img", 4},
        {"\xc3\xbcn\xc3\xaf \xe2\x82\xac.bin", "\xc3\xbcn\xc3\xaf \xe2\x82\xac.bin", 2},
        // A character beyond 16 bits: two UTF-16 units.
        {"\xe5\x9b\xbe/\xf0\x9f\x96\xbc.bmp", "\xe5\x9b\xbe/\xf0\x9f\x96\xbc.bmp", 3},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.input);
        fs::remove_all(work_);
        fs::create_directories(at(t.input).parent_path());
        put(t.input, hex("34 12 34 12"));
        expect_run({t.typed}, size_line(t.typed, 4) + success_lines(t.typed, 4));
        EXPECT_EQ(get(std::string(t.input) + ".out"), hex("82 12 34 00"));
        EXPECT_EQ(listing().size(), t.entries) << "a temporary file left behind";
    }
}
#endif

// Standard output a pipe whose reader has gone: the messages are lost, but
// the run is not killed; it writes its output and exits 0.
TEST_F(Rle16, SurvivesAClosedStandardOutput) {
    put("x", hex("34 12 34 12 34 12"));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    close(ends[0]);
    const Outcome outcome = run({"x"}, {.stdout_fd = ends[1]});
    close(ends[1]);
    EXPECT_EQ(outcome.status, 0) << "killed by signal " << -outcome.status;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(get("x.out"), hex("83 12 34 00"));
}

// The README's first command: each sample compresses, and its stream gives
// back the pixel bytes from the header's offset on (less an odd last byte).
TEST_F(Rle16, CompressesTheSamples) {
    for (const std::string name : {"ui.bmp", "photo.bmp"}) {
        SCOPED_TRACE(name);
        fs::copy_file(fs::path(RLE16_SAMPLES_DIR) / name, at(name));
        const Bytes bmp = get(name);
        const Bytes expected = test::bmp_pixels(bmp);
        ASSERT_FALSE(expected.empty());
        const Outcome outcome = run({name, "-h"});
        const Bytes stream = get(name + ".out");
        expect_outcome(outcome, {size_line(name, bmp.size()) + success_lines(name, stream.size())});
        const std::optional<Bytes> pixels = test::decode_stream(stream);
        ASSERT_TRUE(pixels.has_value());
        EXPECT_TRUE(*pixels == expected);
    }
}

// Past 2 GiB the sizes must not wrap: 2^31 + 2 zero bytes are 2^30 + 1 equal
// pixels, 8454660 full repeat blocks and one of 5.
// Files larger than the pieces rle16 reads and encodes at a time, of every
// kind of picture, from byte 0 and from a header's offset (one beyond the
// first piece among them, and an odd one): the stream is rle_encode's of
// all the pixels at once.
TEST_F(Rle16, CompressesLargeFilesAsAWhole) {
    std::mt19937 rng(20261213);
    struct Case {
        const char* name;
        test::Shape shape;
        std::uint32_t offset;  // 0: no -h
    };
    const Case cases[] = {
        {"every piece", {}, 0},
        {"long runs", {test::RUNS, 3, 300000}, 14},
        {"stretches", {test::STRETCHES, 65536, 0}, 0},
        {"pairs, an odd offset past the first MiB", {test::PAIRS, 0, 0}, (1u << 20) + 777},
        {"few colours, an offset past three MiB", {test::ALL_PIECES, 2, 40}, (3u << 20) + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = test::picture(rng, std::size_t{5} << 20 >> 1, c.shape);
        file.push_back(0x77);  // an odd last byte, never a pixel
        if (c.offset != 0) {
            for (int k = 0; k < 4; ++k) file[10 + k] = static_cast<std::uint8_t>(c.offset >> (8 * k));
        }
        put("big.bmp", file);
        std::vector<std::string> args{"big.bmp"};
        if (c.offset != 0) args.push_back("-h");
        const std::size_t pixels = (file.size() - c.offset) / 2;
        Bytes expected(rle_encoded_bound(pixels));
        expected.resize(rle_encode(pixels, file.data() + c.offset, expected.data()));
        expect_run(args, size_line("big.bmp", file.size()) + success_lines("big.bmp", expected.size()));
        EXPECT_TRUE(get("big.bmp.out") == expected) << "the stream differs from rle_encode's";
    }
}

// A file shorter than its size says (a system file whose size is a page
// and whose text is a few bytes) is a failure to read, said before anything
// else found wrong: here a header whose offset lies far beyond the end.
TEST_F(Rle16, AFileShorterThanItsSizeIsAReadError) {
    const fs::path short_file = "/sys/devices/system/cpu/online";
    struct stat st {};
    if (::stat(short_file.c_str(), &st) != 0 || st.st_size <= 16) {
        GTEST_SKIP() << short_file << " is not there, or not larger than its text";
    }
    fs::create_symlink(short_file, work_ / "online");
    for (const std::vector<std::string>& args : {std::vector<std::string>{"online"}, {"online", "-h"}}) {
        expect_run(args, size_line("online", static_cast<std::uintmax_t>(st.st_size)) + "Error in 'fread'.\n");
        EXPECT_EQ(listing(), (std::set<std::string>{"online"}));
    }
}

TEST_F(Rle16, CompressesAFileOver2GiB) {
    constexpr off_t size = (off_t{1} << 31) + 2;
    put_sparse("big", size);
    if constexpr (sizeof(void*) < 8) {
        // The file and its 2.15 GiB stream buffer cannot share 4 GiB.
        expect_outcome(run({"big"}), {size_line("big", size) + "Memory allocating error (for read).\n",
                                      size_line("big", size) + "Memory allocating error (for write).\n"});
        EXPECT_EQ(listing(), (std::set<std::string>{"big"}));
        return;
    }
    expect_run({"big"}, size_line("big", size) +
                            "All ok! Compressed file 'big.out' created!\n"
                            "Compressed size = 25363984 bytes = 0x1830610\n");
    Bytes expected;
    expected.reserve(25363984);
    for (int i = 0; i < 8454660; ++i) {
        expected.insert(expected.end(), {0xFF, 0x00, 0x00});
    }
    expected.insert(expected.end(), {0x85, 0x00, 0x00, 0x00});
    const Bytes stream = get("big.out");
    EXPECT_EQ(stream.size(), expected.size());
    EXPECT_TRUE(stream == expected) << "the stream differs from 8454660 x FF 00 00, 85 00 00, 00";
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    g_rle16 = fs::absolute(argc > 1 ? argv[1] : RLE16_PROGRAM);
    return RUN_ALL_TESTS();
}
