// SPDX-License-Identifier: MIT
// img2rle16 - turns PNG, JPEG, BMP, GIF and WebP pictures into firmware
// assets: each picture's pixels in RGB565, rows from the top, encoded by
// rle_encode, and written as a C source and header holding the stream and
// an rle_image descriptor (or as the bare stream). The conversion is the library's
// (convert/conversion.h); this is its command line: the arguments, the
// files and the messages.
//
//   img2rle16 [options] IMAGE...
//
// Unix conventions: the summary to standard output, messages to standard
// error prefixed "img2rle16: ", exit 0 when every picture was converted, 1
// when any failed (the others are still converted), 2 for a usage error
// (nothing converted). Names, and files that would overwrite a picture of
// the run, are checked before anything is read. Each picture is read a row
// at a time into RGB565, and its files are written to temporary files and
// put in place together, so a picture that fails leaves the folder as it
// was.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cli/files.h"
#include "cli/messages.h"
#include "convert/conversion.h"
#include "convert/options.h"

namespace {

#ifndef RLE16_VERSION
#error "RLE16_VERSION (the package version) must be defined by the build"
#endif

using namespace img2rle16;
namespace msg = img2rle16_messages;
namespace files = rle16_files;

constexpr int EXIT_USAGE = 2;

// --- Arguments ---------------------------------------------------------------

// Standard output must take what was printed: a full disk is a failure too.
bool close_stdout() {
    if (const files::Failure failed = files::close_standard_output()) {
        files::print_formatted(stderr, msg::WRITE_ERROR, files::describe(failed));
        return false;
    }
    return true;
}

int usage_error(const std::string& message) {
    files::print(stderr, message);
    files::print(stderr, msg::USAGE);
    return EXIT_USAGE;
}

// Fills `options`; returns -1 to go on, or the exit status (help, version,
// usage error).
int parse_arguments(int argc, char** argv, Options& options) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const Parsed parsed = img2rle16::parse_arguments(arguments, options);
    switch (parsed.asked) {
        case Asked::convert:
            return -1;
        case Asked::help:
            files::print(stdout, msg::USAGE);
            files::print(stdout, help_text());
            break;
        case Asked::version:
            files::print_formatted(stdout, msg::VERSION, RLE16_VERSION);
            break;
        case Asked::usage_error:
            return usage_error(parsed.message);
    }
    return close_stdout() ? EXIT_SUCCESS : EXIT_FAILURE;
}

// The files a picture named `name` gives.
std::vector<std::string> outputs_of(const Options& options, const std::string& name) {
    std::vector<std::string> outputs;
    for (const std::string& suffix : file_suffixes(options)) {
        outputs.push_back(files::in_folder(options.output, name + suffix));
    }
    return outputs;
}

// Each picture's C name, checked before anything is read: every one an
// identifier no header takes, no two the same (nor their files but for
// case, nor one another's header macro), and no file written over a
// picture of the run. Returns -1 to go on, or the exit status.
int name_pictures(const Options& options, std::vector<std::string>& names) {
    for (const std::string& image : options.images) {
        std::string name;
        if (std::string refused = picture_name(options, image, name); !refused.empty()) {
            return usage_error(refused);
        }
        names.push_back(name);
    }
    if (std::string refused = check_names(options.images, names); !refused.empty()) {
        return usage_error(refused);
    }
    for (const std::string& name : names) {
        for (const std::string& output : outputs_of(options, name)) {
            for (const std::string& image : options.images) {
                if (image != "-" && files::same_file(output, image)) {
                    return usage_error(formatted(msg::OUTPUT_IS_INPUT, files::shown(output).c_str(),
                                                 files::shown(image).c_str()));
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

// Why a picture was not converted: the file concerned (the picture, or one
// being written) and the reason. An empty reason: it was.
struct Refusal {
    std::string file;
    std::string reason;
    explicit operator bool() const { return !reason.empty(); }
};

// The files of one picture: each written whole to a temporary file, then
// all put in place; a failure at any step leaves the folder as it was,
// older files included.
Refusal write_files(const std::string& folder, const std::string& base, const std::vector<OutputFile>& outputs) {
    std::vector<std::unique_ptr<files::Replacement>> pending;
    for (const OutputFile& output : outputs) {
        const std::string path = base + output.suffix;
        pending.push_back(std::make_unique<files::Replacement>());
        files::Replacement& file = *pending.back();
        files::Failure failed = file.open(path.c_str());
        std::string why;
        if (!failed) {
            why = output.write([&](std::span<const std::uint8_t> bytes) { return !(failed = file.write(bytes)); });
        }
        if (!failed && why.empty()) {
            failed = file.close();
        }
        if (failed || !why.empty()) {
            return {path, failed ? files::describe(failed) : why};
        }
    }
    // All or none; another run placing the same names waits for this one,
    // and this one for it.
    std::vector<files::Replacement*> set;
    for (const auto& file : pending) {
        set.push_back(file.get());
    }
    std::size_t at = 0;
    if (const files::Failure failed = files::place_together(folder, set, at)) {
        return {set[at]->path(), files::describe(failed)};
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
    Conversion conversion(options, image, name);
    if (std::string refused = conversion.read(source); !refused.empty()) {
        return {image, refused};
    }
    if (Refusal failed = write_files(options.output, files::in_folder(options.output, name), conversion.files())) {
        return failed;
    }
    files::print(stdout, conversion.summary());
    ++totals.pictures;
    totals.pixels += std::uint64_t{conversion.width()} * conversion.height();
    totals.bytes += conversion.stream().size();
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
        files::print_formatted(stderr, msg::FILE_ERROR, files::shown(options.output).c_str(), files::describe(failed));
        return EXIT_FAILURE;
    }

    bool all = true;
    Totals totals;
    for (std::size_t i = 0; i < options.images.size(); ++i) {
        if (const Refusal refused = convert(options, options.images[i], names[i], totals)) {
            files::print_formatted(stderr, msg::FILE_ERROR, files::shown(refused.file).c_str(), refused.reason.c_str());
            all = false;
        }
    }
    if (options.images.size() > 1 && totals.pictures != 0) {
        files::print_formatted(stdout, msg::TOTAL, totals.pictures, totals.pictures == 1 ? "" : "s", totals.pixels,
                               totals.pixels == 1 ? "" : "s", totals.bytes, percent(totals.bytes, 2 * totals.pixels),
                               2 * totals.pixels);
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
