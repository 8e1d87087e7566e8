// SPDX-License-Identifier: MIT
// picture.h - how img2rle16 reads a PNG, JPEG or BMP file: a row at a time,
// from the top, handed to a RowSink as each is decoded, the bytes taken
// from the file as the reader asks for them.
//
// Each reader returns an empty string on success, or why the file was
// refused: a phrase that follows "FILE: " in a message (the texts are
// img2rle16's, cli/messages.h). A reader calls the sink's start before any
// pixel is read and refuses a file as soon as its data runs out, so memory
// follows the rows a file holds, not the size its header claims. PNG and
// JPEG are read by libpng and libjpeg; BMP by read_bmp, which is ours and
// fuzzed (fuzz/bmp_fuzz.cpp).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/asset.h"
#include "cli/messages.h"
#include "cli/rgb565.h"

namespace img2rle16 {

// The largest width or height the asset's descriptor holds (uint16_t).
inline constexpr std::uint32_t MAX_SIDE = 65535;

// "" for a size the descriptor holds, or why not: no pixels, a side over
// MAX_SIDE.
std::string check_size(std::uint64_t width, std::uint64_t height);

// The sample `value`, `bits` wide (1 to 32), widened to 16 bits, rounded to
// the nearest: 0 stays 0, all ones becomes 65535.
inline std::uint16_t widen_sample(std::uint32_t value, unsigned bits) {
    const std::uint64_t top = (std::uint64_t{1} << bits) - 1;
    return static_cast<std::uint16_t>((value * std::uint64_t{65535} + top / 2) / top);
}

// A file's bytes, taken in pieces as the reader asks for them.
class Source {
public:
    // Puts up to `room` bytes at `into` and says how many (0 at the end);
    // returns "" or why the file cannot be read.
    using Fill = std::function<std::string(std::uint8_t* into, std::size_t room, std::size_t& got)>;
    explicit Source(Fill fill) : fill_(std::move(fill)) {}

    // The bytes at hand, at least one unless the file has ended (or failed):
    // taken by the caller.
    std::span<const std::uint8_t> next();
    // Up to `size` bytes into `into`; fewer only at the end of the file.
    std::size_t read(std::uint8_t* into, std::size_t size);
    // The next `size` bytes without taking them; fewer at the end.
    std::span<const std::uint8_t> peek(std::size_t size);
    // Why the bytes stopped before the end of the file; "" when they did not.
    const std::string& failure() const { return failure_; }

private:
    bool top_up();

    Fill fill_;
    std::vector<std::uint8_t> buffer_;
    std::size_t at_ = 0, end_ = 0;
    bool ended_ = false;
    std::string failure_;
};

// Memory that grows with what is put in it, up to a known most, at least
// doubling each time, so that what it holds is never copied more than a few
// times (and large blocks are moved by the system, not copied).
struct Growing {
    struct FreeMemory {
        void operator()(void* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint8_t[], FreeMemory> data;
    std::size_t size = 0;  // bytes held
    std::size_t room = 0;  // bytes allocated

    // Room for `more` bytes past `size`, `most` at the most in all; false
    // when there is no memory.
    bool make_room(std::size_t more, std::size_t most);
    // The first `size` bytes kept, the memory past them given back.
    void keep(std::size_t kept);
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// The bytes of `file`, as a Source.
Source source_of(std::span<const std::uint8_t> file);

// What a reader hands the rows of a picture to.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The picture's size, before any pixel is read, and how its rows come;
    // "" or why it is refused.
    virtual std::string start(std::uint32_t width, std::uint32_t height, Samples samples) = 0;
    // The next row from the top; "" or why not (no memory).
    virtual std::string row(const std::uint8_t* samples) = 0;
};

// What a reader makes of what a picture says of itself (cli/colour.h).
struct Interpretation {
    bool colour_profile = true;    // its colours into sRGB (PNG, JPEG)
    bool exif_orientation = true;  // turned as its EXIF orientation says (JPEG)
};

std::string read_bmp(Source& file, RowSink& sink);
std::string read_png(Source& file, RowSink& sink, const Interpretation& how = {});
std::string read_jpeg(Source& file, RowSink& sink, const Interpretation& how = {});

// Picks the reader by the file's first bytes, whatever its name: what is
// not a picture is refused from them.
std::string read_picture(Source& file, RowSink& sink, const Interpretation& how = {});

// The writer: RGB565 rows (two bytes a pixel, low byte first, from the top)
// as an 8-bit RGB PNG, each level widened back to 8 bits as a panel shows
// it, handed to `put` a piece at a time. Returns "" or why not.
std::string write_preview_png(std::span<const std::uint8_t> rgb565, std::uint32_t width, std::uint32_t height,
                              const Put& put);

// --- Whole pictures, for the tests and the fuzz target ------------------------

// A picture in memory: straight (not premultiplied) RGBA, 16 bits a sample,
// rows from the top.
struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width * height pixels of R, G, B, A, each 0 to 65535; alpha 65535 is opaque.
    std::vector<std::uint16_t> rgba;
};

// The rows a reader gives, gathered into `picture`.
class PictureSink : public RowSink {
public:
    explicit PictureSink(Picture& picture) : picture_(picture) {}
    std::string start(std::uint32_t width, std::uint32_t height, Samples samples) override;
    std::string row(const std::uint8_t* samples) override;

private:
    Picture& picture_;
    Samples samples_ = Samples::rgba16;
};

// read_bmp of bytes in memory into a Picture.
std::string read_bmp(std::span<const std::uint8_t> file, Picture& picture);

// A whole picture in RGB565: 2 * width * height bytes.
std::vector<std::uint8_t> to_rgb565(const Picture& picture, Rgb background, Dither dither);

}  // namespace img2rle16
