/* SPDX-License-Identifier: MIT */
/* The interface from C: rle/rle.h as C99, the constants as macros, and the
   library's functions with C linkage (a C program calls them by their plain
   names, so this would not link otherwise). Exits 0 when every check holds,
   else prints what failed and exits 1. */
#include <stdio.h>
#include <string.h>

#include "rle/rle.h"

static int failures;

/* The rows rle_image_draw hands on, one after the other. */
static uint8_t drawn[10];
static size_t drawn_bytes;

static void take_row(void* context, uint16_t y, const uint8_t* row, uint16_t count) {
    (void)context;
    (void)y;
    memcpy(drawn + drawn_bytes, row, 2u * count);
    drawn_bytes += 2u * count;
}

#define CHECK(condition)                                                   \
    do {                                                                   \
        if (!(condition)) {                                                \
            printf("%s:%d: expected %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                    \
        }                                                                  \
    } while (0)

int main(void) {
    /* The five pixels stored as 34 12, 34 12, 34 12, 78 56, BC 9A. */
    static const uint8_t stream[] = {0x83, 0x12, 0x34, 0x02, 0x56, 0x78, 0x9A, 0xBC, END_MARKER};
    static const uint8_t input_order[] = {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};
    static const uint8_t stream_order[] = {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    uint8_t pixels[10];
    rle_result r;
    rle_counts counts;
    rle_decoder decoder;
    rle_progress p;
    size_t i, at, out;

    CHECK(MAX_BLOCK_COUNT == 127 && REPEAT_FLAG == 0x80 && END_MARKER == 0);
    CHECK(blocks_needed(128) == 2 && encoded_bound(127) == 256);
    CHECK(sizeof(rle_decoder) <= 40);

    r = rle_decode(stream, sizeof stream, pixels, 5);
    CHECK(r.error == RLE_OK && r.pixels == 5 && r.offset == 9);
    CHECK(memcmp(pixels, input_order, sizeof pixels) == 0);
    r = rle_decode_as(stream, sizeof stream, pixels, 5, RLE_STREAM_ORDER);
    CHECK(r.error == RLE_OK && memcmp(pixels, stream_order, sizeof pixels) == 0);
    r = rle_decode(stream, sizeof stream, pixels, 4);
    CHECK(r.error == RLE_OVER_CAPACITY && r.pixels == 3 && r.offset == 3);
    CHECK(strcmp(rle_error_text(RLE_CUT_SHORT), "block cut short") == 0);

    r = rle_check(stream, sizeof stream, &counts);
    CHECK(r.error == RLE_OK && r.pixels == 5 && counts.repeat_blocks == 1 && counts.literal_blocks == 1);

    /* A byte at a time into one-pixel windows, in stream order. */
    rle_decoder_init_as(&decoder, RLE_NO_CAPACITY, RLE_STREAM_ORDER);
    memset(pixels, 0, sizeof pixels);
    for (i = 0, at = 0, out = 0; i < 100; ++i) {
        p = rle_decoder_run(&decoder, stream + at, at < sizeof stream ? 1 : 0, pixels + 2 * out, out < 5 ? 1 : 0);
        at += p.consumed;
        out += p.produced;
        if (p.status == RLE_DONE || p.status == RLE_FAILED) {
            break;
        }
    }
    CHECK(p.status == RLE_DONE && at == sizeof stream && out == 5);
    CHECK(memcmp(pixels, stream_order, sizeof pixels) == 0);
    r = rle_decoder_finish(&decoder);
    CHECK(r.error == RLE_OK && r.pixels == 5 && r.offset == 9);

    /* Past the repeat block, then the rest. */
    rle_decoder_init(&decoder, 5);
    p = rle_decoder_skip(&decoder, stream, sizeof stream, 3);
    CHECK(p.status == RLE_NEED_OUTPUT && p.produced == 3);
    p = rle_decoder_run(&decoder, stream + p.consumed, sizeof stream - p.consumed, pixels, 2);
    CHECK(p.status == RLE_DONE && p.produced == 2 && memcmp(pixels, input_order + 6, 4) == 0);

    /* The five pixels as a picture of 1 x 5, a mark every 2 rows: rows 3
       and 4 drawn from the mark of row 2. */
    {
        rle_mark marks[3];
        rle_image picture = {1, 5, sizeof stream, stream, NULL, 2, NULL};
        r = rle_mark_rows(stream, sizeof stream, 1, 2, marks, 3);
        CHECK(r.error == RLE_OK && marks[1].offset == 0 && marks[1].into == 2 && marks[2].offset == 3);
        picture.marks = marks;
        r = rle_image_draw(&picture, RLE_STREAM_ORDER, 0, 3, 1, 2, pixels, take_row, NULL);
        CHECK(r.error == RLE_OK && r.pixels == 2 && drawn_bytes == 4 && memcmp(drawn, stream_order + 6, 4) == 0);
    }

    /* The same picture with an alpha plane (rle.h's worked example's
       values, less four), blended into a framebuffer of white rows 4
       bytes apart: the first three pixels left white, the fourth half
       over white, the fifth the picture's. */
    {
        static const uint8_t plane_stream[] = {0x83, 0x00, 0x02, 0x40, 0xFF, 0x00};
        const rle_alpha plane = {sizeof plane_stream, plane_stream, NULL, rle_image_draw_alpha};
        const rle_image picture = {1, 5, sizeof stream, stream, NULL, 0, &plane};
        uint8_t values[5];
        uint8_t frame[20];
        const uint16_t half = rle_blend565(0x5678, 0xFFFF, 0x40);
        memset(frame, 0xFF, sizeof frame);
        r = rle_decode_alpha(plane_stream, sizeof plane_stream, values, 5);
        CHECK(r.error == RLE_OK && r.pixels == 5 && r.offset == 6 && values[3] == 0x40 && values[4] == 0xFF);
        r = rle_image_blend(&picture, RLE_INPUT_ORDER, 0, 0, 1, 5, frame, 4);
        CHECK(r.error == RLE_OK && r.pixels == 5);
        CHECK(frame[0] == 0xFF && frame[8] == 0xFF && frame[12] == (half & 0xFF) && frame[13] == half >> 8);
        CHECK(frame[16] == 0xBC && frame[17] == 0x9A && frame[2] == 0xFF);
        /* An alpha stream a value short: its end marker, past RLE_ALPHA_OFFSET. */
        {
            static const uint8_t short_plane[] = {0x83, 0x00, 0x01, 0x40, 0x00};
            const rle_alpha damaged = {sizeof short_plane, short_plane, NULL, rle_image_draw_alpha};
            const rle_image broken = {1, 5, sizeof stream, stream, NULL, 0, &damaged};
            r = rle_image_blend(&broken, RLE_INPUT_ORDER, 0, 0, 1, 5, frame, 4);
            CHECK(r.error == RLE_TOO_FEW_PIXELS && r.pixels == 4 && r.offset == RLE_ALPHA_OFFSET + 4);
        }
    }

    return failures == 0 ? 0 : 1;
}
