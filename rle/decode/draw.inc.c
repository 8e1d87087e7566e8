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
