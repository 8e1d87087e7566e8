// SPDX-License-Identifier: MIT
// Conversion: a picture's rows into RGB565, the stream, its marks, its
// summary and its files.
#include "convert/conversion.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "cli/messages.h"
#include "convert/c_text.h"
#include "convert/marks.h"
#include "convert/preview_png.h"
#include "convert/readers.h"

namespace img2rle16 {
namespace {

namespace msg = img2rle16_messages;

// The marks a stream is made with, by default: one every so many rows, of
// which finish keeps every one, every other one, ... (mark_rows_for).
constexpr std::uint32_t FINEST_MARK_ROWS = 16;

double percent(std::uint64_t part, std::uint64_t whole) {
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// The line of every picture: its colour stream.
std::string colour_line(const SummaryFacts& f) {
    const char* file = f.file.c_str();
    const std::uint64_t count = std::uint64_t{f.width} * f.height;
    const std::uint64_t bytes = f.stream_bytes;
    // The marks as a 32- or 64-bit core holds them (an AVR's take 5 bytes).
    const std::uint64_t mark_bytes = 8 * f.marks;
    const double part = percent(bytes, 2 * count);
    const char* pixels = count == 1 ? "" : "s";
    const char* marks = f.marks == 1 ? "" : "s";
    if (!f.dithered && f.marks == 0) {
        return formatted(msg::SUMMARY, file, f.width, f.height, count, pixels, bytes, part, 2 * count);
    }
    if (!f.dithered) {
        return formatted(msg::SUMMARY_MARKS, file, f.width, f.height, count, pixels, bytes, part, 2 * count,
                         f.marks, marks, mark_bytes);
    }
    if (f.marks == 0) {
        return formatted(msg::SUMMARY_DITHERED, file, f.width, f.height, count, pixels, bytes, part, 2 * count,
                         f.plain_bytes);
    }
    return formatted(msg::SUMMARY_DITHERED_MARKS, file, f.width, f.height, count, pixels, bytes, part, 2 * count,
                     f.plain_bytes, f.marks, marks, mark_bytes);
}

// The second line of a picture with an alpha plane: its stream against a
// byte a pixel, and both streams against three bytes a pixel.
std::string alpha_line(const SummaryFacts& f) {
    const std::uint64_t count = std::uint64_t{f.width} * f.height;
    const std::uint64_t both = f.stream_bytes + f.alpha_bytes;
    if (f.marks == 0) {
        return formatted(msg::SUMMARY_ALPHA, f.file.c_str(), f.alpha_bytes, percent(f.alpha_bytes, count), count,
                         both, percent(both, 3 * count), 3 * count);
    }
    return formatted(msg::SUMMARY_ALPHA_MARKS, f.file.c_str(), f.alpha_bytes, percent(f.alpha_bytes, count),
                     count, both, percent(both, 3 * count), 3 * count, f.marks, f.marks == 1 ? "" : "s",
                     8 * f.marks);
}

}  // namespace

std::string summary_line(const SummaryFacts& f) {
    return f.alpha ? colour_line(f) + alpha_line(f) : colour_line(f);
}

Conversion::Conversion(const Options& options, std::string file, std::string name)
    : options_(options), file_(std::move(file)), name_(std::move(name)) {}

std::string Conversion::read(Source& file) {
    Interpretation how = options_.interpretation;
    how.turn = asked_orientation(options_);
    // Resampled after the turn, to the size as drawn.
    RowSink* sink = this;
    std::unique_ptr<RowSink> resized;
    if (options_.fit != Size{} || options_.size != Size{}) {
        try {
            resized = resized_sink(options_.fit != Size{} ? options_.fit : options_.size, options_.fit != Size{}, *this);
        } catch (const std::bad_alloc&) {
            return msg::OUT_OF_MEMORY;
        }
        sink = resized.get();
    }
    std::unique_ptr<Handoff> handoff;
    if (handoff_) {
        try {
            handoff = handoff_(*sink);
        } catch (const std::bad_alloc&) {
            return msg::OUT_OF_MEMORY;
        }
        sink = handoff.get();
    }
    std::string refused = read_picture(file, *sink, how);
    // A row the conversion refused came before whatever the reader found
    // after it.
    if (std::string taken = handoff ? handoff->done() : std::string(); !taken.empty()) {
        refused = std::move(taken);
    }
    if (refused.empty()) {
        refused = finish();
    }
    // Memory that ran out once the size was known: what the picture needs.
    return refused == msg::OUT_OF_MEMORY && width_ != 0 ? out_of_memory() : refused;
}

std::string Conversion::read(std::span<const std::uint8_t> file) {
    Source source = source_of(file);
    return read(source);
}

std::string Conversion::start(const Frame& frame) {
    if (std::string refused = check_size(frame.width, frame.height); !refused.empty()) {
        return refused;
    }
    if (std::uint64_t{frame.width} * frame.height > options_.max_pixels) {
        return formatted(msg::TOO_MANY_PIXELS, std::uint64_t{frame.width}, std::uint64_t{frame.height},
                         options_.max_pixels);
    }
    width_ = frame.width;
    height_ = frame.height;
    // A coarse picture's levels are the panel's own: nothing to dither.
    dither_ = frame.coarse ? Dither::none : options_.dither;
    // The marks of a C source: every mark_rows rows as asked, or by
    // default the finest, of which finish keeps as many as the stream's
    // size calls for.
    const std::uint64_t pixels = std::uint64_t{width_} * height_;
    std::uint64_t mark_rows = 0;
    if (options_.format == Format::c) {
        mark_rows = options_.marks >= 0 ? static_cast<std::uint64_t>(options_.marks)
                    : mark_rows_for(height_, -1, UINT64_MAX) != 0 ? FINEST_MARK_ROWS
                                                                  : 0;
    }
    try {
        shown_rows_ = std::make_unique<Rgb565Rows>(frame.samples, width_, options_.background, dither_);
        encoder_ = std::make_unique<StreamEncoder>(pixels, true, mark_rows * width_);
        if (dither_ != Dither::none) {
            plain_rows_ = std::make_unique<Rgb565Rows>(frame.samples, width_, options_.background, Dither::none);
            plain_ = std::make_unique<StreamEncoder>(pixels, false);
        }
        if (options_.alpha) {
            alpha_rows_ = std::make_unique<AlphaRows>(frame.samples, width_);
            // The undithered pixels' hidden colours follow their own runs.
            plain_alpha_rows_ = std::make_unique<AlphaRows>(frame.samples, width_);
        }
    } catch (const std::bad_alloc&) {
        return msg::OUT_OF_MEMORY;
    }
    return {};
}

std::string Conversion::out_of_memory() const {
    // What the picture holds at once: its stream (at most 2 bytes a pixel
    // and a little), its RGB565 rows for a preview, its alpha plane and
    // that plane's stream, and a few MiB.
    const std::uint64_t pixels = std::uint64_t{width_} * height_;
    const std::uint64_t bytes = encoded_bound(pixels) + (options_.preview ? 2 * pixels : 0) +
                                (options_.alpha ? rle_alpha_encoded_bound(pixels) + pixels : 0) +
                                (std::uint64_t{4} << 20);
    return formatted(msg::PICTURE_OUT_OF_MEMORY, std::uint64_t{width_}, std::uint64_t{height_}, bytes >> 20);
}

std::string Conversion::row(const std::uint8_t* samples) {
    try {
        return convert_row(samples);
    } catch (const std::bad_alloc&) {
        return msg::OUT_OF_MEMORY;
    }
}

std::string Conversion::convert_row(const std::uint8_t* samples) {
    const std::size_t bytes = 2 * std::size_t{width_};
    std::uint8_t* const shown = encoder_->room(bytes);
    if (shown == nullptr || (alpha_rows_ && !alpha_.make_room(width_, std::size_t{width_} * height_))) {
        return msg::OUT_OF_MEMORY;
    }
    // With an alpha plane the colour is converted as though opaque.
    std::uint8_t* alpha = alpha_rows_ ? alpha_.data.get() + alpha_.size : nullptr;
    if (alpha != nullptr) {
        samples = alpha_rows_->split(samples, alpha);
        alpha_.size += width_;
    }
    shown_rows_->convert(samples, shown);
    if (alpha != nullptr) {
        alpha_rows_->hide(shown, alpha);
    }
    if (options_.preview) {
        if (!shown_.make_room(bytes, bytes * height_)) {
            return msg::OUT_OF_MEMORY;
        }
        std::memcpy(shown_.data.get() + shown_.size, shown, bytes);
        shown_.size += bytes;
    }
    if (std::string refused = encoder_->added(bytes); !refused.empty()) {
        return refused;
    }
    if (plain_) {
        std::uint8_t* const plain = plain_->room(bytes);
        if (plain == nullptr) {
            return msg::OUT_OF_MEMORY;
        }
        plain_rows_->convert(samples, plain);
        if (alpha != nullptr) {
            plain_alpha_rows_->hide(plain, alpha);
        }
        return plain_->added(bytes);
    }
    return {};
}

std::string Conversion::finish() {
    shown_rows_.reset();
    plain_rows_.reset();
    if (plain_) {
        if (std::string refused = plain_->finish(); !refused.empty()) {
            return refused;
        }
        plain_size_ = plain_->size();
        plain_.reset();
    }
    if (std::string refused = encoder_->finish(); !refused.empty()) {
        return refused;
    }
    stream_ = std::move(encoder_->stream());
    if (stream_.size > UINT32_MAX) {
        return formatted(msg::STREAM_TOO_LARGE, static_cast<std::uint64_t>(stream_.size));
    }
    if (dither_ == Dither::none) {
        plain_size_ = stream_.size;
    }
    // The marks taken as the stream was made: all of them when asked for,
    // else every so many of those of every 16 rows, as the size calls for.
    const std::vector<rle_mark>& taken = encoder_->marks();
    if (options_.format == Format::c) {
        mark_rows_ = mark_rows_for(height_, options_.marks, stream_.size);
    }
    if (mark_rows_ != 0) {
        const std::uint32_t every = options_.marks >= 0 ? 1 : mark_rows_ / FINEST_MARK_ROWS;
        try {
            for (std::size_t k = 0; k < (height_ + mark_rows_ - 1) / mark_rows_; ++k) {
                marks_.push_back(taken[k * every]);
            }
        } catch (const std::bad_alloc&) {
            return msg::OUT_OF_MEMORY;
        }
    }
    encoder_.reset();
    return alpha_rows_ ? finish_alpha() : std::string();
}

std::string Conversion::finish_alpha() {
    alpha_rows_.reset();
    plain_alpha_rows_.reset();
    const std::uint64_t bound = rle_alpha_encoded_bound(alpha_.size);
    if (bound > SIZE_MAX ||
        !alpha_stream_.make_room(static_cast<std::size_t>(bound), static_cast<std::size_t>(bound))) {
        return msg::OUT_OF_MEMORY;
    }
    alpha_stream_.size = rle_encode_alpha(alpha_.size, alpha_.data.get(), alpha_stream_.data.get());
    if (!options_.preview) {
        alpha_ = {};
    }
    // The alpha stream's marks at the colour stream's rows.
    alpha_marks_.assign(marks_.size(), rle_mark{});
    if (alpha_stream_.size > UINT32_MAX ||
        rle_mark_alpha_rows(alpha_stream_.data.get(), alpha_stream_.size, width_, mark_rows_, alpha_marks_.data(),
                            alpha_marks_.size())
                .error != RLE_OK) {
        return formatted(msg::STREAM_TOO_LARGE, static_cast<std::uint64_t>(alpha_stream_.size));
    }
    return {};
}

std::string Conversion::summary() const {
    return summary_line({file_, width_, height_, stream_.size, options_.dither != Dither::none, plain_size_,
                         marks_.size(), options_.alpha, alpha_stream_.size});
}

std::vector<OutputFile> Conversion::files() const {
    const Asset asset{name_,          file_,           width_, height_, stream_.bytes(), options_.section,
                      options_.align, options_.progmem, marks_, static_cast<std::uint16_t>(mark_rows_),
                      options_.alpha,   alpha_stream_.bytes(), alpha_marks_};
    std::vector<OutputFile> files;
    for (const std::string& suffix : file_suffixes(options_)) {
        std::function<std::string(const Put&)> write;
        if (suffix == ".h") {
            write = [asset](const Put& put) {
                const std::string header = c_header(asset);
                put({reinterpret_cast<const std::uint8_t*>(header.data()), header.size()});
                return std::string();
            };
        } else if (suffix == ".c") {
            write = [asset](const Put& put) {
                write_c_source(asset, put);
                return std::string();
            };
        } else if (suffix == ".rle") {
            write = [this](const Put& put) {
                put(stream_.bytes());
                return std::string();
            };
        } else if (suffix == ".alpha.rle") {
            write = [this](const Put& put) {
                put(alpha_stream_.bytes());
                return std::string();
            };
        } else {
#if RLE16_WITH_PNG
            write = [this](const Put& put) {
                return write_preview_png(shown_.bytes(), options_.alpha ? alpha_.bytes() : std::span<const std::uint8_t>(),
                                         width_, height_, put);
            };
#else
            write = [](const Put&) { return formatted(msg::NOT_BUILT_WITH, "PNG", "libpng"); };
#endif
        }
        files.push_back({suffix, std::move(write)});
    }
    return files;
}

std::string Conversion::file_bytes(const std::string& suffix, std::vector<std::uint8_t>& bytes) const {
    bytes.clear();
    for (const OutputFile& file : files()) {
        if (file.suffix == suffix) {
            return file.write([&](std::span<const std::uint8_t> piece) {
                bytes.insert(bytes.end(), piece.begin(), piece.end());
                return true;
            });
        }
    }
    return {};
}

}  // namespace img2rle16
