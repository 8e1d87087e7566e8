// SPDX-License-Identifier: MIT
// End-to-end tests of the unrle16 program: each runs the real binary in a
// fresh directory and checks its standard output byte for byte, its standard
// error and its exit status. Failures are real ones: a terminal from a
// pseudo-terminal pair, /dev/full, an unreadable file read as `nobody`, an
// address-space limit.
//
// Usage: unrle16_tests [gtest options] [PATH_TO_UNRLE16]
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program.h"
#include "rle/rle.h"
#include "pictures.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

using test::Bytes;
using test::Conditions;
using test::hex;
using test::Outcome;

fs::path g_unrle16;

const std::string USAGE =
    "usage: unrle16 [-t | --bmp=WIDTH [--top-down] | --png=WIDTH] [--alpha=ALPHA | --alpha-only] FILE\n";

std::string text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The stream of `pixels`, made by the library: the streams of rle16 itself
// are its own test's.
Bytes encoded(const Bytes& pixels) {
    Bytes stream(encoded_bound(pixels.size() / 2));
    stream.resize(rle_encode(pixels.size() / 2, pixels.data(), stream.data()));
    return stream;
}

class Unrle16 : public test::ProgramTest {
protected:
    Outcome run(const std::vector<std::string>& args, const Conditions& when = {}) const {
        return run_in_work(g_unrle16, args, when);
    }

    // A failure: this message alone on standard error, nothing on standard
    // output, exit status 1.
    void expect_failure(const std::vector<std::string>& args, const std::string& message,
                        const Conditions& when = {}) const {
        const Outcome outcome = run(args, when);
        EXPECT_EQ(outcome.err, message);
        EXPECT_EQ(outcome.out.size(), 0u) << "wrote " << outcome.out.size() << " bytes";
        EXPECT_EQ(outcome.status, 1);
    }
};

// A stream and the pixels it decodes to.
TEST_F(Unrle16, DecodesStreams) {
    std::mt19937 rng(7);
    // 300000 pixels of runs and stretches: many windows of output, blocks
    // across their edges.
    const Bytes big = test::picture(rng, 300000, {.longest = 300});
    const Bytes big_stream = encoded(big);
    // The bytes a text mode changes or stops at (LF, CR, 0x1A), in the
    // stream (a literal block of 26 pixels has the header 0x1A) and in the
    // pixels.
    // (Built up a byte at a time: GCC 12 for s390x at -O3 takes the
    // inserted lists for a write past the end, -Wstringop-overflow.)
    Bytes text_bytes;
    for (int i = 0; i < 26; ++i) {
        text_bytes.push_back(0x0A);
        text_bytes.push_back(i % 2 == 0 ? 0x1A : 0x0D);
    }
    for (const std::uint8_t byte : {0x0D, 0x0A, 0x0D, 0x0A, 0x1A, 0x1A, 0x1A, 0x1A}) {
        text_bytes.push_back(byte);
    }
    const Bytes text_stream = encoded(text_bytes);
    ASSERT_EQ(text_stream.front(), 0x1A);

    const struct {
        const char* name;
        Bytes stream;
        Bytes pixels;
    } cases[] = {
        {"worked example", hex("83 12 34 02 56 78 9A BC 00"), hex("34 12 34 12 34 12 78 56 BC 9A")},
        {"no pixels", hex("00"), {}},
        {"300000 pixels", big_stream, big},
        {"LF, CR and 0x1A", text_stream, text_bytes},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        put("s.out", t.stream);
        const Outcome outcome = run({"s.out"});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_EQ(outcome.err, "");
        EXPECT_TRUE(outcome.out == text(t.pixels)) << "the pixels differ";
        // The same from standard input.
        const std::string file = at("s.out").string();
        const Outcome piped = run({"-"}, {.stdin_path = file.c_str()});
        EXPECT_EQ(piped.status, 0);
        EXPECT_TRUE(piped.out == text(t.pixels)) << "the pixels from standard input differ";
    }
}

// Every malformed file gives its message - name, what, where - and exit
// status 1, with and without -t, writing nothing. The long stream is valid
// up to its very end: nothing may be written before the whole is checked.
TEST_F(Unrle16, ReportsMalformedStreams) {
    Bytes long_then_bad;
    for (int i = 0; i < 100000; ++i) {
        long_then_bad.insert(long_then_bad.end(), {0xFF, 0x12, 0x34});
    }
    long_then_bad.push_back(0x80);
    fs::create_directory(at("dir"));
    const struct {
        const char* name;
        const char* file;
        std::optional<Bytes> bytes;  // none: do not create
        std::string message;
    } cases[] = {
        {"missing file", "missing.out", std::nullopt,
         "unrle16: missing.out: " + std::string(std::strerror(ENOENT)) + "\n"},
        {"a directory", "dir", std::nullopt, "unrle16: dir: " + std::string(std::strerror(EISDIR)) + "\n"},
        {"empty file", "empty.out", Bytes{}, "unrle16: empty.out: no end marker at byte 0\n"},
        {"no end marker", "s.out", hex("83 12 34"), "unrle16: s.out: no end marker at byte 3\n"},
        {"trailing bytes", "s.out", hex("83 12 34 00 00"), "unrle16: s.out: bytes after the end marker at byte 4\n"},
        {"header 0x80", "s.out", hex("83 12 34 80 00"), "unrle16: s.out: header 0x80 at byte 3\n"},
        {"block cut short", "s.out", hex("83 12 34 03 00 01 02 03"), "unrle16: s.out: block cut short at byte 3\n"},
        {"header 0x80 after 12.7 million pixels", "long.out", long_then_bad,
         "unrle16: long.out: header 0x80 at byte 300000\n"},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        if (t.bytes) {
            put(t.file, *t.bytes);
        }
        expect_failure({t.file}, t.message);
        expect_failure({"-t", t.file}, t.message);
    }
}

TEST_F(Unrle16, ChecksWithT) {
    put("s.out", hex("83 12 34 02 56 78 9A BC FF 00 00 00"));
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-t", "s.out"}, {"s.out", "-t"}}) {
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.out, "s.out: 132 pixels, 2 repeat blocks, 1 literal blocks, 12 bytes\n");
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
    }
}

// A name with a control character keeps each message on one line.
TEST_F(Unrle16, QuotesNamesWithControlCharacters) {
    SKIP_FOR_WINDOWS_PROGRAMS("Windows programs: Windows has no newlines in names");
    const Outcome outcome = run({"-t", "a\nb\x1b.rle"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "unrle16: $'a\\nb\\x1b.rle': No such file or directory\n");
}

TEST_F(Unrle16, UsageErrorsAndHelp) {
    const struct {
        std::vector<std::string> args;
        std::string first_line;
    } usage_errors[] = {
        {{}, "unrle16: no file given\n"},
        {{"-x", "s.out"}, "unrle16: unknown option -x\n"},
        {{"--tee", "s.out"}, "unrle16: unknown option --tee\n"},
        {{"a.out", "b.out"}, "unrle16: too many arguments: b.out\n"},
        {{"-t"}, "unrle16: no file given\n"},
        {{"--bmp=", "s.out"}, "unrle16: bad width for --bmp: \n"},
        {{"--bmp=0", "s.out"}, "unrle16: bad width for --bmp: 0\n"},
        {{"--bmp=-3", "s.out"}, "unrle16: bad width for --bmp: -3\n"},
        {{"--bmp=12px", "s.out"}, "unrle16: bad width for --bmp: 12px\n"},
        {{"--bmp=+4", "s.out"}, "unrle16: bad width for --bmp: +4\n"},
        // A row of 2^31 pixels would need a BMP over 4 GiB.
        {{"--bmp=2147483647", "s.out"}, "unrle16: bad width for --bmp: 2147483647\n"},
        {{"--bmp=99999999999999999999999", "s.out"}, "unrle16: bad width for --bmp: 99999999999999999999999\n"},
        {{"--top-down", "s.out"}, "unrle16: --top-down goes with --bmp=WIDTH\n"},
        {{"-t", "--bmp=4", "s.out"}, "unrle16: -t writes no picture: leave out --bmp\n"},
        {{"s.out", "--bmp"}, "unrle16: --bmp needs a width\n"},
        {{"--bmp", "wide", "s.out"}, "unrle16: bad width for --bmp: wide\n"},
        {{"--png=0", "s.out"}, "unrle16: bad width for --png: 0\n"},
        {{"--png=2147483648", "s.out"}, "unrle16: bad width for --png: 2147483648\n"},
        {{"s.out", "--png"}, "unrle16: --png needs a width\n"},
        {{"-t", "--png=4", "s.out"}, "unrle16: -t writes no picture: leave out --png\n"},
        {{"--png=4", "--bmp=4", "s.out"}, "unrle16: --png and --bmp do not go together\n"},
        {{"s.out", "--alpha"}, "unrle16: --alpha needs the alpha stream's file\n"},
        {{"--alpha=", "s.out"}, "unrle16: --alpha needs the alpha stream's file\n"},
        {{"--alpha=a.out", "--alpha-only", "s.out"}, "unrle16: --alpha=ALPHA and --alpha-only do not go together\n"},
        {{"--alpha=a.out", "s.out"},
         "unrle16: a colour stream and its alpha stream are written as one picture: give --png or --bmp\n"},
    };
    for (const auto& t : usage_errors) {
        SCOPED_TRACE(testing::PrintToString(t.args));
        const Outcome outcome = run(t.args);
        EXPECT_EQ(outcome.err, t.first_line + USAGE);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.status, 2);
    }
    // -h too: a user of rle16 -h meets unrle16's help, not an error.
    EXPECT_EQ(run({"-h", "s.out"}).out, run({"--help"}).out);
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.out.substr(0, USAGE.size()), USAGE);
    EXPECT_NE(help.out.find("-t"), std::string::npos);
    EXPECT_NE(help.out.find("--bmp=WIDTH"), std::string::npos);
    EXPECT_NE(help.out.find("--top-down"), std::string::npos);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.status, 0);

    // The version is the package's, from the build.
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.out, "unrle16 " RLE16_VERSION "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(version.status, 0);

    // After "--" a name that looks like an option is a file.
    put("-t", hex("81 12 34 00"));
    const Outcome dashed = run({"--", "-t"});
    EXPECT_EQ(dashed.out, text(hex("34 12")));
    EXPECT_EQ(dashed.status, 0);
}

// "-" reads standard input: a file, nothing at all, and a pipe that delivers
// a stream larger than any first guess at its size.
// Alpha streams: alone, their values, a check, or a picture; with their
// colour stream, a picture only when the counts agree. An alpha stream is
// held to the decoder's rules with one-byte values, and its failures are
// reported at the decoder's offsets.
TEST_F(Unrle16, ReadsAlphaStreams) {
    // 2x2: a transparent pixel, two halves, an opaque one.
    put("a.out", hex("01 00 82 80 01 FF 00"));
    put("c.out", hex("84 12 34 00"));
    const Outcome values = run({"--alpha-only", "a.out"});
    EXPECT_EQ(values.status, 0) << values.err;
    EXPECT_EQ(values.out, std::string("\x00\x80\x80\xff", 4));
    const Outcome checked = run({"-t", "--alpha-only", "a.out"});
    EXPECT_EQ(checked.out, "a.out: 4 alpha values, 1 repeat blocks, 2 literal blocks, 7 bytes\n");
    const Outcome pair = run({"-t", "--alpha=a.out", "c.out"});
    EXPECT_EQ(pair.out, "c.out: 4 pixels, 1 repeat blocks, 0 literal blocks, 4 bytes\n"
                        "a.out: 4 alpha values, 1 repeat blocks, 2 literal blocks, 7 bytes\n");
    // A 32-bit BMP with alpha, rows from the top: B, G, R, A.
    const Outcome bmp = run({"--alpha=a.out", "--bmp=2", "c.out"});
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    ASSERT_EQ(bmp.out.size(), 14u + 108u + 16u);
    EXPECT_EQ(bmp.out.substr(0, 2), "BM");
    const Bytes pixel = {0xA5, 0x45, 0x10};  // 0x1234: red 2, green 17, blue 20, widened
    for (std::size_t i = 0; i < 4; ++i) {
        const std::string at = bmp.out.substr(122 + 4 * i, 4);
        EXPECT_EQ(at, std::string({static_cast<char>(pixel[0]), static_cast<char>(pixel[1]),
                                   static_cast<char>(pixel[2]), std::string("\x00\x80\x80\xff", 4)[i]}))
            << "pixel " << i;
    }
    put("short.out", hex("83 00 00"));
    expect_failure({"-t", "--alpha=short.out", "c.out"},
                   "unrle16: c.out has 4 pixels but its alpha stream short.out 3 values\n");
    expect_failure({"--alpha=a.out", "--png=3", "c.out"}, "unrle16: c.out: 4 pixels are not whole rows of width 3\n");
    expect_failure({"-t", "--alpha=missing.out", "c.out"}, "unrle16: missing.out: No such file or directory\n");
    // The decoder's hostile cases, for one-byte values.
    const struct {
        std::string bytes, err;
    } hostile[] = {
        {"01 00 80 00", "unrle16: h.out: header 0x80 at byte 2\n"},
        {"03 00 01", "unrle16: h.out: block cut short at byte 0\n"},
        {"82 FF", "unrle16: h.out: no end marker at byte 2\n"},
        {"", "unrle16: h.out: no end marker at byte 0\n"},
        {"81 FF 00 00", "unrle16: h.out: bytes after the end marker at byte 3\n"},
        // A colour stream's repeat read as alpha: its 34 opens a literal of 52.
        {"81 12 34 00", "unrle16: h.out: block cut short at byte 2\n"},
    };
    for (const auto& h : hostile) {
        SCOPED_TRACE(h.bytes);
        put("h.out", hex(h.bytes));
        expect_failure({"-t", "--alpha-only", "h.out"}, h.err);
        expect_failure({"--alpha-only", "h.out"}, h.err);
        expect_failure({"--alpha=h.out", "--png=1", "c.out"}, h.err);
    }
}

TEST_F(Unrle16, ReadsStandardInput) {
    put("s.out", hex("83 12 34 00"));
    const std::string file = at("s.out").string();
    Outcome outcome = run({"-"}, {.stdin_path = file.c_str()});
    EXPECT_EQ(outcome.out, text(hex("34 12 34 12 34 12")));
    EXPECT_EQ(outcome.status, 0);

    expect_failure({"-"}, "unrle16: -: no end marker at byte 0\n");

    Bytes stream;
    for (int i = 0; i < 50000; ++i) {
        stream.insert(stream.end(), {0x82, static_cast<std::uint8_t>(i >> 8), static_cast<std::uint8_t>(i)});
    }
    stream.push_back(0x00);
    const std::string fifo = (root_ / "fifo").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The writer is a process, not a thread: the program is started with
    // fork, and a fork beside a running thread can hang under qemu-user.
    const pid_t writer = fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        const int out = ::open(fifo.c_str(), O_WRONLY);  // waits for the reader
        std::size_t done = 0;
        while (out >= 0 && done < stream.size()) {
            const ssize_t n = ::write(out, stream.data() + done, stream.size() - done);
            if (n <= 0) {
                _exit(1);
            }
            done += static_cast<std::size_t>(n);
        }
        _exit(out >= 0 ? 0 : 1);
    }
    outcome = run({"-t", "-"}, {.stdin_path = fifo.c_str()});
    int written = -1;
    ASSERT_EQ(waitpid(writer, &written, 0), writer);
    EXPECT_TRUE(WIFEXITED(written) && WEXITSTATUS(written) == 0);
    EXPECT_EQ(outcome.out, "-: 100000 pixels, 50000 repeat blocks, 0 literal blocks, 150001 bytes\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

// A terminal on standard output: a real pseudo-terminal. Pixels are refused
// before anything is read; the one-line check is text and goes through.
TEST_F(Unrle16, RefusesToWritePixelsToATerminal) {
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0) << std::strerror(errno);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    const char* name = ptsname(master);
    ASSERT_NE(name, nullptr);
    const std::string terminal = name;
    put("s.out", hex("83 12 34 00"));

    const Outcome refused = run({"s.out"}, {.stdout_path = terminal.c_str()});
    EXPECT_EQ(refused.err,
              "unrle16: standard output is a terminal; not writing binary pixels to it "
              "(redirect it to a file or a pipe)\n");
    EXPECT_EQ(refused.status, 1);

    const Outcome picture = run({"--bmp=3", "s.out"}, {.stdout_path = terminal.c_str()});
    EXPECT_EQ(picture.err, refused.err);
    EXPECT_EQ(picture.status, 1);

    const Outcome checked = run({"-t", "s.out"}, {.stdout_path = terminal.c_str()});
    EXPECT_EQ(checked.err, "");
    EXPECT_EQ(checked.status, 0);

    // What reached the terminal: the check's line only.
    std::string seen;
    char buffer[256];
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    for (ssize_t got; (got = read(master, buffer, sizeof buffer)) > 0;) {
        seen.append(buffer, static_cast<std::size_t>(got));
    }
    close(master);
    const std::string line = "s.out: 3 pixels, 1 repeat blocks, 0 literal blocks, 4 bytes\r\n";
    if (!test::WINDOWS_PROGRAMS) {
        EXPECT_EQ(seen, line);
        return;
    }
    // wine's console draws the line itself, with escape sequences, and
    // spaces as moves of the cursor: the same characters less those.
    const auto drawn = [](const std::string& text) {
        std::string characters;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '\x1B' && i + 1 < text.size() && text[i + 1] == '[') {
                i = text.find_first_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", i + 2);
                if (i == std::string::npos) {
                    break;
                }
            } else if (text[i] != ' ' && text[i] != '\r') {
                characters += text[i];
            }
        }
        return characters;
    };
    EXPECT_EQ(drawn(seen), drawn(line)) << testing::PrintToString(seen);
}

TEST_F(Unrle16, ReportsWriteAndReadFailures) {
    put("s.out", hex("83 12 34 00"));
    const std::string no_space = "unrle16: write error: " + std::string(std::strerror(ENOSPC)) + "\n";
    expect_failure({"s.out"}, no_space, {.stdout_path = "/dev/full"});
    expect_failure({"-t", "s.out"}, no_space, {.stdout_path = "/dev/full"});
    expect_failure({"--help"}, no_space, {.stdout_path = "/dev/full"});
    expect_failure({"--version"}, no_space, {.stdout_path = "/dev/full"});

    SKIP_FOR_WINDOWS_PROGRAMS(test::NO_OTHER_USER);
    put("secret.out", hex("83 12 34 00"));
    fs::permissions(at("secret.out"), fs::perms::none);
    expect_failure({"secret.out"}, "unrle16: secret.out: " + std::string(std::strerror(EACCES)) + "\n",
                   {.unprivileged = true});
}

// Under a file size limit the write fails and is reported, instead of the
// program being killed by SIGXFSZ without a word.
TEST_F(Unrle16, ReportsAFileSizeLimit) {
    SKIP_FOR_WINDOWS_PROGRAMS(test::NO_FILE_SIZE_LIMIT);
    Bytes stream;
    for (int i = 0; i < 1000; ++i) {
        stream.insert(stream.end(), {0xFF, 0x12, 0x34});  // 127 pixels each
    }
    stream.push_back(0x00);
    put("s.out", stream);
    const std::string pixels = (root_ / "pixels").string();
    put("../pixels", {});
    expect_failure({"s.out"}, "unrle16: write error: " + std::string(std::strerror(EFBIG)) + "\n",
                   {.file_size = 8192, .stdout_path = pixels.c_str()});
    EXPECT_EQ(fs::file_size(pixels), 8192u);
}

// Input that never ends is checked as it is read: the first invalid byte
// ends the run with the usual message, in bounded memory (under an address-
// space limit where one can be set, the old read-it-all would fail with "Cannot
// allocate memory" instead).
TEST_F(Unrle16, StopsAtTheFirstInvalidByteOfEndlessInput) {
    if (!test::ADDRESS_SANITIZER && test::launcher().empty()) {
        expect_failure({"-t", "/dev/zero"}, "unrle16: /dev/zero: bytes after the end marker at byte 1\n",
                       {.address_space = 64u << 20});
    }
    expect_failure({"-t", "/dev/zero"}, "unrle16: /dev/zero: bytes after the end marker at byte 1\n");
    expect_failure({"/dev/zero"}, "unrle16: /dev/zero: bytes after the end marker at byte 1\n");
    const Outcome random = run({"-t", "-"}, {.stdin_path = "/dev/urandom"});
    EXPECT_EQ(random.status, 1);
    EXPECT_TRUE(random.err.rfind("unrle16: -: ", 0) == 0 && random.err.find(" at byte ") != std::string::npos)
        << random.err;
}

// 128 MiB of address space cannot hold a 256 MiB stream.
// A stream too large for the memory allowed: its first MiB is valid, so it
// must be held whole to be checked.
TEST_F(Unrle16, ReportsAllocationFailure) {
    SKIP_UNLESS_ADDRESS_SPACE_CAN_BE_LIMITED();
    Bytes start;
    while (start.size() < (2u << 20)) {
        start.insert(start.end(), {0xFF, 0x12, 0x34});
    }
    put("big.out", start);
    ASSERT_EQ(truncate(at("big.out").c_str(), off_t{256} << 20), 0);
    expect_failure({"-t", "big.out"}, "unrle16: big.out: " + std::string(std::strerror(ENOMEM)) + "\n",
                   {.address_space = 128u << 20});
}

// A large file that is no stream is reported at its first invalid byte,
// without memory for the whole file.
TEST_F(Unrle16, ReportsALargeInvalidFileAtItsFirstBytes) {
    put_sparse("zeros.out", off_t{3} << 30);
    const Conditions when = test::ADDRESS_SANITIZER || !test::launcher().empty()
                                ? Conditions{}
                                : Conditions{.address_space = 128u << 20};
    expect_failure({"-t", "zeros.out"}, "unrle16: zeros.out: bytes after the end marker at byte 1\n", when);
    // Past the first MiB, the whole file's check finds it.
    Bytes late;
    while (late.size() < (1u << 20) + 2) {
        late.insert(late.end(), {0x81, 0x12, 0x34});
    }
    late.push_back(0x80);
    put("late.out", late);
    expect_failure({"-t", "late.out"}, "unrle16: late.out: header 0x80 at byte 1048578\n");
}

// The samples' streams decode to the pixel bytes from the header's offset
// on, less an odd last byte; -t counts their blocks; --bmp gives back the
// very file.
TEST_F(Unrle16, ReproducesTheSamples) {
    for (const std::string name : {"ui.bmp", "photo.bmp"}) {
        SCOPED_TRACE(name);
        fs::copy_file(fs::path(RLE16_SAMPLES_DIR) / name, at(name));
        const Bytes bmp = get(name);
        const Bytes pixels = test::bmp_pixels(bmp);
        ASSERT_FALSE(pixels.empty());
        const std::size_t pixel_bytes = pixels.size();
        put(name + ".out", encoded(pixels));
        const Outcome decoded = run({name + ".out"});
        EXPECT_EQ(decoded.status, 0);
        EXPECT_EQ(decoded.err, "");
        EXPECT_TRUE(decoded.out == text(pixels)) << "the pixels differ";

        const Bytes stream = get(name + ".out");
        rle_counts counts{};
        ASSERT_EQ(rle_check(stream.data(), stream.size(), &counts).error, RLE_OK);
        const Outcome checked = run({"-t", name + ".out"});
        EXPECT_EQ(checked.out, name + ".out: " + std::to_string(pixel_bytes / 2) + " pixels, " +
                                   std::to_string(counts.repeat_blocks) + " repeat blocks, " +
                                   std::to_string(counts.literal_blocks) + " literal blocks, " +
                                   std::to_string(stream.size()) + " bytes\n");
        EXPECT_EQ(checked.status, 0);

        // As a BMP file of the picture's width: the very file compressed
        // (the samples' headers are laid out as unrle16 writes them).
        const std::uint32_t width = bmp[18] | bmp[19] << 8 | bmp[20] << 16 | std::uint32_t{bmp[21]} << 24;
        const Outcome picture = run({"--bmp=" + std::to_string(width), name + ".out"});
        EXPECT_EQ(picture.status, 0);
        EXPECT_EQ(picture.err, "");
        EXPECT_TRUE(picture.out == text(bmp)) << "the BMP differs";
        // The width as the next argument, as img2rle16 takes its values.
        EXPECT_TRUE(run({"--bmp", std::to_string(width), name + ".out"}).out == text(bmp)) << "--bmp WIDTH differs";
    }
}

// A 16-bit BMP file: the header unrle16 --bmp writes, then `pixel_array`.
Bytes bmp_file(std::int32_t width, std::int32_t height, const Bytes& pixel_array) {
    Bytes out;
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    };
    out.insert(out.end(), {'B', 'M'});
    put32(66 + static_cast<std::uint32_t>(pixel_array.size()));
    put32(0);
    put32(66);
    put32(40);
    put32(static_cast<std::uint32_t>(width));
    put32(static_cast<std::uint32_t>(height));
    out.insert(out.end(), {1, 0, 16, 0});
    put32(3);
    put32(static_cast<std::uint32_t>(pixel_array.size()));
    put32(2835);
    put32(2835);
    put32(0);
    put32(0);
    put32(0xF800);
    put32(0x07E0);
    put32(0x001F);
    out.insert(out.end(), pixel_array.begin(), pixel_array.end());
    return out;
}

// --bmp with an odd width, whose rows carry a padding pixel, and with
// --top-down for a raw framebuffer (rows from the top, no padding): a
// top-down BMP with each row's padding added. Pixels that do not make whole
// rows, or a picture over 4 GiB, write nothing.
TEST_F(Unrle16, WritesBmpPictures) {
    // Three rows of 5 pixels, each padded to 12 bytes, bottom row first.
    const Bytes padded = hex("01 10 02 20 03 30 04 40 05 50 00 00"
                             "11 10 12 20 13 30 14 40 15 50 00 00"
                             "21 10 22 20 23 30 24 40 25 50 00 00");
    const Bytes bmp = bmp_file(5, 3, padded);
    put("odd.bmp", bmp);
    put("odd.bmp.out", encoded(test::bmp_pixels(bmp)));
    Outcome outcome = run({"--bmp=5", "odd.bmp.out"});
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.out == text(bmp));

    // A framebuffer of two rows of 3 pixels, top row first.
    put("fb.out", encoded(hex("01 10 02 20 03 30  11 10 12 20 13 30")));
    outcome = run({"--bmp=3", "--top-down", "fb.out"});
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_TRUE(outcome.out == text(bmp_file(3, -2, hex("01 10 02 20 03 30 00 00  11 10 12 20 13 30 00 00"))));

    // The 5x3 picture's 18 pixels (its padding included) are not whole rows
    // of 4; the framebuffer's 6 pixels are not either; no pixels make no
    // picture.
    const std::string causes =
        " pixels a row with its padding): bytes after the picture in its file (a colour profile), "
        "or pixels not from a BMP (use --top-down)\n";
    expect_failure({"--bmp=4", "odd.bmp.out"},
                   "unrle16: odd.bmp.out: 18 pixels are not whole rows of a BMP of width 4 (4" + causes);
    expect_failure({"--bmp=4", "--top-down", "fb.out"}, "unrle16: fb.out: 6 pixels are not whole rows of width 4\n");
    put("empty.out", hex("00"));
    expect_failure({"--bmp=4", "empty.out"}, "unrle16: empty.out: 0 pixels are not whole rows of a BMP of width 4 (4" + causes);
    // Five pixels of a framebuffer, not a BMP's: a row of 5 with its padding is 6.
    put("five.out", encoded(hex("01 10 02 20 03 30 04 40 05 50")));
    expect_failure({"--bmp=5", "five.out"}, "unrle16: five.out: 5 pixels are not whole rows of a BMP of width 5 (6" + causes);
    outcome = run({"--bmp=5", "--top-down", "five.out"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;

    // 2^31 + 246 pixels in rows of 2 (4 bytes, no padding): 8 GiB of pixel
    // array, more than a BMP's 32-bit sizes hold.
    Bytes big;
    big.reserve(3 * 16909322 + 1);
    for (int i = 0; i < 16909322; ++i) {
        big.insert(big.end(), {0xFF, 0x12, 0x34});
    }
    big.push_back(0x00);
    put("big.out", big);
    expect_failure({"--bmp=2", "big.out"}, "unrle16: big.out: too large for a BMP file (over 4 GiB)\n");
}

// --top-down rows of any width, their padding wherever it falls against
// the program's 128 KiB writes (a row of 65535 pixels and its padding are
// exactly 128 KiB), byte for byte against a picture built here.
TEST_F(Unrle16, WritesTopDownRowsOfAnyWidth) {
    for (const std::uint64_t width : {1u, 2u, 3u, 65535u, 65536u, 65537u, 100001u}) {
        SCOPED_TRACE(width);
        const std::uint64_t rows = 3;
        const Bytes pixels = test::distinct_pixels(width * rows);
        put("fb.out", encoded(pixels));
        Bytes padded;
        for (std::uint64_t row = 0; row < rows; ++row) {
            padded.insert(padded.end(), pixels.begin() + 2 * width * row, pixels.begin() + 2 * width * (row + 1));
            padded.resize(padded.size() + (width % 2 != 0 ? 2 : 0), 0);
        }
        const Outcome outcome = run({"--bmp=" + std::to_string(width), "--top-down", "fb.out"});
        EXPECT_EQ(outcome.err, "");
        EXPECT_EQ(outcome.status, 0);
        EXPECT_TRUE(outcome.out == text(bmp_file(static_cast<std::int32_t>(width), -3, padded)));
    }
}

// The memory --top-down needs does not grow with the width: 300 million
// pixels in one row (a 7 MB stream, 600 MB of picture) decode within an
// address space of 400 MB, as a bottom-up picture does.
TEST_F(Unrle16, TopDownMemoryDoesNotGrowWithTheWidth) {
    SKIP_UNLESS_ADDRESS_SPACE_CAN_BE_LIMITED();
    const std::uint64_t width = 300000000;
    Bytes stream;
    for (std::uint64_t left = width; left != 0;) {
        const std::uint64_t count = std::min<std::uint64_t>(left, 127);
        stream.insert(stream.end(), {static_cast<std::uint8_t>(0x80 + count), 0x12, 0x34});
        left -= count;
    }
    stream.push_back(0x00);
    put("wide.out", stream);
    const Outcome outcome = run({"--bmp=" + std::to_string(width), "--top-down", "wide.out"},
                                {.address_space = 400u << 20, .stdout_path = "/dev/null"});
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    g_unrle16 = fs::absolute(argc > 1 ? argv[1] : UNRLE16_PROGRAM);
    return RUN_ALL_TESTS();
}
