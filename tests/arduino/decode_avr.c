/* SPDX-License-Identifier: MIT */
/* decode_avr.c - the decoder on an 8-bit AVR (an ATmega2560 under simavr),
   as the Arduino library builds it: rle/decode.c as it is. The picture is
   one of the samples, made into a PROGMEM asset by img2rle16 (picture.c),
   and the reference is the sample BMP itself, also in program memory
   (reference.c, from xxd -i): the BMP is RGB565 already, so its pixels are
   the picture's, rows bottom-up. Row by row into one line buffer, the
   stream copied out of flash in pieces of 1, 7 and 64 bytes, in both byte
   orders: every pixel is checked. The same with the first pixels of each
   row passed over (rle_decoder_skip) and the rest checked; and streams
   damaged as they are copied out (a header 0x80 in the middle, cut short
   inside a block, cut between blocks, a byte after the end marker) passed
   over whole with rle_decoder_skip and with rle_decoder_run into a line
   thrown away: the same error, pixels and offset. Then docs/firmware.md's
   draw_logo_from_pieces (pieces.c, logo.c: the same sample with its
   marks, all in program memory) draws rectangles and bands, each pixel
   checked. Then a translucent picture of 20x12 made here in RAM, colour
   and alpha streams, blended over a background by rle_image_draw (the
   row callback putting back what is behind the next row) and into a
   framebuffer by rle_image_blend, in both byte orders, each pixel against
   the exact model of the blend. The verdict goes to the serial port
   (UART0), then the core sleeps, which ends the simulation. */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/pgmspace.h>
#include <avr/sleep.h>

#include "logo.h"
#include "picture.h"

int draw_logo_from_pieces(unsigned x, unsigned y, unsigned width, unsigned height);

extern const unsigned char ui_bmp[] PROGMEM;

static void put(char c) {
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = c;
}

static void say(const char* text) {
    while (*text) {
        put(*text++);
    }
}

static void say_number(unsigned long n) {
    char digits[12];
    int i = 0;
    do {
        digits[i++] = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0);
    while (i > 0) {
        put(digits[--i]);
    }
}

static unsigned long wrong;

static uint32_t le32(uint16_t at) {
    return (uint32_t)pgm_read_byte(ui_bmp + at) | (uint32_t)pgm_read_byte(ui_bmp + at + 1) << 8 |
           (uint32_t)pgm_read_byte(ui_bmp + at + 2) << 16 | (uint32_t)pgm_read_byte(ui_bmp + at + 3) << 24;
}

/* Decodes the picture, `piece` bytes of stream at a time, and checks each
   row against the BMP's, the first `pass` pixels of each row passed over
   with rle_decoder_skip; returns 0 when the stream ended well. */
static int decode(size_t piece, rle_order order, size_t pass) {
    static uint8_t line[2 * picture_WIDTH];
    uint8_t in[64];
    size_t start = 0, have = 0, read = 0;
    unsigned row;
    rle_decoder d;
    const uint16_t offset = (uint16_t)le32(10);
    rle_decoder_init_as(&d, (uint64_t)picture.width * picture.height, order);
    for (row = 0; row < picture.height; ++row) {
        size_t filled = 0, i;
        const uint16_t bmp_row = (uint16_t)(offset + (picture.height - 1 - row) * 2u * picture.width);
        size_t passed = 0;
        while (passed < pass) {
            rle_progress p;
            if (have == 0) {
                if (read == picture.size) {
                    return -1;
                }
                have = picture.size - read < piece ? picture.size - read : piece;
                memcpy_P(in, picture.stream + read, have);
                read += have;
                start = 0;
            }
            p = rle_decoder_skip(&d, in + start, have, pass - passed);
            start += p.consumed;
            have -= p.consumed;
            passed += p.produced;
            if (p.status == RLE_FAILED || (p.status == RLE_DONE && passed < pass)) {
                return -1;
            }
        }
        filled = pass;
        while (filled < picture.width) {
            rle_progress p;
            if (have == 0) {
                if (read == picture.size) {
                    return -1;
                }
                have = picture.size - read < piece ? picture.size - read : piece;
                memcpy_P(in, picture.stream + read, have);
                read += have;
                start = 0;
            }
            p = rle_decoder_run(&d, in + start, have, line + 2 * filled, picture.width - filled);
            start += p.consumed;
            have -= p.consumed;
            filled += p.produced;
            if (p.status == RLE_FAILED || p.status == RLE_DONE) {
                if (filled < picture.width) {
                    return -1;
                }
            }
        }
        for (i = 2u * pass; i < 2u * picture.width; ++i) {
            /* The BMP holds b0 b1; the stream order is b1 b0. */
            const uint8_t want = pgm_read_byte(ui_bmp + bmp_row + (order == RLE_INPUT_ORDER ? i : i ^ 1));
            wrong += line[i] != want;
        }
    }
    while (have != 0 || read < picture.size) {
        rle_progress p;
        if (have == 0) {
            have = picture.size - read < piece ? picture.size - read : piece;
            memcpy_P(in, picture.stream + read, have);
            read += have;
            start = 0;
        }
        p = rle_decoder_run(&d, in + start, have, NULL, 0);
        start += p.consumed;
        have -= p.consumed;
        if (p.consumed == 0) {
            break;
        }
    }
    return rle_decoder_finish(&d).error == RLE_OK ? 0 : -1;
}

/* For draw_logo_from_pieces: the pieces out of program memory, and a
   panel that checks each pixel against the BMP (rows bottom-up; the
   stream's byte order) and counts them. */
static unsigned long drawn;

void read_stream(uint32_t offset, uint8_t* buffer, size_t size) {
    memcpy_P(buffer, logo.stream + offset, size);
}

void panel_write_pixels(unsigned x, unsigned y, const uint8_t* pixels, unsigned count) {
    const uint16_t row = (uint16_t)(le32(10) + (logo_HEIGHT - 1 - y) * 2u * logo_WIDTH + 2u * x);
    unsigned i;
    if (y >= logo_HEIGHT || x + count > logo_WIDTH) {
        ++wrong;
        return;
    }
    for (i = 0; i < 2u * count; ++i) {
        wrong += pixels[i] != pgm_read_byte(ui_bmp + row + (i ^ 1u));
    }
    drawn += count;
}

/* Byte `at` of the stream as damaged: `bad_at` made 0x80, and past the
   stream's end a 0x00. */
static uint8_t damaged_byte(size_t at, size_t bad_at) {
    if (at == bad_at) {
        return 0x80;
    }
    return at < picture.size ? pgm_read_byte(picture.stream + at) : 0x00;
}

/* The stream's first `size` bytes, damaged at `bad_at`, in pieces of
   `piece`, passed over whole: with rle_decoder_skip, or with
   rle_decoder_run into a line thrown away. */
static rle_result pass_over(size_t piece, int skipping, size_t size, size_t bad_at) {
    static uint8_t line[2 * picture_WIDTH];
    uint8_t in[64];
    size_t start = 0, have = 0, read = 0;
    rle_decoder d;
    rle_decoder_init(&d, (uint64_t)picture.width * picture.height);
    for (;;) {
        rle_progress p;
        if (have == 0) {
            size_t i;
            if (read == size) {
                break;
            }
            have = size - read < piece ? size - read : piece;
            for (i = 0; i < have; ++i) {
                in[i] = damaged_byte(read + i, bad_at);
            }
            read += have;
            start = 0;
        }
        p = skipping ? rle_decoder_skip(&d, in + start, have, 60000u)
                     : rle_decoder_run(&d, in + start, have, line, picture_WIDTH);
        start += p.consumed;
        have -= p.consumed;
        if (p.status == RLE_FAILED) {
            break;
        }
    }
    return rle_decoder_finish(&d);
}

/* The header of the block that holds pixel `pixel`. */
static size_t block_at(uint32_t pixel) {
    size_t at = 0;
    uint32_t before = 0;
    for (;;) {
        const uint8_t h = pgm_read_byte(picture.stream + at);
        if (h == 0 || before + (h & 0x7Fu) > pixel) {
            return at;
        }
        before += h & 0x7Fu;
        at += h > 0x80 ? 3u : 1u + 2u * h;
    }
}


/* ---------------------------------------------------------------------------
   A translucent picture, in RAM
   --------------------------------------------------------------------------- */

#define TW 20u
#define TH 12u

static uint16_t t_colour(unsigned x, unsigned y) {
    return (uint16_t)((x / 3u) * 0x1234u + y * 0x0841u);
}

/* Transparent, a ramp, opaque, a ramp: one repeat or literal block each. */
static uint8_t t_alpha(unsigned x, unsigned y) {
    if (x < 4) {
        return 0;
    }
    if (x >= 8 && x < 14) {
        return 255;
    }
    return (uint8_t)(x * 23u + y * 7u + 1u);
}

static uint16_t t_behind(unsigned x, unsigned y) {
    return (uint16_t)(x * 0x0821u ^ y * 0x1111u);
}

static unsigned t_channel(unsigned long s, unsigned long d, unsigned long a) {
    return (unsigned)((2u * (s * a + d * (255u - a)) + 255u) / 510u);
}

static uint16_t t_model(unsigned x, unsigned y) {
    const uint16_t s = t_colour(x, y), d = t_behind(x, y);
    const uint8_t a = t_alpha(x, y);
    return (uint16_t)((uint16_t)t_channel(s >> 11, d >> 11, a) << 11 |
                      (uint16_t)t_channel(s >> 5 & 0x3Fu, d >> 5 & 0x3Fu, a) << 5 | t_channel(s & 0x1Fu, d & 0x1Fu, a));
}

static uint8_t t_stream[TH * (1u + 2u * TW) + 1u];
static uint8_t t_plane[TH * 16u + 1u];
static uint8_t t_line[2u * TW];
static rle_order t_order;

static void t_put(uint8_t* at, uint16_t v) {
    at[t_order == RLE_STREAM_ORDER ? 0 : 1] = (uint8_t)(v >> 8);
    at[t_order == RLE_STREAM_ORDER ? 1 : 0] = (uint8_t)v;
}

static void t_check(unsigned y, const uint8_t* pixels) {
    unsigned x;
    for (x = 0; x < TW; ++x) {
        uint8_t want[2];
        t_put(want, t_model(x, y));
        wrong += pixels[2 * x] != want[0] || pixels[2 * x + 1] != want[1];
    }
}

static void t_row(void* context, uint16_t y, const uint8_t* pixels, uint16_t count) {
    unsigned x;
    ++*(unsigned*)context;
    wrong += count != TW;
    t_check(y, pixels);
    for (x = 0; x < TW; ++x) {
        t_put(t_line + 2 * x, t_behind(x, y + 1u));
    }
}

/* Returns the drawings that failed. */
static unsigned translucent(void) {
    static uint8_t frame[TH][2u * TW + 2u];
    static const rle_alpha plane = {sizeof t_plane, t_plane, NULL, rle_image_draw_alpha};
    static const rle_image image = {TW, TH, sizeof t_stream, t_stream, NULL, 0, &plane};
    unsigned failed = 0, x, y, n = 0, m = 0;
    for (y = 0; y < TH; ++y) {
        t_stream[n++] = TW;
        for (x = 0; x < TW; ++x) {
            t_stream[n++] = (uint8_t)(t_colour(x, y) >> 8);
            t_stream[n++] = (uint8_t)t_colour(x, y);
        }
        t_plane[m++] = 0x84;
        t_plane[m++] = 0x00;
        t_plane[m++] = 4;
        for (x = 4; x < 8; ++x) {
            t_plane[m++] = t_alpha(x, y);
        }
        t_plane[m++] = 0x86;
        t_plane[m++] = 0xFF;
        t_plane[m++] = 6;
        for (x = 14; x < TW; ++x) {
            t_plane[m++] = t_alpha(x, y);
        }
    }
    t_stream[n] = 0x00;
    t_plane[m] = 0x00;
    for (t_order = RLE_INPUT_ORDER; t_order <= RLE_STREAM_ORDER; t_order = (rle_order)(t_order + 1)) {
        unsigned rows = 0;
        rle_result r;
        for (x = 0; x < TW; ++x) {
            t_put(t_line + 2 * x, t_behind(x, 0));
        }
        r = rle_image_draw(&image, t_order, 0, 0, TW, TH, t_line, t_row, &rows);
        failed += r.error != RLE_OK || rows != TH;
        for (y = 0; y < TH; ++y) {
            for (x = 0; x < TW; ++x) {
                t_put(&frame[y][2 * x], t_behind(x, y));
            }
            frame[y][2 * TW] = frame[y][2 * TW + 1] = 0xA5;
        }
        r = rle_image_blend(&image, t_order, 0, 0, TW, TH, &frame[0][0], sizeof frame[0]);
        failed += r.error != RLE_OK;
        for (y = 0; y < TH; ++y) {
            t_check(y, frame[y]);
            wrong += frame[y][2 * TW] != 0xA5 || frame[y][2 * TW + 1] != 0xA5;
        }
    }
    return failed;
}

int main(void) {
    static const size_t pieces[] = {1, 7, 64};
    unsigned failed = 0, runs = 0, k;
    int order;
    UCSR0B = 1 << TXEN0;
    if (le32(18) != picture_WIDTH || le32(22) != picture_HEIGHT) {
        failed = 1;
    }
    for (order = RLE_INPUT_ORDER; order <= RLE_STREAM_ORDER; ++order) {
        for (k = 0; k < sizeof pieces / sizeof pieces[0]; ++k) {
            failed += decode(pieces[k], (rle_order)order, 0) != 0;
            failed += decode(pieces[k], (rle_order)order, picture_WIDTH - 9) != 0;
            runs += 2;
        }
    }
    {
        /* size, bad_at: the stream damaged. */
        const size_t middle = block_at((uint32_t)picture.width * picture.height / 2);
        const size_t damages[][2] = {
            {picture.size, middle}, {middle + 2, (size_t)-1}, {middle, (size_t)-1},
            {picture.size + 1, (size_t)-1}, {picture.size, (size_t)-1},
        };
        for (k = 0; k < sizeof damages / sizeof damages[0]; ++k) {
            size_t i;
            for (i = 0; i < sizeof pieces / sizeof pieces[0]; ++i) {
                const rle_result skipped = pass_over(pieces[i], 1, damages[k][0], damages[k][1]);
                const rle_result thrown = pass_over(pieces[i], 0, damages[k][0], damages[k][1]);
                /* The whole stream undamaged ends well; each other fails. */
                failed += (skipped.error == RLE_OK) != (k == 4) || skipped.error != thrown.error ||
                          skipped.pixels != thrown.pixels || skipped.offset != thrown.offset;
                ++runs;
            }
        }
    }
    {
        /* x, y, width, height: inside, the last pixel, and bands. */
        static const uint8_t rectangles[][4] = {{37, 21, 50, 30}, {127, 95, 1, 1}, {0, 0, 128, 24},
                                                {0, 24, 128, 24}, {0, 72, 128, 24}};
        if (logo.marks == NULL || logo.mark_rows != 16) {
            ++failed;
        }
        for (k = 0; k < sizeof rectangles / sizeof rectangles[0]; ++k) {
            const uint8_t* r = rectangles[k];
            drawn = 0;
            failed += draw_logo_from_pieces(r[0], r[1], r[2], r[3]) != 0 || drawn != (unsigned long)r[2] * r[3];
            ++runs;
        }
    }
    failed += translucent();
    runs += 4;
    say(failed == 0 && wrong == 0 ? "PASS " : "FAIL ");
    say_number(runs);
    say(" decodes of ");
    say_number(picture_WIDTH);
    say("x");
    say_number(picture_HEIGHT);
    say(" pixels, ");
    say_number(failed);
    say(" failed, ");
    say_number(wrong);
    say(" wrong bytes\n");
    cli();
    sleep_mode();
    return 0;
}
