// The encoder: one pass over the pixels, each compared only with its
// neighbour. The layout it writes is described in rle.h.
#include "rle/rle.h"

namespace {

constexpr std::size_t PIXEL_BYTES = 2;

// Both bytes equal; byte-wise, so no alignment and no byte order is assumed.
bool same_pixel(const std::uint8_t* a, const std::uint8_t* b) {
    return a[0] == b[0] && a[1] == b[1];
}

// Stream byte order: b1 then b0.
std::uint8_t* put_pixel(const std::uint8_t* pixel, std::uint8_t* out) {
    out[0] = pixel[1];
    out[1] = pixel[0];
    return out + PIXEL_BYTES;
}

// Length of the run of pixels equal to the first one, 2 to `remaining`.
// The caller has found the first two equal.
std::size_t scan_repeat_run(std::size_t remaining, const std::uint8_t* p) {
    std::size_t length = 2;
    while (length < remaining &&
           same_pixel(p + (length - 1) * PIXEL_BYTES, p + length * PIXEL_BYTES)) {
        ++length;
    }
    return length;
}

// Length of the literal stretch that starts at a pixel differing from its
// successor: it ends just before the first pixel i (1 <= i <= remaining - 2)
// that equals pixel i + 1, since that pixel opens a repeat run; otherwise it
// takes every remaining pixel. The last pixel is never compared with what
// lies after it.
std::size_t scan_literal_run(std::size_t remaining, const std::uint8_t* p) {
    for (std::size_t i = 1; i + 1 < remaining; ++i) {
        if (same_pixel(p + i * PIXEL_BYTES, p + (i + 1) * PIXEL_BYTES)) {
            return i;
        }
    }
    return remaining;
}

// A literal block of `count` pixels (1 to 127): header, then the pixels.
std::uint8_t* put_literal_block(std::size_t count, const std::uint8_t* pixels,
                                std::uint8_t* out) {
    *out++ = static_cast<std::uint8_t>(count);
    for (std::size_t i = 0; i < count; ++i) {
        out = put_pixel(pixels + i * PIXEL_BYTES, out);
    }
    return out;
}

// A repeat block of `count` copies (1 to 127) of one pixel.
std::uint8_t* put_repeat_block(std::size_t count, const std::uint8_t* pixel,
                               std::uint8_t* out) {
    *out++ = static_cast<std::uint8_t>(REPEAT_FLAG | count);
    return put_pixel(pixel, out);
}

// Long runs and stretches are cut into full blocks first and the remainder
// (1 to 127) last; the cut is never balanced between blocks.
std::size_t last_block_count(std::size_t count) {
    return count - MAX_BLOCK_COUNT * (static_cast<std::size_t>(blocks_needed(count)) - 1);
}

std::uint8_t* put_repeat_run(std::size_t count, const std::uint8_t* pixel, std::uint8_t* out) {
    for (std::size_t left = count; left > MAX_BLOCK_COUNT; left -= MAX_BLOCK_COUNT) {
        out = put_repeat_block(MAX_BLOCK_COUNT, pixel, out);
    }
    return put_repeat_block(last_block_count(count), pixel, out);
}

std::uint8_t* put_literal_stretch(std::size_t count, const std::uint8_t* pixels,
                                  std::uint8_t* out) {
    for (std::size_t left = count; left > MAX_BLOCK_COUNT; left -= MAX_BLOCK_COUNT) {
        out = put_literal_block(MAX_BLOCK_COUNT, pixels, out);
        pixels += MAX_BLOCK_COUNT * PIXEL_BYTES;
    }
    return put_literal_block(last_block_count(count), pixels, out);
}

}  // namespace

std::size_t rle_encode(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out) {
    std::uint8_t* w = out;
    const std::uint8_t* p = pixels;
    std::size_t remaining = n;
    while (remaining != 0) {
        // A lone last pixel is settled before any comparison: nothing follows
        // it to compare with.
        if (remaining == 1) {
            w = put_literal_block(1, p, w);
            break;
        }
        std::size_t count;
        if (same_pixel(p, p + PIXEL_BYTES)) {
            count = scan_repeat_run(remaining, p);
            w = put_repeat_run(count, p, w);
        } else {
            count = scan_literal_run(remaining, p);
            w = put_literal_stretch(count, p, w);
        }
        p += count * PIXEL_BYTES;
        remaining -= count;
    }
    *w++ = END_MARKER;
    return static_cast<std::size_t>(w - out);
}
