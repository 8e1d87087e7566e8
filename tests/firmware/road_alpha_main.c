/* SPDX-License-Identifier: MIT */
/* road_alpha_main.c - the end of the road for a translucent picture: one
   made with ImageMagick (soft edges, transparent and opaque parts), turned
   into a C asset with its alpha plane and marks by img2rle16 --alpha, and
   drawn here two ways, each for the whole picture and for rectangles that
   start mid-picture (from a mark) or run off its edge:
     - rle_image_draw over a solid colour, two colours in turn, the row
       callback putting the colour back into the line as docs/firmware.md
       shows; every row is checked against over_pixels (stream order, as a
       panel takes them);
     - rle_image_blend into a framebuffer holding a pattern, the picture
       placed inside it, so that the pixels around it are checked too; the
       framebuffer afterwards must be blended_pixels inside the rectangle
       and the pattern everywhere else (input order).
   What is checked against (expected_alpha.c, in flash) is computed by
   road.sh on the host from the PNG's own pixels, blended with the integer
   formula of docs/firmware.md. Exits 0 when all of it holds. */
#include "board.h"
#include "icon.h"

/* Where the picture lies in the framebuffer, and the framebuffer's size. */
#define AT_X 3u
#define AT_Y 2u
#define FRAME_WIDTH (icon_WIDTH + 8)
#define FRAME_HEIGHT (icon_HEIGHT + 5)

extern const uint16_t backgrounds[2];
extern const unsigned char over_pixels[2][2 * icon_WIDTH * icon_HEIGHT];
extern const unsigned char blended_pixels[FRAME_HEIGHT][2 * FRAME_WIDTH];

/* The framebuffer's pattern at (x, y); road.sh computes the same. */
static uint16_t pattern(unsigned x, unsigned y) {
    return (uint16_t)((((uint32_t)x * 40503u + (uint32_t)y * 9973u) * 2654435761u) >> 16);
}

/* The rectangles drawn: x, y, width, height of the picture, and the part
   of it that lies inside the picture. */
struct rectangle {
    uint16_t x, y, width, height;
    uint16_t clipped_width, clipped_height;
};
static const struct rectangle rectangles[] = {
    {0, 0, icon_WIDTH, icon_HEIGHT, icon_WIDTH, icon_HEIGHT},
    {5, 13, 30, 17, 30, 17},
    {icon_WIDTH - 9, icon_HEIGHT - 11, 40, 40, 9, 11},
};
#define RECTANGLES (sizeof rectangles / sizeof rectangles[0])

/* The drawing over a solid colour: the line, what the rows must be, and
   what went wrong. */
struct over {
    const struct rectangle* r;
    const unsigned char* expected;
    uint16_t background;
    unsigned next_row;
    unsigned wrong_calls, wrong_bytes;
};

static void fill(uint8_t* line, uint16_t colour, unsigned count) {
    unsigned i;
    for (i = 0; i < count; ++i) {
        line[2 * i] = (uint8_t)(colour >> 8);
        line[2 * i + 1] = (uint8_t)colour;
    }
}

static void check_row(void* context, uint16_t y, const uint8_t* pixels, uint16_t count) {
    struct over* o = context;
    const unsigned char* want = o->expected + 2 * ((size_t)y * icon_WIDTH + o->r->x);
    unsigned i;
    if (y != o->r->y + o->next_row || count != o->r->clipped_width || o->next_row >= o->r->clipped_height) {
        ++o->wrong_calls;
        return;
    }
    ++o->next_row;
    for (i = 0; i < 2u * count; ++i) {
        o->wrong_bytes += pixels[i] != want[i];
    }
    fill((uint8_t*)pixels, o->background, count);
}

static uint8_t frame[FRAME_HEIGHT][2 * FRAME_WIDTH];

static void paint_pattern(void) {
    unsigned x, y;
    for (y = 0; y < FRAME_HEIGHT; ++y) {
        for (x = 0; x < FRAME_WIDTH; ++x) {
            const uint16_t v = pattern(x, y);
            frame[y][2 * x] = (uint8_t)v;
            frame[y][2 * x + 1] = (uint8_t)(v >> 8);
        }
    }
}

/* The framebuffer's bytes that differ from the pattern blended inside the
   rectangle r (picture coordinates) and left alone outside it. */
static unsigned wrong_frame_bytes(const struct rectangle* r) {
    unsigned x, y, wrong = 0;
    for (y = 0; y < FRAME_HEIGHT; ++y) {
        for (x = 0; x < FRAME_WIDTH; ++x) {
            const unsigned inside = x >= AT_X + r->x && x < AT_X + r->x + r->clipped_width && y >= AT_Y + r->y &&
                                    y < AT_Y + r->y + r->clipped_height;
            const uint16_t v = pattern(x, y);
            const uint8_t lo = inside ? blended_pixels[y][2 * x] : (uint8_t)v;
            const uint8_t hi = inside ? blended_pixels[y][2 * x + 1] : (uint8_t)(v >> 8);
            wrong += (frame[y][2 * x] != lo) + (frame[y][2 * x + 1] != hi);
        }
    }
    return wrong;
}

static unsigned report(const char* what, unsigned k, rle_result result, unsigned wrong_calls, unsigned wrong_bytes) {
    if (result.error == RLE_OK && wrong_calls == 0 && wrong_bytes == 0) {
        return 0;
    }
    board_write("FAIL ");
    board_write(what);
    board_write(", rectangle ");
    board_write_uint(k);
    board_write(": error ");
    board_write_uint((uint64_t)result.error);
    board_write(", wrong calls ");
    board_write_uint(wrong_calls);
    board_write(", wrong bytes ");
    board_write_uint(wrong_bytes);
    board_write("\n");
    return 1;
}

int main(void) {
    static uint8_t line[2 * icon_WIDTH];
    unsigned k, b, failed = 0;
    if (icon.alpha == NULL || icon.alpha->draw != rle_image_draw_alpha || icon.marks == NULL ||
        icon.alpha->marks == NULL || icon.mark_rows != 8) {
        board_write("FAIL img2rle16 --alpha gave icon no alpha plane, or no marks every 8 rows\n");
        return 1;
    }
    for (k = 0; k < RECTANGLES; ++k) {
        const struct rectangle* r = &rectangles[k];
        rle_result result;
        for (b = 0; b < 2; ++b) {
            struct over o = {0};
            o.r = r;
            o.expected = over_pixels[b];
            o.background = backgrounds[b];
            fill(line, o.background, r->clipped_width);
            result = rle_image_draw(&icon, RLE_STREAM_ORDER, r->x, r->y, r->width, r->height, line, check_row, &o);
            failed += report(b == 0 ? "rle_image_draw over the first colour" : "rle_image_draw over the second colour",
                             k, result, o.wrong_calls + (o.next_row != r->clipped_height), o.wrong_bytes);
        }
        paint_pattern();
        result = rle_image_blend(&icon, RLE_INPUT_ORDER, r->x, r->y, r->width, r->height,
                                 &frame[AT_Y + r->y][2 * (AT_X + r->x)], sizeof frame[0]);
        failed += report("rle_image_blend over the pattern", k, result, 0, wrong_frame_bytes(r));
    }
    if (failed != 0) {
        return 1;
    }
    board_write("road: icon drawn over two colours and blended over a pattern, whole and in rectangles, "
                "each byte as the host computed it from icon.png\n");
    return 0;
}
