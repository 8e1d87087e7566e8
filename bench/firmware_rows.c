/* SPDX-License-Identifier: MIT */
/* firmware_rows.c - the least a panel driver does with the decoder: the
   first picture sent row by row, in input byte order, through a one-row
   buffer fed 64 bytes of stream at a time. bench/firmware links it with
   --gc-sections and reports what it holds of the decoder: the code of one
   byte order, as a program that uses one order links. CTest runs it, and
   it checks every row against the picture's pixels. */
#include "board.h"
#include "picture.h"
#include "rle/rle.h"

#define PIECE 64u

static uint8_t row[2 * 1024];

int main(void) {
    const struct picture* p = &pictures[0];
    const uint8_t* in = p->stream;
    size_t done = 0; /* pixels of the picture checked */
    rle_decoder d;
    if (p->row_pixels > sizeof row / 2) {
        board_write("FAIL firmware_rows: a row does not fit the buffer\n");
        return 1;
    }
    rle_decoder_init(&d, p->area_pixels);
    for (;;) {
        const size_t room = p->area_pixels - done < p->row_pixels ? p->area_pixels - done : p->row_pixels;
        size_t filled = 0;
        rle_progress r;
        do {
            const size_t left = (size_t)(p->stream_end - in);
            const size_t piece = left < PIECE ? left : PIECE;
            r = rle_decoder_run(&d, in, piece, row + 2 * filled, room - filled);
            in += r.consumed;
            filled += r.produced;
        } while (r.status == RLE_NEED_INPUT && in != p->stream_end);
        {
            size_t i;
            for (i = 0; i < 2 * filled; ++i) {
                if (row[i] != p->pixels[2 * done + i]) {
                    board_write("FAIL firmware_rows: a pixel differs\n");
                    return 1;
                }
            }
        }
        done += filled;
        if (r.status != RLE_NEED_OUTPUT) {
            break;
        }
    }
    if (rle_decoder_finish(&d).error != RLE_OK || done != p->area_pixels) {
        board_write("FAIL firmware_rows: the decode did not end well\n");
        return 1;
    }
    return 0;
}
