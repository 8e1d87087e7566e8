/* SPDX-License-Identifier: MIT */
/* decode_test.c - the decoder of rle/decode.c on a bare Cortex-M core, as
   firmware uses it, against pictures compressed by the host's rle16.

   Built once per board and per build of the decoder (tests/firmware/CMakeLists.txt)
   and run under qemu-system-arm: exits 0 when every check passed, 1
   otherwise, and prints each failing check through semihosting. The streams
   of the two samples and their BMP pixel areas (the reference) are linked
   into flash; what the host's unrle16 -t reported of each stream comes
   with them (tests/firmware/picture.h).

   For each sample, in both byte orders (RLE_INPUT_ORDER gives the BMP's own
   bytes b0 b1, RLE_STREAM_ORDER gives b1 b0), every pixel is compared with
   the reference:
   - whole pictures in one call of rle_decode / rle_decode_as, where RAM
     holds them (FIRMWARE_WORK_BYTES; the micro:bit's 16 KiB hold the small
     sample only), with exactly the capacity and with capacity to spare;
   - row by row with the incremental decoder into a line buffer of one row,
     as firmware driving a panel does, fed pieces of 64, 7 and 1 bytes;
   - streams copied to RAM at addresses 1, 2 and 3 past a word boundary, and
     outputs at such addresses, since the decoder takes any address and
     Cortex-M0 faults on an unaligned word access;
   - block by block, each into a window of exactly its pixels at every
     such address, which must be filled and not overrun;
   - rle_check's pixel and block counts against unrle16's.
   Then passing over pixels (rle_decoder_skip) against decoding and
   throwing them away, and rectangles of every kind (rle_image_draw), with
   marks made at run time (rle_mark_rows) and without, against the crop of
   the reference. Then the errors of rle.h's table at the offsets it gives - header 0x80,
   over capacity, cut short (after every byte of a block), no end marker,
   bytes after the end marker - with rle_check, rle_decode and the
   incremental decoder, the blocks involved being found by reading the
   stream's headers. Every output buffer has guard bytes on both sides, and
   the rest of a buffer must be left untouched: a decoder writes the
   pixels it reports and nothing else. */
#include "board.h"
#include "picture.h"
#include "rle/rle.h"

#if !defined(FIRMWARE_MACHINE) || !defined(FIRMWARE_WORK_BYTES) || !defined(FIRMWARE_DECODER_BUILD)
#error "tests/firmware/CMakeLists.txt defines FIRMWARE_MACHINE, FIRMWARE_WORK_BYTES and FIRMWARE_DECODER_BUILD"
#endif

/* Bytes of guard on each side of an output buffer, and their value. */
#define GUARD 16u
#define GUARD_BYTE 0xA5u
/* The longest row the line buffer takes: a 320-pixel panel's. */
#define LINE_PIXELS 320u
/* Outputs and stream copies are tried at word addresses plus 0 to 3. */
#define MAX_SHIFT 3u
/* Failures printed in full; the rest are only counted. */
#define MAX_REPORTS 60u

/* RAM for whole pictures (from the start) and stream copies (at the end);
   or for marks, in the tests of rectangles, which need nothing else of it
   (the micro:bit's RAM has no room for both). */
static union {
    uint8_t bytes[FIRMWARE_WORK_BYTES];
    rle_mark marks[FIRMWARE_WORK_BYTES / sizeof(rle_mark)];
} ram;
#define work ram.bytes
static uint8_t line[GUARD + MAX_SHIFT + 2 * LINE_PIXELS + GUARD] __attribute__((aligned(4)));

static uint32_t decodes;
static uint32_t checks;
static uint32_t failures;
static uint32_t skipped;

/* ---------------------------------------------------------------------------
   Reporting
   --------------------------------------------------------------------------- */

/* What is being tested, printed before every failure: "ui, stream order,
   rows, pieces of 7". */
static char context[160];
static size_t context_size;

static void say(const char* text) {
    while (*text != '\0' && context_size + 1 < sizeof context) {
        context[context_size++] = *text++;
    }
    context[context_size] = '\0';
}

static void say_uint(uint64_t value) {
    char digits[21];
    size_t n = 0;
    do {
        digits[n++] = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    while (n != 0 && context_size + 1 < sizeof context) {
        context[context_size++] = digits[--n];
    }
    context[context_size] = '\0';
}

/* Starts the context over and returns its length, to go back to it. */
static size_t context_mark(void) {
    return context_size;
}

static void context_back(size_t mark) {
    context_size = mark;
    context[context_size] = '\0';
}

static int report(const char* what) {
    if (++failures <= MAX_REPORTS) {
        board_write("FAIL ");
        board_write(context);
        board_write(": ");
        board_write(what);
    }
    return failures <= MAX_REPORTS;
}

static int expect(int ok, const char* what) {
    ++checks;
    if (!ok && report(what)) {
        board_write("\n");
    }
    return ok;
}

static int expect_equal(const char* what, uint64_t got, uint64_t want) {
    ++checks;
    if (got != want && report(what)) {
        board_write(": got ");
        board_write_uint(got);
        board_write(", want ");
        board_write_uint(want);
        board_write("\n");
    }
    return got == want;
}

/* ---------------------------------------------------------------------------
   Pixels and guards
   --------------------------------------------------------------------------- */

/* Compares `n` decoded pixels, the first of them pixel `first` of the
   picture, with the reference; reports the first difference only. */
static int expect_pixels(const struct picture* p, rle_order order, uint64_t first, const uint8_t* got, size_t n) {
    const unsigned swap = order == RLE_STREAM_ORDER ? 1u : 0u;
    ++checks;
    if (first + n > p->area_pixels) {
        if (report("pixels past the end of the picture")) {
            board_write("\n");
        }
        return 0;
    }
    for (size_t i = 0; i < n; ++i) {
        const uint8_t* want = p->pixels + 2 * (first + i);
        if (got[2 * i] != want[swap] || got[2 * i + 1] != want[swap ^ 1u]) {
            if (report("pixel ")) {
                board_write_uint(first + i);
                board_write(" is ");
                board_write_hex((uint32_t)got[2 * i] << 8 | got[2 * i + 1]);
                board_write(", want ");
                board_write_hex((uint32_t)want[swap] << 8 | want[swap ^ 1u]);
                board_write(" (bytes in output order)\n");
            }
            return 0;
        }
    }
    return 1;
}

static int expect_untouched(const uint8_t* bytes, size_t size, const char* what) {
    ++checks;
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != GUARD_BYTE) {
            if (report(what)) {
                board_write(": byte ");
                board_write_uint(i);
                board_write(" was written\n");
            }
            return 0;
        }
    }
    return 1;
}

/* ---------------------------------------------------------------------------
   Results
   --------------------------------------------------------------------------- */

typedef struct expected {
    rle_error error;
    uint64_t pixels;
    uint64_t offset;
} expected;

static int expect_result(rle_result got, expected want) {
    int ok = expect_equal("error", got.error, want.error);
    if (got.error != want.error && failures <= MAX_REPORTS) {
        board_write("  got '");
        board_write(rle_error_text(got.error));
        board_write("', want '");
        board_write(rle_error_text(want.error));
        board_write("'\n");
    }
    ok &= expect_equal("pixels in the result", got.pixels, want.pixels);
    ok &= expect_equal("offset in the result", got.offset, want.offset);
    return ok;
}

static const char* order_name(rle_order order) {
    return order == RLE_STREAM_ORDER ? "stream order" : "input order";
}

/* ---------------------------------------------------------------------------
   The two ways of decoding
   --------------------------------------------------------------------------- */

/* Which entry point: rle_decode / rle_decoder_init, which take input byte
   order, or the _as functions with an order. */
typedef struct way {
    int with_order;
    rle_order order;
} way;

static const way ways[] = {
    {0, RLE_INPUT_ORDER},
    {1, RLE_INPUT_ORDER},
    {1, RLE_STREAM_ORDER},
};

static void say_way(way w) {
    say(order_name(w.order));
    say(w.with_order ? " (_as)" : " (default)");
}

/* The largest capacity rle_decode can be given with its output `shift`
   bytes past a word boundary, below `limit` (where a stream copy begins). */
static size_t room_in_work(unsigned shift, size_t limit) {
    const size_t overhead = GUARD + shift + GUARD;
    return limit > overhead ? (limit - overhead) / 2 : 0;
}

/* One call of rle_decode(_as) into work, `shift` bytes past the guard,
   with room for `capacity` pixels: the result, the pixels it reports, and
   no byte written before the buffer or past those pixels. */
static void check_whole(const struct picture* p, const uint8_t* stream, size_t size, way w, unsigned shift,
                        size_t capacity, expected want) {
    uint8_t* const out = work + GUARD + shift;
    const size_t end = GUARD + shift + 2 * capacity + GUARD;
    rle_result r;
    size_t n;
    memset(work, GUARD_BYTE, end);
    ++decodes;
    r = w.with_order ? rle_decode_as(stream, size, out, capacity, w.order) : rle_decode(stream, size, out, capacity);
    expect_result(r, want);
    n = r.pixels < capacity ? (size_t)r.pixels : capacity;
    expect_pixels(p, w.order, 0, out, n);
    expect_untouched(work, GUARD + shift, "bytes before the buffer");
    expect_untouched(out + 2 * n, end - (GUARD + shift + 2 * n), "bytes past the pixels reported");
}

/* Feeds `stream` to the incremental decoder in pieces of `piece` bytes,
   into a window of one row of the picture in `line`, `shift` bytes past a
   word boundary, as firmware filling a panel line by line: when the row is
   full it goes out (here: its pixels are checked) and the window starts
   again at the line's start. After every call the pixels produced are
   compared, and the rest of the window and the guards must be untouched.
   Returns the bytes given up to the call that first reported
   RLE_FAILED (the size when none did). */
static size_t check_rows(const struct picture* p, const uint8_t* stream, size_t size, size_t piece, way w,
                         unsigned shift, uint64_t capacity, expected want) {
    const size_t row = p->row_pixels;
    uint8_t* const window = line + GUARD + shift;
    /* Every call takes a byte, writes a pixel or is given a fresh window. */
    const uint64_t most_calls = 2 * (size + want.pixels + 127) + 8;
    rle_decoder d;
    size_t at = 0;
    size_t filled = 0;
    size_t given_at_failure = size;
    uint64_t rows_done = 0;
    uint64_t calls = 0;

    if (!expect(row <= LINE_PIXELS, "row fits the line buffer")) {
        return size;
    }
    memset(line, GUARD_BYTE, sizeof line);
    ++decodes;
    if (w.with_order) {
        rle_decoder_init_as(&d, capacity, w.order);
    } else {
        rle_decoder_init(&d, capacity);
    }
    for (;;) {
        const size_t n = size - at < piece ? size - at : piece;
        const rle_progress g = rle_decoder_run(&d, stream + at, n, window + 2 * filled, row - filled);
        if (!expect(g.consumed <= n, "run takes no more than the bytes given") ||
            !expect(g.produced <= row - filled, "run writes no more than the window's room")) {
            break;
        }
        at += g.consumed;
        if (g.produced != 0 && !expect_pixels(p, w.order, rows_done * row + filled, window + 2 * filled, g.produced)) {
            break;
        }
        filled += g.produced;
        if (!expect_untouched(window + 2 * filled, 2 * (row - filled), "window past the pixels produced")) {
            break;
        }
        if (filled == row) {
            /* The row is complete: it would go to the panel now. */
            ++rows_done;
            filled = 0;
            memset(window, GUARD_BYTE, 2 * row);
        }
        if (g.status == RLE_FAILED) {
            given_at_failure = at - g.consumed + n;
            break;
        }
        if (g.status == RLE_NEED_INPUT) {
            expect_equal("bytes taken when it needs input", g.consumed, n);
            if (at == size) {
                break;
            }
        }
        if (g.status == RLE_NEED_OUTPUT && !expect(filled == 0, "needs output only with its window full")) {
            break;
        }
        /* Done means the end marker was the last byte given: bytes after
           it in the same piece make the call fail instead. */
        if (g.status == RLE_DONE && !expect_equal("bytes taken when it is done", g.consumed, n)) {
            break;
        }
        if (g.status == RLE_DONE && at == size) {
            break;
        }
        if (!expect(++calls < most_calls, "the decoder makes progress")) {
            break;
        }
    }
    expect_untouched(line, GUARD + shift, "bytes before the window");
    expect_untouched(window + 2 * row, sizeof line - (GUARD + shift + 2 * row), "bytes past the window");
    expect_result(rle_decoder_finish(&d), want);
    {
        const uint64_t written = rows_done * row + filled;
        /* A block found cut short may have had its first pixels written;
           otherwise exactly the pixels of the result. */
        if (want.error == RLE_CUT_SHORT) {
            expect(written >= want.pixels && written < want.pixels + 127, "pixels written before the cut");
        } else {
            expect_equal("pixels written", written, want.pixels);
        }
    }
    return given_at_failure;
}

/* A copy of the stream in RAM, `shift` bytes past a word boundary, at the
   end of work (whole pictures go at its start), with `extra` bytes after
   it. Null when RAM does not hold it. */
static uint8_t* stream_copy(const struct picture* p, unsigned shift, const uint8_t* extra, size_t extra_size) {
    const size_t size = (size_t)(p->stream_end - p->stream);
    const size_t need = size + extra_size + MAX_SHIFT + 4;
    uint8_t* copy;
    if (need > sizeof work) {
        return NULL;
    }
    copy = work + ((sizeof work - need) & ~(size_t)3) + shift;
    memcpy(copy, p->stream, size);
    memcpy(copy + size, extra, extra_size);
    return copy;
}

/* ---------------------------------------------------------------------------
   Valid streams
   --------------------------------------------------------------------------- */

/* Where the stream is read from: flash as linked, or a RAM copy. */
#define IN_FLASH 0xFFu

enum capacity_kind { EXACT, SPARE, UNLIMITED };

typedef struct decode_case {
    const char* name;
    size_t piece;   /* 0: one call of rle_decode; otherwise rows, pieces of this */
    unsigned input; /* IN_FLASH, or the RAM copy's shift */
    unsigned shift; /* of the output */
    enum capacity_kind capacity;
} decode_case;

static const decode_case decode_cases[] = {
    {"one call", 0, IN_FLASH, 0, EXACT},
    {"one call, capacity to spare", 0, IN_FLASH, 0, SPARE},
    {"one call, output at +1", 0, IN_FLASH, 1, EXACT},
    {"one call, output at +2", 0, IN_FLASH, 2, EXACT},
    {"one call, output at +3", 0, IN_FLASH, 3, EXACT},
    {"one call, stream in RAM at +1", 0, 1, 0, EXACT},
    {"one call, stream in RAM at +2", 0, 2, 0, EXACT},
    {"one call, stream in RAM at +3, output at +1", 0, 3, 1, EXACT},
    {"rows, pieces of 64", 64, IN_FLASH, 0, EXACT},
    {"rows, pieces of 7", 7, IN_FLASH, 0, EXACT},
    {"rows, pieces of 1", 1, IN_FLASH, 0, EXACT},
    {"rows, pieces of 64, no capacity", 64, IN_FLASH, 0, UNLIMITED},
    {"rows, pieces of 64, window at +1", 64, IN_FLASH, 1, EXACT},
    {"rows, pieces of 7, window at +2", 7, IN_FLASH, 2, EXACT},
    {"rows, pieces of 64, window at +3", 64, IN_FLASH, 3, EXACT},
    {"rows, pieces of 7, stream in RAM at +1", 7, 1, 0, EXACT},
    {"rows, pieces of 64, stream in RAM at +2", 64, 2, 0, EXACT},
    {"rows, pieces of 7, stream in RAM at +3, window at +1", 7, 3, 1, EXACT},
};

static void check_valid(const struct picture* p) {
    const size_t size = (size_t)(p->stream_end - p->stream);
    const size_t pixels = p->stream_pixels;
    const expected ok = {RLE_OK, pixels, size};
    const size_t mark = context_mark();

    say(": the host's data");
    expect_equal("stream bytes linked, against unrle16 -t", size, p->stream_bytes);
    expect_equal("pixels in the stream (unrle16 -t), against the BMP's pixel area", p->stream_pixels,
                 p->area_pixels);
    context_back(mark);

    /* rle_check, from flash and from RAM at every shift. */
    for (unsigned input = 0; input <= MAX_SHIFT + 1; ++input) {
        const uint8_t* stream = input == 0 ? p->stream : stream_copy(p, input - 1, NULL, 0);
        rle_counts counts = {0, 0};
        say(", rle_check, stream ");
        if (input == 0) {
            say("in flash");
        } else {
            say("in RAM at +");
            say_uint(input - 1);
        }
        if (stream != NULL) {
            decodes += 2;
            expect_result(rle_check(stream, size, &counts), ok);
            expect_equal("repeat blocks, against unrle16 -t", counts.repeat_blocks, p->repeat_blocks);
            expect_equal("literal blocks, against unrle16 -t", counts.literal_blocks, p->literal_blocks);
            expect_result(rle_check(stream, size, NULL), ok);
        } else {
            ++skipped;
        }
        context_back(mark);
    }

    for (size_t c = 0; c < sizeof decode_cases / sizeof decode_cases[0]; ++c) {
        const decode_case* k = &decode_cases[c];
        for (size_t i = 0; i < sizeof ways / sizeof ways[0]; ++i) {
            const uint8_t* stream = k->input == IN_FLASH ? p->stream : stream_copy(p, k->input, NULL, 0);
            const size_t stream_start = stream == p->stream ? sizeof work : (size_t)(stream - work) & ~(size_t)3;
            say(", ");
            say_way(ways[i]);
            say(", ");
            say(k->name);
            if (k->piece == 0) {
                const size_t capacity = k->capacity == SPARE ? pixels + 64 : pixels;
                if (stream != NULL && capacity <= room_in_work(k->shift, stream_start)) {
                    check_whole(p, stream, size, ways[i], k->shift, capacity, ok);
                } else {
                    ++skipped;
                }
            } else if (stream != NULL) {
                check_rows(p, stream, size, k->piece, ways[i], k->shift,
                           k->capacity == UNLIMITED ? RLE_NO_CAPACITY : pixels, ok);
            } else {
                ++skipped;
            }
            context_back(mark);
        }
    }
}

/* ---------------------------------------------------------------------------
   Invalid streams
   --------------------------------------------------------------------------- */

/* A block of the stream, found by reading headers as rle.h lays them out:
   0x01-0x7F a literal of H pixels (1 + 2H bytes), 0x81-0xFF a repeat of
   H - 0x80 (3 bytes). */
typedef struct block {
    size_t offset; /* of its header */
    size_t bytes;  /* header included */
    unsigned count;
    uint64_t pixels_before;
    rle_counts counts_before;
} block;

enum block_kind { LITERAL, REPEAT, LAST };

/* The first literal block of two pixels or more, or the first repeat block,
   that starts at pixel `from` or later; or the last block. The samples
   have both kinds after any pixel asked for. */
static block find_block(const struct picture* p, uint64_t from, enum block_kind kind) {
    block b = {0, 0, 0, 0, {0, 0}};
    block last = b;
    const uint8_t* s = p->stream;
    const size_t size = (size_t)(p->stream_end - p->stream);
    while (b.offset < size && s[b.offset] != END_MARKER) {
        const unsigned h = s[b.offset];
        const int repeat = h > REPEAT_FLAG;
        b.count = h & 0x7Fu;
        b.bytes = repeat ? 3 : 1 + 2 * (size_t)b.count;
        if (b.pixels_before >= from && ((kind == REPEAT && repeat) || (kind == LITERAL && !repeat && b.count >= 2))) {
            return b;
        }
        last = b;
        b.pixels_before += b.count;
        b.counts_before.repeat_blocks += repeat ? 1u : 0u;
        b.counts_before.literal_blocks += repeat ? 0u : 1u;
        b.offset += b.bytes;
    }
    if (kind != LAST) {
        expect(0, "the block looked for is in the stream");
    }
    return last;
}

/* Block by block: the incremental decoder given the rest of the stream
   each time and a window of exactly the next block's pixels, `shift` bytes
   past a word boundary, must fill it exactly and write nothing after it -
   every block's copy or fill ends where it should, whatever its count and
   address. (Within a larger window the next block would hide a stray
   write.) */
static void check_blocks(const struct picture* p, way w, unsigned shift) {
    const size_t size = (size_t)(p->stream_end - p->stream);
    uint8_t* const window = line + GUARD + shift;
    const uint8_t* s = p->stream;
    const size_t mark = context_mark();
    rle_decoder d;
    rle_progress g;
    size_t at = 0;
    size_t next = 0;
    uint64_t decoded = 0;
    say(", ");
    say_way(w);
    say(", block by block, window at +");
    say_uint(shift);
    ++decodes;
    if (w.with_order) {
        rle_decoder_init_as(&d, p->stream_pixels, w.order);
    } else {
        rle_decoder_init(&d, p->stream_pixels);
    }
    /* The blocks, read ahead of the decoder: it may take the next header
       (and a byte) before it finds its window full. */
    while (next < size && s[next] != END_MARKER) {
        const unsigned count = s[next] & 0x7Fu;
        next += s[next] > REPEAT_FLAG ? 3u : 1u + 2u * count;
        memset(line, GUARD_BYTE, sizeof line);
        g = rle_decoder_run(&d, s + at, size - at, window, count);
        if (!expect_equal("pixels produced for a block", g.produced, count) ||
            !expect_pixels(p, w.order, decoded, window, count) ||
            !expect_untouched(window + 2 * count, sizeof line - (GUARD + shift + 2 * count),
                              "bytes after the block's window") ||
            !expect_untouched(line, GUARD + shift, "bytes before the window")) {
            context_back(mark);
            return;
        }
        decoded += count;
        at += g.consumed;
    }
    g = rle_decoder_run(&d, s + at, size - at, window, 0);
    expect_equal("status at the end marker", g.status, RLE_DONE);
    expect_equal("bytes taken in all", at + g.consumed, size);
    expect_result(rle_decoder_finish(&d), (expected){RLE_OK, p->stream_pixels, size});
    context_back(mark);
}

/* Passing over pixels: `pass` pixels passed over, then `write` written
   into the line (and checked against the reference), in turn from the
   first pixel, the stream given in pieces of `piece` bytes. Passing over
   is rle_decoder_skip's when `skipping`, or else rle_decoder_run's into the
   line, a line at a time, the pixels thrown away: decode-and-discard,
   which skipping must equal. The result must be `want`; returns the bytes
   taken when each phase ended, folded into one number, which the two ways
   must share. ALL: pass over every pixel in one phase. */
#define ALL SIZE_MAX
static uint32_t walk_skipping(const struct picture* p, const uint8_t* stream, size_t size, size_t piece, way w,
                              uint64_t capacity, size_t pass, size_t write, int skipping, expected want) {
    uint8_t* const window = line + GUARD;
    const uint64_t most_calls = 2 * (size + want.pixels + 127) + 8;
    rle_decoder d;
    size_t at = 0;
    size_t piece_end = size < piece ? size : piece;
    size_t left = pass;
    int passing = 1;
    uint64_t done = 0; /* pixels produced, passed over or written */
    uint64_t calls = 0;
    uint32_t ends = 0;
    memset(line, GUARD_BYTE, sizeof line);
    ++decodes;
    if (w.with_order) {
        rle_decoder_init_as(&d, capacity, w.order);
    } else {
        rle_decoder_init(&d, capacity);
    }
    for (;;) {
        const size_t n = piece_end - at;
        const size_t room = left < LINE_PIXELS ? left : LINE_PIXELS;
        rle_progress g;
        if (passing && skipping) {
            g = rle_decoder_skip(&d, stream + at, n, left);
        } else {
            memset(window + 2 * room, GUARD_BYTE, sizeof line - (GUARD + 2 * room));
            g = rle_decoder_run(&d, stream + at, n, window, room);
            if (!expect(g.produced <= room, "run writes no more than the window's room") ||
                (!passing && !expect_pixels(p, w.order, done, window, g.produced)) ||
                !expect_untouched(window + 2 * room, sizeof line - (GUARD + 2 * room), "bytes past the window")) {
                break;
            }
        }
        if (!expect(g.consumed <= n, "takes no more than the bytes given") ||
            !expect(g.produced <= left, "passes over no more than asked")) {
            break;
        }
        at += g.consumed;
        done += g.produced;
        left -= g.produced;
        if (g.status == RLE_FAILED || (g.status == RLE_DONE && at == size)) {
            break;
        }
        if (left == 0 || g.status == RLE_DONE) {
            ends = ends * 31u + (uint32_t)at;
            passing = !passing;
            left = passing ? pass : write;
        }
        if (g.status == RLE_NEED_INPUT || g.status == RLE_DONE) {
            if (at == size) {
                break;
            }
            piece_end = size - at < piece ? size : at + piece;
        }
        if (!expect(++calls < most_calls, "the decoder makes progress")) {
            break;
        }
    }
    expect_untouched(line, GUARD, "bytes before the window");
    expect_result(rle_decoder_finish(&d), want);
    return ends * 31u + (uint32_t)at;
}

/* The same walk skipping and throwing away: both right, both alike. */
static void check_skipping(const struct picture* p, const uint8_t* stream, size_t size, size_t piece, way w,
                           uint64_t capacity, size_t pass, size_t write, expected want) {
    const size_t mark = context_mark();
    uint32_t skipped_ends, thrown_ends;
    say(", skipping");
    skipped_ends = walk_skipping(p, stream, size, piece, w, capacity, pass, write, 1, want);
    context_back(mark);
    say(", decoding and throwing away");
    thrown_ends = walk_skipping(p, stream, size, piece, w, capacity, pass, write, 0, want);
    context_back(mark);
    say(", skipping against throwing away");
    expect_equal("bytes taken at the end of each pass and write", skipped_ends, thrown_ends);
    context_back(mark);
}

/* Valid streams skipped: all at once, and a column at the right of each
   row (pass most of a row, write the rest), in pieces of every size. */
static void check_skips(const struct picture* p) {
    const size_t size = (size_t)(p->stream_end - p->stream);
    const expected ok = {RLE_OK, p->stream_pixels, size};
    const size_t row = p->row_pixels;
    const struct {
        const char* name;
        size_t piece, pass, write;
    } cases[] = {
        {"all, pieces of 64", 64, ALL, 0},
        {"all, pieces of 1", 1, ALL, 0},
        {"all, in one piece", ALL, ALL, 0},
        {"a column of 8, pieces of 64", 64, row - 8, 8},
        {"a column of 8, pieces of 7", 7, row - 8, 8},
        {"5 and 3 in turn, pieces of 1", 1, 5, 3},
        {"130 and 1 in turn, in one piece", ALL, 130, 1},
    };
    for (size_t c = 0; c < sizeof cases / sizeof cases[0]; ++c) {
        for (size_t i = 0; i < sizeof ways / sizeof ways[0]; ++i) {
            const size_t mark = context_mark();
            say(", ");
            say_way(ways[i]);
            say(", passing over ");
            say(cases[c].name);
            check_skipping(p, p->stream, size, cases[c].piece, ways[i], p->stream_pixels, cases[c].pass,
                           cases[c].write, ok);
            context_back(mark);
        }
    }
}

enum change { AS_IS, BAD_HEADER_AT, APPEND };

typedef struct error_case {
    const char* name;
    const char* kind;              /* of the block at fault, or "" */
    enum change change;
    size_t at;                     /* BAD_HEADER_AT: the header replaced by 0x80 */
    const uint8_t* extra;          /* APPEND: the bytes after the end marker */
    size_t size;                   /* of the stream given */
    uint64_t capacity;             /* pixels allowed; RLE_NO_CAPACITY: any */
    expected want;
    rle_counts counts;             /* rle_check: the blocks before the failure */
    int bytewise;                  /* also fed one byte at a time */
} error_case;

/* A stream cut off or changed so that it fails as `e` says, decoded every
   way: rle_check (unless the capacity is the point), rle_decode where RAM
   holds what it writes, and the incremental decoder in pieces of 64 bytes
   (and of 1 byte when `bytewise`: it must fail on the byte at fault, not
   later). */
static void check_error(const struct picture* p, const error_case* e) {
    const size_t full = (size_t)(p->stream_end - p->stream);
    const uint8_t* stream = p->stream;
    size_t stream_start = sizeof work;
    const size_t mark = context_mark();
    say(", ");
    say(e->name);
    say(e->kind);
    if (e->change != AS_IS) {
        uint8_t* copy = stream_copy(p, 0, e->extra, e->size > full ? e->size - full : 0);
        if (copy == NULL) {
            ++skipped;
            context_back(mark);
            return;
        }
        if (e->change == BAD_HEADER_AT) {
            copy[e->at] = REPEAT_FLAG;
        }
        stream = copy;
        stream_start = (size_t)(copy - work);
    }

    if (e->capacity == RLE_NO_CAPACITY) {
        rle_counts counts = {0, 0};
        const size_t inner = context_mark();
        say(", rle_check");
        ++decodes;
        expect_result(rle_check(stream, e->size, &counts), e->want);
        expect_equal("repeat blocks before the failure", counts.repeat_blocks, e->counts.repeat_blocks);
        expect_equal("literal blocks before the failure", counts.literal_blocks, e->counts.literal_blocks);
        context_back(inner);
    }

    for (size_t i = 0; i < sizeof ways / sizeof ways[0]; ++i) {
        const size_t inner = context_mark();
        /* rle_decode needs room for what it writes, and for the failing
           block (127 pixels at most) lest it fail on the capacity first. */
        const size_t room = room_in_work(0, stream_start);
        const uint64_t enough = e->want.pixels + 127 < p->stream_pixels ? e->want.pixels + 127 : p->stream_pixels;
        const uint64_t capacity = e->capacity != RLE_NO_CAPACITY ? e->capacity : enough;
        say(", ");
        say_way(ways[i]);
        if (capacity <= room) {
            const size_t inner_whole = context_mark();
            say(", rle_decode");
            check_whole(p, stream, e->size, ways[i], 0, (size_t)capacity, e->want);
            context_back(inner_whole);
        } else {
            ++skipped;
        }
        say(", rows, pieces of 64");
        check_rows(p, stream, e->size, 64, ways[i], 0, e->capacity, e->want);
        context_back(inner);
        /* The failure inside a stretch passed over: the same error at the
           same offset. */
        say(", ");
        say_way(ways[i]);
        say(", passing over all, pieces of 64");
        check_skipping(p, stream, e->size, 64, ways[i], e->capacity, ALL, 0, e->want);
        context_back(inner);
        if (e->bytewise) {
            size_t given;
            say(", ");
            say_way(ways[i]);
            say(", rows, pieces of 1");
            given = check_rows(p, stream, e->size, 1, ways[i], 0, e->capacity, e->want);
            /* The offending byte is the last one given when it fails. */
            if (e->want.error != RLE_CUT_SHORT && e->want.error != RLE_NO_END_MARKER) {
                expect_equal("bytes given when it reports the failure", given, e->want.offset + 1);
            }
            context_back(inner);
            say(", ");
            say_way(ways[i]);
            say(", passing over all, pieces of 1");
            check_skipping(p, stream, e->size, 1, ways[i], e->capacity, ALL, 0, e->want);
        }
        context_back(inner);
    }
    context_back(mark);
}

static void check_errors(const struct picture* p) {
    static const uint8_t end_marker[] = {END_MARKER};
    static const uint8_t repeat_block[] = {0x81, 0x12, 0x34};
    static const uint8_t bad_header[] = {REPEAT_FLAG};
    const size_t size = (size_t)(p->stream_end - p->stream);
    const uint64_t pixels = p->stream_pixels;
    const rle_counts all = {p->repeat_blocks, p->literal_blocks};
    const rle_counts none = {0, 0};
    /* Blocks a quarter into the picture: far enough in for whole blocks
       before them, near enough to the start for the micro:bit's RAM. */
    const block blocks[2] = {find_block(p, pixels / 4, LITERAL), find_block(p, pixels / 4, REPEAT)};
    const char* const kinds[2] = {" (literal)", " (repeat)"};
    const block last = find_block(p, 0, LAST);
    error_case e;

    /* The whole stream, changed at its start or end. */
    const error_case ends[] = {
        {"empty stream", "", AS_IS, 0, NULL, 0, RLE_NO_CAPACITY, {RLE_NO_END_MARKER, 0, 0}, none, 1},
        {"header 0x80 first", "", BAD_HEADER_AT, 0, NULL, size, RLE_NO_CAPACITY, {RLE_BAD_HEADER, 0, 0}, none, 1},
        {"no end marker", "", AS_IS, 0, NULL, size - 1, RLE_NO_CAPACITY, {RLE_NO_END_MARKER, pixels, size - 1}, all, 1},
        {"capacity 0", "", AS_IS, 0, NULL, size, 0, {RLE_OVER_CAPACITY, 0, 0}, none, 1},
        {"last block past the capacity", "", AS_IS, 0, NULL, size, pixels - 1,
         {RLE_OVER_CAPACITY, pixels - last.count, last.offset}, none, 1},
        {"0x00 after the end marker", "", APPEND, 0, end_marker, size + 1, RLE_NO_CAPACITY,
         {RLE_TRAILING_BYTES, pixels, size}, all, 1},
        {"0x80 after the end marker", "", APPEND, 0, bad_header, size + 1, RLE_NO_CAPACITY,
         {RLE_TRAILING_BYTES, pixels, size}, all, 1},
        {"a block after the end marker", "", APPEND, 0, repeat_block, size + 3, RLE_NO_CAPACITY,
         {RLE_TRAILING_BYTES, pixels, size}, all, 0},
    };
    for (size_t i = 0; i < sizeof ends / sizeof ends[0]; ++i) {
        check_error(p, &ends[i]);
    }

    /* Inside the stream, at a literal and at a repeat block. */
    for (size_t k = 0; k < 2; ++k) {
        const block* b = &blocks[k];
        const expected at_block = {RLE_BAD_HEADER, b->pixels_before, b->offset};

        e.name = "header 0x80 in place of a block";
        e.kind = kinds[k];
        e.change = BAD_HEADER_AT;
        e.at = b->offset;
        e.extra = NULL;
        e.size = size;
        e.capacity = RLE_NO_CAPACITY;
        e.want = at_block;
        e.counts = b->counts_before;
        e.bytewise = 1;
        check_error(p, &e);

        e.name = "a block one pixel past the capacity";
        e.change = AS_IS;
        e.capacity = b->pixels_before + b->count - 1;
        e.want.error = RLE_OVER_CAPACITY;
        check_error(p, &e);

        e.name = "stream ends before a block";
        e.capacity = RLE_NO_CAPACITY;
        e.size = b->offset;
        e.want.error = RLE_NO_END_MARKER;
        check_error(p, &e);

        /* Cut after every byte of the block but its last. */
        e.name = "block cut short";
        e.want.error = RLE_CUT_SHORT;
        for (size_t taken = 1; taken < b->bytes; ++taken) {
            e.size = b->offset + taken;
            e.bytewise = taken == 1 || taken + 1 == b->bytes;
            check_error(p, &e);
        }
    }
}

/* ---------------------------------------------------------------------------
   Rectangles
   --------------------------------------------------------------------------- */

/* The picture as rle_image_draw sees it: rows of row_pixels from the
   stream's first (a BMP's bottom row). */
static struct {
    const struct picture* p;
    rle_order order;
    unsigned x, next_y, width;
    uint64_t rows;
} drawing;

static void take_row(void* context, uint16_t y, const uint8_t* pixels, uint16_t count) {
    const struct picture* p = drawing.p;
    (void)context;
    ++drawing.rows;
    expect_equal("the row handed on", y, drawing.next_y);
    expect_equal("pixels in the row", count, drawing.width);
    expect(pixels == line + GUARD, "the row is in the line");
    expect_pixels(p, drawing.order, (uint64_t)y * p->row_pixels + drawing.x, pixels, count);
    drawing.next_y = y + 1u;
}

/* Every kind of rectangle, without marks and with a mark every row, every
   5 and every 16 rows, in each way: the rows handed on, each against the
   crop of the reference, drawn through a line of exactly the rectangle's
   width (clipped) with guards around it. */
static void check_rectangles(const struct picture* p) {
    const unsigned W = p->row_pixels;
    const unsigned H = p->area_pixels / p->row_pixels;
    const size_t size = (size_t)(p->stream_end - p->stream);
    rle_mark* const marks = ram.marks;
    const struct {
        const char* name;
        unsigned x, y, w, h;
    } rectangles[] = {
        {"empty, no width", 1, 1, 0, 5},
        {"empty, no height", 0, 0, W, 0},
        {"1x1 at the top left", 0, 0, 1, 1},
        {"1x1 at the bottom right", W - 1, H - 1, 1, 1},
        {"1x1 inside", W / 2, H / 2, 1, 1},
        {"one row", 0, H / 3, W, 1},
        {"one column", W / 2, 0, 1, H},
        {"at the left and top edges", 0, 0, (W + 1) / 2, (H + 1) / 2},
        {"clipped on the right", W / 2, 1, W, 2},
        {"clipped at the bottom", 0, H / 2, 1 + W / 3, H},
        {"clipped on the right and at the bottom", W / 3, H / 3, W, H},
        {"right of the picture", W, 0, 5, 5},
        {"below the picture", 0, H, 5, 5},
        {"wholly outside, far", 65535, 65535, 65535, 65535},
        {"the whole picture", 0, 0, W, H},
        {"larger than the picture", 0, 0, 65535, 65535},
    };
    static const unsigned spacings[] = {0, 1, 5, 16};
    if (!expect(W <= LINE_PIXELS && H <= sizeof ram.marks / sizeof ram.marks[0], "the picture fits the line and the marks")) {
        return;
    }
    for (size_t m = 0; m < sizeof spacings / sizeof spacings[0]; ++m) {
        const unsigned rows = spacings[m];
        const size_t mark = context_mark();
        rle_image image = {(uint16_t)W, (uint16_t)H, (uint32_t)size, p->stream, NULL, 0, NULL};
        say(", marks every ");
        say_uint(rows);
        say(" rows");
        if (rows != 0) {
            const expected ok = {RLE_OK, p->stream_pixels, size};
            expect_result(rle_mark_rows(p->stream, size, W, rows, marks, (H + rows - 1) / rows), ok);
            image.marks = marks;
            image.mark_rows = (uint16_t)rows;
        }
        for (size_t r = 0; r < sizeof rectangles / sizeof rectangles[0]; ++r) {
            const unsigned x = rectangles[r].x, y = rectangles[r].y;
            const unsigned w = x < W ? (rectangles[r].w < W - x ? rectangles[r].w : W - x) : 0;
            const unsigned h = y < H ? (rectangles[r].h < H - y ? rectangles[r].h : H - y) : 0;
            const unsigned shown = w == 0 ? 0 : h;
            for (size_t i = 0; i < sizeof ways / sizeof ways[0]; ++i) {
                const size_t inner = context_mark();
                rle_result got;
                if (!ways[i].with_order) {
                    continue;
                }
                say(", ");
                say(order_name(ways[i].order));
                say(", ");
                say(rectangles[r].name);
                memset(line, GUARD_BYTE, sizeof line);
                drawing.p = p;
                drawing.order = ways[i].order;
                drawing.x = x;
                drawing.next_y = y;
                drawing.width = w;
                drawing.rows = 0;
                ++decodes;
                got = rle_image_draw(&image, ways[i].order, (uint16_t)rectangles[r].x, (uint16_t)rectangles[r].y,
                                     (uint16_t)rectangles[r].w, (uint16_t)rectangles[r].h, line + GUARD, take_row,
                                     NULL);
                expect_equal("error", got.error, RLE_OK);
                expect_equal("pixels handed on", got.pixels, (uint64_t)w * shown);
                expect_equal("rows handed on", drawing.rows, shown);
                expect_untouched(line, GUARD, "bytes before the line");
                expect_untouched(line + GUARD + 2 * w, sizeof line - GUARD - 2 * w, "bytes past the line");
                context_back(inner);
            }
        }
        context_back(mark);
    }
}

static void ignore_row(void* context, uint16_t y, const uint8_t* pixels, uint16_t count) {
    (void)y;
    (void)pixels;
    (void)count;
    ++*(unsigned*)context;
}

/* What a drawing checks beyond the rows, on 4x2 and 4x4 pictures of a few
   bytes: the stream's end once the rectangle reaches the last row, too few
   pixels, marks that cannot be where they say (and one whose `into` is
   past its row, which must keep the capacity), a picture without a stream. */
static void check_damaged_drawing(void) {
    /* A repeat block of 4, a literal block of 4 at byte 3; 8 pixels. */
#define BLOCKS 0x84, 0x11, 0x22, 0x04, 1, 2, 3, 4, 5, 6, 7, 8
    static const uint8_t whole[] = {BLOCKS, 0x00};
    static const uint8_t extra[] = {BLOCKS, 0x81, 0x55, 0x55, 0x00};
    static const uint8_t bad[] = {BLOCKS, 0x80, 0x00};
    static const uint8_t trailing[] = {BLOCKS, 0x00, 0xFF};
    static const uint8_t more[] = {BLOCKS, 0x84, 0x09, 0x09, 0x00};
#undef BLOCKS
    static const rle_mark good[] = {{0, 0}, {3, 0}};
    static const rle_mark at_end[] = {{0, 0}, {3, 0}, {12, 0}, {12, 0}};
    static const rle_mark past[] = {{0, 0}, {40, 0}};
    static const rle_mark into_block[] = {{0, 0}, {3, 4}};
    static const rle_mark into_row[] = {{0, 3}, {3, 0}};
    const struct {
        const char* name;
        rle_image image;
        unsigned x, y, w, h;
        expected want;
    } cases[] = {
        {"whole", {4, 2, sizeof whole, whole, good, 1, NULL}, 1, 1, 2, 1, {RLE_OK, 2, 13}},
        {"a block after the picture", {4, 2, sizeof extra, extra, good, 1, NULL}, 1, 1, 2, 1, {RLE_OVER_CAPACITY, 8, 12}},
        {"a header 0x80 after the picture", {4, 2, sizeof bad, bad, NULL, 0, NULL}, 0, 0, 4, 2, {RLE_BAD_HEADER, 8, 12}},
        {"a byte after the end marker", {4, 2, sizeof trailing, trailing, good, 1, NULL}, 3, 1, 1, 1,
         {RLE_TRAILING_BYTES, 8, 13}},
        {"8 pixels drawn as 4x4", {4, 4, sizeof whole, whole, NULL, 0, NULL}, 0, 0, 4, 4, {RLE_TOO_FEW_PIXELS, 8, 12}},
        {"a mark at the end marker", {4, 4, sizeof whole, whole, at_end, 1, NULL}, 0, 2, 4, 1, {RLE_BAD_MARK, 0, 12}},
        {"a mark past the stream", {4, 2, sizeof whole, whole, past, 1, NULL}, 0, 1, 4, 1, {RLE_BAD_MARK, 0, 40}},
        {"into as large as the block", {4, 2, sizeof whole, whole, into_block, 1, NULL}, 0, 1, 4, 1, {RLE_BAD_MARK, 0, 3}},
        {"into past the row", {4, 2, sizeof more, more, into_row, 1, NULL}, 0, 0, 4, 2, {RLE_OVER_CAPACITY, 8, 12}},
        {"no stream", {4, 2, 0, NULL, NULL, 0, NULL}, 0, 0, 4, 2, {RLE_NO_END_MARKER, 0, 0}},
        {"no pixels, no stream", {0, 0, 0, NULL, NULL, 0, NULL}, 0, 0, 4, 2, {RLE_OK, 0, 0}},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const size_t mark = context_mark();
        unsigned rows = 0;
        say(", ");
        say(cases[i].name);
        ++decodes;
        expect_result(rle_image_draw(&cases[i].image, RLE_STREAM_ORDER, (uint16_t)cases[i].x, (uint16_t)cases[i].y,
                                     (uint16_t)cases[i].w, (uint16_t)cases[i].h, line + GUARD, ignore_row, &rows),
                      cases[i].want);
        context_back(mark);
    }
}

/* ---------------------------------------------------------------------------
   Translucent pictures
   ---------------------------------------------------------------------------
   Each picture with an alpha plane made here: transparent but for a band
   of rows holding a disc with a soft edge, and two rows of every alpha
   value; its stream, made by a plain encoder of the alpha stream's rule,
   in RAM. Rectangles are drawn over a background that changes from pixel
   to pixel, the line refilled by the row callback as a band-drawing
   driver does, and blended into a framebuffer with rle_image_blend; each
   pixel against the exact model of the blend, computed here channel by
   channel with a division. Then damaged alpha streams. */

/* The alpha of pixel (x, y) of a picture w x h. */
static unsigned plane_alpha(unsigned x, unsigned y, unsigned w, unsigned h) {
    const unsigned top = h / 3;
    const int dx = (int)x - (int)(w / 2), dy = (int)y - (int)(top + 16);
    const unsigned d2 = (unsigned)(dx * dx + dy * dy);
    const unsigned inside = 12 * 12, outside = 16 * 16;
    if (y == top + 34 || y == top + 35) {
        return (x * 7u + y * 13u) & 255u;
    }
    if (y < top || y >= top + 33 || d2 >= outside) {
        return 0;
    }
    return d2 <= inside ? 255u : (outside - d2) * 255u / (outside - inside);
}

/* The plane's alpha stream into `out` (`room` bytes): repeat blocks for
   runs of two or more, literal blocks between. Returns its size, or 0
   when it does not fit. */
static size_t make_plane(uint8_t* out, size_t room, unsigned w, unsigned h) {
    const uint32_t total = (uint32_t)w * h;
    uint32_t i = 0;
    size_t n = 0;
#define ALPHA_AT(k) plane_alpha((unsigned)((k) % w), (unsigned)((k) / w), w, h)
    while (i < total) {
        const unsigned v = ALPHA_AT(i);
        uint32_t run = 1, k;
        while (i + run < total && run < 127 && ALPHA_AT(i + run) == v) {
            ++run;
        }
        if (run >= 2) {
            if (room - n < 2) {
                return 0;
            }
            out[n++] = (uint8_t)(0x80u | run);
            out[n++] = (uint8_t)v;
            i += run;
            continue;
        }
        run = 1;
        while (i + run < total && run < 127 && !(i + run + 1 < total && ALPHA_AT(i + run) == ALPHA_AT(i + run + 1))) {
            ++run;
        }
        if (room - n < 1 + run) {
            return 0;
        }
        out[n++] = (uint8_t)run;
        for (k = 0; k < run; ++k) {
            out[n++] = (uint8_t)ALPHA_AT(i + k);
        }
        i += run;
    }
#undef ALPHA_AT
    if (room - n < 1) {
        return 0;
    }
    out[n++] = 0x00;
    return n;
}

/* What is behind pixel (x, y). */
static uint16_t behind(unsigned x, unsigned y) {
    return (uint16_t)((x * 2654435761u + y * 40503u) >> 7);
}

static unsigned exact_channel(unsigned s, unsigned d, unsigned a) {
    return (2u * (s * a + d * (255u - a)) + 255u) / 510u;
}

/* The exact blend of the picture's pixel (x, y) over what is behind it. */
static uint16_t exact_pixel(const struct picture* p, unsigned x, unsigned y, unsigned a) {
    const uint8_t* const px = p->pixels + 2 * ((size_t)y * p->row_pixels + x);
    const unsigned s = (unsigned)px[0] | (unsigned)px[1] << 8, d = behind(x, y);
    return (uint16_t)(exact_channel(s >> 11, d >> 11, a) << 11 | exact_channel(s >> 5 & 0x3Fu, d >> 5 & 0x3Fu, a) << 5 |
                      exact_channel(s & 0x1Fu, d & 0x1Fu, a));
}

static void put_behind(uint8_t* out, unsigned x, unsigned y, unsigned count, rle_order order) {
    unsigned i;
    for (i = 0; i < count; ++i) {
        const uint16_t v = behind(x + i, y);
        out[2 * i + (order == RLE_STREAM_ORDER ? 1u : 0u)] = (uint8_t)v;
        out[2 * i + (order == RLE_STREAM_ORDER ? 0u : 1u)] = (uint8_t)(v >> 8);
    }
}

/* The pixels of row y from column x against the model. */
static int expect_blended(const struct picture* p, rle_order order, unsigned x, unsigned y, const uint8_t* got,
                          unsigned count) {
    const unsigned w = p->row_pixels, h = p->area_pixels / p->row_pixels;
    unsigned i;
    ++checks;
    for (i = 0; i < count; ++i) {
        const uint16_t want = exact_pixel(p, x + i, y, plane_alpha(x + i, y, w, h));
        const unsigned v = order == RLE_STREAM_ORDER ? (unsigned)got[2 * i] << 8 | got[2 * i + 1]
                                                     : (unsigned)got[2 * i] | (unsigned)got[2 * i + 1] << 8;
        if (v != want) {
            say(", pixel ");
            say_uint(x + i);
            return report("blended pixel differs from the model");
        }
    }
    return 1;
}

static struct {
    const struct picture* p;
    rle_order order;
    unsigned x, next_y, width;
    uint64_t rows;
} blending;

/* A band-drawing driver's callback: checks the row, then puts what is
   behind the next row in the line. */
static void take_blended_row(void* context, uint16_t y, const uint8_t* pixels, uint16_t count) {
    (void)context;
    ++blending.rows;
    expect_equal("the row handed on", y, blending.next_y);
    expect_equal("pixels in the row", count, blending.width);
    expect_blended(blending.p, blending.order, blending.x, y, pixels, count);
    put_behind(line + GUARD, blending.x, y + 1u, blending.width, blending.order);
    blending.next_y = y + 1u;
}

/* A framebuffer for rle_image_blend: 48 x 40 pixels, rows 100 bytes
   apart, in RAM between the marks and the alpha stream. */
#define FRAME_STRIDE 100u
#define FRAME_BYTES (1u + FRAME_STRIDE * 40u + GUARD)
#define frame (ram.bytes + 1024)
typedef char frame_fits[FRAME_BYTES + 1024 <= sizeof ram.bytes / 2 ? 1 : -1];

static void check_translucent(const struct picture* p) {
    const unsigned W = p->row_pixels, H = p->area_pixels / p->row_pixels;
    const size_t size = (size_t)(p->stream_end - p->stream);
    /* Marks from the start of RAM, the alpha stream in its second half. */
    rle_mark* const marks = ram.marks;
    rle_mark* const plane_marks = ram.marks + (H + 4) / 5;
    uint8_t* const plane_stream = ram.bytes + sizeof ram.bytes / 2;
    const size_t plane_size = p->pixels == NULL || H < 60 ? 0 : make_plane(plane_stream, sizeof ram.bytes / 2, W, H);
    const unsigned top = H / 3;
    const struct {
        const char* name;
        unsigned x, y, w, h;
    } rectangles[] = {
        {"the whole picture", 0, 0, W, H},
        {"the disc", W / 2 - 20, top, 40, 40},
        {"the disc's right half, clipped", W / 2, top + 10, W, 30},
        {"one row of every alpha", 3, top + 34, W - 5, 1},
    };
    static const unsigned spacings[] = {0, 5};
    rle_alpha plane;
    size_t r, m, i;
    if (plane_size == 0) {
        ++skipped;
        return;
    }
    plane.size = (uint32_t)plane_size;
    plane.stream = plane_stream;
    plane.marks = NULL;
    plane.draw = rle_image_draw_alpha;
    for (m = 0; m < sizeof spacings / sizeof spacings[0] * 2; ++m) {
        const unsigned rows = spacings[m / 2];
        const int alpha_marks = rows != 0 && m % 2 != 0;
        const size_t mark = context_mark();
        rle_image image = {(uint16_t)W, (uint16_t)H, (uint32_t)size, p->stream, NULL, 0, &plane};
        if (rows == 0 && m % 2 != 0) {
            continue;
        }
        say(", marks every ");
        say_uint(rows);
        say(alpha_marks ? " rows on both streams" : " rows");
        plane.marks = NULL;
        if (rows != 0) {
            const expected ok = {RLE_OK, p->stream_pixels, size};
            const expected plane_ok = {RLE_OK, (uint64_t)W * H, plane_size};
            expect_result(rle_mark_rows(p->stream, size, W, rows, marks, (H + rows - 1) / rows), ok);
            image.marks = marks;
            image.mark_rows = (uint16_t)rows;
            if (alpha_marks) {
                expect_result(rle_mark_alpha_rows(plane_stream, plane_size, W, rows, plane_marks, (H + rows - 1) / rows),
                              plane_ok);
                plane.marks = plane_marks;
            }
        }
        for (r = 0; r < sizeof rectangles / sizeof rectangles[0]; ++r) {
            const unsigned x = rectangles[r].x, y = rectangles[r].y;
            const unsigned w = rectangles[r].w < W - x ? rectangles[r].w : W - x;
            const unsigned h = rectangles[r].h < H - y ? rectangles[r].h : H - y;
            for (i = 1; i < sizeof ways / sizeof ways[0]; ++i) {
                const size_t inner = context_mark();
                const rle_order order = ways[i].order;
                rle_result got;
                say(", ");
                say(order_name(order));
                say(", ");
                say(rectangles[r].name);
                memset(line, GUARD_BYTE, sizeof line);
                put_behind(line + GUARD, x, y, w, order);
                blending.p = p;
                blending.order = order;
                blending.x = x;
                blending.next_y = y;
                blending.width = w;
                blending.rows = 0;
                ++decodes;
                got = rle_image_draw(&image, order, (uint16_t)x, (uint16_t)y, (uint16_t)rectangles[r].w,
                                     (uint16_t)rectangles[r].h, line + GUARD, take_blended_row, NULL);
                expect_equal("error", got.error, RLE_OK);
                expect_equal("pixels handed on", got.pixels, (uint64_t)w * h);
                expect_equal("rows handed on", blending.rows, h);
                expect_untouched(line, GUARD, "bytes before the line");
                expect_untouched(line + GUARD + 2 * w, sizeof line - GUARD - 2 * w, "bytes past the line");
                /* Into the framebuffer, at an odd address: the rectangle's
                   first 40 rows of 48 pixels. */
                {
                    const unsigned fw = w < 48 ? w : 48, fh = h < 40 ? h : 40;
                    unsigned k;
                    memset(frame, GUARD_BYTE, FRAME_BYTES);
                    for (k = 0; k < fh; ++k) {
                        put_behind(frame + 1 + FRAME_STRIDE * k, x, y + k, fw, order);
                    }
                    ++decodes;
                    got = rle_image_blend(&image, order, (uint16_t)x, (uint16_t)y, (uint16_t)fw, (uint16_t)fh,
                                          frame + 1, FRAME_STRIDE);
                    expect_equal("framebuffer: error", got.error, RLE_OK);
                    for (k = 0; k < fh; ++k) {
                        expect_blended(p, order, x, y + k, frame + 1 + FRAME_STRIDE * k, fw);
                        expect_untouched(frame + 1 + FRAME_STRIDE * k + 2 * fw, FRAME_STRIDE - 2 * fw,
                                         "framebuffer: bytes between the rows");
                    }
                    expect_untouched(frame, 1, "framebuffer: the byte before it");
                }
                context_back(inner);
            }
        }
        context_back(mark);
    }
    /* A damaged alpha stream: cut short in the band, a header 0x80 there,
       and one value too few: the error past RLE_ALPHA_OFFSET. */
    {
        const size_t mark = context_mark();
        rle_image image = {(uint16_t)W, (uint16_t)H, (uint32_t)size, p->stream, NULL, 0, &plane};
        uint8_t* const last = plane_stream + plane_size - 2; /* the last block's value: a repeat of 0 */
        uint64_t before = (uint64_t)W * H - (last[-1] & 0x7Fu);
        unsigned rows = 0;
        say(", a damaged alpha stream");
        plane.marks = NULL;
        ++decodes;
        plane.size = (uint32_t)(plane_size - 1);
        {
            const expected want = {RLE_NO_END_MARKER, (uint64_t)W * H, RLE_ALPHA_OFFSET + plane_size - 1};
            expect_result(rle_image_draw(&image, RLE_STREAM_ORDER, 0, 0, W, H, line + GUARD, ignore_row, &rows), want);
        }
        plane.size = (uint32_t)plane_size;
        --last[-1];
        {
            const expected want = {RLE_TOO_FEW_PIXELS, (uint64_t)W * H - 1, RLE_ALPHA_OFFSET + plane_size - 1};
            expect_result(rle_image_draw(&image, RLE_INPUT_ORDER, 1, H - 2, 3, 9, line + GUARD, ignore_row, &rows), want);
        }
        last[-1] = 0x80;
        {
            const expected want = {RLE_BAD_HEADER, before, RLE_ALPHA_OFFSET + plane_size - 3};
            expect_result(rle_image_draw(&image, RLE_INPUT_ORDER, 0, H - 1, W, 1, line + GUARD, ignore_row, &rows), want);
        }
        context_back(mark);
    }
}

/* ---------------------------------------------------------------------------
   The program
   --------------------------------------------------------------------------- */

int main(void) {
    say(FIRMWARE_MACHINE ", decoder -" FIRMWARE_DECODER_BUILD);
    {
        const size_t mark = context_mark();
        say(", the API");
        /* rle.h states 40 bytes of state on these cores; firmware sizes its RAM on it. */
        expect_equal("sizeof(rle_decoder)", sizeof(rle_decoder), 40);
        for (int error = RLE_OK; error <= RLE_BAD_MARK; ++error) {
            const char* text = rle_error_text((rle_error)error);
            expect(text != NULL && text[0] != '\0', "rle_error_text gives a text for every error");
        }
        context_back(mark);
    }
    for (size_t i = 0; i < picture_count; ++i) {
        const size_t mark = context_mark();
        say(", ");
        say(pictures[i].name);
        check_valid(&pictures[i]);
        for (size_t k = 0; k < sizeof ways / sizeof ways[0]; ++k) {
            for (unsigned shift = 0; shift <= MAX_SHIFT; ++shift) {
                check_blocks(&pictures[i], ways[k], shift);
            }
        }
        check_skips(&pictures[i]);
        check_rectangles(&pictures[i]);
        check_errors(&pictures[i]);
        check_translucent(&pictures[i]);
        context_back(mark);
    }

    {
        const size_t mark = context_mark();
        say(", damaged drawings");
        check_damaged_drawing();
        context_back(mark);
    }
#if defined(FIRMWARE_PROBE_SLOW_PATH)
    {
        /* tests/firmware/slow_path_probe.c counted the assembly's calls
           into C: there were some, and each kept the stack 8-byte aligned. */
        extern unsigned probe_slow_calls, probe_misaligned_calls;
        const size_t mark = context_mark();
        say(", the assembly's calls into C");
        expect(probe_slow_calls != 0, "the assembly hands calls to its C runs");
        expect_equal("calls of the C runs with the stack not 8-byte aligned", probe_misaligned_calls, 0);
        context_back(mark);
    }
#endif
    {
        const size_t mark = context_mark();
        say(", the stack");
        /* The painted word at the stack's limit must be intact: a deeper
           stack would have run into .bss (the buffers checked above). */
        expect(board_stack_peak() < board_stack_size(), "the stack stays within the size reserved");
        context_back(mark);
    }
    board_write("decode_test on " FIRMWARE_MACHINE ", decoder -" FIRMWARE_DECODER_BUILD ": ");
    board_write_uint(decodes);
    board_write(" decodes, ");
    board_write_uint(checks);
    board_write(" checks, ");
    board_write_uint(failures);
    board_write(" failed, ");
    board_write_uint(skipped);
    board_write(" decodes left out for want of RAM; stack ");
    board_write_uint(board_stack_peak());
    board_write(" of ");
    board_write_uint(board_stack_size());
    board_write(" bytes\n");
    return failures == 0 && checks != 0 ? 0 : 1;
}
