/* SPDX-License-Identifier: MIT */
/* ---------------------------------------------------------------------------
   Marks, and a rectangle of a picture
   ---------------------------------------------------------------------------
   A mark says where a row begins: the block that holds its first pixel
   and the pixels of that block before it. A decoder started there
   (rle_decoder_start_at) keeps the whole stream's offsets and counts, so
   that its errors read as a decode from the top would report them.
   rle_image_draw_with starts from the nearest mark above the rectangle,
   or from the top, and passes over what lies outside the rectangle with
   rle_decoder_skip: its cost is that of the rectangle's rows, and of a
   step a block for the rest. */

/* rle_mark_rows's work, `bytes` the size of a value (1: an alpha stream). */
static rle_result mark_rows_sized(const uint8_t* stream, size_t size, uint32_t width, uint32_t mark_rows, rle_mark* marks,
                            size_t count, size_t bytes) {
    /* No marks at all when the rows are empty. */
    marking m;
    m.every = (uint64_t)width * mark_rows;
    m.next = 0;
    m.marks = marks;
    m.made = m.every != 0 ? 0 : count;
    m.count = count;
    return check_blocks(stream, size, NULL, &m, bytes);
}

rle_result rle_mark_rows(const uint8_t* stream, size_t size, uint32_t width, uint32_t mark_rows, rle_mark* marks,
                         size_t count) {
    return mark_rows_sized(stream, size, width, mark_rows, marks, count, PIXEL_BYTES);
}

rle_result rle_mark_alpha_rows(const uint8_t* stream, size_t size, uint32_t width, uint32_t mark_rows,
                               rle_mark* marks, size_t count) {
    return mark_rows_sized(stream, size, width, mark_rows, marks, count, 1u);
}

void rle_decoder_start_at(rle_decoder* d, const rle_mark* mark, uint64_t row_pixel) {
    d->offset = mark->offset;
    d->pixels = row_pixel > mark->into ? row_pixel - mark->into : 0;
}

/* Whether a mark can be where it says: its offset inside the stream, a
   block's header there (not the end marker, not 0x80) and fewer pixels of
   that block before the row than the block holds. What the bytes beyond
   say is for the decoder to find. */
static int mark_fits(const rle_mark* mark, const uint8_t* stream, size_t size) {
    unsigned count;
    if (mark->offset >= size) {
        return 0;
    }
    count = stream[mark->offset] & 0x7Fu;
    return count != 0 && mark->into < count;
}

rle_result rle_image_draw_with(rle_decoder* d, const rle_image* image, uint16_t x, uint16_t y, uint16_t width,
                               uint16_t height, uint8_t* line, rle_row_fn* row, void* context) {
    const uint8_t* in = image->stream;
    /* An empty image may have no stream at all: no arithmetic on null. */
    const uint8_t* const end = image->size != 0 ? in + image->size : in;
    const unsigned columns = image->width;
    unsigned first = y, at = y, last;
    /* Pixels to pass over before the next row of the rectangle: at most
       65535 rows of 65535, which 32 bits hold; then the rest of a row and
       the start of the next. */
    uint32_t pass, gap;
    int finished;
    rle_result r;
    if (image->alpha != NULL && image->alpha->draw != NULL) {
        return image->alpha->draw(d, image, x, y, width, height, line, row, context);
    }
    if (x >= columns || y >= image->height || width == 0 || height == 0) {
        return result(RLE_OK, 0, 0);
    }
    if (width > columns - x) {
        width = (uint16_t)(columns - x);
    }
    last = y + (height < image->height - y ? height : image->height - y);
    pass = (uint32_t)y * columns + x;
    gap = columns - width;
    if (image->marks != NULL && image->mark_rows != 0) {
        /* The nearest mark at or above the first row. */
        const unsigned k = y / image->mark_rows;
        const rle_mark* const mark = &image->marks[k];
        const uint32_t top = (uint32_t)k * image->mark_rows * columns;
        if (!mark_fits(mark, image->stream, image->size)) {
            return result(RLE_BAD_MARK, 0, mark->offset);
        }
        /* rle_decoder_start_at's work, written out: the least code. */
        in += mark->offset;
        d->offset = mark->offset;
        d->pixels = top > mark->into ? top - mark->into : 0;
        pass = pass - top + mark->into;
    }
    if (in == end) {
        /* No stream at all: nothing to step over, not even a null pointer. */
        return rle_decoder_finish(d);
    }
    for (; at != last; ++at) {
        rle_progress p;
        /* A call passes over at most SIZE_MAX - 1 pixels. */
        while (pass != 0) {
            p = rle_decoder_skip(d, in, (size_t)(end - in), pass);
            in += p.consumed;
            pass -= (uint32_t)p.produced;
            if (p.status != RLE_NEED_OUTPUT) {
                goto done;
            }
        }
        /* The whole stream is given: the row is filled, or the stream
           ends or fails. */
        p = rle_decoder_run(d, in, (size_t)(end - in), line, width);
        in += p.consumed;
        if (p.produced != width) {
            goto done;
        }
        row(context, (uint16_t)at, line, width);
        pass = gap;
    }
    if (last == image->height) {
        /* The rectangle reached the picture's last row: what follows the
           rest of that row must be the end marker and nothing more, as a
           decode of the whole picture would find. The capacity stops a
           block beyond the picture at its header. The decoder that
           filled the last pixel has often taken the end marker already. */
        if (d->state == STATE_ENDED && d->pixels == (uint64_t)columns * image->height) {
            return result(RLE_OK, (uint32_t)(last - first) * width, d->offset);
        }
        (void)rle_decoder_skip(d, in, (size_t)(end - in), (uint64_t)(columns - x - width) + 1);
    }
done:
    /* Short of the last row the stream failed, or ended (with or without
       its end marker) before the rectangle did; at the last row its end
       was read. A stream that ends with fewer pixels than the picture has
       is damaged too. */
    finished = at != last || last == image->height;
    r = finished ? rle_decoder_finish(d) : result(RLE_OK, 0, d->offset);
    if (finished && r.error == RLE_OK && (at != last || r.pixels != (uint64_t)columns * image->height)) {
        return result(RLE_TOO_FEW_PIXELS, r.pixels, r.offset - 1);
    }
    if (r.error == RLE_OK) {
        r.pixels = (uint32_t)(at - first) * width;
    }
    return result(r.error, r.pixels, r.offset);
}

/* ---------------------------------------------------------------------------
   A picture with an alpha plane
   ---------------------------------------------------------------------------
   Both streams lie in memory, and each is read by a cursor: the block
   under way (its next value and the values left) and the next header.
   A block is opened only when its values are wanted, with the decoders'
   checks in their order, so the errors and offsets are theirs. */

typedef struct cursor {
    const uint8_t* stream;
    const uint8_t* in;   /* the next block's header */
    const uint8_t* end;
    const uint8_t* body; /* the block under way: its next value */
    uint32_t left;       /* its values not yet taken */
    uint32_t step;       /* bytes from one value to the next: 0 in a repeat block */
    uint32_t pixels;     /* the values of the blocks opened (a picture has */
    uint32_t capacity;   /* at most 65535 x 65535) */
} cursor;

/* Opens the next block: RLE_OK, or why it cannot be, the end marker
   being RLE_TOO_FEW_PIXELS (or RLE_TRAILING_BYTES when bytes follow it). */
static rle_error open_block(cursor* c, size_t bytes) {
    const uint8_t* const in = c->in;
    unsigned h;
    size_t body;
    if (in == c->end) {
        return RLE_NO_END_MARKER;
    }
    h = in[0];
    if (h == RLE_END_MARKER) {
        return in + 1 == c->end ? RLE_TOO_FEW_PIXELS : RLE_TRAILING_BYTES;
    }
    if (h == RLE_REPEAT_FLAG) {
        return RLE_BAD_HEADER;
    }
    if ((h & 0x7Fu) > c->capacity - c->pixels) {
        return RLE_OVER_CAPACITY;
    }
    body = h > 0x7Fu ? bytes : (h & 0x7Fu) * bytes;
    if ((size_t)(c->end - in) - 1 < body) {
        return RLE_CUT_SHORT;
    }
    c->body = in + 1;
    c->left = h & 0x7Fu;
    c->step = h > 0x7Fu ? 0 : (uint32_t)bytes;
    c->in = in + 1 + body;
    c->pixels += h & 0x7Fu;
    return RLE_OK;
}

/* The result of a cursor's error, its offset as a decoder reports it. */
static rle_result cursor_error(const cursor* c, rle_error error, uint64_t base) {
    const uint64_t at = (uint64_t)(c->in - c->stream);
    if (error == RLE_NO_END_MARKER) {
        return result(error, c->pixels, base + at);
    }
    return result(error, c->pixels, base + at + (error == RLE_TRAILING_BYTES ? 1u : 0u));
}

/* Passes over n values, a step a block: the rest of the block under way,
   then the blocks that lie whole within the n as a colour decoder's skip
   passes over them (n never goes past the picture's last pixel, so the
   capacity holds them), then the block the n ends in, opened. A short
   pass opens its blocks one by one: less than a call of the skip. */
static rle_error pass_values(cursor* c, uint32_t n, size_t bytes) {
    if (n > c->left + 64u) {
        walk w;
        n -= c->left;
        c->left = 0;
        w.in = c->in;
        w.out = NULL;
        w.room = n;
#if defined(RLE_DECODE_SMALL)
        walk_blocks(&w, c->end, 0u, 1u, bytes);
#else /* !defined(RLE_DECODE_SMALL) */
        skip_blocks(&w, c->end, bytes);
#endif /* defined(RLE_DECODE_SMALL) */
        c->pixels += n - (uint32_t)w.room;
        c->in = w.in;
        n = (uint32_t)w.room;
    }
    while (n > c->left) {
        rle_error error;
        n -= c->left;
        c->left = 0;
        error = open_block(c, bytes);
        if (error != RLE_OK) {
            return error;
        }
    }
    if (n != 0) {
        /* (A stream may be null, and nothing added to it.) */
        c->left -= n;
        c->body += n * c->step;
    }
    return RLE_OK;
}

/* The end of a stream once the picture's last pixel is passed: the end
   marker and nothing after it. */
static rle_error stream_end(cursor* c, size_t bytes) {
    const rle_error error = open_block(c, bytes);
    if (error == RLE_TOO_FEW_PIXELS) {
        ++c->in;
        return RLE_OK;
    }
    return error;
}

/* A pixel of the line in its order (`swap` 1: input order, little-endian). */
RLE_INLINE uint32_t line_pixel(const uint8_t* p, unsigned swap) {
    return swap != 0 ? (uint32_t)p[0] | (uint32_t)p[1] << 8 : (uint32_t)p[0] << 8 | p[1];
}

RLE_INLINE void put_line_pixel(uint8_t* p, uint32_t v, unsigned swap) {
    p[swap] = (uint8_t)(v >> 8);
    p[swap ^ 1u] = (uint8_t)v;
}

/* m pixels of one colour block (`step` 2, or 0: a repeat) over `out`,
   their alphas at `alpha` (`alpha_step` 1, or 0: one alpha for all, 1
   to 254), in one order: each order a loop of its own. */
RLE_INLINE void blend_block(uint8_t* out, const uint8_t* s, uint32_t step, const uint8_t* alpha, unsigned alpha_step,
                            uint32_t m, unsigned swap) {
    for (; m != 0; --m) {
        const unsigned a = *alpha;
        if (a == 255u) {
            out[0] = s[swap];
            out[1] = s[swap ^ 1u];
        } else if (a != 0) {
            put_line_pixel(out,
                           rle_blend565((uint16_t)((unsigned)s[0] << 8 | s[1]), (uint16_t)line_pixel(out, swap), (uint8_t)a),
                           swap);
        }
        out += PIXEL_BYTES;
        s += step;
        alpha += alpha_step;
    }
}

/* n colour pixels over `out`, their alphas at `alpha` (`alpha_step` 1, or
   0: one alpha for all, 1 to 254). */
RLE_INLINE rle_error blend_pixels(cursor* c, uint8_t* out, const uint8_t* alpha, unsigned alpha_step, uint32_t n,
                                  unsigned swap) {
    while (n != 0) {
        uint32_t m;
        if (c->left == 0) {
            const rle_error error = open_block(c, PIXEL_BYTES);
            if (error != RLE_OK) {
                return error;
            }
        }
        m = c->left < n ? c->left : n;
        blend_block(out, c->body, c->step, alpha, alpha_step, m, swap);
        c->left -= m;
        c->body += m * c->step;
        out += m * PIXEL_BYTES;
        alpha += m * alpha_step;
        n -= m;
    }
    return RLE_OK;
}

/* n colour pixels copied into `out`: the rest of the block under way,
   then the colour decode's walk over the blocks whole within the n (its
   copy and fill), then the block the n ends in. */
RLE_INLINE rle_error copy_pixels(cursor* c, uint8_t* out, uint32_t n, unsigned swap) {
    uint32_t m = c->left < n ? c->left : n;
    if (m != 0) {
        out = put_body(out, c->body, m, c->step == 0, swap);
        c->left -= m;
        c->body += m * c->step;
        n -= m;
    }
    if (n != 0) {
        walk w;
        size_t done;
        w.in = c->in;
        w.out = out;
        w.room = n;
        whole_blocks(&w, c->end, swap);
        done = (size_t)(w.out - out) / PIXEL_BYTES;
        c->pixels += (uint32_t)done;
        c->in = w.in;
        out = w.out;
        n -= (uint32_t)done;
        while (n != 0) {
            const rle_error error = open_block(c, PIXEL_BYTES);
            if (error != RLE_OK) {
                return error;
            }
            m = c->left < n ? c->left : n;
            out = put_body(out, c->body, m, c->step == 0, swap);
            c->left -= m;
            c->body += m * c->step;
            n -= m;
        }
    }
    return RLE_OK;
}

/* With the block under way a repeat whose values end before n: the
   repeat blocks of the same value right after it, joined to it while it
   ends before n, so that a transparent or opaque run is one pass or one
   copy of the colour stream however many blocks hold it. A following
   block is joined only when opening it would succeed; any other is left
   for open_block, which meets its error where it would have. */
RLE_INLINE void join_repeats(cursor* c, uint32_t n) {
    const uint8_t* in = c->in;
    const uint8_t* const end = c->end;
    const unsigned value = c->body[0];
    uint32_t left = c->left;
    uint32_t room = c->capacity - c->pixels;
    while (left < n && end - in >= 2 && in[0] > RLE_REPEAT_FLAG && in[1] == value) {
        const uint32_t count = in[0] & 0x7Fu;
        if (count > room) {
            break;
        }
        in += 2;
        left += count;
        room -= count;
    }
    c->pixels += left - c->left;
    c->left = left;
    c->in = in;
}

/* One row of n pixels over `out`, alpha block by alpha block, in one
   order (inlined for each, with `swap` a constant). Returns 0, or 1 with
   *error the colour stream's error, 2 with the alpha stream's. */
RLE_INLINE unsigned blend_row(cursor* colour, cursor* alpha, uint8_t* out, uint32_t n, unsigned swap, rle_error* error) {
    while (n != 0) {
        uint32_t k;
        rle_error e;
        if (alpha->left == 0) {
            e = open_block(alpha, 1u);
            if (e != RLE_OK) {
                *error = e;
                return 2;
            }
        }
        if (alpha->step == 0 && (alpha->body[0] == 0 || alpha->body[0] == 255u)) {
            join_repeats(alpha, n);
        }
        k = alpha->left < n ? alpha->left : n;
        if (alpha->step == 0 && alpha->body[0] == 0) {
            e = pass_values(colour, k, PIXEL_BYTES);
        } else if (alpha->step == 0 && alpha->body[0] == 255u) {
            e = copy_pixels(colour, out, k, swap);
        } else {
            e = blend_pixels(colour, out, alpha->body, alpha->step, k, swap);
        }
        if (e != RLE_OK) {
            *error = e;
            return 1;
        }
        alpha->left -= k;
        alpha->body += k * alpha->step;
        out += k * PIXEL_BYTES;
        n -= k;
    }
    return 0;
}

/* Where a stream starts for row y: at the nearest mark at or above it
   where there are marks, else at the top. Returns the mark when it does
   not fit, else null. */
static const rle_mark* start_cursor(cursor* c, const uint8_t* stream, uint32_t size, const rle_mark* marks, unsigned mark_rows,
                        unsigned y, unsigned columns, uint32_t capacity, uint32_t* pass) {
    c->stream = stream;
    c->in = stream;
    c->end = size != 0 ? stream + size : stream;
    c->body = stream;
    c->left = 0;
    c->step = 0;
    c->pixels = 0;
    c->capacity = capacity;
    if (marks != NULL && mark_rows != 0) {
        const unsigned k = y / mark_rows;
        const rle_mark* const mark = &marks[k];
        const uint32_t top = (uint32_t)k * mark_rows * columns;
        if (!mark_fits(mark, stream, size)) {
            return mark;
        }
        c->in = stream + mark->offset;
        c->pixels = top > mark->into ? top - mark->into : 0;
        *pass = *pass - top + mark->into;
    }
    return NULL;
}

/* rle_image_draw_alpha and rle_image_blend: each row blended over `line`,
   then handed to `row`; or, with no `row`, over the framebuffer at `line`,
   `stride` bytes a row. */
static rle_result draw_alpha(const rle_image* image, unsigned x, unsigned y, unsigned width, unsigned height,
                             uint8_t* line, size_t stride, rle_row_fn* row, void* context, unsigned swap) {
    const rle_alpha* const plane = image->alpha;
    const unsigned columns = image->width;
    const uint32_t capacity = (uint32_t)columns * image->height;
    const int marked = image->marks != NULL && image->mark_rows != 0;
    unsigned at, last;
    uint32_t colour_pass, alpha_pass, gap;
    cursor colour, alpha;
    const rle_mark* bad;
    rle_error error = RLE_OK;
    unsigned failed = 0;
    if (x >= columns || y >= image->height || width == 0 || height == 0) {
        return result(RLE_OK, 0, 0);
    }
    if (width > columns - x) {
        width = columns - x;
    }
    last = y + (height < image->height - y ? height : image->height - y);
    gap = columns - width;
    colour_pass = alpha_pass = (uint32_t)y * columns + x;
    bad = start_cursor(&colour, image->stream, image->size, marked ? image->marks : NULL, image->mark_rows, y,
                       columns, capacity, &colour_pass);
    if (bad != NULL) {
        return result(RLE_BAD_MARK, 0, bad->offset);
    }
    if (plane != NULL) {
        bad = start_cursor(&alpha, plane->stream, plane->size, marked ? plane->marks : NULL, image->mark_rows, y,
                           columns, capacity, &alpha_pass);
        if (bad != NULL) {
            return result(RLE_BAD_MARK, 0, RLE_ALPHA_OFFSET + bad->offset);
        }
    }
    error = pass_values(&colour, colour_pass, PIXEL_BYTES);
    failed = error != RLE_OK ? 1u : 0u;
    if (failed == 0 && plane != NULL) {
        error = pass_values(&alpha, alpha_pass, 1u);
        failed = error != RLE_OK ? 2u : 0u;
    }
    for (at = y; failed == 0 && at != last; ++at) {
        if (at != y && gap != 0) {
            error = pass_values(&colour, gap, PIXEL_BYTES);
            failed = error != RLE_OK ? 1u : 0u;
            if (failed == 0 && plane != NULL) {
                error = pass_values(&alpha, gap, 1u);
                failed = error != RLE_OK ? 2u : 0u;
            }
            if (failed != 0) {
                break;
            }
        }
        if (plane != NULL) {
            failed = swap != 0 ? blend_row(&colour, &alpha, line, width, 1u, &error)
                               : blend_row(&colour, &alpha, line, width, 0u, &error);
        } else {
            /* No alpha plane: opaque. */
            error = swap != 0 ? copy_pixels(&colour, line, width, 1u) : copy_pixels(&colour, line, width, 0u);
            failed = error != RLE_OK ? 1u : 0u;
        }
        if (failed != 0) {
            break;
        }
        if (row != NULL) {
            row(context, (uint16_t)at, line, (uint16_t)width);
        } else {
            line += stride;
        }
    }
    if (failed == 0 && last == image->height) {
        /* The last row: both streams end with the picture. */
        const uint32_t rest = columns - x - width;
        error = pass_values(&colour, rest, PIXEL_BYTES);
        if (error == RLE_OK) {
            error = stream_end(&colour, PIXEL_BYTES);
        }
        failed = error != RLE_OK ? 1u : 0u;
        if (failed == 0 && plane != NULL) {
            error = pass_values(&alpha, rest, 1u);
            if (error == RLE_OK) {
                error = stream_end(&alpha, 1u);
            }
            failed = error != RLE_OK ? 2u : 0u;
        }
    }
    if (failed != 0) {
        return failed == 1 ? cursor_error(&colour, error, 0) : cursor_error(&alpha, error, RLE_ALPHA_OFFSET);
    }
    return result(RLE_OK, (uint64_t)(at - y) * width, (uint64_t)(colour.in - colour.stream));
}

rle_result rle_image_draw_alpha(rle_decoder* d, const rle_image* image, uint16_t x, uint16_t y, uint16_t width,
                                uint16_t height, uint8_t* line, rle_row_fn* row, void* context) {
    if (image->alpha == NULL) {
        return rle_image_draw_with(d, image, x, y, width, height, line, row, context);
    }
    return draw_alpha(image, x, y, width, height, line, 0, row, context, d->order == RLE_STREAM_ORDER ? 0u : 1u);
}

rle_result rle_image_blend(const rle_image* image, rle_order order, uint16_t x, uint16_t y, uint16_t width,
                           uint16_t height, uint8_t* pixels, size_t stride) {
    return draw_alpha(image, x, y, width, height, pixels, stride, NULL, NULL, order == RLE_STREAM_ORDER ? 0u : 1u);
}
