/* SPDX-License-Identifier: MIT */
/* ---------------------------------------------------------------------------
   The one-shot decoders
   --------------------------------------------------------------------------- */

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
    case RLE_TOO_FEW_PIXELS:
        return "fewer pixels than the picture";
    case RLE_BAD_MARK:
        return "mark not at a block";
    }
    return "unknown error";
}

/* rle_decode for one byte order: a copy for each order, so no test of the
   order is left inside the loops (one copy in the small build); with
   `bytes` 1, rle_decode_alpha. */
RLE_INLINE rle_result decode_with(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity,
                                  unsigned swap, size_t bytes) {
    walk w;
    size_t at;
    rle_error error = RLE_NO_END_MARKER;
    /* No buffer holds SIZE_MAX pixels; the walk needs room < SIZE_MAX. */
    if (capacity == SIZE_MAX) {
        capacity = SIZE_MAX - 1;
    }
    w.in = stream;
    w.out = pixels;
    w.room = capacity;
    if (size != 0) {
        if (bytes == 1) {
            walk_values(&w, stream + size);
        } else {
            whole_blocks(&w, stream + size, swap);
        }
    }
    at = (size_t)(w.in - stream);
    if (at != size) {
        error = refusal(stream[at], w.room);
        if (error == RLE_OK) {
            /* The end marker, and nothing may follow it. */
            if (++at != size) {
                error = RLE_TRAILING_BYTES;
            }
        }
    }
    return result(error, capacity - w.room, at);
}

#if defined(RLE_HOST_PATHS)
/* The portable path's one-shot decoder, and the careful end of the
   others'. */
rle_result rle_decode_as_portable(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity,
                                  rle_order order) {
    if (order == RLE_STREAM_ORDER) {
        return decode_with(stream, size, pixels, capacity, 0u, PIXEL_BYTES);
    }
    return decode_with(stream, size, pixels, capacity, 1u, PIXEL_BYTES);
}
#else /* !defined(RLE_HOST_PATHS) */
rle_result rle_decode(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity) {
    return decode_with(stream, size, pixels, capacity, 1u, PIXEL_BYTES);
}

rle_result rle_decode_stream_order(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity) {
    return decode_with(stream, size, pixels, capacity, 0u, PIXEL_BYTES);
}
#endif /* defined(RLE_HOST_PATHS) */

rle_result rle_decode_alpha(const uint8_t* stream, size_t size, uint8_t* values, size_t capacity) {
    return decode_with(stream, size, values, capacity, 0u, 1u);
}

/* The marks rle_mark_rows makes as check_blocks goes (draw.inc.c). */
typedef struct marking {
    uint64_t every; /* pixels from one mark to the next */
    uint64_t next;  /* the first pixel of the next row to mark */
    rle_mark* marks;
    size_t made;
    size_t count;
} marking;

/* A stream's blocks checked one by one, nothing written: rle_check's
   work, with `counts` the blocks of each kind; and rle_mark_rows's, with
   `marking` the rows marked as their blocks go by. Inlined for each, with
   the other null. `bytes` is the size of a value: PIXEL_BYTES, or 1 for
   an alpha stream. */
RLE_INLINE rle_result check_blocks(const uint8_t* stream, size_t size, rle_counts* counts, marking* m,
                                   size_t bytes) {
    size_t at = 0;
    size_t blocks = 0; /* fewer than the bytes, so a size_t holds them */
    size_t repeats = 0;
    uint64_t pixels = 0;
    rle_error error = RLE_NO_END_MARKER;
    while (at != size) {
        const unsigned h = stream[at];
        const size_t body = h > 0x7Fu ? bytes : h * bytes;
        if (h == RLE_END_MARKER) {
            error = ++at == size ? RLE_OK : RLE_TRAILING_BYTES;
            break;
        }
        if (h == RLE_REPEAT_FLAG) {
            error = RLE_BAD_HEADER;
            break;
        }
        if (size - at - 1 < body) {
            error = RLE_CUT_SHORT;
            break;
        }
        /* The rows that begin in this block. */
        while (m != NULL && m->made != m->count && m->next - pixels < (h & 0x7Fu)) {
            m->marks[m->made].offset = (uint32_t)at;
            m->marks[m->made].into = (uint8_t)(m->next - pixels);
            ++m->made;
            /* A row past any count of pixels has no mark. */
            m->made = m->next > UINT64_MAX - m->every ? m->count : m->made;
            m->next += m->every;
        }
        pixels += h & 0x7Fu;
        repeats += h >> 7;
        ++blocks;
        at += 1 + body;
    }
    if (counts != NULL) {
        counts->repeat_blocks = repeats;
        counts->literal_blocks = blocks - repeats;
    }
    return result(error, pixels, at);
}

#if defined(RLE_HOST_PATHS)
/* The portable path's check, and the careful end of the others'. */
rle_result rle_check_portable(const uint8_t* stream, size_t size, rle_counts* counts) {
    return check_blocks(stream, size, counts, NULL, PIXEL_BYTES);
}
#else /* !defined(RLE_HOST_PATHS) */
rle_result rle_check(const uint8_t* stream, size_t size, rle_counts* counts) {
    return check_blocks(stream, size, counts, NULL, PIXEL_BYTES);
}
#endif /* defined(RLE_HOST_PATHS) */

rle_result rle_check_alpha(const uint8_t* stream, size_t size, rle_counts* counts) {
    return check_blocks(stream, size, counts, NULL, 1u);
}
