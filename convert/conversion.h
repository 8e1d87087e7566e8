// SPDX-License-Identifier: MIT
// conversion.h - one picture, from its file's bytes (or its rows) to the
// files img2rle16 writes for it: the one conversion both front ends call,
// the command line (cli/img2rle16.cpp) and the page (web/converter.cpp).
//
//   Conversion c(options, "icons/logo.png", "logo");
//   c.read(source)  (or c.read(bytes), or c.start(frame), c.row(...) each
//   row, c.finish());
//   then c.summary(), c.files() ...
//
// The rows become RGB565 as they come and go straight into the stream
// (convert/stream_encoder.h), its marks taken as it is made; when
// dithering, the rows as they would be without it are counted into the
// size the summary gives, without a stream. The picture's RGB565 pixels are
// held whole only for the preview. A front end may have the rows handed
// over between the reader and the conversion (hand_rows_over: another
// thread).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "convert/alpha_plane.h"
#include "convert/options.h"
#include "convert/rgb565.h"
#include "convert/rows.h"
#include "convert/stream_encoder.h"
#include "rle/rle.h"

namespace img2rle16 {

// What the summary line says of a picture.
struct SummaryFacts {
    std::string file;  // as the line names it
    std::uint32_t width = 0, height = 0;
    std::uint64_t stream_bytes = 0;
    bool dithered = false;
    std::uint64_t plain_bytes = 0;  // without dithering, when dithered
    std::uint64_t marks = 0;
    bool alpha = false;  // with an alpha plane (--alpha): a second line
    std::uint64_t alpha_bytes = 0;
};

// The line img2rle16 prints for a picture converted, with its newline (and
// with an alpha plane a second line, its size).
std::string summary_line(const SummaryFacts& facts);

// One file of a picture: the suffix of its path (file_suffixes), and what
// writes its bytes a piece at a time ("" or why not).
struct OutputFile {
    std::string suffix;
    std::function<std::string(const Put&)> write;
};

class Conversion : public RowSink {
public:
    // `file` names the picture in the summary and the C text's comments;
    // `name` is its C name (picture_name).
    Conversion(const Options& options, std::string file, std::string name);
    Conversion(const Conversion&) = delete;
    Conversion& operator=(const Conversion&) = delete;

    // read hands the rows over through what `handoff` makes of the sink
    // that takes them (the command line: to another thread).
    void hand_rows_over(MakeHandoff handoff) { handoff_ = std::move(handoff); }

    // The whole picture from its file: read, then finished. "" or why the
    // picture was refused.
    std::string read(Source& file);
    std::string read(std::span<const std::uint8_t> file);

    // Or its rows, as a reader hands them over, then finish.
    std::string start(const Frame& frame) override;
    std::string row(const std::uint8_t* samples) override;
    std::string finish();

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::span<const std::uint8_t> stream() const { return stream_.bytes(); }
    // The stream's size without dithering (its own size when not dithering).
    std::uint64_t plain_size() const { return plain_size_; }
    const std::vector<rle_mark>& marks() const { return marks_; }
    // With --alpha: the alpha stream and its marks (the same rows).
    std::span<const std::uint8_t> alpha_stream() const { return alpha_stream_.bytes(); }
    const std::vector<rle_mark>& alpha_marks() const { return alpha_marks_; }
    std::uint32_t mark_rows() const { return mark_rows_; }
    std::string summary() const;
    // The files, in the order of file_suffixes; each writes what the
    // conversion holds, which must outlive the writing.
    std::vector<OutputFile> files() const;
    // A file's whole bytes (the page's downloads).
    std::string file_bytes(const std::string& suffix, std::vector<std::uint8_t>& bytes) const;

private:
    // The alpha plane's stream and marks (--alpha), once the colour's are made.
    std::string finish_alpha();
    std::string convert_row(const std::uint8_t* samples);
    // Cannot allocate memory, with what the picture needs.
    std::string out_of_memory() const;
    Options options_;
    std::string file_, name_;
    std::uint32_t width_ = 0, height_ = 0;
    Dither dither_ = Dither::none;  // as the options say, but none for a coarse picture
    MakeHandoff handoff_;
    std::unique_ptr<Rgb565Rows> shown_rows_, plain_rows_;
    std::unique_ptr<StreamEncoder> encoder_;  // the stream, as it is made
    std::unique_ptr<StreamEncoder> plain_;    // its size without dithering, when dithering
    Growing shown_;  // the pixels as the stream holds them, for the preview
    Growing stream_;
    std::uint64_t plain_size_ = 0;
    std::vector<rle_mark> marks_;
    std::uint32_t mark_rows_ = 0;
    // --alpha: each row's alpha taken apart, the plane kept for finish.
    std::unique_ptr<AlphaRows> alpha_rows_, plain_alpha_rows_;
    Growing alpha_;
    Growing alpha_stream_;
    std::vector<rle_mark> alpha_marks_;
};

}  // namespace img2rle16
