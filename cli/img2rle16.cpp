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
// was. Several pictures are converted at a time (-j), each decoded on one
// thread and converted on another (cli/handoff.h); what is printed comes
// in the order of the pictures, as one at a time would print it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/files.h"
#include "cli/handoff.h"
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
    // Each file looked up once: a run of many pictures makes many outputs.
    std::vector<std::pair<files::FileIdentity, const std::string*>> inputs;
    for (const std::string& image : options.images) {
        if (files::FileIdentity identity; image != "-" && files::identity_of(image, identity)) {
            inputs.emplace_back(identity, &image);
        }
    }
    for (const std::string& name : names) {
        for (const std::string& output : outputs_of(options, name)) {
            files::FileIdentity identity;
            if (!files::identity_of(output, identity)) {
                continue;
            }
            for (const auto& [input, image] : inputs) {
                if (input == identity) {
                    return usage_error(formatted(msg::OUTPUT_IS_INPUT, files::shown(output).c_str(),
                                                 files::shown(*image).c_str()));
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

// What became of one picture: its summary line, or why it was not
// converted.
struct Outcome {
    Refusal refused;
    std::string summary;
    std::uint64_t pixels = 0, bytes = 0;
};

Outcome refusal(const std::string& file, std::string reason) {
    Outcome outcome;
    outcome.refused = {file, std::move(reason)};
    return outcome;
}

// One picture, from its file to its files.
Outcome convert(const Options& options, const std::string& image, const std::string& name) {
    files::Input in;
    if (const files::Failure failed = in.open(image.c_str())) {
        return refusal(image, files::describe(failed));
    }
    Source source([&](std::uint8_t* into, std::size_t room, std::size_t& got) {
        const files::Failure failed = in.read(into, room, got);
        return failed ? std::string(files::describe(failed)) : std::string();
    });
    Conversion conversion(options, image, name);
    conversion.hand_rows_over(rle16_handoff::to_thread);
    if (std::string refused = conversion.read(source); !refused.empty()) {
        return refusal(image, refused);
    }
    if (Refusal failed = write_files(options.output, files::in_folder(options.output, name), conversion.files())) {
        return refusal(failed.file, failed.reason);
    }
    return {{}, conversion.summary(), std::uint64_t{conversion.width()} * conversion.height(),
            conversion.stream().size()};
}

// The pictures converted `jobs` at a time, each outcome handed to `report`
// in the order of the pictures: this thread converts too, and reports
// each outcome as soon as those before it are reported.
void convert_all(const Options& options, const std::vector<std::string>& names, unsigned jobs,
                 const std::function<void(const Outcome&)>& report) {
    const std::size_t count = options.images.size();
    std::vector<Outcome> outcomes(count);
    std::vector<char> ready(count, 0);
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable done;
    // The next picture nobody has taken, converted; false when none is left.
    const auto convert_next = [&] {
        const std::size_t i = next++;
        if (i >= count) {
            return false;
        }
        Outcome outcome = convert(options, options.images[i], names[i]);
        {
            const std::lock_guard<std::mutex> lock(mutex);
            outcomes[i] = std::move(outcome);
            ready[i] = 1;
        }
        done.notify_all();
        return true;
    };
    std::vector<std::thread> helpers;
    for (unsigned j = 1; j < jobs && j < count; ++j) {
        try {
            helpers.emplace_back([&] {
                while (convert_next()) {
                }
            });
        } catch (const std::system_error&) {
            break;  // no thread to be had: fewer at a time
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex);
                if (ready[i] != 0) {
                    break;
                }
                if (next >= count) {
                    done.wait(lock, [&] { return ready[i] != 0; });
                    break;
                }
            }
            convert_next();
        }
        report(outcomes[i]);
        outcomes[i] = {};
    }
    for (std::thread& helper : helpers) {
        helper.join();
    }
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
    const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    convert_all(options, names, jobs, [&](const Outcome& outcome) {
        if (outcome.refused) {
            files::print_formatted(stderr, msg::FILE_ERROR, files::shown(outcome.refused.file).c_str(),
                                   outcome.refused.reason.c_str());
            all = false;
            return;
        }
        files::print(stdout, outcome.summary);
        ++totals.pictures;
        totals.pixels += outcome.pixels;
        totals.bytes += outcome.bytes;
    });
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
