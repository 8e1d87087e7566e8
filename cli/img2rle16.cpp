// SPDX-License-Identifier: MIT
// img2rle16 - turns PNG, JPEG and BMP pictures into firmware assets: each
// picture's pixels in RGB565, rows from the top, encoded by rle_encode, and
// written as a C source and header holding the stream and an rle_image
// descriptor (or as the bare stream).
//
//   img2rle16 [options] IMAGE...
//
// Unix conventions: the summary to standard output, messages to standard
// error prefixed "img2rle16: ", exit 0 when every picture was converted, 1
// when any failed (the others are still converted), 2 for a usage error
// (nothing converted). Names, and files that would overwrite a picture of
// the run, are checked before anything is read. Each picture is read a row
// at a time into RGB565 (cli/picture.h, cli/rgb565.h), and its files are
// written to temporary files and put in place together, so a picture that
// fails leaves the folder as it was.
#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/asset.h"
#include "cli/files.h"
#include "cli/messages.h"
#include "cli/option_values.h"
#include "cli/picture.h"
#include "cli/rgb565.h"
#include "rle/rle.h"

namespace {

#ifndef RLE16_VERSION
#error "RLE16_VERSION (the package version) must be defined by the build"
#endif

using namespace img2rle16;
namespace msg = img2rle16_messages;
namespace files = rle16_files;

constexpr int EXIT_USAGE = 2;
constexpr const char* HELP =
    "Turns each PNG, JPEG or BMP picture into a firmware asset: its pixels in\n"
    "RGB565, rows from the top, as an rle16 block stream in NAME.c with an\n"
    "rle_image descriptor NAME declared in NAME.h. NAME comes from the file's\n"
    "name. A summary of each picture goes to standard output.\n"
    "\n"
    "  -o, --output=DIR     write into DIR, made if need be (default: the\n"
    "                       current directory)\n"
    "  --format=c|rle       c: NAME.c and NAME.h (the default); rle: NAME.rle,\n"
    "                       the bare stream\n"
    "  --name=NAME          the C name of the one picture given\n"
    "  --section=SECTION    put the stream's array in this linker section\n"
    "  --align=N            align the stream's array to N bytes (a power of 2)\n"
    "  --progmem            on AVR, keep the stream (and marks) in program memory\n"
    "                       (PROGMEM)\n"
    "  --marks=ROWS         a mark every ROWS rows, where rle_image_draw starts\n"
    "                       (default: 16 for pictures over 64 rows high, else\n"
    "                       none; 0: none)\n"
    "  --dither=none|ordered|diffusion\n"
    "                       smooth gradients at the cost of runs (default none:\n"
    "                       each colour rounded to the nearest)\n"
    "  --background=RRGGBB  the colour behind transparent pixels (default 000000)\n"
    "  --colour-profile=use|ignore\n"
    "                       use: colours turned into sRGB, as the panel is taken\n"
    "                       to show them, where the picture says what its own\n"
    "                       mean (the default); ignore: taken as they are\n"
    "  --exif-orientation=use|ignore\n"
    "                       use: a JPEG turned as its EXIF orientation says (the\n"
    "                       default); ignore: as it is stored\n"
    "  --preview            also write NAME.preview.png, the picture as the\n"
    "                       panel shows it\n"
    "  -h, --help           print this help\n"
    "  --version            print the version\n";

enum class Format { c, rle };

struct Options {
    std::string output = ".";
    Format format = Format::c;
    std::string name;
    std::string section;
    std::uint32_t align = 0;
    Dither dither = Dither::none;
    Rgb background;
    bool preview = false;
    bool progmem = false;
    Interpretation interpretation;
    // Rows from one mark to the next; -1: by the picture's height.
    long marks = -1;
    std::vector<std::string> images;
};


// --- Arguments ---------------------------------------------------------------

// Standard output must take what was printed: a full disk is a failure too.
bool close_stdout() {
    if (const files::Failure failed = files::close_standard_output()) {
        std::fprintf(stderr, msg::WRITE_ERROR, files::describe(failed));
        return false;
    }
    return true;
}

int usage_error(const char* message, const char* a = "", const char* b = "", const char* c = "") {
    std::fprintf(stderr, message, a, b, c);
    std::fputs(msg::USAGE, stderr);
    return EXIT_USAGE;
}

// Rows between marks: 0 (none) to 65535, the descriptor's mark_rows.
bool parse_marks(std::string_view text, long& rows) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return false;
    }
    rows = std::stol(std::string(text));
    return rows <= 65535;
}

// Fills `options`; returns -1 to go on, or the exit status (help, version,
// usage error).
int parse_arguments(int argc, char** argv, Options& options) {
    bool more_options = true;
    bool have_name = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (!more_options || arg.size() < 2 || arg[0] != '-') {
            options.images.push_back(arg);
            continue;
        }
        if (arg == "--") {
            more_options = false;
            continue;
        }
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            if (arg != "--version") {
                std::fputs(msg::USAGE, stdout);
                std::fputs(HELP, stdout);
            } else {
                std::printf(msg::VERSION, RLE16_VERSION);
            }
            return close_stdout() ? EXIT_SUCCESS : EXIT_FAILURE;
        }
        if (arg == "--preview" || arg == "--progmem") {
            (arg == "--preview" ? options.preview : options.progmem) = true;
            continue;
        }
        if (const std::string flag = arg.substr(0, arg.find('='));
            flag != arg && (flag == "--preview" || flag == "--progmem" || flag == "--help" || flag == "--version")) {
            return usage_error(msg::NO_VALUE_TAKEN, flag.c_str());
        }
        // The options with a value: --option=VALUE, --option VALUE, -o DIR, -oDIR.
        std::string option = arg;
        std::string value;
        bool has_value = false;
        if (arg.rfind("--", 0) == 0 && arg.find('=') != std::string::npos) {
            option = arg.substr(0, arg.find('='));
            value = arg.substr(arg.find('=') + 1);
            has_value = true;
        } else if (arg.rfind("-o", 0) == 0 && arg.size() > 2) {
            option = "-o";
            value = arg.substr(2);
            has_value = true;
        }
        static const char* const WITH_VALUE[] = {"-o",       "--output",     "--format",         "--name",
                                                 "--section", "--align",     "--dither",         "--background",
                                                 "--colour-profile", "--exif-orientation", "--marks"};
        if (std::find_if(std::begin(WITH_VALUE), std::end(WITH_VALUE),
                         [&](const char* known) { return option == known; }) == std::end(WITH_VALUE)) {
            return usage_error(msg::UNKNOWN_OPTION, arg.c_str());
        }
        if (!has_value) {
            if (i + 1 == argc) {
                return usage_error(msg::MISSING_VALUE, option.c_str());
            }
            value = argv[++i];
        }
        bool good = true;
        if (option == "-o" || option == "--output") {
            options.output = value;
            good = !value.empty();
        } else if (option == "--format") {
            good = value == "c" || value == "rle";
            options.format = value == "rle" ? Format::rle : Format::c;
        } else if (option == "--name") {
            if (!is_c_identifier(value)) {
                return usage_error(msg::BAD_NAME, value.c_str());
            }
            if (const char* taken = name_taken(value)) {
                return usage_error(msg::TAKEN_NAME, value.c_str(), taken);
            }
            options.name = value;
            have_name = true;
        } else if (option == "--section") {
            good = parse_section(value);
            options.section = value;
        } else if (option == "--align") {
            good = parse_align(value, options.align);
        } else if (option == "--marks") {
            good = parse_marks(value, options.marks);
        } else if (option == "--dither") {
            good = value == "none" || value == "ordered" || value == "diffusion";
            options.dither = value == "ordered"     ? Dither::ordered
                             : value == "diffusion" ? Dither::diffusion
                                                    : Dither::none;
        } else if (option == "--colour-profile" || option == "--exif-orientation") {
            good = value == "use" || value == "ignore";
            (option == "--colour-profile" ? options.interpretation.colour_profile
                                          : options.interpretation.exif_orientation) = value == "use";
        } else {
            good = parse_background(value, options.background);
        }
        if (!good) {
            return usage_error(msg::BAD_VALUE, option.c_str(), value.c_str());
        }
    }
    if (options.images.empty()) {
        return usage_error(msg::NO_IMAGE);
    }
    if (have_name && options.images.size() != 1) {
        return usage_error(msg::NAME_TAKES_ONE);
    }
    if (options.format != Format::c &&
        (!options.section.empty() || options.align != 0 || options.progmem || options.marks >= 0)) {
        return usage_error(msg::C_ONLY, !options.section.empty() ? "--section"
                                        : options.align != 0     ? "--align"
                                        : options.progmem        ? "--progmem"
                                                                 : "--marks");
    }
    if (!options.section.empty() && options.progmem) {
        return usage_error(msg::SECTION_AND_PROGMEM);
    }
    return -1;
}

// The files a picture named `name` gives.
std::vector<std::string> outputs_of(const Options& options, const std::string& name) {
    const std::string base = options.output + "/" + name;
    std::vector<std::string> outputs;
    if (options.format == Format::c) {
        outputs = {base + ".h", base + ".c"};
    } else {
        outputs = {base + ".rle"};
    }
    if (options.preview) {
        outputs.push_back(base + ".preview.png");
    }
    return outputs;
}

// Each picture's C name, checked before anything is read: every one an
// identifier no header takes, no two the same, and no file written over a
// picture of the run. Returns -1 to go on, or the exit status.
int name_pictures(const Options& options, std::vector<std::string>& names) {
    std::map<std::string, std::string> taken;  // name -> its picture
    for (const std::string& image : options.images) {
        if (image == "-" && options.name.empty()) {
            return usage_error(msg::STDIN_NEEDS_NAME);
        }
        const std::string name = options.name.empty() ? name_from_file(image) : options.name;
        if (!is_c_identifier(name)) {
            return usage_error(msg::BAD_FILE_NAME, image.c_str(), name.c_str());
        }
        if (const char* why = name_taken(name)) {
            return usage_error(msg::TAKEN_FILE_NAME, image.c_str(), name.c_str(), why);
        }
        if (const auto other = taken.find(name); other != taken.end()) {
            return usage_error(msg::NAME_CLASH, other->second.c_str(), image.c_str(), name.c_str());
        }
        taken.emplace(name, image);
        names.push_back(name);
    }
    for (const std::string& name : names) {
        for (const std::string& output : outputs_of(options, name)) {
            for (const std::string& image : options.images) {
                if (image != "-" && files::same_file(output, image)) {
                    return usage_error(msg::OUTPUT_IS_INPUT, output.c_str(), image.c_str());
                }
            }
        }
    }
    return -1;
}

// --- Converting --------------------------------------------------------------

struct Totals {
    std::uint64_t pictures = 0, pixels = 0, bytes = 0;
};

double percent(std::uint64_t part, std::uint64_t whole) {
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// The rows a reader gives, turned into RGB565 as they come; with
// dithering, also as they would be without it, for the summary.
class Pixels : public RowSink {
public:
    explicit Pixels(const Options& options) : options_(options) {}

    std::string start(std::uint32_t width, std::uint32_t height, Samples samples) override {
        if (std::string refused = check_size(width, height); !refused.empty()) {
            return refused;
        }
        width_ = width;
        height_ = height;
        try {
            shown_ = std::make_unique<Rgb565Rows>(samples, width, options_.background, options_.dither);
            if (options_.dither != Dither::none) {
                plain_ = std::make_unique<Rgb565Rows>(samples, width, options_.background, Dither::none);
            }
        } catch (const std::bad_alloc&) {
            return std::strerror(ENOMEM);
        }
        return {};
    }

    std::string row(const std::uint8_t* samples) override {
        const std::size_t bytes = 2 * std::size_t{width_};
        const std::size_t most = bytes * height_;
        if (!shown.make_room(bytes, most) || (plain_ && !plain.make_room(bytes, most))) {
            return std::strerror(ENOMEM);
        }
        shown_->convert(samples, shown.data.get() + shown.size);
        shown.size += bytes;
        if (plain_) {
            plain_->convert(samples, plain.data.get() + plain.size);
            plain.size += bytes;
        }
        return {};
    }

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }

    Growing shown;  // the pixels as the stream holds them
    Growing plain;  // without dithering, when dithering

private:
    const Options& options_;
    std::uint32_t width_ = 0, height_ = 0;
    std::unique_ptr<Rgb565Rows> shown_, plain_;
};

// The stream of these pixels, or why not.
std::string encode(std::span<const std::uint8_t> pixels, Growing& stream) {
    const std::size_t n = pixels.size() / 2;
    const std::uint64_t bound = encoded_bound(n);
    if (bound > SIZE_MAX || !stream.make_room(static_cast<std::size_t>(bound), static_cast<std::size_t>(bound))) {
        return std::strerror(ENOMEM);
    }
    stream.size = rle_encode(n, pixels.data(), stream.data.get());
    if (stream.size > UINT32_MAX) {
        return formatted(msg::STREAM_TOO_LARGE, static_cast<std::uint64_t>(stream.size));
    }
    return {};
}

// Why a picture was not converted: the file concerned (the picture, or one
// being written) and the reason. An empty reason: it was.
struct Refusal {
    std::string file;
    std::string reason;
    explicit operator bool() const { return !reason.empty(); }
};

// A file to write: its path, and what writes its content a piece at a
// time ("" or why not).
struct Output {
    std::string path;
    std::function<std::string(const Put&)> write;
};

// The files of one picture: each written whole to a temporary file, then
// all put in place; a failure at any step leaves the folder as it was,
// older files included.
Refusal write_files(const std::vector<Output>& outputs) {
    std::vector<std::unique_ptr<files::Replacement>> pending;
    for (const Output& output : outputs) {
        pending.push_back(std::make_unique<files::Replacement>());
        files::Replacement& file = *pending.back();
        files::Failure failed = file.open(output.path.c_str());
        std::string why;
        if (!failed) {
            why = output.write([&](std::span<const std::uint8_t> bytes) { return !(failed = file.write(bytes)); });
        }
        if (!failed && why.empty()) {
            failed = file.close();
        }
        if (failed || !why.empty()) {
            return {output.path, failed ? files::describe(failed) : why};
        }
    }
    for (std::size_t i = 0; i < pending.size(); ++i) {
        if (const files::Failure failed = pending[i]->place(true)) {
            const std::string path = pending[i]->path();
            while (i-- > 0) {
                pending[i]->undo();
            }
            return {path, files::describe(failed)};
        }
    }
    for (const auto& file : pending) {
        file->settle();
    }
    return {};
}

// One picture, from its file to its files.
Refusal convert(const Options& options, const std::string& image, const std::string& name, Totals& totals) {
    files::Input in;
    if (const files::Failure failed = in.open(image.c_str())) {
        return {image, files::describe(failed)};
    }
    Source source([&](std::uint8_t* into, std::size_t room, std::size_t& got) {
        const files::Failure failed = in.read(into, room, got);
        return failed ? std::string(files::describe(failed)) : std::string();
    });
    Pixels pixels(options);
    if (std::string refused = read_picture(source, pixels, options.interpretation); !refused.empty()) {
        return {image, refused};
    }
    const std::uint32_t width = pixels.width();
    const std::uint32_t height = pixels.height();
    // Without dithering first, only for its size, its memory given back
    // before the stream that is kept is made.
    std::size_t plain_size = 0;
    if (options.dither != Dither::none) {
        Growing plain;
        if (std::string refused = encode(pixels.plain.bytes(), plain); !refused.empty()) {
            return {image, refused};
        }
        plain_size = plain.size;
        pixels.plain = {};
    }
    Growing stream;
    if (std::string refused = encode(pixels.shown.bytes(), stream); !refused.empty()) {
        return {image, refused};
    }

    const std::vector<std::string> paths = outputs_of(options, name);
    const std::uint32_t mark_rows = options.format == Format::c ? mark_rows_for(height, options.marks) : 0;
    std::vector<rle_mark> marks;
    if (!make_marks(stream.bytes(), width, height, mark_rows, marks)) {
        return {image, formatted(msg::STREAM_TOO_LARGE, static_cast<std::uint64_t>(stream.size))};
    }
    const Asset asset{name,          image,           width, height, stream.bytes(), options.section,
                      options.align, options.progmem, marks, static_cast<std::uint16_t>(mark_rows)};
    std::vector<Output> outputs;
    if (options.format == Format::c) {
        outputs.push_back({paths[0], [&](const Put& put) {
                               const std::string header = c_header(asset);
                               put({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
                               return std::string();
                           }});
        outputs.push_back({paths[1], [&](const Put& put) {
                               write_c_source(asset, put);
                               return std::string();
                           }});
    } else {
        outputs.push_back({paths[0], [&](const Put& put) {
                               put(stream.bytes());
                               return std::string();
                           }});
    }
    if (options.preview) {
        outputs.push_back({paths.back(), [&](const Put& put) {
                               return write_preview_png(pixels.shown.bytes(), width, height, put);
                           }});
    }
    if (Refusal failed = write_files(outputs)) {
        return failed;
    }

    const std::uint64_t count = std::uint64_t{width} * height;
    const std::uint64_t bytes = stream.size;
    // The marks as a 32- or 64-bit core holds them (an AVR's take 5 bytes).
    const std::uint64_t mark_count = marks.size(), mark_bytes = 8 * mark_count;
    if (options.dither == Dither::none && marks.empty()) {
        std::printf(msg::SUMMARY, image.c_str(), width, height, count, bytes, percent(bytes, 2 * count), 2 * count);
    } else if (options.dither == Dither::none) {
        std::printf(msg::SUMMARY_MARKS, image.c_str(), width, height, count, bytes, percent(bytes, 2 * count),
                    2 * count, mark_count, mark_bytes);
    } else if (marks.empty()) {
        std::printf(msg::SUMMARY_DITHERED, image.c_str(), width, height, count, bytes, percent(bytes, 2 * count),
                    2 * count, static_cast<std::uint64_t>(plain_size));
    } else {
        std::printf(msg::SUMMARY_DITHERED_MARKS, image.c_str(), width, height, count, bytes,
                    percent(bytes, 2 * count), 2 * count, static_cast<std::uint64_t>(plain_size), mark_count,
                    mark_bytes);
    }
    ++totals.pictures;
    totals.pixels += count;
    totals.bytes += stream.size;
    return {};
}

int run(int argc, char** argv) {
    Options options;
    if (const int status = parse_arguments(argc, argv, options); status >= 0) {
        return status;
    }
    std::vector<std::string> names;
    if (const int status = name_pictures(options, names); status >= 0) {
        return status;
    }
    // The folder is made if need be (as mkdir -p), and must take new files,
    // before any picture is read.
    if (const files::Failure failed = files::make_folder(options.output)) {
        std::fprintf(stderr, msg::FILE_ERROR, options.output.c_str(), files::describe(failed));
        return EXIT_FAILURE;
    }

    bool all = true;
    Totals totals;
    for (std::size_t i = 0; i < options.images.size(); ++i) {
        if (const Refusal refused = convert(options, options.images[i], names[i], totals)) {
            std::fprintf(stderr, msg::FILE_ERROR, refused.file.c_str(), refused.reason.c_str());
            all = false;
        }
    }
    if (options.images.size() > 1 && totals.pictures != 0) {
        std::printf(msg::TOTAL, totals.pictures, totals.pictures == 1 ? "" : "s", totals.pixels, totals.bytes,
                    percent(totals.bytes, 2 * totals.pixels), 2 * totals.pixels);
    }
    return close_stdout() && all ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

int main(int argc, char** argv) {
    argv = files::start_program(argc, argv);
    // Past a file size limit (ulimit -f) a write fails and is reported; an
    // interrupted run leaves no temporary file.
    files::ignore_write_signals(false);
    files::remove_temporaries_on_signals();
    return run(argc, argv);
}
