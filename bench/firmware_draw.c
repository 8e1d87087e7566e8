/* SPDX-License-Identifier: MIT */
/* firmware_draw.c - a panel driver that draws with rle_image_draw: the
   first picture in bands of 24 rows, then a rectangle at its bottom right,
   in stream byte order (an SPI panel's), through a line of one row.
   bench/firmware links it with --gc-sections and reports what it holds of
   the decoder: one byte order's code, with rle_decoder_skip and
   rle_image_draw. CTest runs it, and it checks every row against the
   picture's pixels; another test checks that the other order's code is
   not linked. */
#include "board.h"
#include "picture.h"
#include "rle/rle.h"

#define BAND 24u

static uint8_t line[2 * 1024];
static unsigned wrong;
static unsigned x_drawn;

/* The row's pixels against the picture's (b0 b1; the stream order is
   b1 b0). */
static void check_row(void* context, uint16_t y, const uint8_t* pixels, uint16_t count) {
    const struct picture* p = context;
    const uint8_t* want = p->pixels + 2 * ((size_t)y * p->row_pixels + x_drawn);
    size_t i;
    for (i = 0; i < 2u * count; ++i) {
        wrong += pixels[i] != want[i ^ 1u];
    }
}

int main(void) {
    const struct picture* p = &pictures[0];
    const rle_image image = {(uint16_t)p->row_pixels, (uint16_t)(p->area_pixels / p->row_pixels),
                             (uint32_t)(p->stream_end - p->stream), p->stream, NULL, 0, NULL};
    uint64_t drawn = 0;
    unsigned y;
    rle_result r;
    if (p->row_pixels > sizeof line / 2) {
        board_write("FAIL firmware_draw: a row does not fit the line\n");
        return 1;
    }
    x_drawn = 0;
    for (y = 0; y < image.height; y += BAND) {
        r = rle_image_draw(&image, RLE_STREAM_ORDER, 0, (uint16_t)y, image.width, BAND, line, check_row,
                           (void*)p);
        drawn += r.pixels;
        if (r.error != RLE_OK) {
            board_write("FAIL firmware_draw: a band ended in an error\n");
            return 1;
        }
    }
    x_drawn = image.width / 2u;
    r = rle_image_draw(&image, RLE_STREAM_ORDER, (uint16_t)x_drawn, (uint16_t)(image.height / 2u), image.width,
                       image.height, line, check_row, (void*)p);
    drawn += r.pixels;
    if (r.error != RLE_OK || wrong != 0 ||
        drawn != p->area_pixels + (uint64_t)(image.width - x_drawn) * (image.height - image.height / 2u)) {
        board_write("FAIL firmware_draw: the rows drawn differ from the picture's\n");
        return 1;
    }
    return 0;
}
