// SPDX-License-Identifier: MIT
// converter.cpp - what the web page calls, compiled to WebAssembly: the
// conversion library (convert/conversion.h), the same Conversion img2rle16
// runs, and the firmware's decoder (rle/decode.c) for the panel's view.
// This file is the one place where the page meets the program's code; it
// holds no rule of its own.
//
// The page hands over a file's whole bytes and the same words as the
// command line's (web_convert): the options, then the file's name (after
// -- when it starts with -). The library parses them as img2rle16 does,
// reads the picture with the readers built in, and makes the files; what
// the page shows as "the same with the command line" is web_command_line.
//
// The page calls it in its worker (web/worker.js), which hears how far a
// conversion is through Module.onProgress.
//
// Strings go both ways as UTF-8 without a final zero: the page writes its
// own into memory from web_alloc and passes pointer and length; a string
// made here stays in an internal buffer, read through web_text and
// web_text_size, until the next call that makes one. Words are passed as
// one string, each word ended by a zero byte.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <emscripten/emscripten.h>

#include "cli/memory.h"
#include "cli/messages.h"
#include "convert/conversion.h"
#include "convert/options.h"
#include "convert/rgb565.h"
#include "rle/rle.h"

namespace {

using namespace img2rle16;
namespace msg = img2rle16_messages;

std::string text;

const char* keep(std::string made) {
    text = std::move(made);
    return text.c_str();
}

// A message or a summary, kept without its final newline.
const char* keep_line(std::string line) {
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return keep(std::move(line));
}

std::vector<std::string> words_of(const char* data, std::size_t size) {
    std::vector<std::string> words;
    std::string_view rest(data, size);
    while (!rest.empty()) {
        const std::size_t end = rest.find('\0');
        words.emplace_back(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    return words;
}

// img2rle16's message for `file` refused for `reason`.
std::string refusal(const std::string& file, const std::string& reason) {
    return formatted(msg::FILE_ERROR, file.c_str(), reason.c_str());
}

// Tells the page's worker how far a conversion is (Module.onProgress, when
// it set one), every PROGRESS_ROWS rows.
constexpr std::uint32_t PROGRESS_ROWS = 256;
EM_JS(void, report_progress, (std::uint32_t done, std::uint32_t total), {
    if (Module.onProgress) Module.onProgress(done, total);
});

// The library's Conversion, its rows counted as they come.
class CountedConversion : public Conversion {
public:
    using Conversion::Conversion;

    std::string row(const std::uint8_t* samples) override {
        if (++rows_ % PROGRESS_ROWS == 0) {
            report_progress(rows_, height());
        }
        return Conversion::row(samples);
    }

private:
    std::uint32_t rows_ = 0;
};

// Bytes made here (a file, the panel's view) go to the page's worker a
// piece of PIECE_BYTES at a time (Module.onPiece), so that no whole file is
// held in this memory, which never shrinks.
constexpr std::size_t PIECE_BYTES = std::size_t{1} << 20;
EM_JS(void, hand_piece, (const std::uint8_t* data, std::size_t size), {
    Module.onPiece(HEAPU8.slice(data, data + size));
});

class Pieces {
public:
    void add(std::span<const std::uint8_t> bytes) {
        while (!bytes.empty()) {
            const std::size_t take = std::min(PIECE_BYTES - size_, bytes.size());
            std::copy_n(bytes.data(), take, piece_.data() + size_);
            size_ += take;
            bytes = bytes.subspan(take);
            if (size_ == PIECE_BYTES) {
                hand();
            }
        }
    }
    // What is left of the last piece.
    void hand() {
        if (size_ != 0) {
            hand_piece(piece_.data(), size_);
            size_ = 0;
        }
    }

private:
    std::vector<std::uint8_t> piece_ = std::vector<std::uint8_t>(PIECE_BYTES);
    std::size_t size_ = 0;
};

// One picture: its options and the Conversion of it.
struct Job {
    Options options;
    std::string file, name;
    std::unique_ptr<Conversion> conversion;
};

// The words parsed into `job` (one image, its name checked): "" or the
// command line's message.
std::string prepare(Job& job, const char* words, std::size_t words_size) {
    const std::vector<std::string> arguments = words_of(words, words_size);
    const Parsed parsed = parse_arguments(arguments, job.options);
    // --help and --version are the command line's own: not options here.
    if (parsed.asked != Asked::convert) {
        return parsed.asked == Asked::usage_error
                   ? parsed.message
                   : formatted(msg::UNKNOWN_OPTION, parsed.asked == Asked::help ? "--help" : "--version");
    }
    if (job.options.images.size() != 1) {
        return msg::NAME_TAKES_ONE;
    }
    job.file = job.options.images.front();
    if (std::string refused = picture_name(job.options, job.file, job.name); !refused.empty()) {
        return refused;
    }
    job.conversion = std::make_unique<CountedConversion>(job.options, job.file, job.name);
    return {};
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE void* web_alloc(std::size_t size) {
    return std::malloc(size == 0 ? 1 : size);
}

EMSCRIPTEN_KEEPALIVE void web_free(void* p) {
    std::free(p);
}

EMSCRIPTEN_KEEPALIVE const char* web_text() {
    return text.c_str();
}

EMSCRIPTEN_KEEPALIVE std::size_t web_text_size() {
    return text.size();
}

// The options the page offers, as JSON (options_json).
EMSCRIPTEN_KEEPALIVE const char* web_options() {
    return keep(options_json());
}

// "" when img2rle16 takes these words (the options and one file's name),
// or its message.
EMSCRIPTEN_KEEPALIVE const char* web_check_arguments(const char* words, std::size_t words_size) {
    Job job;
    return keep_line(prepare(job, words, words_size));
}

// The command line that makes the same files from these words.
EMSCRIPTEN_KEEPALIVE const char* web_command_line(const char* words, std::size_t words_size) {
    Options options;
    const Parsed parsed = parse_arguments(words_of(words, words_size), options);
    return keep(parsed.asked == Asked::convert && options.images.size() == 1
                    ? command_line(options, options.images.front())
                    : std::string());
}

// A picture converted from its file's whole bytes as the words say; null
// with img2rle16's message when it is refused.
EMSCRIPTEN_KEEPALIVE Job* web_convert(const char* words, std::size_t words_size, const std::uint8_t* file,
                                      std::size_t file_size) {
    auto job = std::make_unique<Job>();
    if (std::string refused = prepare(*job, words, words_size); !refused.empty()) {
        keep_line(refused);
        return nullptr;
    }
    if (std::string refused = job->conversion->read({file, file_size}); !refused.empty()) {
        keep_line(refusal(job->file, refused));
        return nullptr;
    }
    return job.release();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t web_width(const Job* job) {
    return job->conversion->width();
}

EMSCRIPTEN_KEEPALIVE std::uint32_t web_height(const Job* job) {
    return job->conversion->height();
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_stream(const Job* job) {
    return job->conversion->stream().data();
}

EMSCRIPTEN_KEEPALIVE std::size_t web_stream_size(const Job* job) {
    return job->conversion->stream().size();
}

// The alpha stream's size (--alpha), 0 without one.
EMSCRIPTEN_KEEPALIVE std::size_t web_alpha_size(const Job* job) {
    return job->conversion->alpha_stream().size();
}

// The stream's size without dithering.
EMSCRIPTEN_KEEPALIVE std::size_t web_plain_size(const Job* job) {
    return static_cast<std::size_t>(job->conversion->plain_size());
}

// img2rle16's summary line of the picture.
EMSCRIPTEN_KEEPALIVE const char* web_summary_line(const Job* job) {
    return keep_line(job->conversion->summary());
}

// The C name of the picture.
EMSCRIPTEN_KEEPALIVE const char* web_name(const Job* job) {
    return keep(job->name);
}

// The suffixes of the picture's files (".h", ".c", ".rle",
// ".preview.png"), each ended by a zero byte.
EMSCRIPTEN_KEEPALIVE const char* web_file_suffixes(const Job* job) {
    std::string suffixes;
    for (const std::string& suffix : file_suffixes(job->options)) {
        suffixes += suffix + '\0';
    }
    return keep(suffixes);
}

// The file with this suffix, handed to the page's worker a piece at a time
// (hand_piece): 1 with all of it handed, 0 with img2rle16's message when it
// cannot be made.
EMSCRIPTEN_KEEPALIVE int web_write_file(const Job* job, const char* suffix, std::size_t suffix_size) {
    const std::string wanted(suffix, suffix_size);
    for (const OutputFile& file : job->conversion->files()) {
        if (file.suffix != wanted) {
            continue;
        }
        Pieces pieces;
        std::string refused = file.write([&](std::span<const std::uint8_t> bytes) {
            pieces.add(bytes);
            return true;
        });
        pieces.hand();
        if (!refused.empty()) {
            keep_line(refusal(job->file, refused));
            return 0;
        }
    }
    return 1;
}

// The panel's view, handed to the page's worker a piece at a time: the
// stream decoded by the firmware's decoder, each pixel widened back to 8-bit
// RGBA (opaque, or with --alpha the alpha stream's value, the colour
// straight), 4 * width * height bytes in all; 0 if a stream does not
// decode to the picture (a fault here) or there is no memory.
EMSCRIPTEN_KEEPALIVE int web_panel_view(const Job* job) {
    const std::size_t n = std::size_t{job->conversion->width()} * job->conversion->height();
    rle16_memory::Bytes pixels(static_cast<std::uint8_t*>(std::malloc(2 * n)));
    if (pixels == nullptr) {
        return 0;
    }
    const std::span<const std::uint8_t> stream = job->conversion->stream();
    const rle_result decoded = rle_decode(stream.data(), stream.size(), pixels.get(), n);
    if (decoded.error != RLE_OK || decoded.pixels != n) {
        return 0;
    }
    const std::span<const std::uint8_t> alpha_stream = job->conversion->alpha_stream();
    rle16_memory::Bytes alpha;
    if (!alpha_stream.empty()) {
        alpha.reset(static_cast<std::uint8_t*>(std::malloc(n)));
        if (alpha == nullptr) {
            return 0;
        }
        const rle_result values = rle_decode_alpha(alpha_stream.data(), alpha_stream.size(), alpha.get(), n);
        if (values.error != RLE_OK || values.pixels != n) {
            return 0;
        }
    }
    // A row at a time, each level widened by table.
    std::uint8_t five[32], six[64];
    for (unsigned level = 0; level < 64; ++level) {
        six[level] = widen_level(level, 6);
        if (level < 32) {
            five[level] = widen_level(level, 5);
        }
    }
    const std::size_t width = job->conversion->width();
    std::vector<std::uint8_t> row(4 * width);
    Pieces pieces;
    for (std::size_t start = 0; start < n; start += width) {
        const std::uint8_t* p = pixels.get() + 2 * start;
        for (std::size_t x = 0; x < width; ++x, p += 2) {
            const unsigned v = p[0] | static_cast<unsigned>(p[1]) << 8;
            row[4 * x] = five[v >> 11];
            row[4 * x + 1] = six[(v >> 5) & 0x3F];
            row[4 * x + 2] = five[v & 0x1F];
            row[4 * x + 3] = alpha ? alpha[start + x] : 255;
        }
        pieces.add(row);
    }
    pieces.hand();
    return 1;
}

EMSCRIPTEN_KEEPALIVE void web_end(Job* job) {
    delete job;
}


// img2rle16's refusals of a batch's names (name_clashes): the pictures'
// files and their C names, each list's words ended by a zero; for each
// picture, its refusal ("" for none), each ended by a zero.
EMSCRIPTEN_KEEPALIVE const char* web_name_clashes(const char* images, std::size_t images_size, const char* names,
                                                  std::size_t names_size) {
    const std::vector<std::string> files = words_of(images, images_size);
    const std::vector<std::string> given = words_of(names, names_size);
    std::string made;
    if (files.size() == given.size()) {
        for (std::string& clash : name_clashes(files, given)) {
            if (!clash.empty() && clash.back() == '\n') {
                clash.pop_back();
            }
            made += clash;
            made += '\0';
        }
    }
    return keep(std::move(made));
}

}  // extern "C"
