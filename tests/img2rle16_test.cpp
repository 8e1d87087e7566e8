// SPDX-License-Identifier: MIT
// End-to-end tests of the img2rle16 program: pictures of every kind made by
// ImageMagick at test time, converted by the real binary, and checked
// against ImageMagick's own reading of the same file, converted to RGB565
// here in floating point (an independent conversion); the C it writes is
// compiled with the C compiler, linked with rle/decode.c and run. Failures
// are real ones: damaged files, a folder `nobody` cannot write, a file size
// limit, /dev/full.
//
// Usage: img2rle16_tests [gtest options] [PATH_TO_IMG2RLE16 [PATH_TO_UNRLE16]]
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "program.h"
#include "rle/rle.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

using test::Bytes;
using test::Conditions;
using test::Outcome;

fs::path g_img2rle16;
fs::path g_unrle16;
const std::string USAGE = "usage: img2rle16 [options] IMAGE...\n";

// A picture made by ImageMagick: the file's name and the arguments that make
// it (the output name is added).
struct Made {
    std::string file;
    std::string arguments;
    // Each channel may be one level off the reference: a conversion that
    // ImageMagick makes in floating point and the program in integers (CMYK).
    bool within_a_level = false;
};

// Every kind the program reads: PNG of each colour type, depth and
// interlacing; JPEG baseline, progressive, grey and CMYK; BMP of 16, 24 and
// 32 bits. Odd sizes, so that BMP rows are padded.
const Made PICTURES[] = {
    {"gradient.png", "-size 97x61 gradient:#203060-#f0c040 -rotate 90"},
    {"shapes.png",
     "-size 90x40 xc:#3060a0 -fill white -draw \"rectangle 5,5 30,20\" -fill '#ffd000' "
     "-draw \"circle 60,20 70,30\" -stroke black -draw \"line 0,39 89,0\""},
    {"icon.png", "-size 33x33 xc:none -fill '#e02050c0' -draw \"circle 16,16 16,2\" -fill '#20ff2080' "
                 "-draw \"rectangle 0,0 10,10\""},
    {"deep.png", "-size 50x21 gradient:#000000-#ffffff -rotate 90 -depth 16"},
    {"grey.png", "-size 31x17 gradient:#101010-#f0f0f0 -colorspace Gray -define png:color-type=0"},
    {"grey-alpha.png", "-size 20x20 gradient:#ffffffff-#00000000 -colorspace Gray -define png:color-type=4"},
    {"palette.png", "-size 40x30 xc:#ff0000 -fill '#0000ff' -draw \"rectangle 10,10 30,20\" -type Palette PNG8:"},
    {"interlaced.png", "-size 45x27 gradient:#ff0000-#0000ff -interlace PNG"},
    {"baseline.jpg", "-size 64x48 gradient:#ff8000-#0040ff -quality 90"},
    {"progressive.jpg", "-size 61x37 gradient:#102030-#e0d0c0 -interlace JPEG -quality 85"},
    {"grey.jpg", "-size 40x40 gradient:#000000-#ffffff -colorspace Gray -quality 80"},
    {"cmyk.jpg", "-size 30x20 gradient:#ff8000-#0040ff -colorspace CMYK -quality 95", true},
    {"rgb24.bmp", "-size 37x19 gradient:#20c040-#c02040 -type TrueColor BMP3:"},
    {"alpha32.bmp", "-size 23x11 xc:none -fill '#40a0f0a0' -draw \"circle 11,5 11,1\" -type TrueColorAlpha BMP:"},
    {"rgb565.bmp", "-size 35x13 gradient:#ff00ff-#00ff00 -define bmp:subtype=RGB565 BMP:"},
};

// What joins -o's folder and a file's name in the messages: Windows
// programs join them as Windows does.
const std::string SEP = test::WINDOWS_PROGRAMS ? "\\" : "/";

class Img2rle16 : public test::ProgramTest {
protected:
    Outcome run(const std::vector<std::string>& args, const Conditions& when = {}) const {
        return run_in_work(g_img2rle16, args, when);
    }

    // Runs a shell command in the work folder; false (and the reason) if it fails.
    testing::AssertionResult shell(const std::string& command) const {
        const std::string line = "cd '" + work_.string() + "' && (" + command + ") >'" +
                                 (root_ / "shell.log").string() + "' 2>&1";
        if (std::system(line.c_str()) != 0) {
            return testing::AssertionFailure() << command << ":\n" << test::read_text(root_ / "shell.log");
        }
        return testing::AssertionSuccess();
    }

    testing::AssertionResult make(const Made& picture) const {
        // The arguments end in a format ("BMP3:") that takes the name at once.
        const char* gap = picture.arguments.back() == ':' ? "" : " ";
        return shell(std::string(RLE16_IMAGEMAGICK) + " " + picture.arguments + gap + picture.file);
    }

    // ImageMagick's reading of `file` as RGBA, 16 bits a sample, turned into
    // RGB565 here: composited over `background` (0xRRGGBB) by alpha and
    // rounded once to the nearest level; two bytes a pixel, low byte first.
    Bytes reference(const std::string& file, std::uint32_t background = 0) const {
        const std::string raw = file + ".rgba";
        EXPECT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) + " -define jpeg:dct-method=islow " + file +
                          " -colorspace sRGB -depth 16 -endian LSB rgba:" + raw));
        const Bytes rgba = get(raw);
        fs::remove(at(raw));
        Bytes pixels;
        for (std::size_t i = 0; i + 8 <= rgba.size(); i += 8) {
            const auto sample = [&](int c) { return static_cast<double>(rgba[i + 2 * c] | rgba[i + 2 * c + 1] << 8); };
            const double alpha = sample(3);
            unsigned levels[3];
            for (int c = 0; c < 3; ++c) {
                const double behind = 257.0 * ((background >> (16 - 8 * c)) & 0xFF);
                const double over = (sample(c) * alpha + behind * (65535 - alpha)) / 65535;
                const double top = c == 1 ? 63 : 31;
                levels[c] = static_cast<unsigned>(std::floor(over * top / 65535 + 0.5));
            }
            const unsigned v = levels[0] << 11 | levels[1] << 5 | levels[2];
            pixels.push_back(static_cast<std::uint8_t>(v));
            pixels.push_back(static_cast<std::uint8_t>(v >> 8));
        }
        return pixels;
    }

    // The names in the work folder, sorted.
    std::vector<std::string> listing(const std::string& folder = ".") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work_ / folder)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

// The stream's pixels, decoded by the library; empty for an invalid stream.
Bytes decoded(const Bytes& stream, std::size_t pixels) {
    Bytes out(2 * pixels);
    const rle_result result = rle_decode(stream.data(), stream.size(), out.data(), pixels);
    if (result.error != RLE_OK || result.pixels != pixels) {
        return {};
    }
    return out;
}

// The bytes of the array in a C source that img2rle16 wrote: every 0xNN
// between "= {" and "};".
Bytes array_of(const std::string& source) {
    Bytes bytes;
    const std::size_t open = source.find("= {");
    const std::size_t close = source.find("};", open);
    for (std::size_t at = source.find("0x", open); at < close; at = source.find("0x", at + 4)) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(source.substr(at + 2, 2), nullptr, 16)));
    }
    return bytes;
}

// Two RGB565 pictures, pixel for pixel; with `slack`, each channel may be
// one level apart.
testing::AssertionResult same_pixels(const Bytes& got, const Bytes& want, bool slack) {
    if (got.size() != want.size()) {
        return testing::AssertionFailure() << got.size() << " bytes, not " << want.size();
    }
    std::size_t wrong = 0, first = 0;
    for (std::size_t i = 0; i < got.size(); i += 2) {
        const int a = got[i] | got[i + 1] << 8, b = want[i] | want[i + 1] << 8;
        const bool close = std::abs((a >> 11) - (b >> 11)) <= 1 && std::abs(((a >> 5) & 63) - ((b >> 5) & 63)) <= 1 &&
                           std::abs((a & 31) - (b & 31)) <= 1;
        if (slack ? !close : a != b) {
            first = wrong++ == 0 ? i / 2 : first;
        }
    }
    if (wrong != 0) {
        return testing::AssertionFailure() << wrong << " pixels differ, the first at pixel " << first;
    }
    return testing::AssertionSuccess();
}

// A chunk of a PNG file being made: its type, its data, and whether its
// CRC is to be wrong.
struct Chunk {
    std::string type;
    Bytes data;
    bool bad_crc = false;
};

Bytes be32(std::uint32_t v) {
    return Bytes{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
}

// `data` compressed by zlib.
Bytes zlib(const Bytes& data) {
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    Bytes packed(size);
    compress(packed.data(), &size, data.data(), static_cast<uLong>(data.size()));
    packed.resize(size);
    return packed;
}

// A PNG file written here chunk by chunk: IHDR of `width` x `height`,
// `depth` bits, `colour` type, `interlace` method; the `chunks`, image data
// included; IEND.
Bytes png_chunks(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour,
                 const std::vector<Chunk>& chunks, std::uint8_t interlace = 0) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    const auto add = [&](const Chunk& chunk) {
        Bytes body(chunk.type.begin(), chunk.type.end());
        body.insert(body.end(), chunk.data.begin(), chunk.data.end());
        const Bytes length = be32(static_cast<std::uint32_t>(chunk.data.size()));
        const auto crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
        const Bytes check = be32(chunk.bad_crc ? crc ^ 1 : crc);
        out.insert(out.end(), length.begin(), length.end());
        out.insert(out.end(), body.begin(), body.end());
        out.insert(out.end(), check.begin(), check.end());
    };
    Bytes header = be32(width);
    const Bytes h = be32(height);
    header.insert(header.end(), h.begin(), h.end());
    header.insert(header.end(), {depth, colour, 0, 0, interlace});
    add({"IHDR", header});
    for (const Chunk& chunk : chunks) {
        add(chunk);
    }
    add({"IEND", {}});
    return out;
}

// The same with the chunks `before` the image data, `rows` (each with its
// filter byte) compressed as one IDAT, and the chunks `after` it.
Bytes png_file(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colour, const Bytes& rows,
               const std::vector<Chunk>& before = {}, const std::vector<Chunk>& after = {},
               std::uint8_t interlace = 0) {
    std::vector<Chunk> chunks = before;
    chunks.push_back({"IDAT", zlib(rows)});
    chunks.insert(chunks.end(), after.begin(), after.end());
    return png_chunks(width, height, depth, colour, chunks, interlace);
}

// A grey PNG of `width` x `height`, all black: the sizes that ImageMagick's
// policy refuses to make.
Bytes grey_png(std::uint32_t width, std::uint32_t height) {
    return png_file(width, height, 8, 0, Bytes(static_cast<std::size_t>(width + 1) * height, 0));
}

// Width and height from a summary line "FILE: WxH, ...".
std::pair<unsigned, unsigned> size_in(const std::string& summary) {
    unsigned width = 0, height = 0;
    const std::size_t at = summary.find(": ");
    if (at == std::string::npos || std::sscanf(summary.c_str() + at, ": %ux%u, ", &width, &height) != 2) {
        return {0, 0};
    }
    return {width, height};
}

// Every kind of picture: the pixels of the C array and of the bare stream are
// the reference's, and the summary tells the truth.
TEST_F(Img2rle16, ConvertsEveryKindOfPicture) {
    for (const Made& picture : PICTURES) {
        SCOPED_TRACE(picture.file);
        ASSERT_TRUE(make(picture));
        const Bytes want = reference(picture.file);
        const Outcome c = run({picture.file});
        ASSERT_EQ(c.status, 0) << c.err;
        EXPECT_EQ(c.err, "");
        const auto [width, height] = size_in(c.out);
        ASSERT_EQ(std::size_t{2} * width * height, want.size()) << c.out;

        const std::string name = fs::path(picture.file).stem().string() == "grey-alpha"
                                     ? "grey_alpha"
                                     : fs::path(picture.file).stem().string();
        const std::string source = test::read_text(at(name + ".c"));
        const std::string header = test::read_text(at(name + ".h"));
        const Bytes stream = array_of(source);
        EXPECT_TRUE(same_pixels(decoded(stream, want.size() / 2), want, picture.within_a_level));
        // Pictures over 64 rows high have a mark every 16 rows.
        const std::size_t marks = height > 64 ? (height + 15) / 16 : 0;
        const std::string sizes = std::to_string(width) + ", " + std::to_string(height) + ", " +
                                  std::to_string(stream.size()) + ", " + name + "_stream, " +
                                  (marks != 0 ? name + "_marks, 16, NULL};" : "NULL, 0, NULL};");
        EXPECT_NE(source.find("const rle_image " + name + " = {" + sizes), std::string::npos) << source;
        EXPECT_NE(header.find("extern const rle_image " + name + ";"), std::string::npos) << header;
        EXPECT_NE(header.find("#define " + name + "_WIDTH " + std::to_string(width) + "\n"), std::string::npos);
        char line[200];
        const int length = std::snprintf(line, sizeof line, "%s: %ux%u, %zu pixels, %zu bytes (%.1f%% of %zu)",
                                         picture.file.c_str(), width, height, want.size() / 2, stream.size(),
                                         100.0 * stream.size() / want.size(), want.size());
        if (marks != 0) {
            std::snprintf(line + length, sizeof line - length, ", %zu marks (%zu bytes)", marks, 8 * marks);
        }
        EXPECT_EQ(c.out, std::string(line) + "\n");

        // The bare stream is the array's bytes.
        const Outcome rle = run({"--format=rle", picture.file});
        ASSERT_EQ(rle.status, 0) << rle.err;
        EXPECT_EQ(get(name + ".rle"), stream);
    }
}

// The marks in NAME.c: "{OFFSET, INTO}" pairs between "_marks[N]" and
// "};", and the descriptor's spacing after them.
std::vector<rle_mark> marks_of(const std::string& source, unsigned& rows) {
    std::vector<rle_mark> marks;
    rows = 0;
    const std::size_t open = source.find("_marks[");
    if (open == std::string::npos) {
        return marks;
    }
    const std::size_t close = source.find("};", open);
    for (std::size_t at = source.find('{', open); at < close; at = source.find('{', at + 1)) {
        unsigned long offset = 0;
        unsigned into = 0;
        if (std::sscanf(source.c_str() + at, "{%luu, %u}", &offset, &into) == 2) {
            marks.push_back({static_cast<std::uint32_t>(offset), static_cast<std::uint8_t>(into)});
        }
    }
    std::sscanf(source.c_str() + source.find("_marks, ", close), "_marks, %u}", &rows);
    return marks;
}

// The marks img2rle16 writes are rle_mark_rows's for the stream it writes,
// as many as the picture has rows to mark: by default for a picture over
// 64 rows, with --marks for any, none with --marks=0, in program memory
// too; the summary gives their count and bytes.
TEST_F(Img2rle16, WritesTheLibrarysMarks) {
    ASSERT_TRUE(make(PICTURES[0]));  // 61x97
    ASSERT_TRUE(make(PICTURES[1]));  // 90x40
    const struct {
        std::vector<std::string> args;
        std::string file, name;
        unsigned width, height, rows;
    } cases[] = {
        {{"gradient.png"}, "gradient.png", "gradient", 61, 97, 16},
        {{"--marks=5", "gradient.png"}, "gradient.png", "gradient", 61, 97, 5},
        {{"--marks", "1", "--progmem", "shapes.png"}, "shapes.png", "shapes", 90, 40, 1},
        {{"--marks=97", "gradient.png"}, "gradient.png", "gradient", 61, 97, 97},
        {{"--marks=65535", "shapes.png"}, "shapes.png", "shapes", 90, 40, 65535},
        {{"shapes.png"}, "shapes.png", "shapes", 90, 40, 0},
        {{"--marks=0", "gradient.png"}, "gradient.png", "gradient", 61, 97, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome outcome = run(c.args);
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const std::string source = test::read_text(at(c.name + ".c"));
        const Bytes stream = array_of(source);
        unsigned rows = 0;
        const std::vector<rle_mark> written = marks_of(source, rows);
        const std::size_t count = c.rows != 0 ? (c.height + c.rows - 1) / c.rows : 0;
        std::vector<rle_mark> want(count);
        ASSERT_EQ(rle_mark_rows(stream.data(), stream.size(), c.width, c.rows, want.data(), want.size()).error,
                  RLE_OK);
        ASSERT_EQ(written.size(), count) << source;
        EXPECT_EQ(rows, count != 0 ? c.rows : 0u);
        for (std::size_t k = 0; k < count; ++k) {
            EXPECT_EQ(written[k].offset, want[k].offset) << "mark " << k;
            EXPECT_EQ(written[k].into, want[k].into) << "mark " << k;
        }
        const std::string tail = ", " + std::to_string(count) + (count == 1 ? " mark (" : " marks (") +
                                 std::to_string(8 * count) + " bytes)\n";
        EXPECT_EQ(outcome.out.find(tail) != std::string::npos, count != 0) << outcome.out;
        if (count == 0) {
            EXPECT_NE(source.find("_stream, NULL, 0, NULL};"), std::string::npos);
        }
        const bool progmem = std::find(c.args.begin(), c.args.end(), "--progmem") != c.args.end();
        EXPECT_EQ(source.find("_marks[" + std::to_string(count) + "] " + c.name + "_IN_FLASH = {") != std::string::npos,
                  progmem && count != 0);
    }
    // A tall narrow picture's default marks, every 16 rows, would take a
    // good part of its stream: they are spaced wider, an eighth of it at
    // most, and each is still the library's.
    put("tall.png", grey_png(1, 65535));
    const Outcome tall = run({"tall.png"});
    ASSERT_EQ(tall.status, 0) << tall.err;
    const std::string source = test::read_text(at("tall.c"));
    const Bytes stream = array_of(source);
    unsigned rows = 0;
    const std::vector<rle_mark> written = marks_of(source, rows);
    ASSERT_FALSE(written.empty());
    EXPECT_GT(rows, 16u);
    EXPECT_LE(8 * 8 * written.size(), stream.size());
    std::vector<rle_mark> want((65535 + rows - 1) / rows);
    ASSERT_EQ(rle_mark_rows(stream.data(), stream.size(), 1, rows, want.data(), want.size()).error, RLE_OK);
    ASSERT_EQ(written.size(), want.size());
    for (std::size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(written[k].offset, want[k].offset) << "mark " << k;
    }
}

// The C it writes compiles cleanly as C99 and as C++, and firmware code that
// draws each picture row by row through the decoder gets every pixel.
TEST_F(Img2rle16, WritesCThatCompilesAndDecodes) {
    const std::vector<Made> pictures = {PICTURES[0], PICTURES[1], PICTURES[2], PICTURES[9]};
    std::vector<std::string> files;
    for (const Made& picture : pictures) {
        ASSERT_TRUE(make(picture));
        files.push_back(picture.file);
    }
    std::vector<std::string> args = {"-o", "assets", "--section=.rodata.pictures", "--align=8"};
    args.insert(args.end(), files.begin(), files.end());
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_NE(outcome.out.find("total: 4 pictures, "), std::string::npos) << outcome.out;

    for (const Made& picture : pictures) {
        const std::string name = fs::path(picture.file).stem().string();
        SCOPED_TRACE(name);
        EXPECT_NE(test::read_text(at("assets/" + name + ".c")).find("__attribute__((section(\".rodata.pictures\"), aligned(8)))"),
                  std::string::npos);
        // Row by row into a line buffer sized by the header's constant, as
        // a panel would be fed.
        std::ofstream(at("show_" + name + ".c"))
            << "#include <stdio.h>\n#include \"" << name << ".h\"\n"
            << "static void put_row(void* context, uint16_t y, const uint8_t* pixels, uint16_t count) {\n"
               "    (void)context;\n    (void)y;\n    fwrite(pixels, 2, count, stdout);\n}\n"
            << "int main(void) {\n"
               "    static uint8_t line[2 * " << name << "_WIDTH];\n"
               "    rle_decoder d;\n    size_t at = 0;\n    unsigned row;\n"
               "    rle_decoder_init(&d, (uint64_t)" << name << ".width * " << name << ".height);\n"
               "    for (row = 0; row < " << name << ".height; ++row) {\n"
               "        size_t filled = 0;\n"
               "        while (filled < " << name << ".width) {\n"
               "            rle_progress p = rle_decoder_run(&d, " << name << ".stream + at, " << name
            << ".size - at, line + 2 * filled, " << name << ".width - filled);\n"
               "            at += p.consumed;\n            filled += p.produced;\n"
               "            if (p.status == RLE_FAILED || (p.status != RLE_NEED_OUTPUT && filled < " << name
            << ".width)) return 1;\n"
               "        }\n"
               "        fwrite(line, 2, " << name << ".width, stdout);\n"
               "    }\n"
               "    rle_decoder_run(&d, " << name << ".stream + at, " << name << ".size - at, NULL, 0);\n"
               "    if (rle_decoder_finish(&d).error != RLE_OK) return 1;\n"
               // Then the bottom right quarter with rle_image_draw, from
               // the nearest mark where the picture has marks.
               "    return rle_image_draw(&" << name << ", RLE_INPUT_ORDER, " << name << ".width / 2, " << name
            << ".height / 2, " << name << ".width, " << name << ".height, line, put_row, NULL).error != RLE_OK;\n}\n";
        const std::string include = "-I'" + std::string(RLE16_SOURCE_DIR) + "' -Iassets";
        ASSERT_TRUE(shell(std::string(RLE16_C_COMPILER) + " -std=c99 -Wall -Wextra -pedantic -Werror " + include +
                          " show_" + name + ".c assets/" + name + ".c '" + RLE16_SOURCE_DIR +
                          "/rle/decode.c' -o show_" + name));
        ASSERT_TRUE(shell(std::string(RLE16_CXX_COMPILER) + " -x c++ -std=c++17 -Wall -Wextra -pedantic -Werror " +
                          include + " -c assets/" + name + ".c -o " + name + "-cxx.o"));
        ASSERT_TRUE(shell("./show_" + name + " > " + name + ".pixels"));
        // The whole picture, then the quarter.
        const Bytes want = reference(picture.file);
        const auto [width, height] = size_in(outcome.out.substr(outcome.out.find(picture.file)));
        Bytes quarter;
        for (unsigned y = height / 2; y < height; ++y) {
            const std::size_t row = 2 * (std::size_t{y} * width + width / 2);
            quarter.insert(quarter.end(), want.begin() + static_cast<std::ptrdiff_t>(row),
                           want.begin() + static_cast<std::ptrdiff_t>(row + 2 * (width - width / 2)));
        }
        Bytes both = want;
        both.insert(both.end(), quarter.begin(), quarter.end());
        EXPECT_TRUE(same_pixels(get(name + ".pixels"), both, false));
    }
}

// Dithering: pixels only one level from the rounded ones, a bigger stream on
// a gradient, the size without it in the summary, and a preview that shows
// the stream's pixels widened back to 8 bits.
TEST_F(Img2rle16, DithersAndPreviews) {
    ASSERT_TRUE(make(PICTURES[0]));
    const Bytes rounded = reference("gradient.png");
    const Outcome plain = run({"--format=rle", "gradient.png"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    const std::size_t plain_bytes = get("gradient.rle").size();
    for (const std::string dither : {"ordered", "diffusion"}) {
        SCOPED_TRACE(dither);
        const Outcome outcome = run({"--format=rle", "--preview", "--dither=" + dither, "gradient.png"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const Bytes stream = get("gradient.rle");
        EXPECT_GT(stream.size(), plain_bytes);
        EXPECT_NE(outcome.out.find(", " + std::to_string(stream.size()) + " bytes ("), std::string::npos);
        EXPECT_NE(outcome.out.find(", " + std::to_string(plain_bytes) + " bytes without dithering\n"),
                  std::string::npos)
            << outcome.out;
        const Bytes pixels = decoded(stream, rounded.size() / 2);
        EXPECT_TRUE(same_pixels(pixels, rounded, true));
        EXPECT_FALSE(same_pixels(pixels, rounded, false));

        ASSERT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) + " gradient.preview.png -depth 8 rgb:preview.rgb"));
        const Bytes shown = get("preview.rgb");
        ASSERT_EQ(shown.size(), pixels.size() / 2 * 3);
        for (std::size_t i = 0, o = 0; i < pixels.size(); i += 2, o += 3) {
            const unsigned v = pixels[i] | pixels[i + 1] << 8;
            const unsigned want[3] = {(v >> 11) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31};
            for (int c = 0; c < 3; ++c) {
                // The nearest 8-bit value, less than half a step from the exact one.
                ASSERT_LE(std::abs(static_cast<int>(shown[o + c]) - static_cast<int>(want[c])), 1) << "pixel " << i / 2;
            }
        }
    }
}

// Transparent pixels over the background colour given, rounded once from
// the exact composite: blue 23 at alpha 228 over black is 2.50002 levels.
TEST_F(Img2rle16, CompositesOverTheBackground) {
    put("translucent.png", png_file(1, 1, 8, 6, {0, 0, 0, 23, 228}));
    const Outcome exact = run({"--format=rle", "translucent.png"});
    ASSERT_EQ(exact.status, 0) << exact.err;
    EXPECT_EQ(decoded(get("translucent.rle"), 1), (Bytes{0x03, 0x00}));

    ASSERT_TRUE(make(PICTURES[2]));
    for (const auto& [option, colour] : {std::pair<std::string, std::uint32_t>{"--background=FF8000", 0xFF8000},
                                         {"--background=#1a2b3c", 0x1A2B3C}}) {
        const Outcome outcome = run({"--format=rle", option, "icon.png"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const Bytes want = reference("icon.png", colour);
        EXPECT_TRUE(same_pixels(decoded(get("icon.rle"), want.size() / 2), want, false)) << option;
    }
}

// Memory follows the rows a file holds, not the size its header claims:
// files that claim more than they hold, or are no picture at all, are
// refused from their first bytes in a few MiB; a real picture takes its
// stream (at most a little over 2 bytes a pixel) and a few MiB.
TEST_F(Img2rle16, MemoryFollowsTheFileNotItsHeader) {
    SKIP_UNLESS_ADDRESS_SPACE_CAN_BE_LIMITED();
    // 24000x24000 claimed, 100 bytes of image data held.
    put("claim.png", png_file(24000, 24000, 8, 2, Bytes(100, 0)));
    // The same claimed by an interlaced 16-bit RGBA PNG of 69 bytes, which is
    // held whole while it is read.
    put("claim-interlaced.png", png_file(24000, 24000, 16, 6, Bytes(100, 0), {}, {}, 1));
    // 16384x16384 claimed by a 16x16 JPEG.
    ASSERT_TRUE(make({"small.jpg", "-size 16x16 xc:red -quality 90"}));
    Bytes jpeg = get("small.jpg");
    for (std::size_t i = 0; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            jpeg[i + 5] = jpeg[i + 7] = 0x40;
            jpeg[i + 6] = jpeg[i + 8] = 0;
            break;
        }
    }
    put("claim.jpg", jpeg);
    // 64 MiB of APP1 segments (of which nothing is used) in a 16x16 JPEG.
    Bytes segments = {0xFF, 0xD8};
    for (int i = 0; i < 1024; ++i) {
        segments.insert(segments.end(), {0xFF, 0xE1, 0xFF, 0xFF});
        segments.insert(segments.end(), 0xFFFF - 2, 'x');
    }
    const Bytes small = get("small.jpg");
    segments.insert(segments.end(), small.begin() + 2, small.end());
    put("segments.jpg", segments);
    put_sparse("zeros.png", off_t{2} << 30);
    ASSERT_TRUE(make({"noise.png", "-size 2000x2000 xc: +noise Random"}));
    ASSERT_TRUE(make({"noise3000.png", "-size 3000x3000 xc: +noise Random"}));
    ASSERT_TRUE(make({"noise16.png", "-size 1000x1000 xc: +noise Random -depth 16 -interlace PNG"}));
    constexpr rlim_t MIB = 1 << 20;
    const struct {
        std::string file;
        rlim_t limit;
        int status;
        std::string err;
    } cases[] = {
        {"claim.png", 16 * MIB, 1, "img2rle16: claim.png: PNG: Not enough image data\n"},
        {"claim-interlaced.png", 16 * MIB, 1, "img2rle16: claim-interlaced.png: PNG: Not enough image data\n"},
        {"claim.jpg", 16 * MIB, 1, "img2rle16: claim.jpg: JPEG: Corrupt JPEG data: premature end of data segment\n"},
        {"zeros.png", 16 * MIB, 1, "img2rle16: zeros.png: not a PNG, JPEG, BMP, GIF or WebP picture\n"},
        {"segments.jpg", 16 * MIB, 0, ""},
        {"/dev/zero", 16 * MIB, 1, "img2rle16: /dev/zero: not a PNG, JPEG, BMP, GIF or WebP picture\n"},
        // What the manual says an interlaced 16-bit picture costs.
        {"noise16.png", (4 + 8) * 1000 * 1000 + 16 * MIB, 0, ""},
        {"noise.png", 2 * 2000 * 2000 + 16 * MIB, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const Outcome outcome =
            run({"--format=rle", "--name=picture", "--max-pixels=1000000000", c.file}, {.address_space = c.limit});
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
    }
    EXPECT_EQ(decoded(get("picture.rle"), 2000 * 2000), reference("noise.png"));
    // A picture too large for the memory says what it needed; one over
    // --max-pixels (by default 16384x16384) is refused before its rows.
    const Outcome short_of_memory = run({"--format=rle", "noise3000.png"}, {.address_space = 16 * MIB});
    EXPECT_EQ(short_of_memory.status, 1);
    EXPECT_EQ(short_of_memory.err,
              "img2rle16: noise3000.png: Cannot allocate memory: 3000x3000 pixels need about 21 MiB\n");
    for (const auto& [args, err] : {std::pair{std::vector<std::string>{"claim.png"}, "24000x24000 pixels: over the "
                                                                                      "268435456 that --max-pixels allows"},
                                    std::pair{std::vector<std::string>{"--max-pixels=3999999", "noise.png"},
                                              "2000x2000 pixels: over the 3999999 that --max-pixels allows"}}) {
        std::vector<std::string> all = {"--format=rle"};
        all.insert(all.end(), args.begin(), args.end());
        const Outcome refused = run(all, {.address_space = 16 * MIB});
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.err, "img2rle16: " + args.back() + ": " + err + "\n");
    }
}

// Pictures converted several at a time (-j 4, and the default) give what
// one at a time (-j 1) gives: every file byte for byte, the same lines in
// the same order, the same messages and status, failures among them (a
// missing file, a folder, a file that is no picture, a picture cut short
// after many of its rows went to the converting thread), with each option
// that changes the row path, the alpha plane among them.
TEST_F(Img2rle16, ConvertsManyAtATimeAsOneAtATime) {
    std::vector<std::string> images;
    for (const Made& picture : PICTURES) {
        ASSERT_TRUE(make(picture));
        // One of the two grey pictures: each picture's name is its own.
        if (picture.file != "grey.jpg") {
            images.push_back(picture.file);
        }
    }
    // Larger than a batch of rows handed between threads.
    ASSERT_TRUE(make({"large.jpg", "-size 700x500 gradient:#102030-#f0e0a0 -attenuate 0.3 +noise Gaussian -quality 92"}));
    ASSERT_TRUE(make({"plasma.png", "-size 600x450 plasma:fractal -seed 51"}));
    Bytes cut = get("large.jpg");
    cut.resize(cut.size() / 2);
    put("large-cut.jpg", cut);
    put("nothing.png", Bytes(100, 'x'));
    fs::create_directory(at("folder.png"));
    images.insert(images.begin() + 3, {"large.jpg", "missing.png", "large-cut.jpg", "plasma.png", "folder.png",
                                       "nothing.png"});
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{}, {"--format=rle", "--dither=runs", "--preview"},
          {"--dither=diffusion", "--marks=5", "--rotate=90"}, {"--fit=50x40", "--dither=ordered"},
          {"--alpha", "--dither=diffusion", "--preview"}}) {
        std::map<std::string, Bytes> first;
        Outcome one;
        for (const std::string& jobs : {std::string("-j1"), std::string("-j4"), std::string()}) {
            const std::string folder = "out" + jobs;
            fs::remove_all(at(folder));
            std::vector<std::string> args = {"-o", folder};
            if (!jobs.empty()) {
                args.push_back(jobs);
            }
            args.insert(args.end(), options.begin(), options.end());
            args.insert(args.end(), images.begin(), images.end());
            const Outcome outcome = run(args);
            ASSERT_EQ(outcome.status, 1) << outcome.err;
            std::map<std::string, Bytes> files;
            for (const auto& entry : fs::directory_iterator(at(folder))) {
                files[entry.path().filename().string()] = get(folder + "/" + entry.path().filename().string());
            }
            SCOPED_TRACE(testing::Message() << jobs << " " << testing::PrintToString(options));
            if (jobs == "-j1") {
                one = outcome;
                first = files;
                EXPECT_NE(outcome.err.find("missing.png: "), std::string::npos) << outcome.err;
                EXPECT_NE(outcome.err.find("large-cut.jpg: "), std::string::npos) << outcome.err;
                EXPECT_EQ(files.count("large_cut.rle") + files.count("large_cut.c"), 0u);
                EXPECT_EQ(files.count("large.rle") + files.count("large.c"), 1u);
                continue;
            }
            EXPECT_EQ(outcome.status, one.status);
            EXPECT_EQ(outcome.out, one.out);
            EXPECT_EQ(outcome.err, one.err);
            EXPECT_EQ(files.size(), first.size());
            for (const auto& [name, bytes] : first) {
                EXPECT_TRUE(files.count(name) != 0 && files[name] == bytes) << name;
            }
        }
    }
}

// Each refusal: its message, its status, and no file left behind, not even
// a temporary one.
TEST_F(Img2rle16, RefusesWithAMessageAndLeavesNothing) {
    ASSERT_TRUE(make(PICTURES[1]));
    ASSERT_TRUE(shell("head -c 300 shapes.png > cut.png"));
    ASSERT_TRUE(make(PICTURES[8]));
    ASSERT_TRUE(shell("head -c $(( $(stat -c %s baseline.jpg) / 2 )) baseline.jpg > cut.jpg"));
    ASSERT_TRUE(shell("printf '%%PDF-1.4\\n%%\\342\\343\\n1 0 obj\\n<< >>\\nendobj\\n' > document.png"));
    ASSERT_TRUE(shell("mkdir other && cp shapes.png other/shapes.jpg && cp shapes.png int.png && cp shapes.png 'my logo.png' && "
                      "cp shapes.png other/shapes.rle"));
    ASSERT_TRUE(shell("printf 'BM' > tiny.bmp && : > empty.png"));
    put("wide.png", grey_png(65536, 1));
    put("widest.png", grey_png(65535, 2));
    // Damage that libpng would pass over: a CRC error in a chunk it could
    // do without.
    const Bytes two_pixels = {0, 10, 20, 30, 40, 50, 60};
    put("crc.png", png_file(2, 1, 8, 2, two_pixels, {{"tEXt", {'C', 0, 'x'}, true}}));
    put("past.png", png_file(2, 1, 8, 3, {0, 0, 5}, {{"PLTE", {255, 0, 0, 0, 255, 0}}}));
    ASSERT_TRUE(shell("cp shapes.png main.png && cp shapes.png shapes.preview.png"));
    const std::vector<std::string> before = listing();

    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const Case cases[] = {
        {{"missing.png"}, 1, "img2rle16: missing.png: No such file or directory\n"},
        {{"other"}, 1, "img2rle16: other: Is a directory\n"},
        {{"cut.png"}, 1, "img2rle16: cut.png: PNG: cut short\n"},
        {{"cut.jpg"}, 1, "img2rle16: cut.jpg: JPEG: Premature end of JPEG file\n"},
        {{"document.png"}, 1, "img2rle16: document.png: not a PNG, JPEG, BMP, GIF or WebP picture\n"},
        {{"empty.png"}, 1, "img2rle16: empty.png: not a PNG, JPEG, BMP, GIF or WebP picture\n"},
        {{"tiny.bmp"}, 1, "img2rle16: tiny.bmp: BMP: cut short\n"},
        {{"wide.png"}, 1, "img2rle16: wide.png: 65536x1 pixels: a side over 65535 does not fit the descriptor\n"},
        {{"-o", "shapes.png/out", "shapes.png"}, 1, "img2rle16: shapes.png/out: Not a directory\n"},
        {{"-o", "shapes.png", "shapes.png"}, 1, "img2rle16: shapes.png: Not a directory\n"},
        {{"shapes.png", "other/shapes.jpg"}, 2,
         "img2rle16: shapes.png and other/shapes.jpg both give the name 'shapes'\n" + USAGE},
        {{"--name=9lives", "shapes.png"}, 2, "img2rle16: '9lives' is not a C identifier\n" + USAGE},
        {{"--name", "x", "shapes.png", "cut.png"}, 2, "img2rle16: --name goes with one image\n" + USAGE},
        {{"--format=bmp", "shapes.png"}, 2, "img2rle16: bad value for --format: bmp\n" + USAGE},
        {{"--dither=random", "shapes.png"}, 2, "img2rle16: bad value for --dither: random\n" + USAGE},
        {{"--background=red", "shapes.png"}, 2, "img2rle16: bad value for --background: red\n" + USAGE},
        {{"--align=3", "shapes.png"}, 2, "img2rle16: bad value for --align: 3\n" + USAGE},
        {{"--align=8192", "shapes.png"}, 2, "img2rle16: bad value for --align: 8192\n" + USAGE},
        {{"--section=a\"b", "shapes.png"}, 2, "img2rle16: bad value for --section: a\"b\n" + USAGE},
        {{"--format=rle", "--align=4", "shapes.png"}, 2, "img2rle16: --align goes with --format=c\n" + USAGE},
        {{"--progmem", "--format=rle", "shapes.png"}, 2, "img2rle16: --progmem goes with --format=c\n" + USAGE},
        {{"--marks=16", "--format=rle", "shapes.png"}, 2, "img2rle16: --marks goes with --format=c\n" + USAGE},
        {{"--marks=65536", "shapes.png"}, 2, "img2rle16: bad value for --marks: 65536\n" + USAGE},
        {{"--marks=-1", "shapes.png"}, 2, "img2rle16: bad value for --marks: -1\n" + USAGE},
        {{"--marks=", "shapes.png"}, 2, "img2rle16: bad value for --marks: \n" + USAGE},
        {{"shapes.png", "--output"}, 2, "img2rle16: --output needs a value\n" + USAGE},
        {{"--colour", "shapes.png"}, 2, "img2rle16: unknown option --colour\n" + USAGE},
        {{"crc.png"}, 1, "img2rle16: crc.png: PNG: tEXt: CRC error\n"},
        {{"past.png"}, 1, "img2rle16: past.png: PNG: a palette index past the palette\n"},
        {{"--name=main", "shapes.png"}, 2, "img2rle16: 'main' is the program's entry point: it cannot name a picture\n" + USAGE},
        {{"--name=exit", "shapes.png"}, 2, "img2rle16: 'exit' is taken by the C library or POSIX: it cannot name a picture\n" + USAGE},
        {{"--name=delete", "shapes.png"}, 2, "img2rle16: 'delete' is a keyword of C or C++: it cannot name a picture\n" + USAGE},
        {{"--name=RLE16_VERSION_MAJOR", "shapes.png"}, 2,
         "img2rle16: 'RLE16_VERSION_MAJOR' is taken by rle/rle.h: it cannot name a picture\n" + USAGE},
        {{"--name=Stdio", "shapes.png"}, 2,
         "img2rle16: 'Stdio' is a standard header's name (NAME.h would hide it): it cannot name a picture\n" + USAGE},
        {{"--name=logo_", "shapes.png"}, 2,
         "img2rle16: 'logo_' is kept for the compiler in NAME_WIDTH (a trailing _): it cannot name a picture\n" + USAGE},
        {{"--name=" + std::string(244, 'a'), "shapes.png"}, 2,
         "img2rle16: '" + std::string(244, 'a') + "' is too long for its files' names (243 bytes at most): it cannot "
         "name a picture\n" + USAGE},
        // Checked together before anything is read or written.
        {{"shapes.png", "x.png", "x_WIDTH.png"}, 2,
         "img2rle16: x.png and x_WIDTH.png give the names 'x' and 'x_WIDTH', which do not go together: x.h defines "
         "x_WIDTH\n" + USAGE},
        {{"x_RLE16_IMAGE_H.png", "x.png"}, 2,
         "img2rle16: x.png and x_RLE16_IMAGE_H.png give the names 'x' and 'x_RLE16_IMAGE_H', which do not go "
         "together: x.h defines x_RLE16_IMAGE_H\n" + USAGE},
        {{"shapes.png", "logo.png", "Logo.bmp"}, 2,
         "img2rle16: logo.png and Logo.bmp give the names 'logo' and 'Logo', whose files would overwrite each other "
         "where case is not told apart\n" + USAGE},
        {{"--name=uint8_t", "shapes.png"}, 2, "img2rle16: 'uint8_t' is taken by <stdint.h>: it cannot name a picture\n" + USAGE},
        {{"--name=INT8", "shapes.png"}, 2, "img2rle16: 'INT8' is taken by <stdint.h>: it cannot name a picture\n" + USAGE},
        {{"--name=NULL", "shapes.png"}, 2, "img2rle16: 'NULL' is taken by <stddef.h>: it cannot name a picture\n" + USAGE},
        {{"--name=END_MARKER", "shapes.png"}, 2, "img2rle16: 'END_MARKER' is taken by rle/rle.h: it cannot name a picture\n" + USAGE},
        {{"--name=rle_image", "shapes.png"}, 2, "img2rle16: 'rle_image' is taken by rle/rle.h: it cannot name a picture\n" + USAGE},
        {{"--name=std", "shapes.png"}, 2, "img2rle16: 'std' is C++'s standard namespace: it cannot name a picture\n" + USAGE},
        {{"--name=a__b", "shapes.png"}, 2,
         "img2rle16: 'a__b' is kept for the compiler (a leading _ or a double _): it cannot name a picture\n" + USAGE},
        {{"--preview=yes", "shapes.png"}, 2, "img2rle16: --preview takes no value\n" + USAGE},
        {{"--progmem", "--section=.flash", "shapes.png"}, 2,
         "img2rle16: --section and --progmem do not go together: PROGMEM puts the array in a section of its own\n" +
             USAGE},
        {{"-"}, 2, "img2rle16: - (standard input) needs --name\n" + USAGE},
        {{"--rotate=45", "shapes.png"}, 2, "img2rle16: bad value for --rotate: 45\n" + USAGE},
        {{"--flip=both", "shapes.png"}, 2, "img2rle16: bad value for --flip: both\n" + USAGE},
        {{"--fit=320", "shapes.png"}, 2, "img2rle16: bad value for --fit: 320 (WIDTHxHEIGHT, as 320x240)\n" + USAGE},
        {{"--size=-3x4", "shapes.png"}, 2,
         "img2rle16: bad value for --size: -3x4 (WIDTHxHEIGHT, as 320x240)\n" + USAGE},
        {{"--size=320x", "shapes.png"}, 2,
         "img2rle16: bad value for --size: 320x (WIDTHxHEIGHT, as 320x240)\n" + USAGE},
        {{"--fit=0x240", "shapes.png"}, 2, "img2rle16: --fit=0x240: a side of no pixels\n" + USAGE},
        {{"--size=65536x1", "shapes.png"}, 2,
         "img2rle16: --size=65536x1: a side over 65535 does not fit the descriptor\n" + USAGE},
        {{"--size=1x99999999999999999999", "shapes.png"}, 2,
         "img2rle16: --size=1x99999999999999999999: a side over 65535 does not fit the descriptor\n" + USAGE},
        {{"--fit=10x10", "--size=10x10", "shapes.png"}, 2, "img2rle16: --fit and --size do not go together\n" + USAGE},
        {{"--preview", "shapes.png", "shapes.preview.png"}, 2,
         "img2rle16: ." + SEP + "shapes.preview.png would overwrite the input shapes.preview.png\n" + USAGE},
        {{"-o", "other", "--format=rle", "--name=shapes", "other/shapes.rle"}, 2,
         "img2rle16: other" + SEP + "shapes.rle would overwrite the input other/shapes.rle\n" + USAGE},
        {{}, 2, "img2rle16: no image given\n" + USAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(listing(), before);
    }

    // A folder that cannot take files, as a user who may not write it (not
    // for Windows programs: test::NO_OTHER_USER).
    if (!test::WINDOWS_PROGRAMS) {
        const Outcome unwritable = run({"shapes.png"}, {.unprivileged = true});
        EXPECT_EQ(unwritable.err, "img2rle16: .: Permission denied\n");
        EXPECT_EQ(unwritable.status, 1);
        EXPECT_EQ(listing(), before);
    }

    // A folder that is not there yet is made, with those above it.
    const Outcome made = run({"-o", "assets/small/", "shapes.png"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::exists(at("assets/small/shapes.c")));

    // The widest picture the descriptor holds.
    const Outcome widest = run({"--format=rle", "widest.png"});
    EXPECT_EQ(widest.status, 0) << widest.err;
    EXPECT_EQ(decoded(get("widest.rle"), 2 * 65535), Bytes(4 * 65535, 0));

    // A name made a C identifier, and a keyword's picture named by hand.
    Outcome named = run({"my logo.png"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(fs::exists(at("my_logo.c")));
    named = run({"--name=integer", "int.png"});
    EXPECT_EQ(named.status, 0) << named.err;
    EXPECT_TRUE(fs::exists(at("integer.h")));
}

// What a library remarks on but leaves every pixel of as it was written is
// taken, to the same stream as the file without it; damage to the pixels
// is refused. Each case: a file, and its twin without the remark.
TEST_F(Img2rle16, TakesRemarksThatLeaveThePixelsWhole) {
    const std::string profile = "/usr/share/color/icc/sRGB.icc";
    ASSERT_TRUE(fs::exists(profile)) << "the package icc-profiles-free is needed";
    Bytes iccp = {'s', 'R', 'G', 'B', 0, 0};
    const std::string profile_bytes = test::read_text(profile);
    const Bytes packed_profile = zlib(Bytes(profile_bytes.begin(), profile_bytes.end()));
    iccp.insert(iccp.end(), packed_profile.begin(), packed_profile.end());
    const Bytes rgb = {0, 10, 20, 30, 40, 50, 60};
    const Bytes grey = {0, 10, 200};
    const Bytes rgba = {0, 10, 20, 30, 255, 40, 50, 60, 128};
    const Bytes phys = {0, 0, 11, 19, 0, 0, 11, 19, 1};
    const Bytes time = {7, 234, 12, 14, 5, 0, 0};
    Bytes past_the_rows = rgb;
    past_the_rows.insert(past_the_rows.end(), 70, 0);
    Bytes two_streams = zlib(rgb);
    const Bytes more = zlib(Bytes(70, 0));
    two_streams.insert(two_streams.end(), more.begin(), more.end());
    put("rgb.png", png_file(2, 1, 8, 2, rgb));
    put("grey.png", png_file(2, 1, 8, 0, grey));
    put("rgba.png", png_file(2, 1, 8, 6, rgba));
    ASSERT_TRUE(make(PICTURES[8]));
    Bytes jpeg = get("baseline.jpg");
    Bytes jfif = jpeg;
    const std::string tag = "JFIF";
    const auto app0 = std::search(jfif.begin(), jfif.end(), tag.begin(), tag.end());
    ASSERT_NE(app0, jfif.end());
    app0[5] = 2;  // version 2.01
    app0[6] = 1;
    put("jfif2.jpg", jfif);
    Bytes stray = jpeg;
    stray.insert(stray.end() - 2, {1, 2, 3, 4, 5, 6, 7, 8});  // before the end marker
    put("stray.jpg", stray);
    const struct {
        std::string file;
        Bytes bytes;
        std::string twin;
    } cases[] = {
        {"rgb-iccp.png", png_file(2, 1, 8, 0, grey, {{"iCCP", iccp}}), "grey.png"},
        {"phys-twice.png", png_file(2, 1, 8, 2, rgb, {{"pHYs", phys}, {"pHYs", phys}}), "rgb.png"},
        {"time-twice.png", png_file(2, 1, 8, 2, rgb, {{"tIME", time}, {"tIME", time}}), "rgb.png"},
        {"trns-rgba.png", png_file(2, 1, 8, 6, rgba, {{"tRNS", {0, 1, 0, 2, 0, 3}}}), "rgba.png"},
        {"rows-past.png", png_file(2, 1, 8, 2, past_the_rows), "rgb.png"},
        {"data-past.png", png_chunks(2, 1, 8, 2, {{"IDAT", two_streams}}), "rgb.png"},
        {"second-idat.png", png_chunks(2, 1, 8, 2, {{"IDAT", zlib(rgb)}, {"IDAT", more}}), "rgb.png"},
        {"jfif2.jpg", jfif, "baseline.jpg"},
        {"stray.jpg", stray, "baseline.jpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        put(c.file, c.bytes);
        const Outcome remarked = run({"--format=rle", "--name=remarked", c.file});
        EXPECT_EQ(remarked.err, "");
        if (remarked.status != 0) {
            ADD_FAILURE() << "refused";
            continue;
        }
        ASSERT_EQ(run({"--format=rle", "--name=twin", c.twin}).status, 0);
        EXPECT_EQ(get("remarked.rle"), get("twin.rle"));
    }
    // Image data whose check fails, a byte of the stream changed, is damage.
    Bytes bad_check = zlib(rgb);
    bad_check.back() ^= 1;
    put("bad-check.png", png_chunks(2, 1, 8, 2, {{"IDAT", bad_check}}));
    const Outcome damaged = run({"--format=rle", "bad-check.png"});
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err, "img2rle16: bad-check.png: PNG: IDAT: incorrect data check\n");
}

// A picture that fails does not stop the others; the status tells.
TEST_F(Img2rle16, ConvertsTheOthersWhenOneFails) {
    ASSERT_TRUE(make(PICTURES[1]));
    ASSERT_TRUE(make(PICTURES[2]));
    const Outcome outcome = run({"shapes.png", "missing.png", "icon.png"});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "img2rle16: missing.png: No such file or directory\n");
    EXPECT_NE(outcome.out.find("shapes.png: 90x40, 3600 pixels, "), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("icon.png: 33x33, 1089 pixels, "), std::string::npos) << outcome.out;
    EXPECT_NE(outcome.out.find("total: 2 pictures, 4689 pixels, "), std::string::npos) << outcome.out;
    for (const char* file : {"shapes.c", "shapes.h", "icon.c", "icon.h"}) {
        EXPECT_TRUE(fs::exists(at(file))) << file;
    }
    EXPECT_FALSE(fs::exists(at("missing.c")));
    const Outcome one = run({"shapes.png", "missing.png"});
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.out.find("total: 1 picture, 3600 pixels, "), std::string::npos) << one.out;
}

// A write that fails (past a file size limit) leaves neither of the
// picture's files, nor the older ones it was to replace changed; a summary
// that cannot be written is a failure.
TEST_F(Img2rle16, WriteFailuresLeaveNothingHalfWritten) {
    ASSERT_TRUE(make(PICTURES[1]));
    ASSERT_TRUE(make(PICTURES[0]));
    fs::create_directory(at("out"));
    std::ofstream(at("out/shapes.h")) << "old header\n";
    const Outcome full = run({"gradient.png"}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "img2rle16: write error: No space left on device\n");
    SKIP_FOR_WINDOWS_PROGRAMS(test::NO_FILE_SIZE_LIMIT);

    const Outcome outcome = run({"-o", "out", "shapes.png"}, {.file_size = 1024});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "img2rle16: out/shapes.c: File too large\n");
    EXPECT_EQ(outcome.out, "");
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(at("out"))) {
        left.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(left, std::vector<std::string>{"shapes.h"});
    EXPECT_EQ(test::read_text(at("out/shapes.h")), "old header\n");
}

// The same pixels give the same bytes whatever the file format: a 565 BMP
// is taken as it is, and its stream decodes to its own pixels, top row first.
TEST_F(Img2rle16, TakesRgb565PixelsAsTheyAre) {
    ASSERT_TRUE(make(PICTURES[14]));
    const Outcome outcome = run({"--format=rle", "rgb565.bmp"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // The BMP's own pixels: 35 wide, rows of 72 bytes from the bottom.
    const Bytes bmp = get("rgb565.bmp");
    const std::uint32_t offset = bmp[10] | bmp[11] << 8 | bmp[12] << 16 | static_cast<std::uint32_t>(bmp[13]) << 24;
    Bytes top_down;
    for (int row = 12; row >= 0; --row) {
        const auto start = bmp.begin() + offset + 72 * row;
        top_down.insert(top_down.end(), start, start + 70);
    }
    EXPECT_EQ(decoded(get("rgb565.rle"), 35 * 13), top_down);
}

// Every file below `folder`, by its path from there, with its bytes (a
// folder's as "folder").
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        files[fs::relative(entry.path(), folder).string()] =
            entry.is_directory() ? "folder" : test::read_text(entry.path());
    }
    return files;
}

// A picture that fails at any step leaves the output folder exactly as it
// was, older files included: every destination is tried before the first
// is put in place.
TEST_F(Img2rle16, AFailedPictureLeavesTheFolderAsItWas) {
    const std::string long_name(245, 'n');
    for (const std::string& file : {std::string("a"), long_name}) {
        ASSERT_TRUE(make({file + ".png", "-size 9x7 gradient:#102030-#c0d0e0"}));
    }
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> folders;  // made in out/ first
        int status;
        std::string err;
    } cases[] = {
        {"a folder in the source's place", {"a.png"}, {"a.c"}, 1, "img2rle16: out" + SEP + "a.c: Is a directory\n"},
        {"a folder in the preview's place", {"--preview", "a.png"}, {"a.preview.png"}, 1,
         "img2rle16: out" + SEP + "a.preview.png: Is a directory\n"},
        // Refused before anything is written: a preview's name would be
        // too long on every system.
        {"a preview's name too long", {"--preview", "--name=" + long_name, long_name + ".png"}, {}, 2,
         "img2rle16: '" + long_name + "' is too long for its files' names (243 bytes at most): it cannot name a "
         "picture\n" + USAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        for (const std::string& folder : c.folders) {
            fs::create_directory(at("out/" + folder));
        }
        std::ofstream(at("out/a.h")) << "old header\n";
        std::ofstream(at("out/" + long_name + ".c")) << "old source\n";
        const auto before = snapshot(at("out"));
        std::vector<std::string> args = {"-o", "out"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.err, c.err);
        EXPECT_EQ(snapshot(at("out")), before);
    }
}

// A header that is a link leading nowhere yet: its target is made as a
// new file would be, so a picture that fails leaves nothing there, and one
// that succeeds leaves the link leading to its header.
TEST_F(Img2rle16, ALinkThatLeadsNowhereIsNotWrittenThroughOnFailure) {
    SKIP_FOR_WINDOWS_PROGRAMS("Windows programs: symbolic links need a privilege Windows seldom gives");
    ASSERT_TRUE(make({"a.png", "-size 9x7 gradient:#102030-#c0d0e0"}));
    fs::create_directories(at("out/made"));
    fs::create_symlink("made/a.h", at("out/a.h"));
    fs::create_directory(at("out/a.c"));
    const Outcome failed = run({"-o", "out", "a.png"});
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "img2rle16: out/a.c: Is a directory\n");
    EXPECT_TRUE(fs::is_empty(at("out/made"))) << testing::PrintToString(listing("out/made"));
    EXPECT_TRUE(fs::is_symlink(at("out/a.h")));

    fs::remove(at("out/a.c"));
    const Outcome made = run({"-o", "out", "a.png"});
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(fs::is_symlink(at("out/a.h")));
    EXPECT_NE(test::read_text(at("out/made/a.h")).find("#define a_WIDTH 9"), std::string::npos);
}

// Two runs on the same outputs (parallel make) do not mix their files: a
// run holds the output folder while it puts a picture's files in place,
// and waits while another holds it. Here the test holds it: the run makes
// its temporary files, then waits, and places them once let go.
TEST_F(Img2rle16, WaitsForAnotherRunOnTheSameFolder) {
    SKIP_FOR_WINDOWS_PROGRAMS("Windows programs: the folder is held by a Windows mutex, which only wine can hold");
    ASSERT_TRUE(make({"a.png", "-size 9x7 gradient:#102030-#c0d0e0"}));
    fs::create_directory(at("out"));
    const int held = ::open(at("out").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string line = "cd '" + work_.string() + "' && ('" + g_img2rle16.string() +
                             "' -o out a.png >../run.log 2>&1; echo $? >../status) &";
    ASSERT_EQ(std::system(line.c_str()), 0);
    const auto hidden = [&] {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(at("out"))) {
            n += entry.path().filename().string().front() == '.' ? 1 : 0;
        }
        return n;
    };
    for (int i = 0; i < 2000 && hidden() < 2; ++i) {
        ::usleep(10000);
    }
    EXPECT_EQ(hidden(), 2u) << "the run's two temporary files";
    ::usleep(300000);
    EXPECT_FALSE(fs::exists(at("out/a.h"))) << "placed while the folder was held";
    EXPECT_FALSE(fs::exists(root_ / "status"));
    ::close(held);
    for (int i = 0; i < 2000 && !fs::exists(root_ / "status"); ++i) {
        ::usleep(10000);
    }
    EXPECT_EQ(test::read_text(root_ / "status"), "0\n") << test::read_text(root_ / "run.log");
    EXPECT_TRUE(fs::is_regular_file(at("out/a.h")));
    EXPECT_TRUE(fs::is_regular_file(at("out/a.c")));
    EXPECT_EQ(hidden(), 0u);
}

// A picture's files are put in place all or nothing at every step: the
// run is stopped at each (a hook only the tests set), then killed by
// SIGKILL, ended by SIGTERM, or met by a real failure (its temporary file
// removed by someone else). SIGKILL leaves a record that the next run,
// whatever its pictures, takes back; leftovers of a name go when a run
// writes that name, other hidden files stay; SIGTERM waits until the set
// is whole. No road needs a hard link: the old files are renamed aside.
TEST_F(Img2rle16, PlacingIsAllOrNothingAtEveryStep) {
    SKIP_FOR_WINDOWS_PROGRAMS("Windows programs: the test stops the program at a step with SIGSTOP");
    if (!test::launcher().empty()) {
        GTEST_SKIP() << "run through an emulator, which the test cannot stop at a step";
    }
    ASSERT_TRUE(make({"a.png", "-size 9x7 gradient:#102030-#c0d0e0"}));
    ASSERT_TRUE(make({"b.png", "-size 5x3 xc:#4080c0"}));
    ASSERT_EQ(run({"-o", "fresh", "a.png", "b.png"}).status, 0);
    const auto fresh = snapshot(at("fresh"));
    const auto files_of = [&](std::initializer_list<const char*> names) {
        std::map<std::string, std::string> files;
        for (const char* name : names) {
            files[name] = fresh.at(name);
        }
        return files;
    };
    const std::map<std::string, std::string> old_a = {{"a.h", "old header\n"}, {"a.c", "old source\n"}};
    const auto with = [](std::map<std::string, std::string> files, const std::map<std::string, std::string>& more) {
        files.insert(more.begin(), more.end());
        return files;
    };
    const auto visible = [](std::map<std::string, std::string> files) {
        std::erase_if(files, [](const auto& file) { return file.first.front() == '.'; });
        return files;
    };
    // The run of a.png stopped at `step`, then `then` (shell words, $pid the
    // run's), its status in `status`.
    const auto stopped = [&](const char* step, const std::string& then) {
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        std::ofstream(at("out/a.h")) << "old header\n";
        std::ofstream(at("out/a.c")) << "old source\n";
        const std::string line = std::string("RLE16_TEST_STOP_AT=") + step + " '" + g_img2rle16.string() +
                                 "' -o out a.png >/dev/null 2>err & pid=$!; "
                                 "until grep -q '^State:[[:space:]]*T' /proc/$pid/status; do "
                                 "kill -0 $pid || exit 1; sleep 0.01; done; " +
                                 then + "; wait $pid; echo $? > status";
        return shell(line);
    };
    for (const char* step : {"recorded", "aside", "placed", "committed"}) {
        SCOPED_TRACE(step);
        const bool placed = std::string_view(step) == "committed";
        ASSERT_TRUE(stopped(step, "kill -KILL $pid"));
        EXPECT_EQ(test::read_text(at("status")), "137\n");
        // Another picture's run takes the set back (or finds it placed).
        const Outcome other = run({"-o", "out", "b.png"});
        EXPECT_EQ(other.status, 0) << other.err;
        EXPECT_EQ(visible(snapshot(at("out"))), with(placed ? files_of({"a.h", "a.c"}) : old_a, files_of({"b.h", "b.c"})));
        EXPECT_FALSE(fs::exists(at("out/.rle16-undo")));
        // A run writing a's names removes a's leftovers, and only those.
        std::ofstream(at("out/.a.h.999999999.rle16-abcdef")) << "a leftover\n";
        std::ofstream(at("out/.a.h.1.rle16-abcdef")) << "a running process's\n";
        std::ofstream(at("out/.c.h.999999999.rle16-abcdef")) << "another name's\n";
        std::ofstream(at("out/.a.h.keep")) << "the user's\n";
        const Outcome again = run({"-o", "out", "a.png"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(snapshot(at("out")), with(files_of({"a.h", "a.c", "b.h", "b.c"}),
                                            {{".a.h.1.rle16-abcdef", "a running process's\n"},
                                             {".c.h.999999999.rle16-abcdef", "another name's\n"},
                                             {".a.h.keep", "the user's\n"}}));

        // SIGTERM waits until the set is whole, then ends the run as it would.
        ASSERT_TRUE(stopped(step, "kill -TERM $pid; kill -CONT $pid"));
        EXPECT_EQ(test::read_text(at("status")), "143\n");
        EXPECT_EQ(snapshot(at("out")), files_of({"a.h", "a.c"}));
    }
    // A rename that fails (the new source's temporary file gone): the
    // header already renamed in is taken back, and the old files return.
    ASSERT_TRUE(stopped("recorded", "rm out/.a.c.*; kill -CONT $pid"));
    EXPECT_EQ(test::read_text(at("status")), "1\n");
    EXPECT_EQ(test::read_text(at("err")), "img2rle16: out/a.c: No such file or directory\n");
    EXPECT_EQ(snapshot(at("out")), old_a);
}

// Windows: a file that another program holds open (reading it, letting no
// one else write, rename or remove it) cannot be replaced: the picture is
// refused as in use, and its file already renamed in is taken back, with
// no hard link.
TEST_F(Img2rle16, AFileHeldOpenOnWindowsIsInUse) {
#ifndef RLE16_HOLD_OPEN
    GTEST_SKIP() << "POSIX programs: an open file is replaced all the same";
#else
    ASSERT_TRUE(make({"a.png", "-size 9x7 gradient:#102030-#c0d0e0"}));
    fs::create_directory(at("out"));
    std::ofstream(at("out/a.h")) << "old header\n";
    std::ofstream(at("out/a.c")) << "old source\n";
    const auto before = snapshot(at("out"));
    std::string launcher;
    for (const std::string& word : test::launcher()) {
        launcher += "'" + word + "' ";
    }
    ASSERT_TRUE(shell("(" + launcher + "'" RLE16_HOLD_OPEN "' 'out\\a.h' release >held 2>&1 &); "
                      "for i in $(seq 1 3000); do [ -s held ] && break; sleep 0.01; done; "
                      "grep -q ^held held || { cat held; exit 1; }"));
    const Outcome outcome = run({"-o", "out", "a.png"});
    ASSERT_TRUE(shell("touch release; for i in $(seq 1 3000); do grep -q released held && exit 0; sleep 0.01; "
                      "done; exit 1"));
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "img2rle16: out\\a.h: File in use by another program\n");
    EXPECT_EQ(snapshot(at("out")), before);
#endif
}

// SIGINT, SIGTERM or SIGHUP while the files are written: the temporary
// files go, and the signal ends the program as it would have. Windows
// programs have Ctrl+C alone (wine gives it SIGINT), which ends them with
// STATUS_CONTROL_C_EXIT (0xC000013A; 0x3A of it as wine's exit status).
TEST_F(Img2rle16, AnInterruptedRunLeavesNoTemporaryFile) {
    ASSERT_TRUE(make({"noise.png", "-size 3000x3000 xc: +noise Random"}));
    // Each signal, and the exit status the shell then sees.
    std::vector<std::pair<const char*, int>> signals = {{"INT", 128 + 2}, {"TERM", 128 + 15}, {"HUP", 128 + 1}};
    std::string launcher;
    if (test::WINDOWS_PROGRAMS) {
        signals = {{"INT", 0x3A}};
        for (const std::string& word : test::launcher()) {
            launcher += "'" + word + "' ";
        }
    }
    for (const auto& [name, status] : signals) {
        SCOPED_TRACE(name);
        fs::remove_all(at("out"));
        fs::create_directory(at("out"));
        // The signal as soon as a temporary file (a hidden one) is there.
        // A shell starts a command in the background with SIGINT ignored,
        // which the program then keeps ignoring: env restores it.
        std::string line = "env --default-signal=INT " + launcher + "'";
        line += g_img2rle16.string();
        // The preview of noise takes zlib a while: the files stay temporary
        // for seconds.
        line += "' -o out --preview noise.png & pid=$!; ";
        line += "until ls -A out | grep -q '^[.]'; do kill -0 $pid || exit 1; done; ";
        line += std::string("kill -") + name + " $pid; wait $pid; echo $? > status";
        ASSERT_TRUE(shell(line));
        EXPECT_EQ(test::read_text(at("status")), std::to_string(status) + "\n");
        EXPECT_TRUE(fs::is_empty(at("out"))) << testing::PrintToString(listing("out"));
    }
    if (test::WINDOWS_PROGRAMS) {
        return;
    }
    // A signal the moment a temporary file is made, before the program has
    // it listed for removal: it waits until the file is listed, then goes.
    fs::remove_all(at("out"));
    fs::create_directory(at("out"));
    ASSERT_TRUE(shell("RLE16_TEST_STOP_AT=made '" + g_img2rle16.string() +
                      "' -o out noise.png & pid=$!; "
                      "until grep -q '^State:[[:space:]]*T' /proc/$pid/status; do kill -0 $pid || exit 1; sleep 0.01; "
                      "done; kill -TERM $pid; kill -CONT $pid; wait $pid; echo $? > status"));
    EXPECT_EQ(test::read_text(at("status")), "143\n");
    EXPECT_TRUE(fs::is_empty(at("out"))) << testing::PrintToString(listing("out"));
}

// An output that is a FIFO is written through when someone reads it and
// refused at once when no one does, rather than waiting for a reader; a
// name with a newline keeps the message on one line, quoted as the shell's
// $'...' is.
TEST_F(Img2rle16, FifosAndNamesWithControlCharacters) {
    SKIP_FOR_WINDOWS_PROGRAMS("Windows programs: Windows has no FIFOs, nor newlines in names");
    ASSERT_TRUE(make(PICTURES[2]));
    fs::create_directory(at("out"));
    ASSERT_EQ(mkfifo(at("out/icon.h").c_str(), 0644), 0);
    const Outcome unread = run({"-o", "out", "icon.png"});
    EXPECT_EQ(unread.status, 1);
    EXPECT_EQ(unread.err, "img2rle16: out/icon.h: No such device or address\n");
    EXPECT_FALSE(fs::exists(at("out/icon.c")));

    const int reader = ::open(at("out/icon.h").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const Outcome read = run({"-o", "out", "icon.png"});
    std::string header(1 << 16, '\0');
    const ssize_t got = ::read(reader, header.data(), header.size());
    ::close(reader);
    EXPECT_EQ(read.status, 0) << read.err;
    ASSERT_GT(got, 0);
    header.resize(static_cast<std::size_t>(got));
    EXPECT_NE(header.find("#define icon_WIDTH 33"), std::string::npos) << header;
    EXPECT_TRUE(fs::is_regular_file(at("out/icon.c")));

    const Outcome missing = run({"no\nsuch\t'picture'.png"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "img2rle16: $'no\\nsuch\\t\\'picture\\'.png': No such file or directory\n");
}

// Windows programs expand the command line's wildcards themselves, as
// Windows programs do; a word that matches nothing stays as it is.
TEST_F(Img2rle16, ExpandsWildcardsAsWindowsDoes) {
    if (!test::WINDOWS_PROGRAMS) {
        GTEST_SKIP() << "POSIX programs: the shell expands wildcards";
    }
    ASSERT_TRUE(make(PICTURES[1]));
    ASSERT_TRUE(make(PICTURES[2]));
    fs::create_directory(at("in"));
    fs::rename(at("icon.png"), at("in/icon.png"));
    const Outcome outcome = run({"-o", "out", "*.png", "in/ic?n.*"});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    for (const char* file : {"out/shapes.h", "out/shapes.c", "out/icon.h", "out/icon.c"}) {
        EXPECT_TRUE(fs::is_regular_file(at(file))) << file;
    }
    const Outcome none = run({"--name=x", "nothing*.png"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err.rfind("img2rle16: nothing*.png: ", 0), 0u) << none.err;
}

// Names made from any file name, and paths of any bytes, give C that
// compiles without a warning, as C and as C++.
TEST_F(Img2rle16, EveryNameAndPathCompiles) {
    const struct {
        std::string folder;
        std::string file;
        std::string name;
    } posix_cases[] = {
        {"c/*d", "1st.png", "img_1st"},
        {"e*", "\xc3\xa9.png", "img_u00E9"},
        {"g\nh??", "a__b.png", "a_b"},
        {"i\\", "-x.png", "img_x"},
    }, windows_cases[] = {
        // Windows names hold none of * ? \ and line ends.
        {"c d", "1st.png", "img_1st"},
        {"e\xc3\xa9$", "\xc3\xa9.png", "img_u00E9"},
        {"g'h;", "a__b.png", "a_b"},
        {"i%", "-x.png", "img_x"},
    };
    ASSERT_TRUE(make({"made.png", "-size 5x3 xc:#4080c0"}));
    for (const auto& c : test::WINDOWS_PROGRAMS ? windows_cases : posix_cases) {
        SCOPED_TRACE(c.name);
        fs::create_directories(at(c.folder));
        fs::copy_file(at("made.png"), at(c.folder + "/" + c.file));
        const Outcome outcome = run({"-o", "out", c.folder + "/" + c.file});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        EXPECT_TRUE(fs::exists(at("out/" + c.name + ".c")));
        const std::string include = "-I'" + std::string(RLE16_SOURCE_DIR) + "' -Iout";
        EXPECT_TRUE(shell(std::string(RLE16_C_COMPILER) + " -std=c99 -Wall -Wextra -pedantic -Werror " + include +
                          " -c out/" + c.name + ".c -o c.o"));
        EXPECT_TRUE(shell(std::string(RLE16_CXX_COMPILER) + " -x c++ -std=c++17 -Wall -Wextra -pedantic -Werror " +
                          include + " -c out/" + c.name + ".c -o cxx.o"));
    }
}

// A batch of pictures named as the C library, POSIX, C++ and rle/rle.h
// name things, or as standard headers, or not in ASCII: each gets a name
// of its own, and their C, every header included together beside the
// system's, compiles cleanly with each compiler, links and runs.
TEST_F(Img2rle16, HostileNamesCompileTogether) {
    const std::pair<std::string, std::string> cases[] = {
        {"exit.png", "img_exit"},       {"close.png", "img_close"},     {"stdin.png", "img_stdin"},
        {"signal.png", "img_signal"},   {"sleep.png", "img_sleep"},     {"time.png", "img_time"},
        {"index.png", "img_index"},     {"abort.png", "img_abort"},     {"floor.png", "img_floor"},
        {"printf.png", "img_printf"},   {"free.png", "img_free"},       {"stdio.png", "img_stdio"},
        {"delete.png", "img_delete"},   {"new.png", "img_new"},         {"default.png", "img_default"},
        {"switch.png", "img_switch"},   {"return.png", "img_return"},   {"logo-.png", "logo"},
        {"RLE16_VERSION_MAJOR.png", "img_RLE16_VERSION_MAJOR"},
        {"\xe6\x97\xa5\xe6\x9c\xac.png", "img_u65E5_u672C"}, {"\xe4\xb8\xad\xe5\x9b\xbd.png", "img_u4E2D_u56FD"},
    };
    ASSERT_TRUE(make({"made.png", "-size 5x3 xc:#4080c0"}));
    std::vector<std::string> args = {"-o", "assets"};
    std::string includes, sum;
    for (const auto& [file, name] : cases) {
        fs::copy_file(at("made.png"), at(file));
        args.push_back(file);
        includes += "#include \"" + name + ".h\"\n";
        sum += " + " + name + ".width + " + name + "_HEIGHT";
    }
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    for (const auto& [file, name] : cases) {
        EXPECT_TRUE(fs::exists(at("assets/" + name + ".c"))) << file;
    }
    // The system's headers first and after, functions of the same names
    // called: the assets folder is on the include path, as a project has it.
    const std::string system = "#include <math.h>\n#include <signal.h>\n#include <stdio.h>\n#include <stdlib.h>\n"
                               "#include <string.h>\n#include <strings.h>\n#include <time.h>\n#include <unistd.h>\n";
    const std::string program = system + includes + system +
                                "int main(void) {\n"
                                "    if (index(\"ab\", 'b') == NULL || floor(1.5) != 1.0 || time(NULL) == (time_t)-1) {\n"
                                "        abort();\n    }\n"
                                "    printf(\"%d\\n\", 0" + sum + ");\n"
                                "    return close(-1) == -1 ? EXIT_SUCCESS : EXIT_FAILURE;\n}\n";
    put("main.c", Bytes(program.begin(), program.end()));
    const std::string flags = " -Wall -Wextra -pedantic -Werror -D_DEFAULT_SOURCE -I'" + std::string(RLE16_SOURCE_DIR) +
                              "' -Iassets main.c assets/*.c -lm -o program && ./program > printed";
    std::vector<std::string> compilers = {std::string(RLE16_C_COMPILER) + " -std=c99",
                                          std::string(RLE16_CXX_COMPILER) + " -x c++ -std=c++17"};
    if (!std::string(RLE16_CLANG).empty()) {
        compilers.push_back(std::string(RLE16_CLANG) + " -std=c99");
    }
    for (const std::string& compiler : compilers) {
        SCOPED_TRACE(compiler);
        ASSERT_TRUE(shell(compiler + flags));
        EXPECT_EQ(test::read_text(at("printed")), std::to_string(std::size(cases) * (5 + 3)) + "\n");
    }
}

// - is standard input, named by --name.
TEST_F(Img2rle16, ReadsStandardInput) {
    ASSERT_TRUE(make(PICTURES[1]));
    const Outcome file = run({"--format=rle", "shapes.png"});
    ASSERT_EQ(file.status, 0) << file.err;
    const std::string input = at("shapes.png").string();
    const Outcome piped = run({"--format=rle", "--name=piped", "-"}, {.stdin_path = input.c_str()});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(get("piped.rle"), get("shapes.rle"));
    EXPECT_EQ(piped.out.rfind("-: 90x40, 3600 pixels, ", 0), 0u) << piped.out;
}

// The level of an sRGB-encoded sample of `linear` light (0 to 1), in
// floating point.
unsigned srgb_level(double linear, double top) {
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<unsigned>(std::floor(encoded * top + 0.5));
}

// Colours as the picture means them: a linear grey (gAMA 1.0) comes out
// sRGB-encoded; the tags that mean sRGB (sRGB, gAMA 1/2.2 alone or with
// sRGB's chromaticities, as ImageMagick writes) change no byte; an ICC
// profile (PNG iCCP, JPEG APP2) is turned into sRGB as ImageMagick turns it;
// --colour-profile=ignore takes the numbers as they are.
TEST_F(Img2rle16, TurnsTaggedColoursIntoSrgb) {
    Bytes grey = {0};
    Bytes colour = {0};
    for (unsigned v = 0; v < 256; ++v) {
        grey.push_back(static_cast<std::uint8_t>(v));
        colour.insert(colour.end(), {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(255 - v),
                                     static_cast<std::uint8_t>(v * 7)});
    }
    put("linear.png", png_file(256, 1, 8, 0, grey, {{"gAMA", be32(100000)}}));
    const Outcome linear = run({"--format=rle", "linear.png"});
    ASSERT_EQ(linear.status, 0) << linear.err;
    const Bytes pixels = decoded(get("linear.rle"), 256);
    ASSERT_EQ(pixels.size(), 512u);
    for (unsigned v = 0; v < 256; ++v) {
        const unsigned got = pixels[2 * v] | pixels[2 * v + 1] << 8;
        EXPECT_LE(std::abs(static_cast<int>(got >> 11) - static_cast<int>(srgb_level(v / 255.0, 31))), 1) << v;
        EXPECT_LE(std::abs(static_cast<int>((got >> 5) & 63) - static_cast<int>(srgb_level(v / 255.0, 63))), 1) << v;
    }

    const Bytes srgb_chromaticities = {0, 0, 0x7A, 0x25, 0, 0, 0x80, 0xE8, 0, 0, 0xFA, 0, 0, 0, 0x80, 0xE8,
                                       0, 0, 0x75, 0x30, 0, 0, 0xEA, 0x60, 0, 0, 0x3A, 0x98, 0, 0, 0x17, 0x70};
    const std::vector<Chunk> srgb_tags[] = {
        {{"gAMA", be32(45455)}},
        {{"gAMA", be32(45455)}, {"cHRM", srgb_chromaticities}},
        {{"sRGB", {0}}},
        {{"sRGB", {0}}, {"gAMA", be32(45455)}},
    };
    put("untagged.png", png_file(256, 1, 8, 2, colour));
    ASSERT_EQ(run({"--format=rle", "untagged.png"}).status, 0);
    for (std::size_t i = 0; i < std::size(srgb_tags); ++i) {
        SCOPED_TRACE(i);
        put("tagged.png", png_file(256, 1, 8, 2, colour, srgb_tags[i]));
        const Outcome tagged = run({"--format=rle", "tagged.png"});
        ASSERT_EQ(tagged.status, 0) << tagged.err;
        EXPECT_EQ(get("tagged.rle"), get("untagged.rle"));
    }

    const std::string profile = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
    ASSERT_TRUE(fs::exists(profile)) << "the package icc-profiles-free is needed";
    for (const std::string picture : {"wide.png", "wide.jpg"}) {
        SCOPED_TRACE(picture);
        ASSERT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) + " -size 48x16 gradient:'#ff2000-#20ff40' -quality 98 "
                          "-profile " + profile + " " + picture + " && " + RLE16_IMAGEMAGICK +
                          " -define jpeg:dct-method=islow " + picture + " -profile /usr/share/color/icc/sRGB.icc "
                          "-depth 16 in-srgb.png"));
        const Outcome turned = run({"--format=rle", "--name=turned", picture});
        ASSERT_EQ(turned.status, 0) << turned.err;
        const Bytes want = reference("in-srgb.png");
        EXPECT_TRUE(same_pixels(decoded(get("turned.rle"), want.size() / 2), want, true));
        EXPECT_FALSE(same_pixels(decoded(get("turned.rle"), want.size() / 2), reference(picture), true));
        const Outcome as_is = run({"--format=rle", "--name=as_is", "--colour-profile=ignore", picture});
        ASSERT_EQ(as_is.status, 0) << as_is.err;
        EXPECT_TRUE(same_pixels(decoded(get("as_is.rle"), want.size() / 2), reference(picture), false));
    }
}

// A JPEG turned as its EXIF orientation says, as ImageMagick's -auto-orient
// shows it; --exif-orientation=ignore keeps it as stored.
TEST_F(Img2rle16, TurnsJpegsAsExifSays) {
    ASSERT_TRUE(make({"stored.jpg", "-size 40x20 gradient:#ff0000-#0000ff -fill white "
                                    "-draw \"rectangle 0,0 5,3\" -quality 95"}));
    const Bytes stored = get("stored.jpg");
    for (std::uint8_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(static_cast<int>(orientation));
        // An APP1 segment after SOI: "Exif", a little-endian TIFF header and
        // one directory of one entry, the orientation.
        Bytes exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                      0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
        Bytes jpeg(stored.begin(), stored.begin() + 2);
        jpeg.insert(jpeg.end(), exif.begin(), exif.end());
        jpeg.insert(jpeg.end(), stored.begin() + 2, stored.end());
        put("turned.jpg", jpeg);
        ASSERT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) +
                          " -define jpeg:dct-method=islow turned.jpg -auto-orient upright.png"));
        const Outcome outcome = run({"--format=rle", "turned.jpg"});
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        const Bytes want = reference("upright.png");
        EXPECT_EQ(size_in(outcome.out), (orientation >= 5 ? std::pair<unsigned, unsigned>{20, 40}
                                                          : std::pair<unsigned, unsigned>{40, 20}));
        EXPECT_TRUE(same_pixels(decoded(get("turned.rle"), want.size() / 2), want, false));
        const Outcome ignored = run({"--format=rle", "--exif-orientation=ignore", "turned.jpg"});
        ASSERT_EQ(ignored.status, 0) << ignored.err;
        EXPECT_TRUE(same_pixels(decoded(get("turned.rle"), 800), reference("stored.jpg"), false));
    }
}

// --rotate and --flip after the EXIF orientation, as ImageMagick's
// -auto-orient then -rotate, -flop and -flip show it: each turn asked on
// each of the eight orientations, and the C text's size as drawn.
TEST_F(Img2rle16, RotatesAndFlipsAfterExif) {
    ASSERT_TRUE(make({"stored.jpg", "-size 40x20 gradient:#ff0000-#0000ff -fill white "
                                    "-draw \"rectangle 0,0 5,3\" -quality 95"}));
    const Bytes stored = get("stored.jpg");
    const struct {
        std::vector<std::string> args;
        const char* magick;
    } asked[] = {
        {{"--rotate=90"}, "-rotate 90"},
        {{"--rotate=180"}, "-rotate 180"},
        {{"--rotate=270"}, "-rotate 270"},
        {{"--flip=horizontal"}, "-flop"},
        {{"--flip=vertical"}, "-flip"},
        {{"--rotate=90", "--flip=horizontal"}, "-rotate 90 -flop"},
        {{"--flip=vertical", "--rotate=270"}, "-rotate 270 -flip"},
    };
    for (std::uint8_t orientation = 1; orientation <= 8; ++orientation) {
        Bytes exif = {0xFF, 0xE1, 0, 34, 'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                      0x12, 0x01, 3, 0, 1, 0, 0, 0, orientation, 0, 0, 0, 0, 0, 0, 0};
        Bytes jpeg(stored.begin(), stored.begin() + 2);
        jpeg.insert(jpeg.end(), exif.begin(), exif.end());
        jpeg.insert(jpeg.end(), stored.begin() + 2, stored.end());
        put("turned.jpg", jpeg);
        for (const auto& turn : asked) {
            SCOPED_TRACE(std::to_string(orientation) + " " + turn.magick);
            ASSERT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) + " -define jpeg:dct-method=islow turned.jpg -auto-orient " +
                              turn.magick + " drawn.png"));
            std::vector<std::string> args = {"--format=rle"};
            args.insert(args.end(), turn.args.begin(), turn.args.end());
            args.push_back("turned.jpg");
            const Outcome outcome = run(args);
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            const Bytes want = reference("drawn.png");
            EXPECT_TRUE(same_pixels(decoded(get("turned.rle"), want.size() / 2), want, false));
        }
    }
    // A BMP, which says nothing of its orientation, turned the same way.
    ASSERT_TRUE(make(PICTURES[12]));
    ASSERT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) + " rgb24.bmp -rotate 90 -flip drawn.png"));
    const Outcome bmp = run({"--format=rle", "--rotate=90", "--flip=vertical", "rgb24.bmp"});
    ASSERT_EQ(bmp.status, 0) << bmp.err;
    const Bytes drawn = reference("drawn.png");
    EXPECT_TRUE(same_pixels(decoded(get("rgb24.rle"), drawn.size() / 2), drawn, false));
    // The C text gives the size as drawn.
    ASSERT_TRUE(make(PICTURES[1]));
    const Outcome c = run({"--rotate=270", "shapes.png"});
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(size_in(c.out), (std::pair<unsigned, unsigned>{40, 90}));
    EXPECT_NE(test::read_text(at("shapes.h")).find("#define shapes_WIDTH 40\n"), std::string::npos);
    EXPECT_NE(test::read_text(at("shapes.c")).find("const rle_image shapes = {40, 90,"), std::string::npos);
}

// --size and --fit against ImageMagick resampling in linear light
// (-colorspace RGB -resize -colorspace sRGB), both rounded to RGB565 by the
// program: Catmull-Rom going down against its Lanczos, Mitchell going up
// against its Mitchell. Measured: no channel more than one level apart; of
// the samples, 8% to 9% one level apart on a photograph, 16% on flat
// colours with transparency (resampled premultiplied, then composited);
// held at one level and 12% and 20%. --fit centres the picture, the rest
// the background, as ImageMagick's -extent.
TEST_F(Img2rle16, ResizesAsImageMagickDoesInLinearLight) {
    ASSERT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) +
                      " -seed 52 -size 160x120 plasma:tan-steelblue -blur 0x2 -depth 8 photo.png"));
    const struct {
        std::string option, resize, after;
        unsigned width, height;
        std::string background = "000000";
        std::string picture = "photo.png";
        std::size_t percent_apart = 12;
    } cases[] = {
        {"--size=61x37", "-resize 61x37!", "", 61, 37},
        {"--size=301x250", "-resize 301x250!", "", 301, 250},
        {"--fit=50x50", "-resize 50x50", "-background '#2040a0' -gravity center -extent 50x50", 50, 50, "2040a0"},
        {"--fit=400x100", "-resize 400x100", "-background white -gravity center -extent 400x100", 400, 100, "ffffff"},
        {"--size=50x45", "-resize 50x45!", "-background white -flatten", 50, 45, "ffffff", "icon.png", 20},
    };
    ASSERT_TRUE(make(PICTURES[2]));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option + " " + c.picture);
        ASSERT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) + " " + c.picture + " -colorspace RGB " + c.resize +
                          " -colorspace sRGB " + c.after + " -depth 8 theirs.png"));
        const Outcome theirs = run({"--format=rle", "--background=" + c.background, "theirs.png"});
        ASSERT_EQ(theirs.status, 0) << theirs.err;
        const Bytes want = decoded(get("theirs.rle"), std::size_t{c.width} * c.height);
        const Outcome ours = run({"--format=rle", "--background=" + c.background, "--name=ours", c.option, c.picture});
        ASSERT_EQ(ours.status, 0) << ours.err;
        EXPECT_EQ(size_in(ours.out), (std::pair<unsigned, unsigned>{c.width, c.height}));
        const Bytes got = decoded(get("ours.rle"), std::size_t{c.width} * c.height);
        ASSERT_EQ(got.size(), want.size());
        int most = 0;
        std::size_t apart = 0;
        for (std::size_t i = 0; i < got.size(); i += 2) {
            const unsigned a = got[i] | got[i + 1] << 8, b = want[i] | want[i + 1] << 8;
            for (const auto& [shift, mask] : {std::pair{11, 31}, std::pair{5, 63}, std::pair{0, 31}}) {
                const int d = std::abs(static_cast<int>((a >> shift) & mask) - static_cast<int>((b >> shift) & mask));
                most = std::max(most, d);
                apart += d != 0;
            }
        }
        EXPECT_LE(most, 1);
        EXPECT_LE(apart, got.size() / 2 * 3 * c.percent_apart / 100) << apart << " of " << got.size() / 2 * 3;
    }
}

// --dither=runs: a gradient of flat rows stays one run a row, the stream
// exactly the size of the undithered one, its rows going up and down
// between levels; on a gradient across the rows the stream is no larger
// than ordered dithering's.
TEST_F(Img2rle16, DithersKeepingRuns) {
    ASSERT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) + " -size 320x60 gradient:'#102030-#f0e0a0' -depth 8 rows.png && " +
                      RLE16_IMAGEMAGICK + " -size 320x60 gradient:'#203010-#a0e0f0' -rotate 90 -depth 8 columns.png"));
    const auto stream = [&](const std::string& dither, const std::string& picture) {
        const Outcome outcome = run({"--format=rle", "--dither=" + dither, picture + ".png"});
        EXPECT_EQ(outcome.status, 0) << outcome.err;
        return get(picture + ".rle");
    };
    const Bytes plain = stream("none", "rows"), runs = stream("runs", "rows");
    EXPECT_EQ(runs.size(), plain.size());
    EXPECT_NE(runs, plain);
    const Bytes pixels = decoded(runs, 320 * 60);
    for (std::size_t y = 0; y < 60; ++y) {
        for (std::size_t x = 1; x < 320; ++x) {
            ASSERT_EQ(pixels[2 * (320 * y + x)], pixels[2 * 320 * y]) << "row " << y;
            ASSERT_EQ(pixels[2 * (320 * y + x) + 1], pixels[2 * 320 * y + 1]) << "row " << y;
        }
    }
    EXPECT_LE(stream("runs", "columns").size(), stream("ordered", "columns").size());
}

// GIF and WebP, as ImageMagick reads the same files: still pictures, the
// first frame of an animation (on its canvas, what it leaves uncovered
// transparent), transparency over the background given, WebP lossy and
// lossless. A build made without their libraries says so and is skipped.
TEST_F(Img2rle16, ReadsGifAndWebp) {
    const struct {
        Made picture;
        std::string reference;  // ImageMagick's arguments that read the picture
        std::uint32_t background;
    } cases[] = {
        {{"still.gif", "-size 37x23 gradient:#ff0000-#0000ff -colors 64"}, "still.gif", 0},
        {{"transparent.gif", "-size 30x20 xc:none -fill '#20c040' -draw \"circle 15,10 15,2\""},
         "transparent.gif",
         0xFF8000},
        {{"animated.gif", "-size 25x15 xc:'#3050a0' xc:'#ffd000' -loop 0"}, "'animated.gif[0]'", 0},
        {{"placed.gif",
          "-size 10x6 xc:'#e03020' -repage 30x20+5+7 -size 30x20 xc:'#2040e0' -repage 30x20+0+0 -loop 0"},
         "'placed.gif[0]' -background none -flatten",
         0x102030},
        {{"lossless.webp", "-size 41x27 gradient:#ff8000-#0040ff -define webp:lossless=true"}, "lossless.webp", 0},
        {{"lossy.webp", "-size 41x27 gradient:#ff8000-#0040ff -quality 75"}, "lossy.webp", 0},
        {{"alpha.webp",
          "-size 30x20 xc:none -fill '#e02050c0' -draw \"circle 15,10 15,2\" -define webp:lossless=true"},
         "alpha.webp",
         0x40F0A0},
        {{"lossy-alpha.webp", "-size 30x20 xc:none -fill '#e02050c0' -draw \"circle 15,10 15,2\" -quality 80"},
         "lossy-alpha.webp",
         0xFFFFFF},
        {{"animated.webp", "-size 25x15 xc:'#3050a0' xc:'#ffd000' -loop 0 -define webp:lossless=true"},
         "'animated.webp[0]'",
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture.file);
        ASSERT_TRUE(make(c.picture));
        char background[32];
        std::snprintf(background, sizeof background, "--background=%06x", static_cast<unsigned>(c.background));
        const Outcome outcome = run({"--format=rle", background, c.picture.file});
        if (outcome.err.find("not read by this build") != std::string::npos) {
            GTEST_SKIP() << outcome.err;
        }
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        // The picture as ImageMagick reads it, kept as 8-bit RGBA.
        ASSERT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) + " " + c.reference + " -depth 8 PNG32:want.png"));
        const Bytes want = reference("want.png", c.background);
        const auto [width, height] = size_in(outcome.out);
        ASSERT_EQ(std::size_t{2} * width * height, want.size()) << outcome.out;
        const std::string name = fs::path(c.picture.file).stem().string() == "lossy-alpha"
                                     ? "lossy_alpha"
                                     : fs::path(c.picture.file).stem().string();
        EXPECT_TRUE(same_pixels(decoded(get(name + ".rle"), want.size() / 2), want, false));
    }
    // Damage is refused with the library's words, a file cut short too.
    const Bytes gif = get("still.gif");
    put("cut.gif", Bytes(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(gif.size() / 2)));
    const Bytes webp = get("lossy.webp");
    put("cut.webp", Bytes(webp.begin(), webp.begin() + static_cast<std::ptrdiff_t>(webp.size() / 2)));
    Bytes damaged = get("lossless.webp");
    for (std::size_t i = 40; i < damaged.size(); i += 3) {
        damaged[i] ^= 0x5A;
    }
    put("damaged.webp", damaged);
    const struct {
        const char* file;
        const char* err;
    } refusals[] = {
        {"cut.gif", "img2rle16: cut.gif: GIF: Failed to read from given file\n"},
        {"cut.webp", "img2rle16: cut.webp: WebP: cut short\n"},
        {"damaged.webp", "img2rle16: damaged.webp: WebP: damaged\n"},
    };
    for (const auto& r : refusals) {
        const Outcome outcome = run({"--format=rle", r.file});
        EXPECT_EQ(outcome.status, 1) << r.file;
        EXPECT_EQ(outcome.err, r.err);
    }
}

// A 16-bit BMP holds levels the panel has: dithered or not, the same
// stream, and the summary gives the size without dithering as the same.
TEST_F(Img2rle16, NeverDithersSixteenBitBmps) {
    // -alpha set: ImageMagick writes an opaque picture's ARGB1555 as 24 bits.
    for (const std::string subtype : {"RGB555", "RGB565", "ARGB1555 -alpha set"}) {
        SCOPED_TRACE(subtype);
        ASSERT_TRUE(make({"exact.bmp", "-size 61x23 gradient:#ff00ff-#00ff80 -define bmp:subtype=" + subtype + " BMP:"}));
        const Outcome plain = run({"--format=rle", "exact.bmp"});
        ASSERT_EQ(plain.status, 0) << plain.err;
        const Bytes rounded = get("exact.rle");
        for (const std::string dither : {"ordered", "diffusion"}) {
            const Outcome outcome = run({"--format=rle", "--dither=" + dither, "exact.bmp"});
            ASSERT_EQ(outcome.status, 0) << outcome.err;
            EXPECT_EQ(get("exact.rle"), rounded) << dither;
            EXPECT_NE(outcome.out.find(", " + std::to_string(rounded.size()) + " bytes without dithering\n"),
                      std::string::npos)
                << outcome.out;
        }
    }
}

// A PNG's eXIf orientation turns it as a JPEG's does.
TEST_F(Img2rle16, TurnsPngsAsExifSays) {
    // 3x2 grey: 0 10 20 / 30 40 50.
    const Bytes rows = {0, 0, 10, 20, 0, 30, 40, 50};
    const Bytes exif = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    put("turned.png", png_file(3, 2, 8, 0, rows, {{"eXIf", exif}}));
    const Outcome outcome = run({"--format=rle", "turned.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(size_in(outcome.out), (std::pair<unsigned, unsigned>{2, 3}));
    // Orientation 6: turned a quarter clockwise, the bottom row now the left column.
    const auto grey = [](unsigned v) {
        const unsigned r = (v * 31 + 127) / 255, g = (v * 63 + 127) / 255;
        const unsigned p = r << 11 | g << 5 | r;
        return Bytes{static_cast<std::uint8_t>(p), static_cast<std::uint8_t>(p >> 8)};
    };
    Bytes want;
    for (const unsigned v : {30, 0, 40, 10, 50, 20}) {
        const Bytes p = grey(v);
        want.insert(want.end(), p.begin(), p.end());
    }
    EXPECT_EQ(decoded(get("turned.rle"), 6), want);
    const Outcome ignored = run({"--format=rle", "--exif-orientation=ignore", "turned.png"});
    ASSERT_EQ(ignored.status, 0) << ignored.err;
    EXPECT_EQ(size_in(ignored.out), (std::pair<unsigned, unsigned>{3, 2}));
}

// An animated PNG whose IDAT picture is not one of its frames gives the
// IDAT picture, the one libpng reads: a viewer without animation shows it.
TEST_F(Img2rle16, TakesAnAnimatedPngsIdatPicture) {
    const Bytes red = {0, 255, 0, 0, 255, 0, 0};  // a row of 2 RGB pixels
    const Bytes blue = {0, 0, 0, 255, 0, 0, 255};
    Bytes idat_rows = red;
    idat_rows.insert(idat_rows.end(), red.begin(), red.end());
    // The frame's data: a sequence number, then the zlib stream of its rows.
    Bytes frame_rows = blue;
    frame_rows.insert(frame_rows.end(), blue.begin(), blue.end());
    uLongf size = compressBound(static_cast<uLong>(frame_rows.size()));
    Bytes packed(size);
    compress(packed.data(), &size, frame_rows.data(), static_cast<uLong>(frame_rows.size()));
    packed.resize(size);
    Bytes fdat = be32(1);
    fdat.insert(fdat.end(), packed.begin(), packed.end());
    // acTL: one frame, played once; fcTL (after IDAT, so that IDAT is no
    // frame): sequence 0, 2x2 at 0,0, a delay, no disposal or blending.
    Bytes actl = be32(1);
    const Bytes plays = be32(0);
    actl.insert(actl.end(), plays.begin(), plays.end());
    Bytes fctl;
    for (const std::uint32_t v : {0u, 2u, 2u, 0u, 0u}) {
        const Bytes b = be32(v);
        fctl.insert(fctl.end(), b.begin(), b.end());
    }
    fctl.insert(fctl.end(), {0, 1, 0, 10, 0, 0});
    put("animated.png", png_file(2, 2, 8, 2, idat_rows, {{"acTL", actl}}, {{"fcTL", fctl}, {"fdAT", fdat}}));
    const Outcome outcome = run({"--format=rle", "animated.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(decoded(get("animated.rle"), 4), (Bytes{0x00, 0xF8, 0x00, 0xF8, 0x00, 0xF8, 0x00, 0xF8}));
}

// ImageMagick's reading of `file` as 16-bit RGBA: what --alpha keeps of
// it, the alpha to the nearest 8-bit value and each channel's level of the
// colour as it stands (not put over anything).
struct Straight {
    Bytes alpha;
    std::vector<std::array<unsigned, 3>> levels;
};

// The RGB565 levels widened back to 8 bits, as the preview shows them.
std::array<unsigned, 3> widened(const std::array<unsigned, 3>& level) {
    return {(level[0] * 255 + 15) / 31, (level[1] * 255 + 31) / 63, (level[2] * 255 + 15) / 31};
}

// --alpha keeps every reader's transparency: PNG alpha of 8 and 16 bits,
// grey and alpha, a palette with tRNS, a 32-bit BMP's alpha, a GIF's
// transparent colour, WebP alpha. The alpha plane is the picture's, each
// visible pixel's colour its own; unrle16 reads the pair back into the
// preview's PNG byte for byte, a 32-bit BMP of the same pixels, and the
// plane alone; -t checks both.
TEST_F(Img2rle16, KeepsEveryReadersTransparency) {
    // A palette of three with tRNS: transparent, half, and opaque (by
    // default, past the tRNS entries).
    const Bytes trns = png_file(4, 2, 8, 3, {0, 0, 1, 2, 1, 0, 2, 2, 1, 0},
                                {{"PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255}}, {"tRNS", {0, 128}}});
    const std::vector<Made> pictures = {
        PICTURES[2],   // icon.png, 8-bit RGBA
        {"deep-alpha.png", "-size 30x20 xc:none -fill '#e02050c0' -draw \"circle 15,10 15,2\" -depth 16 PNG64:"},
        PICTURES[5],   // grey-alpha.png
        PICTURES[13],  // alpha32.bmp
        {"transparent.gif", "-size 30x20 xc:none -fill '#20c040' -draw \"circle 15,10 15,2\""},
        {"alpha.webp", "-size 30x20 xc:none -fill '#e02050c0' -draw \"circle 15,10 15,2\" -define webp:lossless=true"},
    };
    std::vector<std::string> files = {"palette-trns.png"};
    put("palette-trns.png", trns);
    for (const Made& picture : pictures) {
        ASSERT_TRUE(make(picture));
        files.push_back(picture.file);
    }
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const Outcome outcome = run({"--alpha", "--format=rle", "--preview", file});
        if (outcome.err.find("not read by this build") != std::string::npos) {
            continue;
        }
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        std::string name = fs::path(file).stem().string();
        std::replace(name.begin(), name.end(), '-', '_');

        // The picture as ImageMagick reads it.
        ASSERT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) + " " + file + " -depth 16 -endian LSB rgba:want.rgba"));
        const Bytes rgba = get("want.rgba");
        Straight want;
        for (std::size_t i = 0; i + 8 <= rgba.size(); i += 8) {
            const auto sample = [&](int c) { return static_cast<unsigned>(rgba[i + 2 * c] | rgba[i + 2 * c + 1] << 8); };
            want.alpha.push_back(static_cast<std::uint8_t>((sample(3) * 255 + 32767) / 65535));
            std::array<unsigned, 3> level{};
            for (int c = 0; c < 3; ++c) {
                const double top = c == 1 ? 63 : 31;
                level[static_cast<std::size_t>(c)] = static_cast<unsigned>(std::floor(sample(c) * top / 65535 + 0.5));
            }
            want.levels.push_back(level);
        }
        const auto [width, height] = size_in(outcome.out);
        const std::size_t n = std::size_t{width} * height;
        ASSERT_EQ(want.alpha.size(), n) << outcome.out;
        EXPECT_NE(std::count(want.alpha.begin(), want.alpha.end(), 0), 0);

        // The plane, alone.
        const Outcome plane = run_in_work(g_unrle16, {"--alpha-only", name + ".alpha.rle"});
        ASSERT_EQ(plane.status, 0) << plane.err;
        EXPECT_EQ(Bytes(plane.out.begin(), plane.out.end()), want.alpha);
        // Each visible pixel's colour.
        const Bytes colour = decoded(get(name + ".rle"), n);
        ASSERT_EQ(colour.size(), 2 * n);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned v = colour[2 * i] | colour[2 * i + 1] << 8;
            const std::array<unsigned, 3> got = {v >> 11, (v >> 5) & 63, v & 31};
            wrong += want.alpha[i] != 0 && got != want.levels[i] ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);

        // The pair as a PNG is the preview; as a 32-bit BMP, the same pixels.
        const std::string w = std::to_string(width);
        const Outcome png = run_in_work(g_unrle16, {"--alpha=" + name + ".alpha.rle", "--png=" + w, name + ".rle"});
        ASSERT_EQ(png.status, 0) << png.err;
        EXPECT_TRUE(Bytes(png.out.begin(), png.out.end()) == get(name + ".preview.png"));
        const Outcome bmp = run_in_work(g_unrle16, {"--alpha", name + ".alpha.rle", "--bmp", w, name + ".rle"});
        ASSERT_EQ(bmp.status, 0) << bmp.err;
        put("back.bmp", Bytes(bmp.out.begin(), bmp.out.end()));
        for (const std::string& back : {name + ".preview.png", std::string("back.bmp")}) {
            SCOPED_TRACE(back);
            ASSERT_TRUE(shell(std::string(RLE16_IMAGEMAGICK) + " " + back + " -depth 8 rgba:back.rgba"));
            const Bytes shown = get("back.rgba");
            ASSERT_EQ(shown.size(), 4 * n);
            std::size_t differ = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::array<unsigned, 3> seen = {shown[4 * i], shown[4 * i + 1], shown[4 * i + 2]};
                differ += shown[4 * i + 3] != want.alpha[i] ||
                                  (want.alpha[i] != 0 && seen != widened(want.levels[i]))
                              ? 1
                              : 0;
            }
            EXPECT_EQ(differ, 0u);
        }
        const Outcome checked = run_in_work(g_unrle16, {"-t", "--alpha=" + name + ".alpha.rle", name + ".rle"});
        ASSERT_EQ(checked.status, 0) << checked.err;
        EXPECT_NE(checked.out.find(name + ".rle: " + std::to_string(n) + " pixels, "), std::string::npos);
        EXPECT_NE(checked.out.find("\n" + name + ".alpha.rle: " + std::to_string(n) + " alpha values, "),
                  std::string::npos)
            << checked.out;
    }
}

// The C of a picture with alpha, compiled with the decoder and drawn over
// four backgrounds, a row at a time through a line and into a framebuffer
// from its marks, gives per channel of RGB565 (s a + d (255 - a) + 127) /
// 255, exactly; the same C compiles as C++11.
TEST_F(Img2rle16, DrawsOverAnyBackgroundAsTheBlendSays) {
    ASSERT_TRUE(make(PICTURES[2]));  // icon.png, 33x33
    const Outcome outcome = run({"--alpha", "--marks=4", "-o", "assets", "icon.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    const auto [width, height] = size_in(outcome.out);
    EXPECT_NE(outcome.out.find("\nicon.png: alpha "), std::string::npos) << outcome.out;
    EXPECT_NE(test::read_text(at("assets/icon.h")).find("#define icon_HAS_ALPHA 1\n"), std::string::npos);
    ASSERT_TRUE(run({"--alpha", "--format=rle", "icon.png"}).status == 0);
    const std::size_t n = std::size_t{width} * height;
    const Bytes colour = decoded(get("icon.rle"), n);
    const Outcome plane = run_in_work(g_unrle16, {"--alpha-only", "icon.alpha.rle"});
    ASSERT_EQ(colour.size(), 2 * n);
    ASSERT_EQ(plane.out.size(), n);

    // Each row's line holds the background when the row is drawn; the row
    // comes back blended.
    std::ofstream(at("draw.c"))
        << "#include <stdio.h>\n#include <stdlib.h>\n#include \"icon.h\"\n"
           "static void put_row(void* context, uint16_t y, const uint8_t* pixels, uint16_t count) {\n"
           "    uint16_t behind = *(const uint16_t*)context;\n    uint8_t* line = (uint8_t*)pixels;\n"
           "    uint16_t x;\n    (void)y;\n    fwrite(pixels, 2, count, stdout);\n"
           "    for (x = 0; x < count; ++x) {\n"
           "        line[2 * x] = (uint8_t)behind;\n        line[2 * x + 1] = (uint8_t)(behind >> 8);\n    }\n}\n"
           "int main(int argc, char** argv) {\n"
           "    static uint8_t line[2 * icon_WIDTH];\n"
           "    uint16_t behind = (uint16_t)strtoul(argv[1], NULL, 16), x;\n"
           "    (void)argc;\n"
           "    for (x = 0; x < icon_WIDTH; ++x) {\n"
           "        line[2 * x] = (uint8_t)behind;\n        line[2 * x + 1] = (uint8_t)(behind >> 8);\n    }\n"
           "    if (rle_image_draw(&icon, RLE_INPUT_ORDER, 0, 0, icon_WIDTH, icon_HEIGHT, line, put_row, &behind)"
           ".error != RLE_OK) return 1;\n"
           // Then blended into a framebuffer that holds the background,
           // the bottom right quarter only (from a mark of both streams).
           "    {\n        static uint8_t screen[icon_HEIGHT][2 * icon_WIDTH];\n        unsigned r;\n"
           "        for (r = 0; r < icon_HEIGHT; ++r) for (x = 0; x < icon_WIDTH; ++x) {\n"
           "            screen[r][2 * x] = (uint8_t)behind;\n            screen[r][2 * x + 1] = (uint8_t)(behind >> 8);\n"
           "        }\n"
           "        if (rle_image_blend(&icon, RLE_INPUT_ORDER, icon_WIDTH / 2, icon_HEIGHT / 2, icon_WIDTH, icon_HEIGHT,\n"
           "                            &screen[icon_HEIGHT / 2][2 * (icon_WIDTH / 2)], sizeof screen[0]).error != RLE_OK)\n"
           "            return 1;\n"
           "        fwrite(screen, 1, sizeof screen, stdout);\n    }\n"
           "    return 0;\n}\n";
    const std::string include = "-I'" + std::string(RLE16_SOURCE_DIR) + "' -Iassets";
    ASSERT_TRUE(shell(std::string(RLE16_C_COMPILER) + " -std=c99 -Wall -Wextra -pedantic -Werror " + include +
                      " draw.c assets/icon.c '" + RLE16_SOURCE_DIR + "/rle/decode.c' -o draw"));
    ASSERT_TRUE(shell(std::string(RLE16_CXX_COMPILER) + " -x c++ -std=c++11 -Wall -Wextra -pedantic -Werror " +
                      include + " -c assets/icon.c -o icon-cxx.o"));
    for (const unsigned behind : {0x0000u, 0xFFFFu, 0x8410u, 0x1234u}) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04x", behind);
        SCOPED_TRACE(hex);
        ASSERT_TRUE(shell(std::string("./draw ") + hex + " > drawn.pixels"));
        const Bytes drawn = get("drawn.pixels");
        ASSERT_EQ(drawn.size(), 4 * n);
        std::size_t wrong = 0, wrong_on_screen = 0, edges = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned s = colour[2 * i] | colour[2 * i + 1] << 8;
            const unsigned a = static_cast<std::uint8_t>(plane.out[i]);
            unsigned want = 0;
            for (const auto& [shift, mask] : {std::pair{11u, 31u}, std::pair{5u, 63u}, std::pair{0u, 31u}}) {
                const unsigned sc = (s >> shift) & mask, dc = (behind >> shift) & mask;
                want |= ((sc * a + dc * (255 - a) + 127) / 255) << shift;
            }
            wrong += static_cast<unsigned>(drawn[2 * i] | drawn[2 * i + 1] << 8) != want ? 1 : 0;
            edges += a != 0 && a != 255 ? 1 : 0;
            // On the screen: the quarter blended, the rest as it was.
            const bool quarter = i / width >= height / 2 && i % width >= width / 2;
            const std::size_t at = 2 * (n + i);
            wrong_on_screen += static_cast<unsigned>(drawn[at] | drawn[at + 1] << 8) != (quarter ? want : behind);
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(wrong_on_screen, 0u);
        EXPECT_NE(edges, 0u);
    }
}

// What --alpha cannot do, and streams that do not go together.
TEST_F(Img2rle16, RefusesAlphaThatDoesNotFit) {
    ASSERT_TRUE(make(PICTURES[2]));
    const Outcome both = run({"--alpha", "--background=ffffff", "icon.png"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err, "img2rle16: --alpha keeps transparency: --background is not used with it\n" + USAGE);
    ASSERT_EQ(run({"--alpha", "--format=rle", "icon.png"}).status, 0);
    ASSERT_TRUE(make(PICTURES[0]));
    ASSERT_EQ(run({"--alpha", "--format=rle", "gradient.png"}).status, 0);
    // An opaque picture still has its plane: all 255.
    const Outcome opaque = run_in_work(g_unrle16, {"--alpha-only", "gradient.alpha.rle"});
    EXPECT_EQ(opaque.out, std::string(61 * 97, '\xff'));
    const Outcome differ = run_in_work(g_unrle16, {"-t", "--alpha=gradient.alpha.rle", "icon.rle"});
    EXPECT_EQ(differ.status, 1);
    EXPECT_EQ(differ.err, "unrle16: icon.rle has 1089 pixels but its alpha stream gradient.alpha.rle 5917 values\n");
    // A colour stream is no alpha stream: its blocks are twice as long.
    const Outcome swapped = run_in_work(g_unrle16, {"-t", "--alpha=icon.rle", "icon.rle"});
    EXPECT_EQ(swapped.status, 1);
    EXPECT_EQ(swapped.err.rfind("unrle16: icon.rle: ", 0), 0u) << swapped.err;
    EXPECT_EQ(swapped.out, "");
}

TEST_F(Img2rle16, HelpAndVersion) {
    // -h too: a user of rle16 -h meets the help, not an error.
    EXPECT_EQ(run({"-h"}).out, run({"--help"}).out);
    const Outcome help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(USAGE, 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--dither=none|ordered|diffusion"), std::string::npos);
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("img2rle16 ") + RLE16_VERSION + "\n");
    const Outcome full = run({"--version"}, {.stdout_path = "/dev/full"});
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "img2rle16: write error: No space left on device\n");
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    g_img2rle16 = fs::absolute(argc > 1 ? argv[1] : IMG2RLE16_PROGRAM);
    g_unrle16 = fs::absolute(argc > 2 ? argv[2] : UNRLE16_PROGRAM);
    return RUN_ALL_TESTS();
}
