// SPDX-License-Identifier: MIT
// rows.h - what every part of the conversion shares: the bytes of a file
// taken as a reader asks for them (Source), the rows of a picture handed on
// a row at a time from the top (RowSink), the size a picture may have, and
// memory that grows with what it holds. Depends on nothing but the
// messages.
//
// A reader calls its sink's start before any pixel is read and refuses a
// file as soon as its data runs out, so memory follows the rows a file
// holds, not the size its header claims. Everything returns an empty
// string on success, or why the picture was refused: a phrase that follows
// "FILE: " in a message (the texts are img2rle16's, cli/messages.h).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "cli/memory.h"
#include "cli/messages.h"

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

// How a reader hands over a row's pixels.
enum class Samples : std::uint8_t {
    rgba8,   // R, G, B, A bytes; alpha 255 is opaque
    rgba16,  // R, G, B, A as uint16_t in the processor's byte order; alpha 65535 is opaque
    cmyk8,   // the light each ink leaves: 255 - C, 255 - M, 255 - Y, 255 - K
};

inline constexpr std::size_t bytes_per_pixel(Samples samples) {
    return samples == Samples::rgba16 ? 8 : 4;
}

// What a picture is, told to a sink before its rows.
struct Frame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    Samples samples = Samples::rgba8;
    // Every channel holds no more levels than RGB565's (a 16-bit BMP): the
    // levels are the picture's own, rounded, never dithered.
    bool coarse = false;
};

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

// The bytes of `file`, as a Source.
Source source_of(std::span<const std::uint8_t> file);

// Memory that grows with what is put in it, up to a known most, at least
// doubling each time, so that what it holds is never copied more than a few
// times (and large blocks are moved by the system, not copied).
struct Growing {
    rle16_memory::Bytes data;
    std::size_t size = 0;  // bytes held
    std::size_t room = 0;  // bytes allocated

    // Room for `more` bytes past `size`, `most` at the most in all; false
    // when there is no memory.
    bool make_room(std::size_t more, std::size_t most);
    // The first `size` bytes kept, the memory past them given back.
    void keep(std::size_t kept);
    std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// What a reader hands the rows of a picture to.
class RowSink {
public:
    virtual ~RowSink() = default;
    // The picture, before any pixel is read; "" or why it is refused.
    virtual std::string start(const Frame& frame) = 0;
    // The next row from the top; "" or why not (no memory).
    virtual std::string row(const std::uint8_t* samples) = 0;
};

// Rows handed over to another sink (on another thread, say), as they come:
// done waits until the sink has taken all of them and says "" or why it
// did not (the first refusal of its rows; the rows after it are not
// taken). A handoff's row may return the sink's refusal of an earlier row.
class Handoff : public RowSink {
public:
    virtual std::string done() = 0;
};

// Makes the handoff of rows to `to`.
using MakeHandoff = std::function<std::unique_ptr<Handoff>(RowSink& to)>;

// Takes the next piece of a file being written; false once it cannot.
using Put = std::function<bool(std::span<const std::uint8_t>)>;

// --- Whole pictures, for the tests and the fuzz targets -----------------------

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
    std::string start(const Frame& frame) override;
    std::string row(const std::uint8_t* samples) override;

private:
    Picture& picture_;
    Samples samples_ = Samples::rgba16;
};

}  // namespace img2rle16
