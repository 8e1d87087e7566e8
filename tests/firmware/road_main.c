/* SPDX-License-Identifier: MIT */
/* road_main.c - the end of the road the README walks: a picture made with
   ImageMagick, turned into a C asset by img2rle16, and shown on a "panel"
   by the README's own show_logo (show.c, taken from the README by road.sh).
   The panel here checks every row it is sent against the picture as
   ImageMagick reads it, rounded to RGB565 by road.sh (expected.c, in flash
   too): pixel for pixel, in the panel's byte order (the stream's, high
   byte first), every row once, top row first. Then docs/firmware.md's
   bands and rectangles (draw.c, pieces.c): every pixel of each drawing
   where it belongs, each exactly once, none outside it. Exits 0 when all
   of it holds. */
#include "board.h"
#include "logo.h"

extern const unsigned char expected_pixels[2 * logo_WIDTH * logo_HEIGHT];
int show_logo(void);
int draw_logo_in_bands(void);
int redraw_logo(unsigned x, unsigned y, unsigned width, unsigned height);
int draw_logo_from_pieces(unsigned x, unsigned y, unsigned width, unsigned height);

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

/* The pixels a drawing wrote, a bit each, and what went wrong. */
static uint8_t seen[(logo_WIDTH * logo_HEIGHT + 7) / 8];
static unsigned drawn_twice, drawn_wrong;

void panel_write_pixels(unsigned x, unsigned y, const uint8_t* pixels, unsigned count) {
    unsigned i;
    if (y >= logo_HEIGHT || x > logo_WIDTH || count > logo_WIDTH - x) {
        ++drawn_wrong;
        return;
    }
    for (i = 0; i < count; ++i) {
        const unsigned at = y * logo_WIDTH + x + i;
        drawn_twice += (seen[at / 8] >> (at % 8)) & 1u;
        seen[at / 8] |= (uint8_t)(1u << (at % 8));
        drawn_wrong += pixels[2 * i] != expected_pixels[2 * at] || pixels[2 * i + 1] != expected_pixels[2 * at + 1];
    }
}

/* The pieces of docs/firmware.md's draw_logo_from_pieces, from the flash
   the asset is in, as a read of SPI flash would give them. */
void read_stream(uint32_t offset, uint8_t* buffer, size_t size) {
    memcpy(buffer, logo.stream + offset, size);
}

/* One drawing: its result 0, and the rectangle x, y, w, h (clipped) drawn,
   each pixel once, nothing else. */
static int check_drawing(const char* what, int result, unsigned x, unsigned y, unsigned w, unsigned h) {
    unsigned at, wrong_area = 0;
    for (at = 0; at < logo_WIDTH * logo_HEIGHT; ++at) {
        const unsigned col = at % logo_WIDTH, row = at / logo_WIDTH;
        const unsigned inside = col >= x && col < x + w && row >= y && row < y + h;
        wrong_area += ((seen[at / 8] >> (at % 8)) & 1u) != inside;
    }
    if (result != 0 || drawn_twice != 0 || drawn_wrong != 0 || wrong_area != 0) {
        board_write("FAIL ");
        board_write(what);
        board_write(": result ");
        board_write(result == 0 ? "0" : "-1");
        board_write(", pixels drawn twice ");
        board_write_uint(drawn_twice);
        board_write(", wrong ");
        board_write_uint(drawn_wrong);
        board_write(", outside the rectangle or missing ");
        board_write_uint(wrong_area);
        board_write("\n");
        return 1;
    }
    memset(seen, 0, sizeof seen);
    return 0;
}

int main(void) {
    unsigned y;
    unsigned missing = 0;
    int shown;
    unsigned failed = 0;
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

    if (logo.marks == NULL || logo.mark_rows != 16) {
        board_write("FAIL img2rle16 gave logo no marks every 16 rows\n");
        return 1;
    }
    failed += check_drawing("draw_logo_in_bands", draw_logo_in_bands(), 0, 0, logo_WIDTH, logo_HEIGHT);
    failed += check_drawing("redraw_logo, a rectangle inside", redraw_logo(37, 21, 50, 30), 37, 21, 50, 30);
    failed += check_drawing("redraw_logo, clipped at the bottom right", redraw_logo(100, 70, 64, 32), 100, 70,
                            logo_WIDTH - 100, logo_HEIGHT - 70);
    failed += check_drawing("redraw_logo, outside", redraw_logo(logo_WIDTH, 0, 10, 10), 0, 0, 0, 0);
    failed += check_drawing("draw_logo_from_pieces, a rectangle inside", draw_logo_from_pieces(37, 21, 50, 30), 37,
                            21, 50, 30);
    failed += check_drawing("draw_logo_from_pieces, the bottom right corner",
                            draw_logo_from_pieces(logo_WIDTH - 1, logo_HEIGHT - 1, 1, 1), logo_WIDTH - 1,
                            logo_HEIGHT - 1, 1, 1);
    for (y = 0; y < logo_HEIGHT; y += 24) {
        const unsigned h = logo_HEIGHT - y < 24 ? logo_HEIGHT - y : 24;
        failed += check_drawing("draw_logo_from_pieces, a band", draw_logo_from_pieces(0, y, logo_WIDTH, h), 0, y,
                                logo_WIDTH, h);
    }
    if (failed != 0) {
        return 1;
    }
    board_write("road: logo drawn in bands and rectangles, from memory and from pieces, each pixel as in logo.png\n");
    return 0;
}
