/* SPDX-License-Identifier: MIT */
/* road_main.c - the end of the road the README walks: a picture made with
   ImageMagick, turned into a C asset by img2rle16, and shown on a "panel"
   by the README's own show_logo (show.c, taken from the README by road.sh).
   The panel here checks every row it is sent against the picture as
   ImageMagick reads it, rounded to RGB565 by road.sh (expected.c, in flash
   too): pixel for pixel, in the panel's byte order (the stream's, high
   byte first), every row once, top row first. Exits 0 when all of it
   holds. */
#include "board.h"
#include "logo.h"

extern const unsigned char expected_pixels[2 * logo_WIDTH * logo_HEIGHT];
int show_logo(void);

static unsigned rows_seen[logo_HEIGHT];
static unsigned next_row;
static unsigned wrong_pixels;
static unsigned wrong_calls;

void panel_write_row(unsigned y, const uint8_t* pixels, size_t bytes) {
    const unsigned char* row = expected_pixels + (size_t)y * 2 * logo_WIDTH;
    size_t i;
    if (y >= logo_HEIGHT || bytes != 2 * logo_WIDTH || y != next_row) {
        ++wrong_calls;
        return;
    }
    ++next_row;
    ++rows_seen[y];
    for (i = 0; i < bytes; ++i) {
        if (pixels[i] != row[i]) {
            ++wrong_pixels;
        }
    }
}

int main(void) {
    unsigned y;
    unsigned missing = 0;
    int shown;
    if (logo.width != logo_WIDTH || logo.height != logo_HEIGHT || logo.size == 0) {
        board_write("FAIL the descriptor does not match the header's size\n");
        return 1;
    }
    shown = show_logo();
    for (y = 0; y < logo_HEIGHT; ++y) {
        missing += rows_seen[y] != 1;
    }
    if (shown != 0 || wrong_pixels != 0 || wrong_calls != 0 || missing != 0) {
        board_write("FAIL show_logo gave ");
        board_write(shown == 0 ? "0" : "-1");
        board_write(", wrong bytes ");
        board_write_uint(wrong_pixels);
        board_write(", wrong calls ");
        board_write_uint(wrong_calls);
        board_write(", rows not sent once ");
        board_write_uint(missing);
        board_write("\n");
        return 1;
    }
    board_write("road: ");
    board_write_uint(logo_HEIGHT);
    board_write(" rows of ");
    board_write_uint(logo_WIDTH);
    board_write(" pixels on the panel, top row first, each as in logo.png\n");
    return 0;
}
