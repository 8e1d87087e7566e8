// SPDX-License-Identifier: MIT
// The programs' file layer's messages: UTF-8 turned into UTF-16 for a
// Windows console, and written as bytes, unchanged, to anything else (here
// a file, on every system: under wine too).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/files.h"

namespace files = rle16_files;

// Each case pairs UTF-8 input with the UTF-16 that files::utf16 must return; the malformed inputs
// expect U+FFFD replacements, so decoding must not stop or throw on bad bytes.
TEST(Messages, Utf8BecomesUtf16) {
    const struct {
        const char* what;
        std::string utf8;
        std::u16string utf16;
    } cases[] = {
        {"ASCII", "img2rle16: a.png: done\n", u"img2rle16: a.png: done\n"},
        {"two bytes", "caf\xc3\xa9", u"caf\u00e9"},
        {"three bytes", "\xe6\x97\xa5\xe6\x9c\xac.png", u"\u65e5\u672c.png"},
        {"four bytes: a surrogate pair", "\xf0\x9f\x98\x80!", u"\U0001F600!"},
        {"the last character", "\xf4\x8f\xbf\xbf", u"\U0010FFFF"},
        {"a stray continuation byte", "a\x80z", u"a\uFFFDz"},
        {"a character cut short", "a\xe6\x97z", u"a\uFFFDz"},
        {"cut short at the end", "a\xf0\x9f\x98", u"a\uFFFD"},
        {"an overlong form", "\xc0\xaf\xe0\x80\xaf", u"\uFFFD\uFFFD\uFFFD"},
        {"a surrogate written as UTF-8", "\xed\xa0\x80", u"\uFFFD"},
        {"past U+10FFFF", "\xf4\x90\x80\x80", u"\uFFFD"},
        {"a byte no character starts with", "\xff\xfe", u"\uFFFD\uFFFD"},
    };
    // The `what` text names the failing case in the assertion message, since the strings alone are
    // hard to tell apart.
    for (const auto& c : cases) {
        EXPECT_EQ(files::utf16(c.utf8), c.utf16) << c.what;
    }
}

TEST(Messages, PrintedAsBytesWhereNotAConsole) {
    // A temporary file is not a console, so print must pass the bytes through unchanged, including
    // the invalid \xff and the \r\n.
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    const std::string text = "img2rle16: \xe6\x97\xa5\xe6\x9c\xac.png: \xff not UTF-8\r\n";
    files::print(file, text);
    files::print(file, "");
    files::print(file, "the rest\n");
    // Flushing before rewinding ensures the buffered writes are in the file when it is read back.
    ASSERT_EQ(std::fflush(file), 0);
    std::rewind(file);
    // The 256-byte buffer is larger than the expected text; resizing to fread's count keeps only
    // the bytes actually read.
    std::string read(256, '\0');
    read.resize(std::fread(read.data(), 1, read.size(), file));
    std::fclose(file);
    // The empty print must add nothing, so the file holds exactly the two texts back to back.
    EXPECT_EQ(read, text + "the rest\n");
}
