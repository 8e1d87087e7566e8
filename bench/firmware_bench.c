/* SPDX-License-Identifier: MIT */
/* firmware_bench.c - instructions per decoded pixel, on an emulated
   Cortex-M or RISC-V core, for one picture linked into flash.

   Built by tests/firmware/CMakeLists.txt for each board and each build of the
   decoder, run by bench/firmware under qemu-system-arm -icount shift=N
   (RISC-V: qemu-system-riscv32 -icount shift=0).
   Under -icount QEMU's virtual clock advances a fixed 2^N ns per
   instruction executed, so SysTick, clocked from it, counts instructions -
   the same count on every run, unlike a clock of the host. (QEMU does not
   model the cycle counter, and these are instructions, not cycles: a load
   and a taken branch count one each.)

   SysTick is a 24-bit down-counter; the interrupt counts its wraps (about
   2.6 million instructions apart at N = 8), and a reading combines both.
   Ticks become instructions by a calibration in the program itself - two
   runs of a loop of exactly two instructions a turn, whose difference
   leaves out everything but the turns - since the boards clock SysTick
   differently. The cost of a reading pair, measured the same way around
   nothing, is taken off every measurement.

   On RISC-V the ticks are the core's own count of instructions retired,
   minstret (64 bits with minstreth), which QEMU under -icount keeps
   exactly, one tick an instruction at shift 0; the calibration then finds
   one instruction a tick.

   Measured, for the picture:
     whole   one rle_decode call into a buffer of the whole picture, where
             RAM holds it (not on the micro:bit, but for the smallest);
     stream  the incremental decoder, rle_decoder_init_as, run and finish,
     input   fed 64-byte pieces into a window of one row - a panel's line
             buffer - in RLE_STREAM_ORDER and RLE_INPUT_ORDER;
     memory  row by row again, the whole stream given to each call (a
             stream in memory-mapped flash), stream order, each row
             handed to a function: the baseline of the rest, the whole
             loop counted, and today's way to reach a rectangle at the
             bottom (decode from the top down to its last row);
     skip    every pixel passed over in one rle_decoder_skip call;
     rect-plain, rect-marks
             a 64x32 rectangle at the bottom right drawn with
             rle_image_draw, without marks (passing over all above it)
             and with a mark every 16 rows (made before, not counted);
     bands   the whole picture drawn in bands of 24 rows with
             rle_image_draw and the marks;
   only the decoder's calls are counted, not the loop around them nor what
   is done with a finished row (rle_image_draw's measured calls hand their
   rows to a callback that only counts them, a few instructions a row; a
   second call, not measured, checks the pixels). Every decode is then checked: its result,
   and the POSIX cksum of its pixels (in input byte order) against the
   host's cksum of the BMP's pixel area. A wrong decode ends the program
   with status 1 before any figure is printed.

   The method is tried on a loop of 2000 instructions, which must measure
   2000 and the few of its call.

   Then translucent pictures, made here whatever the picture (bench_alpha
   below says how): "alpha PICTURE CLASS PIXELS INSTRUCTIONS".

   Output, one line each: "picture NAME PIXELS STREAM_BYTES STATE_BYTES",
   "calibration TICKS INSTRUCTIONS", "loop 2000 MEASURED", then
   "result MODE PIXELS INSTRUCTIONS" or "skip MODE REASON", then the
   "alpha" lines. */
#include "board.h"
#include "picture.h"
#include "rle/rle.h"

#if !defined(FIRMWARE_MACHINE) || !defined(FIRMWARE_WORK_BYTES) || !defined(FIRMWARE_DECODER_BUILD)
#error "tests/firmware/CMakeLists.txt defines FIRMWARE_MACHINE, FIRMWARE_WORK_BYTES and FIRMWARE_DECODER_BUILD"
#endif

/* The longest row the line buffer takes: a 320-pixel panel's. */
#define LINE_PIXELS 320u
/* Input pieces, as they might arrive from external flash or a radio. */
#define PIECE 64u

static uint8_t work[FIRMWARE_WORK_BYTES] __attribute__((aligned(4)));
static uint8_t line[2 * LINE_PIXELS] __attribute__((aligned(4)));

#if defined(__riscv)

static void ticks_start(void) {
}

/* Instructions retired; the high half read again when the low one may
   have wrapped between. Not inlined: every reading must cost the same.
   (Zicsr, the control registers' instructions, is an extension of its own
   to GCC 12's assembler.) */
__attribute__((noinline)) static uint64_t ticks(void) {
    uint32_t high, low, again;
    do {
        __asm__ volatile(
            ".option push\n\t"
            ".option arch, +zicsr\n\t"
            "csrr %0, minstreth\n\t"
            "csrr %1, minstret\n\t"
            "csrr %2, minstreth\n\t"
            ".option pop"
            : "=r"(high), "=r"(low), "=r"(again));
    } while (high != again);
    return (uint64_t)high << 32 | low;
}

/* 2 * turns instructions, plus the call. */
__attribute__((noinline)) static void spin(uint32_t turns) {
    __asm__ volatile(
        "1: addi %0, %0, -1\n\t"
        "bnez %0, 1b"
        : "+r"(turns));
}

#else /* !defined(__riscv) */

/* SysTick and the interrupt control register (ARMv6-M to ARMv8-M alike). */
#define SYST_CSR (*(volatile uint32_t*)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t*)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t*)0xE000E018u)
#define ICSR (*(volatile uint32_t*)0xE000ED04u)
#define SYST_CSR_ENABLE 1u
#define SYST_CSR_TICKINT 2u
#define SYST_CSR_PROCESSOR_CLOCK 4u
#define ICSR_PENDSTSET (1u << 26)
#define SYST_MAX 0xFFFFFFu

static volatile uint32_t wraps;

void board_systick_handler(void) {
    wraps = wraps + 1;
}

static void ticks_start(void) {
    SYST_RVR = SYST_MAX;
    SYST_CVR = 0;
    wraps = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_PROCESSOR_CLOCK;
}

/* Ticks since ticks_start. A wrap between the two reads of `wraps`, or one
   that has happened but whose interrupt has not run yet, means reading
   again. Not inlined: every reading must cost the same. */
__attribute__((noinline)) static uint64_t ticks(void) {
    for (;;) {
        const uint32_t before = wraps;
        const uint32_t count = SYST_CVR;
        if ((ICSR & ICSR_PENDSTSET) == 0 && wraps == before) {
            return ((uint64_t)before << 24) + (SYST_MAX - count);
        }
    }
}

/* 2 * turns instructions, plus the call. (GCC hands Thumb-1 inline
   assembly to the assembler in the old divided syntax; this is unified.) */
__attribute__((noinline)) static void spin(uint32_t turns) {
    __asm__ volatile(
        ".syntax unified\n\t"
        "1: subs %0, %0, #1\n\t"
        "bne 1b"
        : "+l"(turns)
        :
        : "cc");
}

#endif /* defined(__riscv) */

/* Instructions per tick, as a fraction. */
static uint64_t calibration_ticks;
static uint64_t calibration_instructions;
/* Ticks of a reading pair around nothing. */
static uint64_t reading_ticks;
/* The method tried on a known count: spin(1000), 2000 instructions and
   the few of the call. */
static uint64_t loop_instructions;

static uint64_t instructions(uint64_t ticks_measured);

static void calibrate(void) {
    const uint32_t short_run = 1000;
    const uint32_t long_run = 201000;
    uint64_t t0, t1, t2, t3;
    t0 = ticks();
    spin(short_run);
    t1 = ticks();
    t2 = ticks();
    spin(long_run);
    t3 = ticks();
    calibration_ticks = (t3 - t2) - (t1 - t0);
    calibration_instructions = 2u * (uint64_t)(long_run - short_run);
    t0 = ticks();
    t1 = ticks();
    reading_ticks = t1 - t0;
    t0 = ticks();
    spin(short_run);
    t1 = ticks();
    loop_instructions = instructions(t1 - t0 - reading_ticks);
}

/* The ticks of a measurement, less the reading pair, in instructions
   (rounded to the nearest). */
static uint64_t instructions(uint64_t ticks_measured) {
    return (ticks_measured * calibration_instructions + calibration_ticks / 2) / calibration_ticks;
}

/* POSIX cksum: CRC-32 (polynomial 0x04C11DB7, most significant bit first)
   of the bytes, then of their count, least significant byte first, with
   no more bytes than it needs; the complement. Bit by bit: it runs outside
   the measurements, and needs no table in RAM. */
static uint32_t crc_byte(uint32_t crc, uint8_t byte) {
    crc ^= (uint32_t)byte << 24;
    for (int bit = 0; bit < 8; ++bit) {
        crc = (crc & 0x80000000u) != 0 ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

/* Pixels in `order`, taken in input byte order (b0 b1). */
static uint32_t crc_pixels(uint32_t crc, const uint8_t* pixels, size_t n, rle_order order) {
    const unsigned swap = order == RLE_STREAM_ORDER ? 1u : 0u;
    for (size_t i = 0; i < n; ++i) {
        crc = crc_byte(crc, pixels[2 * i + swap]);
        crc = crc_byte(crc, pixels[2 * i + (swap ^ 1u)]);
    }
    return crc;
}

static uint32_t crc_end(uint32_t crc, uint64_t length) {
    for (; length != 0; length >>= 8) {
        crc = crc_byte(crc, (uint8_t)length);
    }
    return ~crc;
}

static void fail(const struct picture* p, const char* mode, const char* what) {
    board_write("FAIL ");
    board_write(p->name);
    board_write(" on " FIRMWARE_MACHINE ", decoder -" FIRMWARE_DECODER_BUILD ", ");
    board_write(mode);
    board_write(": ");
    board_write(what);
    board_write("\n");
    board_exit(1);
}

/* A decode is reported only when it was right: the whole stream, every
   pixel, the host's checksum. */
static void verify(const struct picture* p, const char* mode, rle_result r, uint64_t pixels, uint32_t crc) {
    const size_t size = (size_t)(p->stream_end - p->stream);
    if (r.error != RLE_OK) {
        fail(p, mode, rle_error_text(r.error));
    }
    if (r.pixels != p->stream_pixels || pixels != p->stream_pixels || r.offset != size) {
        fail(p, mode, "pixel count or stream length");
    }
    if (crc_end(crc, 2 * pixels) != p->cksum) {
        fail(p, mode, "the pixels' checksum differs from the host's");
    }
}

static void print_result(const char* mode, uint64_t pixels, uint64_t ticks_measured) {
    board_write("result ");
    board_write(mode);
    board_write(" ");
    board_write_uint(pixels);
    board_write(" ");
    board_write_uint(instructions(ticks_measured));
    board_write("\n");
}

static void bench_whole(const struct picture* p) {
    const size_t size = (size_t)(p->stream_end - p->stream);
    const size_t pixels = p->stream_pixels;
    uint64_t t0, t1;
    rle_result r;
    if (2 * (uint64_t)pixels > sizeof work) {
        board_write("skip whole: ");
        board_write_uint(2 * (uint64_t)pixels);
        board_write(" bytes of pixels, ");
        board_write_uint(sizeof work);
        board_write(" bytes of RAM for them\n");
        return;
    }
    t0 = ticks();
    r = rle_decode(p->stream, size, work, pixels);
    t1 = ticks();
    verify(p, "whole", r, r.pixels <= pixels ? r.pixels : pixels, crc_pixels(0, work, pixels, RLE_INPUT_ORDER));
    print_result("whole", pixels, t1 - t0 - reading_ticks);
}

static void bench_rows(const struct picture* p, rle_order order, const char* mode) {
    const size_t size = (size_t)(p->stream_end - p->stream);
    const size_t row = p->row_pixels;
    rle_decoder d;
    size_t at = 0;
    size_t filled = 0;
    uint64_t decoded = 0;
    uint64_t measured = 0;
    uint32_t crc = 0;
    uint64_t t0;
    rle_result r;

    if (row > LINE_PIXELS) {
        fail(p, mode, "rows longer than the line buffer");
    }
    t0 = ticks();
    rle_decoder_init_as(&d, p->stream_pixels, order);
    measured += ticks() - t0 - reading_ticks;
    for (;;) {
        const size_t n = size - at < PIECE ? size - at : PIECE;
        rle_progress g;
        t0 = ticks();
        g = rle_decoder_run(&d, p->stream + at, n, line + 2 * filled, row - filled);
        measured += ticks() - t0 - reading_ticks;
        at += g.consumed;
        filled += g.produced;
        if (filled == row || (g.status == RLE_DONE && filled != 0)) {
            /* A finished row (or the last, short one) goes out. */
            crc = crc_pixels(crc, line, filled, order);
            decoded += filled;
            filled = 0;
        }
        if (g.status == RLE_DONE || g.status == RLE_FAILED || (g.status == RLE_NEED_INPUT && at == size)) {
            break;
        }
        if (g.consumed == 0 && g.produced == 0 && g.status != RLE_NEED_OUTPUT) {
            fail(p, mode, "the decoder made no progress");
        }
    }
    t0 = ticks();
    r = rle_decoder_finish(&d);
    measured += ticks() - t0 - reading_ticks;
    verify(p, mode, r, decoded, crc);
    print_result(mode, decoded, measured);
}

/* The picture as rle_image_draw takes it: rows of row_pixels, the
   stream's first row on top. */
static rle_image image_of(const struct picture* p) {
    const rle_image image = {(uint16_t)p->row_pixels, (uint16_t)(p->stream_pixels / p->row_pixels),
                             (uint32_t)(p->stream_end - p->stream), p->stream, NULL, 0, NULL};
    return image;
}

/* The rectangle measured: 64x32 at the bottom right (of a 320x240 panel,
   or of the picture where it is smaller). */
#define RECT_WIDTH 64u
#define RECT_HEIGHT 32u
/* Bands of 24 rows, ten on a 240-row panel; a mark every 16 rows. */
#define BAND 24u
#define MARK_ROWS 16u
#define MOST_MARKS 16u

static rle_mark marks[MOST_MARKS];

static unsigned rect_x(const rle_image* image) {
    return image->width > RECT_WIDTH ? image->width - RECT_WIDTH : 0;
}

static unsigned rect_y(const rle_image* image) {
    return image->height > RECT_HEIGHT ? image->height - RECT_HEIGHT : 0;
}

/* The checksum of what rle_image_draw hands on, and of the rectangle's
   pixels within a whole decode, to compare with it. */
struct drawn {
    uint32_t crc;
    uint64_t pixels;
};

static void take_row(void* context, uint16_t y, const uint8_t* pixels, uint16_t count) {
    struct drawn* d = context;
    (void)y;
    d->crc = crc_pixels(d->crc, pixels, count, RLE_STREAM_ORDER);
    d->pixels += count;
}

static uint32_t rect_crc;

/* What a measured row loop or rle_image_draw hands its rows to: a count
   (a panel would take them). */
static void count_row(void* context, uint16_t y, const uint8_t* pixels, uint16_t count) {
    (void)y;
    (void)pixels;
    *(uint32_t*)context += count;
}

/* Where the measured row loop hands its rows, as rle_image_draw does: a
   function it cannot see (a panel's). */
static rle_row_fn* volatile hand_row = count_row;

/* The picture row by row, the whole stream given to each call (a stream
   in memory-mapped flash), in stream order, each row handed to count_row:
   today's way to draw it, and to reach a rectangle at its bottom (decode
   from the top down to the rectangle's last row, which is the picture's).
   The figure the others are measured against: the whole loop is counted,
   as rle_image_draw's is. Then again, not counted, to check the pixels
   and take the rectangle's checksum. */
static uint32_t __attribute__((noinline)) decode_rows(const struct picture* p, rle_decoder* d, uint32_t* counted) {
    const size_t size = (size_t)(p->stream_end - p->stream);
    const size_t row = p->row_pixels;
    size_t at = 0;
    unsigned y = 0;
    rle_decoder_init_stream_order(d, p->stream_pixels);
    for (;;) {
        const rle_progress g = rle_decoder_run(d, p->stream + at, size - at, line, row);
        at += g.consumed;
        if (g.produced != row) {
            break;
        }
        hand_row(counted, (uint16_t)y++, line, (uint16_t)row);
    }
    return y;
}

static void bench_rows_in_memory(const struct picture* p) {
    const size_t size = (size_t)(p->stream_end - p->stream);
    const size_t row = p->row_pixels;
    const rle_image image = image_of(p);
    rle_decoder d;
    size_t at = 0;
    uint64_t decoded = 0;
    uint32_t crc = 0, counted = 0;
    uint64_t t0, t1;
    rle_result r;
    t0 = ticks();
    decode_rows(p, &d, &counted);
    t1 = ticks();
    rect_crc = 0;
    rle_decoder_init_stream_order(&d, p->stream_pixels);
    for (;;) {
        const rle_progress g = rle_decoder_run(&d, p->stream + at, size - at, line, row);
        at += g.consumed;
        crc = crc_pixels(crc, line, g.produced, RLE_STREAM_ORDER);
        if (g.produced == row && decoded / row >= rect_y(&image)) {
            const unsigned x = rect_x(&image);
            rect_crc = crc_pixels(rect_crc, line + 2 * x, image.width - x < RECT_WIDTH ? image.width - x : RECT_WIDTH,
                                  RLE_STREAM_ORDER);
        }
        decoded += g.produced;
        if (g.status != RLE_NEED_OUTPUT) {
            break;
        }
    }
    r = rle_decoder_finish(&d);
    if (counted != decoded) {
        fail(p, "memory", "the measured decode gave another count of pixels");
    }
    verify(p, "memory", r, decoded, crc);
    print_result("memory", decoded, t1 - t0 - reading_ticks);
}

/* Every pixel passed over in one rle_decoder_skip call, the whole stream
   given. */
static void bench_skip(const struct picture* p) {
    const size_t size = (size_t)(p->stream_end - p->stream);
    rle_decoder d;
    rle_progress g;
    rle_result r;
    uint64_t t0, t1;
    t0 = ticks();
    rle_decoder_init_stream_order(&d, p->stream_pixels);
    g = rle_decoder_skip(&d, p->stream, size, p->stream_pixels);
    r = rle_decoder_finish(&d);
    t1 = ticks();
    if (g.status != RLE_DONE || r.error != RLE_OK || g.produced != p->stream_pixels || r.offset != size) {
        fail(p, "skip", "the skip did not pass over the whole stream");
    }
    print_result("skip", g.produced, t1 - t0 - reading_ticks);
}

/* The rectangle at the bottom right with rle_image_draw, from the marks
   or from the top; then again, not measured, its pixels against the whole
   decode's. */
static void bench_rectangle(const struct picture* p, const rle_image* image, const char* mode) {
    const unsigned x = rect_x(image), y = rect_y(image);
    struct drawn drawn = {0, 0};
    uint32_t counted = 0;
    uint64_t t0, t1;
    rle_result r;
    t0 = ticks();
    r = rle_image_draw(image, RLE_STREAM_ORDER, (uint16_t)x, (uint16_t)y, RECT_WIDTH, RECT_HEIGHT, line, count_row,
                       &counted);
    t1 = ticks();
    rle_image_draw(image, RLE_STREAM_ORDER, (uint16_t)x, (uint16_t)y, RECT_WIDTH, RECT_HEIGHT, line, take_row,
                   &drawn);
    if (r.error != RLE_OK || drawn.crc != rect_crc || r.pixels != drawn.pixels || counted != drawn.pixels ||
        drawn.pixels != (uint64_t)(image->width - x) * (image->height - y)) {
        fail(p, mode, "the rectangle's pixels differ from the whole decode's");
    }
    print_result(mode, drawn.pixels, t1 - t0 - reading_ticks);
}

/* The whole picture drawn in bands of BAND rows with rle_image_draw, from
   the marks; every pixel against the host's checksum. */
static void bench_bands(const struct picture* p, const rle_image* image) {
    struct drawn drawn = {0, 0};
    uint32_t counted = 0;
    uint64_t measured = 0;
    unsigned y;
    for (y = 0; y < image->height; y += BAND) {
        rle_result r;
        uint64_t t0 = ticks();
        r = rle_image_draw(image, RLE_STREAM_ORDER, 0, (uint16_t)y, image->width, BAND, line, count_row, &counted);
        measured += ticks() - t0 - reading_ticks;
        rle_image_draw(image, RLE_STREAM_ORDER, 0, (uint16_t)y, image->width, BAND, line, take_row, &drawn);
        if (r.error != RLE_OK) {
            fail(p, "bands", rle_error_text(r.error));
        }
    }
    if (counted != drawn.pixels) {
        fail(p, "bands", "the two drawings differ");
    }
    if (drawn.pixels != p->stream_pixels || crc_end(drawn.crc, 2 * drawn.pixels) != p->cksum) {
        fail(p, "bands", "the pixels' checksum differs from the host's");
    }
    print_result("bands", drawn.pixels, measured);
}

/* Skipping, a rectangle with marks and without, and bands: the picture
   as rle_image_draw sees it, with marks every MARK_ROWS rows made here
   (not measured). Prints "marks COUNT BYTES" too. */
static void bench_drawing(const struct picture* p) {
    rle_image image = image_of(p);
    const size_t size = (size_t)(p->stream_end - p->stream);
    const size_t count = (image.height + MARK_ROWS - 1) / MARK_ROWS;
    if (p->stream_pixels % p->row_pixels != 0 || image.width > LINE_PIXELS || count > MOST_MARKS) {
        board_write("skip drawing: the picture is not whole rows of a line\n");
        return;
    }
    bench_rows_in_memory(p);
    bench_skip(p);
    bench_rectangle(p, &image, "rect-plain");
    if (rle_mark_rows(p->stream, size, image.width, MARK_ROWS, marks, count).error != RLE_OK) {
        fail(p, "marks", "rle_mark_rows failed");
    }
    image.marks = marks;
    image.mark_rows = MARK_ROWS;
    bench_rectangle(p, &image, "rect-marks");
    bench_bands(p, &image);
    board_write("marks ");
    board_write_uint(count);
    board_write(" ");
    board_write_uint(count * sizeof(rle_mark));
    board_write("\n");
}


/* ---------------------------------------------------------------------------
   Translucent pictures
   ---------------------------------------------------------------------------
   Two pictures of 320x60 made here (80x60 where RAM is short: the
   micro:bit), colour and alpha streams both, by a plain encoder of the
   block rule:
     icons   a UI icon set: ten rows of transparent ground, a row of four
             rounded squares of flat colours with soft edges (2 pixels from
             0 to 255), a row of discs, then text-like strokes (one pixel
             opaque, its neighbours half);
     cutout  a photograph-like picture (a gradient with noise) seen
             through a soft-edged rounded rectangle: ten transparent rows
             above, an opaque middle, 3 pixels of edge.
   Under a transparent pixel the colour continues the run beside it, as
   img2rle16 picks it, so transparency costs the colour stream nothing.
   Drawn with rle_image_draw (stream order, the line filled with a theme
   colour before; the callback only counts, as above: filling the line
   again for the next row is the caller's, and not the blend's), measured:
     all          the whole picture;
     transparent  its top ten rows, all transparent;
     opaque       a rectangle wholly opaque (icons: inside the first
                  square; cutout: the middle), and the same rectangle of
                  the colour stream alone (opaque-plain), today's decode;
   edge pixels are what is left of the whole once the transparent and
   opaque pixels are taken off at the rates measured (bench/firmware). */

#if FIRMWARE_WORK_BYTES >= 131072
#define ALPHA_W 320u
#else /* FIRMWARE_WORK_BYTES < 131072 */
#define ALPHA_W 80u
#endif /* FIRMWARE_WORK_BYTES >= 131072 */
#define ALPHA_H 60u

/* Pixels of the icon set: alpha, and colour (RGB565). */
static unsigned icons_alpha(unsigned x, unsigned y) {
    if (y < 10) {
        return 0;
    }
    if (y < 30) {
        /* Rounded squares 16x16 in cells of 20, edges 2 pixels. */
        const unsigned cx = x % 20, cy = y - 12;
        unsigned d, dx, dy;
        if (cx < 2 || cx >= 18 || cy >= 16 || y < 12) {
            return 0;
        }
        dx = cx - 2 < 15 - (cx - 2) ? cx - 2 : 15 - (cx - 2);
        dy = cy < 15 - cy ? cy : 15 - cy;
        d = dx < dy ? dx : dy;
        return d >= 2 ? 255u : d == 1 ? 170u : 85u;
    }
    if (y < 50) {
        /* Discs of radius 7, a ramp of 2 pixels outside. */
        const int dx = (int)(x % 20) - 10, dy = (int)y - 40;
        const unsigned d2 = (unsigned)(dx * dx + dy * dy);
        return d2 <= 49 ? 255u : d2 >= 81 ? 0u : (81 - d2) * 255u / 32u;
    }
    if (y < 52 || y >= 58) {
        return 0;
    }
    /* Strokes 4 pixels apart, in words of five. */
    return x % 24 >= 20 ? 0 : x % 4 == 1 ? 255u : x % 4 == 0 || x % 4 == 2 ? 128u : 0;
}

static unsigned icons_colour(unsigned x, unsigned y) {
    static const uint16_t flat[] = {0xF800, 0x07E0, 0x001F, 0xFFE0};
    if (y >= 50) {
        return 0x2104;
    }
    return y < 30 ? flat[x / 20 % 4] : (unsigned)(0x8010 + (y - 30) * 0x0841u);
}

static unsigned cutout_alpha(unsigned x, unsigned y) {
    const unsigned dx = x < ALPHA_W - 1 - x ? x : ALPHA_W - 1 - x;
    const unsigned dy = y < 10 ? 0 : y - 10 < ALPHA_H - 1 - y ? y - 10 : ALPHA_H - 1 - y;
    unsigned d;
    if (y < 10) {
        return 0;
    }
    d = dx < dy ? dx : dy;
    return d >= 3 ? 255u : d * 85u;
}

static unsigned cutout_colour(unsigned x, unsigned y) {
    const uint32_t noise = (x * 2654435761u ^ y * 40503u) >> 13;
    return ((x * 31 / ALPHA_W) << 11 | (y * 63 / ALPHA_H) << 5 | (15 + (noise & 7))) & 0xFFFFu;
}

typedef unsigned value_fn(unsigned x, unsigned y);

/* The value of pixel k: alpha, or the colour, which under a transparent
   pixel continues the run beside it (the colour before it). */
static uint32_t known_k = UINT32_MAX;
static unsigned known_colour;

static unsigned value_at(value_fn* alpha, value_fn* colour, uint32_t k, int of_colour) {
    const uint32_t asked = k;
    unsigned x = (unsigned)(k % ALPHA_W), y = (unsigned)(k / ALPHA_W);
    unsigned v;
    if (!of_colour) {
        return alpha(x, y);
    }
    /* The last colour found is remembered: the encoder asks in order. */
    while (k != 0 && k != known_k && alpha(x, y) == 0) {
        --k;
        x = (unsigned)(k % ALPHA_W);
        y = (unsigned)(k / ALPHA_W);
    }
    v = k == known_k ? known_colour : colour(x, y);
    known_k = asked;
    known_colour = v;
    return v;
}

/* A stream of the block rule, values of `bytes` bytes (big-endian), into
   `out` (`room` bytes): repeats for runs of two or more, literals between.
   Returns its size, 0 when it does not fit. */
static size_t make_stream(uint8_t* out, size_t room, value_fn* alpha, value_fn* colour, unsigned bytes) {
    const uint32_t total = ALPHA_W * ALPHA_H;
    const int of_colour = bytes == 2;
    uint32_t i = 0;
    size_t n = 0;
    while (i < total) {
        const unsigned v = value_at(alpha, colour, i, of_colour);
        uint32_t run = 1, k;
        while (i + run < total && run < 127 && value_at(alpha, colour, i + run, of_colour) == v) {
            ++run;
        }
        if (run < 2) {
            while (i + run < total && run < 127 &&
                   !(i + run + 1 < total &&
                     value_at(alpha, colour, i + run, of_colour) == value_at(alpha, colour, i + run + 1, of_colour))) {
                ++run;
            }
        }
        if (room - n < 1 + (run >= 2 && value_at(alpha, colour, i + 1, of_colour) == v ? 1 : run) * bytes) {
            return 0;
        }
        if (run >= 2 && value_at(alpha, colour, i + 1, of_colour) == v) {
            out[n++] = (uint8_t)(0x80u | run);
            if (bytes == 2) {
                out[n++] = (uint8_t)(v >> 8);
            }
            out[n++] = (uint8_t)v;
        } else {
            out[n++] = (uint8_t)run;
            for (k = 0; k < run; ++k) {
                const unsigned w = value_at(alpha, colour, i + k, of_colour);
                if (bytes == 2) {
                    out[n++] = (uint8_t)(w >> 8);
                }
                out[n++] = (uint8_t)w;
            }
        }
        i += run;
    }
    if (room == n) {
        return 0;
    }
    out[n++] = 0x00;
    return n;
}

/* The theme colour behind, in stream order; the callback puts it back. */
static void fill_theme(uint8_t* pixels, unsigned count) {
    unsigned i;
    for (i = 0; i < count; ++i) {
        pixels[2 * i] = 0x4A;
        pixels[2 * i + 1] = 0x69;
    }
}

static void print_alpha(const char* picture, const char* what, uint64_t pixels, uint64_t ticks_measured) {
    board_write("alpha ");
    board_write(picture);
    board_write(" ");
    board_write(what);
    board_write(" ");
    board_write_uint(pixels);
    board_write(" ");
    board_write_uint(instructions(ticks_measured));
    board_write("\n");
}

/* One measured drawing of the rectangle; fails the program on an error. */
static void measure_alpha(const char* picture, const char* what, const rle_image* image, unsigned x, unsigned y,
                          unsigned w, unsigned h) {
    uint32_t counted = 0;
    uint64_t t0, t1;
    rle_result r;
    fill_theme(line, w);
    t0 = ticks();
    r = rle_image_draw(image, RLE_STREAM_ORDER, (uint16_t)x, (uint16_t)y, (uint16_t)w, (uint16_t)h, line, count_row,
                       &counted);
    t1 = ticks();
    if (r.error != RLE_OK || counted != w * h) {
        board_write("FAIL the translucent picture ");
        board_write(picture);
        board_write(": ");
        board_write(rle_error_text(r.error));
        board_write("\n");
        board_exit(1);
    }
    print_alpha(picture, what, (uint64_t)w * h, t1 - t0 - reading_ticks);
}

static void bench_alpha_picture(const char* name, value_fn* alpha, value_fn* colour, unsigned ox, unsigned oy,
                                unsigned ow, unsigned oh) {
    /* The colour stream in the first three quarters of RAM, the alpha
       stream in the last. */
    const size_t split = sizeof work / 4 * 3;
    size_t colour_size;
    known_k = UINT32_MAX;
    colour_size = make_stream(work, split, alpha, colour, 2);
    const size_t alpha_size = make_stream(work + split, sizeof work - split, alpha, colour, 1);
    rle_alpha plane;
    rle_image image = {ALPHA_W, ALPHA_H, (uint32_t)colour_size, work, NULL, 0, NULL};
    uint32_t k, transparent = 0, opaque = 0;
    if (colour_size == 0 || alpha_size == 0) {
        board_write("skip alpha: the streams do not fit in RAM\n");
        return;
    }
    for (k = 0; k < ALPHA_W * ALPHA_H; ++k) {
        const unsigned a = alpha(k % ALPHA_W, k / ALPHA_W);
        transparent += a == 0;
        opaque += a == 255;
    }
    board_write("alpha ");
    board_write(name);
    board_write(" streams ");
    board_write_uint(colour_size);
    board_write(" ");
    board_write_uint(alpha_size);
    board_write("\nalpha ");
    board_write(name);
    board_write(" kinds ");
    board_write_uint(transparent);
    board_write(" ");
    board_write_uint(opaque);
    board_write("\n");
    measure_alpha(name, "opaque-plain", &image, ox, oy, ow, oh);
    plane.size = (uint32_t)alpha_size;
    plane.stream = work + split;
    plane.marks = NULL;
    plane.draw = rle_image_draw_alpha;
    image.alpha = &plane;
    measure_alpha(name, "all", &image, 0, 0, ALPHA_W, ALPHA_H);
    measure_alpha(name, "transparent", &image, 0, 0, ALPHA_W, 10);
    measure_alpha(name, "opaque", &image, ox, oy, ow, oh);
}

static void bench_alpha(void) {
    bench_alpha_picture("icons", icons_alpha, icons_colour, 4, 14, 12, 12);
    /* The cut-out's middle: all but its 3 edge pixels on each side. */
    bench_alpha_picture("cutout", cutout_alpha, cutout_colour, 3, 13, ALPHA_W - 6, ALPHA_H - 16);
}

int main(void) {
    const struct picture* p = &pictures[0];
    if (picture_count != 1) {
        board_write("FAIL a bench program decodes one picture\n");
        return 1;
    }
    ticks_start();
    calibrate();
    if (calibration_ticks == 0 || reading_ticks == 0) {
        board_write("FAIL the instruction clock does not count here\n");
        return 1;
    }
    if (loop_instructions < 2000 || loop_instructions > 2010) {
        board_write("FAIL a loop of 2000 instructions measures ");
        board_write_uint(loop_instructions);
        board_write("\n");
        return 1;
    }
    board_write("picture ");
    board_write(p->name);
    board_write(" ");
    board_write_uint(p->stream_pixels);
    board_write(" ");
    board_write_uint((uint64_t)(p->stream_end - p->stream));
    board_write(" ");
    board_write_uint(sizeof(rle_decoder));
    board_write("\ncalibration ");
    board_write_uint(calibration_ticks);
    board_write(" ");
    board_write_uint(calibration_instructions);
    board_write("\nloop 2000 ");
    board_write_uint(loop_instructions);
    board_write("\n");
    bench_whole(p);
    bench_rows(p, RLE_STREAM_ORDER, "stream");
    bench_rows(p, RLE_INPUT_ORDER, "input");
    bench_drawing(p);
    bench_alpha();
    return 0;
}
