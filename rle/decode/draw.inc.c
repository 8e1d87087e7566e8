/* SPDX-License-Identifier: MIT */
/* ---------------------------------------------------------------------------
   Marks
   ---------------------------------------------------------------------------
   A mark says where a row begins: the block that holds its first pixel
   and the pixels of that block before it. A decoder started there
   (rle_decoder_start_at) keeps the whole stream's offsets and counts, so
   that its errors read as a decode from the top would report them. */

rle_result rle_mark_rows(const uint8_t* stream, size_t size, uint32_t width, uint32_t mark_rows, rle_mark* marks,
                         size_t count) {
    /* Pixels from one mark to the next, and the first pixel of the next
       row to mark; no marks at all when the rows are empty. */
    const uint64_t every = (uint64_t)width * mark_rows;
    uint64_t next = 0;
    size_t made = every != 0 ? 0 : count;
    size_t at = 0;
    uint64_t pixels = 0;
    rle_error error = RLE_NO_END_MARKER;
    while (at != size) {
        const unsigned h = stream[at];
        const unsigned n = h & 0x7Fu;
        const size_t body = h > 0x7Fu ? PIXEL_BYTES : n * PIXEL_BYTES;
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
        while (made != count && next - pixels < n) {
            marks[made].offset = (uint32_t)at;
            marks[made].into = (uint8_t)(next - pixels);
            ++made;
            /* A row past any count of pixels has no mark. */
            made = next > UINT64_MAX - every ? count : made;
            next += every;
        }
        pixels += n;
        at += 1 + body;
    }
    return result(error, pixels, at);
}

void rle_decoder_start_at(rle_decoder* d, const rle_mark* mark, uint64_t row_pixel) {
    d->offset = mark->offset;
    d->pixels = row_pixel > mark->into ? row_pixel - mark->into : 0;
}
