// SPDX-License-Identifier: MIT
// orientation.cpp - a picture turned the way up its EXIF orientation says.
#include "convert/orientation.h"

#include <algorithm>
#include <cstring>

#include "cli/messages.h"

namespace img2rle16 {
namespace {

// Each orientation as what it does to a pixel's place about the picture's
// centre, x to the right and y down: (x, y) becomes (m[0] x + m[1] y,
// m[2] x + m[3] y). 6 turns clockwise, 8 anticlockwise.
constexpr int MATRIX[9][4] = {{1, 0, 0, 1},  {1, 0, 0, 1},   {-1, 0, 0, 1}, {-1, 0, 0, -1}, {1, 0, 0, -1},
                              {0, 1, 1, 0}, {0, -1, 1, 0}, {0, -1, -1, 0}, {0, 1, -1, 0}};

// Rows held until the last, then handed on turned as EXIF says; a mirror
// alone goes a row at a time.
class OrientedSink : public RowSink {
public:
    OrientedSink(unsigned orientation, RowSink& next) : orientation_(orientation), next_(next) {}

    std::string start(const Frame& frame) override {
        width_ = frame.width;
        height_ = frame.height;
        pixel_ = bytes_per_pixel(frame.samples);
        try {
            out_.resize(pixel_ * std::max(width_, height_));
        } catch (const std::bad_alloc&) {
            return img2rle16_messages::OUT_OF_MEMORY;
        }
        const bool across = orientation_ >= 5;
        Frame turned = frame;
        turned.width = across ? height_ : width_;
        turned.height = across ? width_ : height_;
        return next_.start(turned);
    }

    std::string row(const std::uint8_t* samples) override {
        const std::size_t bytes = pixel_ * width_;
        if (orientation_ == 2) {
            for (std::size_t x = 0; x < width_; ++x) {
                std::memcpy(&out_[pixel_ * (width_ - 1 - x)], samples + pixel_ * x, pixel_);
            }
            return next_.row(out_.data());
        }
        if (!rows_.make_room(bytes, bytes * height_)) {
            return img2rle16_messages::OUT_OF_MEMORY;
        }
        std::memcpy(rows_.data.get() + rows_.size, samples, bytes);
        rows_.size += bytes;
        return rows_.size == bytes * height_ ? hand_on() : std::string();
    }

private:
    // Each turned row from its pixels in the rows held: pixel (x, y) of the
    // turned picture is pixel (sx, sy) of the stored one.
    std::string hand_on() {
        const bool across = orientation_ >= 5;
        const std::uint32_t w = across ? height_ : width_, h = across ? width_ : height_;
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint32_t sx = x, sy = y;
                switch (orientation_) {
                    case 3: sx = width_ - 1 - x; sy = height_ - 1 - y; break;
                    case 4: sy = height_ - 1 - y; break;
                    case 5: sx = y; sy = x; break;
                    case 6: sx = y; sy = height_ - 1 - x; break;
                    case 7: sx = width_ - 1 - y; sy = height_ - 1 - x; break;
                    case 8: sx = width_ - 1 - y; sy = x; break;
                    default: break;
                }
                std::memcpy(&out_[pixel_ * x], rows_.data.get() + pixel_ * (std::size_t{sy} * width_ + sx), pixel_);
            }
            if (std::string refused = next_.row(out_.data()); !refused.empty()) {
                return refused;
            }
        }
        return {};
    }

    unsigned orientation_;
    RowSink& next_;
    std::uint32_t width_ = 0, height_ = 0;
    std::size_t pixel_ = 0;
    Growing rows_;
    std::vector<std::uint8_t> out_;
};

}  // namespace

unsigned then_orientation(unsigned first, unsigned second) {
    const int* a = MATRIX[second];
    const int* b = MATRIX[first];
    const int both[4] = {a[0] * b[0] + a[1] * b[2], a[0] * b[1] + a[1] * b[3], a[2] * b[0] + a[3] * b[2],
                         a[2] * b[1] + a[3] * b[3]};
    for (unsigned o = 1; o <= 8; ++o) {
        if (std::equal(both, both + 4, MATRIX[o])) {
            return o;
        }
    }
    return 1;
}

std::unique_ptr<RowSink> oriented_sink(unsigned orientation, RowSink& next) {
    return std::make_unique<OrientedSink>(orientation, next);
}

}  // namespace img2rle16
