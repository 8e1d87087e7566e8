// SPDX-License-Identifier: MIT
// converter.cpp - what the web page calls, compiled to WebAssembly: img2rle16's
// own conversion to RGB565 (cli/rgb565.cpp), rle_encode, its C text writer
// (cli/asset.cpp), its names and its messages (cli/messages.h), and the
// firmware's decoder (rle/decode.c) for the panel's view. The page decodes
// the picture (the browser's own decoders) and hands its rows over as 8-bit
// RGBA; everything after that is the program's code. This file is the one
// place where the page meets it: a change in the program's functions is
// met here.
//
// Strings go both ways as UTF-8 without a final zero: the page writes its
// own into memory from web_alloc and passes pointer and length; a string
// made here stays in an internal buffer, read through web_text and
// web_text_size, until the next call that makes one.
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <emscripten/emscripten.h>

#include "cli/asset.h"
#include "cli/messages.h"
#include "cli/option_values.h"
#include "cli/picture.h"
#include "cli/rgb565.h"
#include "rle/rle.h"

namespace {

using namespace img2rle16;
namespace msg = img2rle16_messages;

std::string text;

const char* keep(std::string made) {
    text = std::move(made);
    return text.c_str();
}

std::string_view view(const char* data, std::size_t size) {
    return {data, size};
}

// Memory that is freed with the job.
struct Freed {
    void operator()(void* p) const { std::free(p); }
};
using Block = std::unique_ptr<std::uint8_t[], Freed>;

Block allocate(std::size_t size) {
    return Block(static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size)));
}

// The message img2rle16 prints for `file` refused for `reason`, without its
// final newline.
std::string refusal(std::string_view file, const std::string& reason) {
    std::string line = formatted(msg::FILE_ERROR, std::string(file).c_str(), reason.c_str());
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

std::string without_newline(std::string line) {
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
    }
    return line;
}

}  // namespace

// One picture being converted: its rows turned into RGB565 as they come (and
// without dithering too, for the size the summary gives), then encoded.
struct Job {
    std::uint32_t width = 0, height = 0, rows = 0;
    Dither dither = Dither::none;
    std::unique_ptr<Rgb565Rows> shown_rows, plain_rows;
    Block shown, plain, stream;
    std::size_t stream_size = 0, plain_size = 0;
};

// The marks img2rle16 writes with a picture's C source (none with --format=rle).
std::vector<rle_mark> marks_of(const Job* job, bool format_c) {
    std::vector<rle_mark> marks;
    if (format_c) {
        make_marks({job->stream.get(), job->stream_size}, job->width, job->height,
                   mark_rows_for(job->height, -1), marks);
    }
    return marks;
}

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

// The C name img2rle16 derives from a file's name.
EMSCRIPTEN_KEEPALIVE const char* web_name_from_file(const char* file, std::size_t file_size) {
    return keep(name_from_file(view(file, file_size)));
}

// "" when `name` can name the picture `file`, or img2rle16's message: for a
// name derived from the file's (`given` 0) or one given with --name.
EMSCRIPTEN_KEEPALIVE const char* web_check_name(const char* name_data, std::size_t name_size, const char* file_data,
                                                std::size_t file_size, int given) {
    const std::string name(name_data, name_size);
    const std::string file(file_data, file_size);
    if (!is_c_identifier(name)) {
        return keep(without_newline(given ? formatted(msg::BAD_NAME, name.c_str())
                                          : formatted(msg::BAD_FILE_NAME, file.c_str(), name.c_str())));
    }
    if (const char* why = name_taken(name)) {
        return keep(without_newline(given ? formatted(msg::TAKEN_NAME, name.c_str(), why)
                                          : formatted(msg::TAKEN_FILE_NAME, file.c_str(), name.c_str(), why)));
    }
    return keep({});
}

// img2rle16's message for two pictures that give the same name.
EMSCRIPTEN_KEEPALIVE const char* web_name_clash(const char* first, std::size_t first_size, const char* second,
                                                std::size_t second_size, const char* name, std::size_t name_size) {
    return keep(without_newline(formatted(msg::NAME_CLASH, std::string(first, first_size).c_str(),
                                          std::string(second, second_size).c_str(),
                                          std::string(name, name_size).c_str())));
}

// img2rle16's message for a file that is not a picture.
EMSCRIPTEN_KEEPALIVE const char* web_not_a_picture(const char* file, std::size_t file_size) {
    return keep(refusal(view(file, file_size), msg::NOT_A_PICTURE));
}

// "" when the options go together and each value is one img2rle16 takes, or
// its message. `background` is the text of --background, `section` of
// --section ("" for none), `align` of --align ("" for none).
EMSCRIPTEN_KEEPALIVE const char* web_check_options(int format_rle, const char* background, std::size_t background_size,
                                                   const char* section, std::size_t section_size, const char* align,
                                                   std::size_t align_size, int progmem) {
    const std::string_view background_text = view(background, background_size);
    const std::string_view section_text = view(section, section_size);
    const std::string_view align_text = view(align, align_size);
    const auto bad = [](const char* option, std::string_view value) {
        return keep(without_newline(formatted(msg::BAD_VALUE, option, std::string(value).c_str())));
    };
    Rgb colour;
    if (!parse_background(background_text, colour)) {
        return bad("--background", background_text);
    }
    if (!section_text.empty() && !parse_section(section_text)) {
        return bad("--section", section_text);
    }
    std::uint32_t alignment = 0;
    if (!align_text.empty() && !parse_align(align_text, alignment)) {
        return bad("--align", align_text);
    }
    if (format_rle && (!section_text.empty() || !align_text.empty() || progmem)) {
        return keep(without_newline(formatted(msg::C_ONLY, !section_text.empty() ? "--section"
                                                           : !align_text.empty() ? "--align"
                                                                                 : "--progmem")));
    }
    if (!section_text.empty() && progmem) {
        return keep(without_newline(msg::SECTION_AND_PROGMEM));
    }
    return keep({});
}

// A job for a picture of this size, or null with img2rle16's message for
// `file`. `dither`: 0 none, 1 ordered, 2 diffusion; `background` as
// --background takes it (checked by web_check_options).
EMSCRIPTEN_KEEPALIVE Job* web_start(const char* file, std::size_t file_size, std::uint32_t width,
                                    std::uint32_t height, int dither, const char* background,
                                    std::size_t background_size) {
    const std::string_view name = view(file, file_size);
    if (std::string refused = check_size(width, height); !refused.empty()) {
        keep(refusal(name, refused));
        return nullptr;
    }
    Rgb colour;
    parse_background(view(background, background_size), colour);
    auto job = std::make_unique<Job>();
    job->width = width;
    job->height = height;
    job->dither = dither == 1 ? Dither::ordered : dither == 2 ? Dither::diffusion : Dither::none;
    const std::size_t bytes = 2 * std::size_t{width} * height;
    job->shown = allocate(bytes);
    if (job->dither != Dither::none) {
        job->plain = allocate(bytes);
    }
    if (!job->shown || (job->dither != Dither::none && !job->plain)) {
        keep(refusal(name, std::strerror(ENOMEM)));
        return nullptr;
    }
    job->shown_rows = std::make_unique<Rgb565Rows>(Samples::rgba8, width, colour, job->dither);
    if (job->dither != Dither::none) {
        job->plain_rows = std::make_unique<Rgb565Rows>(Samples::rgba8, width, colour, Dither::none);
    }
    return job.release();
}

// The next `count` rows from the top: 4 * width bytes each, R, G, B, A.
EMSCRIPTEN_KEEPALIVE void web_rows(Job* job, const std::uint8_t* rgba, std::uint32_t count) {
    const std::size_t row_bytes = 2 * std::size_t{job->width};
    for (std::uint32_t i = 0; i < count && job->rows < job->height; ++i, ++job->rows) {
        const std::uint8_t* in = rgba + 4 * std::size_t{job->width} * i;
        job->shown_rows->convert(in, job->shown.get() + row_bytes * job->rows);
        if (job->plain_rows) {
            job->plain_rows->convert(in, job->plain.get() + row_bytes * job->rows);
        }
    }
}

// Encodes the rows, all of them given; returns the stream's size, or 0 with
// img2rle16's message for `file`.
EMSCRIPTEN_KEEPALIVE std::size_t web_encode(Job* job, const char* file, std::size_t file_size) {
    const std::size_t n = std::size_t{job->width} * job->height;
    if (job->plain) {
        Block plain_stream = allocate(rle_encoded_bound(n));
        if (!plain_stream) {
            keep(refusal(view(file, file_size), std::strerror(ENOMEM)));
            return 0;
        }
        job->plain_size = rle_encode(n, job->plain.get(), plain_stream.get());
        job->plain.reset();
        job->plain_rows.reset();
    }
    job->stream = allocate(rle_encoded_bound(n));
    if (!job->stream) {
        keep(refusal(view(file, file_size), std::strerror(ENOMEM)));
        return 0;
    }
    job->stream_size = rle_encode(n, job->shown.get(), job->stream.get());
    if (job->stream_size > UINT32_MAX) {
        keep(refusal(view(file, file_size),
                     formatted(msg::STREAM_TOO_LARGE, static_cast<std::uint64_t>(job->stream_size))));
        return 0;
    }
    job->shown.reset();
    job->shown_rows.reset();
    return job->stream_size;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* web_stream(const Job* job) {
    return job->stream.get();
}

// The size without dithering, when dithering.
EMSCRIPTEN_KEEPALIVE std::size_t web_plain_size(const Job* job) {
    return job->plain_size;
}

// img2rle16's summary line of the picture, as it prints it for `file`, in
// C (`format_c` 1, with its marks) or as a bare stream.
EMSCRIPTEN_KEEPALIVE const char* web_summary(const Job* job, const char* file, std::size_t file_size, int format_c) {
    const std::string name(file, file_size);
    const std::uint64_t count = std::uint64_t{job->width} * job->height;
    const auto size = static_cast<std::uint64_t>(job->stream_size);
    const double percent = 100.0 * static_cast<double>(size) / static_cast<double>(2 * count);
    const std::uint64_t marks = marks_of(job, format_c != 0).size(), mark_bytes = 8 * marks;
    const auto plain = static_cast<std::uint64_t>(job->plain_size);
    const bool dithered = job->dither != Dither::none;
    return keep(without_newline(
        !dithered && marks == 0 ? formatted(msg::SUMMARY, name.c_str(), job->width, job->height, count, size, percent,
                                            2 * count)
        : !dithered ? formatted(msg::SUMMARY_MARKS, name.c_str(), job->width, job->height, count, size, percent,
                                2 * count, marks, mark_bytes)
        : marks == 0 ? formatted(msg::SUMMARY_DITHERED, name.c_str(), job->width, job->height, count, size, percent,
                                 2 * count, plain)
                     : formatted(msg::SUMMARY_DITHERED_MARKS, name.c_str(), job->width, job->height, count, size,
                                 percent, 2 * count, plain, marks, mark_bytes)));
}

// NAME.h (`header` 1) or NAME.c (0), as img2rle16 writes them for `file`.
// `section` "" for none, `align` 0 for none.
EMSCRIPTEN_KEEPALIVE const char* web_c_text(const Job* job, int header, const char* name, std::size_t name_size,
                                            const char* file, std::size_t file_size, const char* section,
                                            std::size_t section_size, std::uint32_t align, int progmem) {
    const std::vector<rle_mark> marks = marks_of(job, true);
    const Asset asset{std::string(name, name_size),
                      std::string(file, file_size),
                      job->width,
                      job->height,
                      {job->stream.get(), job->stream_size},
                      std::string(section, section_size),
                      align,
                      progmem != 0,
                      marks,
                      static_cast<std::uint16_t>(marks.empty() ? 0 : mark_rows_for(job->height, -1))};
    return keep(header ? c_header(asset) : c_source(asset));
}

// The panel's view: the stream decoded by the firmware's decoder, each pixel
// widened back to 8-bit RGBA (opaque), 4 * width * height bytes; null if the
// stream does not decode to the picture (a fault here) or there is no memory.
// Freed with web_free.
EMSCRIPTEN_KEEPALIVE std::uint8_t* web_panel_view(const Job* job) {
    const std::size_t n = std::size_t{job->width} * job->height;
    auto* rgba = static_cast<std::uint8_t*>(std::malloc(4 * n));
    if (rgba == nullptr) {
        return nullptr;
    }
    // The pixels go to the last half of the RGBA and are widened from the
    // front, which never overtakes them.
    std::uint8_t* pixels = rgba + 2 * n;
    const rle_result decoded = rle_decode(job->stream.get(), job->stream_size, pixels, n);
    if (decoded.error != RLE_OK || decoded.pixels != n) {
        std::free(rgba);
        return nullptr;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned v = pixels[2 * i] | static_cast<unsigned>(pixels[2 * i + 1]) << 8;
        rgba[4 * i] = widen_level(v >> 11, 5);
        rgba[4 * i + 1] = widen_level((v >> 5) & 0x3F, 6);
        rgba[4 * i + 2] = widen_level(v & 0x1F, 5);
        rgba[4 * i + 3] = 255;
    }
    return rgba;
}

EMSCRIPTEN_KEEPALIVE void web_end(Job* job) {
    delete job;
}

}  // extern "C"
