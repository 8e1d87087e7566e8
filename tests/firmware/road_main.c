/* SPDX-License-Identifier: MIT */
/* road_main.c - the end of the road the README walks: a picture made with
   ImageMagick, turned into an RGB565 BMP, compressed by rle16, put into
   flash with xxd -i, and shown on a "panel" by the README's own
   show_picture (show.c, taken from the README by road.sh). The panel here
   checks every row it is sent against the RGB565 BMP itself (also in flash,
   xxd -i picture.bmp): pixel for pixel, in the panel's byte order (the
   stream's, b1 b0), every row once. Exits 0 when all of it holds. */
#include "board.h"

/* As show.c has them. */
#define WIDTH 120
#define HEIGHT 80

extern const unsigned char picture_bmp[];
int show_picture(void);

static unsigned rows_seen[HEIGHT];
static unsigned wrong_pixels;
static unsigned wrong_calls;

static uint32_t le32(const unsigned char* p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

void panel_write_row(unsigned y, const uint8_t* pixels, size_t bytes) {
    /* The BMP keeps its rows bottom-up, each 2 * WIDTH bytes (WIDTH is
       even: no padding). */
    const unsigned char* row;
    size_t i;
    if (y >= HEIGHT || bytes != 2 * WIDTH) {
        ++wrong_calls;
        return;
    }
    ++rows_seen[y];
    row = picture_bmp + le32(picture_bmp + 10) + (size_t)(HEIGHT - 1 - y) * 2 * WIDTH;
    for (i = 0; i < bytes; i += 2) {
        if (pixels[i] != row[i + 1] || pixels[i + 1] != row[i]) {
            ++wrong_pixels;
        }
    }
}

int main(void) {
    unsigned y;
    unsigned missing = 0;
    int shown;
    if (le32(picture_bmp + 18) != WIDTH || le32(picture_bmp + 22) != HEIGHT) {
        board_write("FAIL picture.bmp is not 120x80 bottom-up\n");
        return 1;
    }
    shown = show_picture();
    for (y = 0; y < HEIGHT; ++y) {
        missing += rows_seen[y] != 1;
    }
    if (shown != 0 || wrong_pixels != 0 || wrong_calls != 0 || missing != 0) {
        board_write("FAIL show_picture gave ");
        board_write(shown == 0 ? "0" : "-1");
        board_write(", wrong pixels ");
        board_write_uint(wrong_pixels);
        board_write(", wrong calls ");
        board_write_uint(wrong_calls);
        board_write(", rows not sent once ");
        board_write_uint(missing);
        board_write("\n");
        return 1;
    }
    board_write("road: 80 rows of 120 pixels on the panel, each as in picture.bmp\n");
    return 0;
}
