// The decoders: the one-shot rle_decode and rle_check, and the incremental
// rle_decoder. The layout they read, the errors and the offsets they report
// are described in rle.h.
//
// Every read is preceded by a check that the byte lies inside what the
// caller gave, and every write by a check against the room left, done in
// subtractions that cannot wrap (count > capacity - pixels, never
// pixels + count > capacity), so no byte sequence leads outside either.
#include "rle/rle.h"

namespace {

constexpr std::size_t PIXEL_BYTES = 2;

// `count` pixels of a literal block's body (stream order b1 b0) into the
// output in input order b0 b1.
void put_literal(std::size_t count, const std::uint8_t* body, std::uint8_t* out) {
    for (std::size_t i = 0; i < count; ++i) {
        out[2 * i] = body[2 * i + 1];
        out[2 * i + 1] = body[2 * i];
    }
}

// `count` copies of the pixel held in stream order.
void put_repeat(std::size_t count, const std::uint8_t* pixel, std::uint8_t* out) {
    const std::uint8_t b0 = pixel[1];
    const std::uint8_t b1 = pixel[0];
    for (std::size_t i = 0; i < count; ++i) {
        out[2 * i] = b0;
        out[2 * i + 1] = b1;
    }
}

// Pixels a block covers: the header's low seven bits, whichever its kind.
std::size_t block_count(std::uint8_t h) {
    return h & 0x7Fu;
}

// Bytes that follow header h: one pixel for a repeat block, h pixels for a
// literal one.
std::size_t body_size(std::uint8_t h) {
    return (h & REPEAT_FLAG) != 0 ? PIXEL_BYTES : PIXEL_BYTES * h;
}

// The one walk over a whole stream behind rle_decode (Write) and rle_check.
template <bool Write>
rle_result walk(const std::uint8_t* stream, std::size_t size, std::uint8_t* out,
                std::uint64_t capacity, rle_counts* counts) {
    std::size_t at = 0;
    std::uint64_t pixels = 0;
    rle_counts seen{0, 0};
    const auto end = [&](rle_error error, std::uint64_t offset) {
        if (counts != nullptr) {
            *counts = seen;
        }
        return rle_result{error, pixels, offset};
    };
    while (at < size) {
        const std::uint8_t h = stream[at];
        if (h == END_MARKER) {
            return at + 1 == size ? end(RLE_OK, size) : end(RLE_TRAILING_BYTES, at + 1);
        }
        if (h == REPEAT_FLAG) {
            return end(RLE_BAD_HEADER, at);
        }
        const std::size_t count = block_count(h);
        if (count > capacity - pixels) {
            return end(RLE_OVER_CAPACITY, at);
        }
        const std::size_t body = body_size(h);
        if (size - at - 1 < body) {
            return end(RLE_CUT_SHORT, at);
        }
        const bool repeat = (h & REPEAT_FLAG) != 0;
        if constexpr (Write) {
            // pixels + count <= capacity, a size_t: the product fits.
            std::uint8_t* to = out + static_cast<std::size_t>(pixels) * PIXEL_BYTES;
            if (repeat) {
                put_repeat(count, stream + at + 1, to);
            } else {
                put_literal(count, stream + at + 1, to);
            }
        }
        ++(repeat ? seen.repeat_blocks : seen.literal_blocks);
        pixels += count;
        at += 1 + body;
    }
    return end(RLE_NO_END_MARKER, size);
}

enum State : std::uint8_t { BETWEEN_BLOCKS, IN_BLOCK, DONE, FAILED };

rle_progress fail(rle_decoder* d, rle_error error, std::uint64_t offset, std::size_t consumed,
                  std::size_t produced) {
    d->state = FAILED;
    d->error = error;
    d->error_offset = offset;
    return {RLE_FAILED, consumed, produced};
}

}  // namespace

const char* rle_error_text(rle_error error) {
    switch (error) {
    case RLE_OK:
        return "no error";
    case RLE_BAD_HEADER:
        return "header 0x80";
    case RLE_OVER_CAPACITY:
        return "more pixels than the capacity";
    case RLE_CUT_SHORT:
        return "block cut short";
    case RLE_NO_END_MARKER:
        return "no end marker";
    case RLE_TRAILING_BYTES:
        return "bytes after the end marker";
    }
    return "unknown error";
}

rle_result rle_decode(const std::uint8_t* stream, std::size_t size, std::uint8_t* pixels,
                      std::size_t capacity) {
    return walk<true>(stream, size, pixels, capacity, nullptr);
}

rle_result rle_check(const std::uint8_t* stream, std::size_t size, rle_counts* counts) {
    return walk<false>(stream, size, nullptr, RLE_NO_CAPACITY, counts);
}

void rle_decoder_init(rle_decoder* d, std::uint64_t capacity) {
    *d = rle_decoder{};
    d->capacity = capacity;
    d->state = BETWEEN_BLOCKS;
    d->error = RLE_OK;
}

rle_progress rle_decoder_run(rle_decoder* d, const std::uint8_t* input, std::size_t size,
                             std::uint8_t* window, std::size_t room) {
    std::size_t in = 0;   // bytes taken from input
    std::size_t out = 0;  // pixels written to window
    for (;;) {
        switch (d->state) {
        case DONE:
            if (in < size) {
                return fail(d, RLE_TRAILING_BYTES, d->offset, in, out);
            }
            return {RLE_DONE, in, out};
        case FAILED:
            return {RLE_FAILED, in, out};
        case BETWEEN_BLOCKS: {
            if (in == size) {
                return {RLE_NEED_INPUT, in, out};
            }
            const std::uint8_t h = input[in];
            if (h == END_MARKER) {
                ++in;
                ++d->offset;
                d->state = DONE;
                continue;
            }
            if (h == REPEAT_FLAG) {
                return fail(d, RLE_BAD_HEADER, d->offset, in, out);
            }
            const std::size_t count = block_count(h);
            if (count > d->capacity - d->pixels) {
                return fail(d, RLE_OVER_CAPACITY, d->offset, in, out);
            }
            const std::size_t body = body_size(h);
            const bool repeat = (h & REPEAT_FLAG) != 0;
            if (size - in - 1 >= body && room - out >= count) {
                // The whole block is here and fits: no state to keep.
                std::uint8_t* to = window + out * PIXEL_BYTES;
                if (repeat) {
                    put_repeat(count, input + in + 1, to);
                } else {
                    put_literal(count, input + in + 1, to);
                }
                in += 1 + body;
                out += count;
                d->offset += 1 + body;
                d->pixels += count;
                d->block_pixels = d->pixels;
                continue;
            }
            d->block_at = d->offset;
            d->repeat = repeat ? 1 : 0;
            d->left = static_cast<std::uint8_t>(count);
            d->held = 0;
            d->state = IN_BLOCK;
            ++in;
            ++d->offset;
            continue;
        }
        case IN_BLOCK: {
            while (d->held < PIXEL_BYTES && in < size) {
                d->pixel[d->held++] = input[in++];
                ++d->offset;
            }
            if (d->held < PIXEL_BYTES) {
                return {RLE_NEED_INPUT, in, out};
            }
            if (out == room) {
                return {RLE_NEED_OUTPUT, in, out};
            }
            std::size_t written;
            if (d->repeat != 0) {
                written = d->left < room - out ? d->left : room - out;
                put_repeat(written, d->pixel, window + out * PIXEL_BYTES);
            } else {
                // The held pixel, then as many as input and window allow.
                put_literal(1, d->pixel, window + out * PIXEL_BYTES);
                d->held = 0;
                std::size_t more = d->left - 1u;
                if (more > room - out - 1) {
                    more = room - out - 1;
                }
                if (more > (size - in) / PIXEL_BYTES) {
                    more = (size - in) / PIXEL_BYTES;
                }
                put_literal(more, input + in, window + (out + 1) * PIXEL_BYTES);
                in += more * PIXEL_BYTES;
                d->offset += more * PIXEL_BYTES;
                written = 1 + more;
            }
            out += written;
            d->pixels += written;
            d->left = static_cast<std::uint8_t>(d->left - written);
            if (d->left == 0) {
                d->state = BETWEEN_BLOCKS;
                d->block_pixels = d->pixels;
            }
            continue;
        }
        }
        return fail(d, RLE_BAD_HEADER, d->offset, in, out);  // a state no call leaves
    }
}

rle_result rle_decoder_finish(const rle_decoder* d) {
    switch (d->state) {
    case DONE:
        return {RLE_OK, d->pixels, d->offset};
    case BETWEEN_BLOCKS:
        return {RLE_NO_END_MARKER, d->pixels, d->offset};
    case IN_BLOCK:
        return {RLE_CUT_SHORT, d->block_pixels, d->block_at};
    default:
        return {d->error, d->block_pixels, d->error_offset};
    }
}
