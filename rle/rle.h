// SPDX-License-Identifier: MIT
// rle.h - the rle16 block stream and its encoder.
//
// A block stream is the compressed form of a sequence of 16-bit pixels, made
// for firmware on small devices: a decoder needs a few bytes of state and no
// tables. This library encodes and decodes (see "Decoding" at the end); it
// does no I/O and allocates nothing.
//
// Pixels
// ------
// A pixel is two bytes. In the input they are stored as b0, b1 (a little-endian
// 16-bit value, as in an RGB565 framebuffer or a 16-bit BMP). In the stream
// every pixel is written as b1, b0, that is, as a big-endian 16-bit value.
// Two pixels are equal when both of their bytes are equal; nothing else (no
// colour masking, no tolerance). Pixels are handled as byte pairs, so neither
// the host's byte order nor the alignment of the pixel area matters.
//
// Blocks
// ------
// The stream is a sequence of blocks, each opened by a one-byte header H,
// closed by a single end marker:
//
//   H            kind      bytes after H             meaning
//   0x00         end       none                      the stream ends here
//   0x01..0x7F   literal   H pixels, 2 bytes each    these H pixels, in order
//   0x80         -         never written             -
//   0x81..0xFF   repeat    one pixel, 2 bytes        H - 0x80 copies of it
//
// A block covers 1 to MAX_BLOCK_COUNT (127) pixels. A literal block of k
// pixels takes 1 + 2k bytes (at most 255), a repeat block always 3 bytes, the
// end marker 1 byte. There is no magic number, size, geometry, checksum or
// padding anywhere: the pixel count is the sum of the block counts, and
// nothing follows the end marker.
//
// How the encoder cuts the pixels
// -------------------------------
// One left-to-right pass, comparing each pixel only with its neighbour:
// - Two equal neighbours always start a repeat run, even a pair (3 bytes
//   instead of the 4 it would cost inside a literal block). The run is cut
//   into full blocks of 127 first and the remainder (1 to 127) last, so a run
//   of 128 ends with the 3-byte block 0x81.
// - Otherwise a literal stretch runs up to, not including, the first pixel
//   that equals its successor (or to the end), cut into blocks of 127 first
//   and the remainder last.
// - A single pixel left at the very end is a one-pixel literal block.
// (In code, this rule is first_block in rle/encode/core.h, from which every
// encoder path's short-block steps are built.)
//
// Worked example: the five pixels stored as 34 12, 34 12, 34 12, 78 56, BC 9A
// become the nine bytes
//
//   83 12 34   02 56 78 9A BC   00
//   repeat 3   literal of 2     end
//
// Limits: a stream for n pixels never exceeds encoded_bound(n) =
// 2n + ceil(n / 127) + 1 bytes, and reaches it whenever no two neighbouring
// pixels are equal.
#ifndef RLE_RLE_H
#define RLE_RLE_H

/* C99 and C++11 or later alike: the decoder is C, built as it is into
   firmware (one .c file and this header, also in a C++11 sketch), and the
   encoder is C++; every function has C linkage. Only <stddef.h> and
   <stdint.h> are needed. */
#include <stddef.h>
#include <stdint.h>

/* The version of this header and the library, the one place it is
   stated: CMake and the Arduino library read it from here. */
#define RLE16_VERSION_MAJOR 0
#define RLE16_VERSION_MINOR 1
#define RLE16_VERSION_PATCH 0

/* The format's constants and helpers carry the RLE_ prefix. The short names
   of the format's description (MAX_BLOCK_COUNT, REPEAT_FLAG, END_MARKER,
   blocks_needed, encoded_bound) are aliases of them, kept for code written
   against them; define RLE_PREFIXED_NAMES_ONLY before including this header
   to leave them out of a file's namespace. */
#ifdef __cplusplus
/* One definition for the whole program from C++17 on; a copy in each file
   before it, which constants do not mind. */
#if __cplusplus >= 201703L
#define RLE_CONSTANT inline constexpr
#else
#define RLE_CONSTANT static constexpr
#endif
/* Most pixels one block covers, literal or repeat. */
RLE_CONSTANT size_t RLE_MAX_BLOCK_COUNT = 127;
/* High bit of a block header: set for a repeat block, clear for a literal. */
RLE_CONSTANT uint8_t RLE_REPEAT_FLAG = 0x80;
/* The header value that ends the stream. */
RLE_CONSTANT uint8_t RLE_END_MARKER = 0x00;
/* No capacity: any number of pixels (for rle_decoder_init). */
RLE_CONSTANT uint64_t RLE_NO_CAPACITY = ~uint64_t(0);
#if !defined(RLE_PREFIXED_NAMES_ONLY)
RLE_CONSTANT size_t MAX_BLOCK_COUNT = RLE_MAX_BLOCK_COUNT;
RLE_CONSTANT uint8_t REPEAT_FLAG = RLE_REPEAT_FLAG;
RLE_CONSTANT uint8_t END_MARKER = RLE_END_MARKER;
#endif
#undef RLE_CONSTANT
#define RLE_CONSTEXPR constexpr
extern "C" {
#else
#define RLE_MAX_BLOCK_COUNT 127u
#define RLE_REPEAT_FLAG 0x80u
#define RLE_END_MARKER 0x00u
#define RLE_NO_CAPACITY UINT64_MAX
#if !defined(RLE_PREFIXED_NAMES_ONLY)
#define MAX_BLOCK_COUNT RLE_MAX_BLOCK_COUNT
#define REPEAT_FLAG RLE_REPEAT_FLAG
#define END_MARKER RLE_END_MARKER
#endif
#define RLE_CONSTEXPR static inline
#endif

/* ceil(count / 127): the blocks that cover `count` pixels. */
RLE_CONSTEXPR uint64_t rle_blocks_needed(uint64_t count) {
    return count / RLE_MAX_BLOCK_COUNT + (count % RLE_MAX_BLOCK_COUNT != 0 ? 1u : 0u);
}

/* The largest stream that n pixels can produce: 2n + ceil(n / 127) + 1
   bytes. 64-bit whatever the host, so a caller on a 32-bit system can tell
   that a bound does not fit its address space; exact for every n below 2^63. */
RLE_CONSTEXPR uint64_t rle_encoded_bound(uint64_t n) {
    return 2 * n + rle_blocks_needed(n) + 1;
}

#if !defined(RLE_PREFIXED_NAMES_ONLY)
RLE_CONSTEXPR uint64_t blocks_needed(uint64_t count) {
    return rle_blocks_needed(count);
}
RLE_CONSTEXPR uint64_t encoded_bound(uint64_t n) {
    return rle_encoded_bound(n);
}
#endif

/* Encodes the n pixels at `pixels` (2n bytes, any address) into `out`, which
   must hold at least rle_encoded_bound(n) bytes. Returns the stream length, end
   marker included (at least 1). Reads nothing beyond the 2n bytes, writes
   nothing beyond the stream, cannot fail. (Part of the host library, which is
   C++; firmware takes only the decoder.) */
size_t rle_encode(size_t n, const uint8_t* pixels, uint8_t* out);

/* Alpha planes
   ------------
   A picture drawn over something else has, beside its colour stream, an
   alpha stream: one 8-bit value a pixel (0 transparent, 255 opaque), in
   the same order as the pixels, cut into blocks by the same rule and with
   the same headers, the values being one byte instead of two:

     H            kind      bytes after H             meaning
     0x00         end       none                      the stream ends here
     0x01..0x7F   literal   H values, 1 byte each     these H values, in order
     0x80         -         never written             -
     0x81..0xFF   repeat    one value, 1 byte         H - 0x80 copies of it

   Worked example: the alpha values 00 00 00 00 00 40 C0 FF FF become the
   eight bytes

     85 00      02 40 C0       82 FF      00
     repeat 5   literal of 2   repeat 2   end

   The colour stream is unchanged: a colour stream and an alpha stream of
   the same picture are read side by side.

   A stream for n values never exceeds rle_alpha_encoded_bound(n) =
   n + ceil(n / 3) + 1 bytes: with one-byte values the pair that opens a
   run saves nothing, and a one-value literal between two pairs (x yy z ww
   ...) costs a header every three values; that is the worst, and reached. */
RLE_CONSTEXPR uint64_t rle_alpha_encoded_bound(uint64_t n) {
    return n + n / 3 + (n % 3 != 0 ? 1u : 0u) + 1;
}

/* Encodes the n alpha values at `alpha` into `out`, which must hold at
   least rle_alpha_encoded_bound(n) bytes. Returns the stream length, end
   marker included. Cannot fail. (Host library.) */
size_t rle_encode_alpha(size_t n, const uint8_t* alpha, uint8_t* out);

/* Where a row of a picture begins in its stream: `offset`, the stream
   offset of the header of the block that holds the row's first pixel, and
   `into`, the pixels of that block before the row (0 to 126). A decoder
   can start there (rle_decoder_start_at) rather than at the top. 32-bit
   offsets: streams of up to 4 GiB. */
typedef struct rle_mark {
    uint32_t offset;
    uint8_t into;
} rle_mark;

typedef struct rle_image rle_image;

/* How a picture with an alpha plane is drawn: rle_image_draw calls the
   `draw` of its alpha plane (the decoder's rle_image_draw_alpha, which the
   C source of such a picture names), so that a program whose pictures have
   no alpha plane does not link the blending code. The parameters are
   rle_image_draw_with's (below). */
struct rle_decoder;
typedef void rle_row_fn(void* context, uint16_t y, const uint8_t* pixels, uint16_t count);
typedef struct rle_result rle_result;
typedef rle_result rle_draw_fn(struct rle_decoder* decoder, const rle_image* image, uint16_t x, uint16_t y,
                               uint16_t width, uint16_t height, uint8_t* line, rle_row_fn* row, void* context);

/* A picture's alpha plane: its alpha stream of `size` bytes, the alpha
   stream's marks for the same rows as the colour stream's (null when the
   colour stream has none), and how such a picture is drawn. */
typedef struct rle_alpha {
    uint32_t size;
    const uint8_t* stream;
    const rle_mark* marks;
    rle_draw_fn* draw;
} rle_alpha;

/* A picture in firmware, as img2rle16 writes it into a C source: its size in
   pixels and its stream of `size` bytes, the pixels' rows from the top;
   and, where it has them, marks: marks[k] for row k * mark_rows, for every
   such row the picture has (null and 0: none). The marks come after the
   stream, so an
   initialiser of the first four fields, {width, height, size, stream},
   compiles as before and gives a picture without marks (GCC's
   -Wmissing-field-initializers, in -Wextra, notes those left out). Then
   `alpha`, its alpha plane, null for an opaque picture: an initialiser of
   the six fields before it gives an opaque picture. */
struct rle_image {
    uint16_t width;
    uint16_t height;
    uint32_t size;
    const uint8_t* stream;
    const rle_mark* marks;
    uint16_t mark_rows;
    const rle_alpha* alpha;
};

/* ---------------------------------------------------------------------------
   Decoding
   ---------------------------------------------------------------------------
   Two decoders read a stream back: rle_decode takes the whole stream at once,
   rle_decoder takes it in pieces of any size (and passes over pixels without
   writing them, rle_decoder_skip); rle_image_draw, at the end, draws a
   rectangle of a picture with it. Both are strict: a stream is
   valid only when every block is whole, no header is 0x80, exactly one end
   marker closes it and nothing follows. Both write pixels into a caller's
   byte buffer at any address, allocate nothing, never read outside the
   bytes they are given and never write outside the buffer, whatever the
   bytes. Pixel counts and offsets are 64-bit on every host: a stream of a
   few hundred MiB can stand for more than 2^32 pixels.

   The errors, in the order a decoder meets them within one block, and the
   byte offset (from the start of the stream) that each reports:

     RLE_BAD_HEADER     a header 0x80                   that header
     RLE_OVER_CAPACITY  a block would take the pixels   that block's header
                        past the capacity
     RLE_CUT_SHORT      the stream ends inside a block  that block's header
     RLE_NO_END_MARKER  the stream ends between blocks  the stream size
                        (an empty stream: 0)
     RLE_TRAILING_BYTES bytes after the end marker      the first of them

   and two that only rle_image_draw reports, as it knows the picture:

     RLE_TOO_FEW_PIXELS the stream ends (end marker     the end marker
                        and all) with fewer pixels
                        than width x height
     RLE_BAD_MARK       a mark is not where a block     the mark's offset
                        begins: its offset not inside
                        the stream, no block's header
                        there, or `into` not below
                        that block's count

   The capacity is checked on the header, before the block's pixel bytes, so
   a decoder fed in pieces can refuse a block as soon as its header arrives. */

typedef enum rle_error {
    RLE_OK = 0,
    RLE_BAD_HEADER,
    RLE_OVER_CAPACITY,
    RLE_CUT_SHORT,
    RLE_NO_END_MARKER,
    RLE_TRAILING_BYTES,
    RLE_TOO_FEW_PIXELS,
    RLE_BAD_MARK
} rle_error;

/* The byte order of the decoded pixels.
   RLE_INPUT_ORDER   b0 b1, as the encoder's input had them: a little-endian
                     16-bit value, a native uint16_t on a little-endian core
                     such as a Cortex-M; a framebuffer in memory. The default.
   RLE_STREAM_ORDER  b1 b0, as the stream holds them: a big-endian 16-bit
                     value, the order an SPI panel takes in 16-bit colour, so
                     a line buffer goes to the panel as it is. */
typedef enum rle_order {
    RLE_INPUT_ORDER = 0,
    RLE_STREAM_ORDER = 1
} rle_order;

/* A short lower-case description ("header 0x80", "block cut short", ...),
   never null, fit to be followed by " at byte N". */
const char* rle_error_text(rle_error error);

struct rle_result {
    rle_error error;
    /* Pixels decoded: on success all of them; on an error the pixels of the
       whole blocks before the failing one. */
    uint64_t pixels;
    /* On success the stream length (the end marker included); on an error
       the offset listed above. */
    uint64_t offset;
};

/* Decodes the stream of `size` bytes at `stream` into `pixels`, which has
   room for `capacity` pixels (2 * capacity bytes, any address), in input
   byte order. On an error the buffer holds the pixels of the whole blocks
   before the failing one and nothing beyond them is written. */
rle_result rle_decode(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity);

/* rle_decode with the pixels in stream byte order. */
rle_result rle_decode_stream_order(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity);

/* rle_decode with the pixels in the byte order given. Each order's code is
   apart: a program that names its order links that order's alone (with
   --gc-sections, or -ffunction-sections and a linker that drops what is not
   called). */
static inline rle_result rle_decode_as(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity,
                                       rle_order order) {
    return order == RLE_STREAM_ORDER ? rle_decode_stream_order(stream, size, pixels, capacity)
                                     : rle_decode(stream, size, pixels, capacity);
}

/* What a valid stream holds, without decoding it. */
typedef struct rle_counts {
    uint64_t repeat_blocks;
    uint64_t literal_blocks;
} rle_counts;

/* Validates the stream as rle_decode would with unlimited capacity, writing
   no pixels: result.pixels is the buffer a decode needs. `counts` (may be
   null) receives the blocks seen, up to the failing one on an error. */
rle_result rle_check(const uint8_t* stream, size_t size, rle_counts* counts);

/* The incremental decoder. Feed it the stream in pieces with
   rle_decoder_run, giving each time an output window of any size; it takes
   what it can, writes what it can and says what it needs next. A block may
   span any number of pieces; at most one pixel's bytes are kept in between.
   When the input is over, rle_decoder_finish gives the same result
   rle_decode gives for the whole stream with the same capacity, however the
   stream was cut and whatever the windows. 40 bytes on 32- and 64-bit
   cores, 34 on AVR; the fields are private to it. `run` is the code of its
   byte order, set by the init call, so that a program links the order it
   starts decoders in and not the other: keep a decoder within the run of
   the program that began it. */
typedef struct rle_decoder rle_decoder;
typedef struct rle_progress rle_progress;
struct rle_decoder {
    uint64_t capacity; /* pixels allowed in all */
    uint64_t offset;   /* stream bytes taken so far */
    uint64_t pixels;   /* pixels written so far */
    uint8_t state;     /* what finish reports if the stream ended here */
    uint8_t header;    /* in a block: its header */
    uint8_t left;      /* in a block: pixels not yet written */
    uint8_t held;      /* in a block: bytes of the current pixel held, 0 to 2 */
    uint8_t pixel[2];  /* those bytes, in stream order */
    uint8_t order;     /* an rle_order */
    uint8_t alpha;     /* 1: an alpha stream's (one-byte values) */
    rle_progress (*run)(rle_decoder* decoder, const uint8_t* input, size_t size, uint8_t* window, size_t room);
};

/* Starts a decode of at most `capacity` pixels (RLE_NO_CAPACITY: any
   number), in input byte order. */
void rle_decoder_init(rle_decoder* decoder, uint64_t capacity);

/* rle_decoder_init with the pixels in stream byte order. */
void rle_decoder_init_stream_order(rle_decoder* decoder, uint64_t capacity);

/* rle_decoder_init with the pixels in the byte order given (both orders
   linked unless the order is a constant). */
static inline void rle_decoder_init_as(rle_decoder* decoder, uint64_t capacity, rle_order order) {
    if (order == RLE_STREAM_ORDER) {
        rle_decoder_init_stream_order(decoder, capacity);
    } else {
        rle_decoder_init(decoder, capacity);
    }
}

typedef enum rle_status {
    RLE_NEED_INPUT,  /* every byte given was taken; give more, or finish */
    RLE_NEED_OUTPUT, /* the window is full and pixels are waiting; give a new one */
    RLE_DONE,        /* the end marker was taken; finish (more input is an error) */
    RLE_FAILED       /* the stream is invalid; finish tells why and where */
} rle_status;

struct rle_progress {
    rle_status status;
    size_t consumed; /* bytes taken from `input` */
    size_t produced; /* pixels written to `window` */
};

/* Takes bytes from `input` (`size` bytes) and writes pixels into `window`
   (room for `room` pixels, 2 * room bytes, any address). Bytes not consumed
   must be given again in the next call. Pixels of a literal block are
   written as they arrive, so a stream that turns out cut short inside a
   block (which only rle_decoder_finish can tell) has had that block's first
   pixels written. Either pointer may be null when its size is 0. */
static inline rle_progress rle_decoder_run(rle_decoder* decoder, const uint8_t* input, size_t size,
                                           uint8_t* window, size_t room) {
    return decoder->run(decoder, input, size, window, room);
}

/* rle_decoder_run into a window of `pixels` pixels that is thrown away:
   the same bytes taken, the same statuses, offsets and errors, pieces of
   any size, and `produced` the pixels passed over; nothing is written. It
   costs a step a block, not a pixel: a repeat block is passed over at
   once, a literal block by its length. A decoder may skip and run in any
   order (to reach a column, or a row). A call passes over at most
   SIZE_MAX - 1 pixels (65534 on AVR), as a window holds at most that many;
   ask again for more. Either order's decoder: the code is the same. */
rle_progress rle_decoder_skip(rle_decoder* decoder, const uint8_t* input, size_t size, uint64_t pixels);

/* Starts a decoder at a mark rather than at the top of the stream. Call it
   right after rle_decoder_init (either order, the capacity the whole
   picture's), then give the stream from stream + mark->offset on: the
   decoder counts as though it had decoded every block before the mark, so
   its offsets, pixel counts, capacity and errors are the whole stream's.
   `row_pixel` is the first pixel of the mark's row (its row times the
   picture's width); the block's first mark->into pixels come before that
   row: pass over them with rle_decoder_skip. */
void rle_decoder_start_at(rle_decoder* decoder, const rle_mark* mark, uint64_t row_pixel);

/* Ends the stream: the result of the whole decode. A stream that stopped
   between blocks has no end marker; one that stopped inside a block was cut
   short. */
rle_result rle_decoder_finish(const rle_decoder* decoder);

/* Marks for a stream in memory, a picture `width` pixels wide: marks[k]
   for row k * mark_rows, for each k below `count` whose row the picture
   has (whose first pixel is in the stream); the rest are left as they
   are. Validates the stream as rle_check does and returns what it returns;
   on an error the marks' contents are unspecified. A `count` of 0 (or a
   `width` or `mark_rows` of 0) only validates. A picture of h rows has
   (h + mark_rows - 1) / mark_rows marks. */
rle_result rle_mark_rows(const uint8_t* stream, size_t size, uint32_t width, uint32_t mark_rows, rle_mark* marks,
                         size_t count);

/* Alpha streams
   -------------
   An alpha stream (see "Alpha planes" above) is read back by the same
   decoders with one-byte values: the same strictness, the same errors in
   the same order and the same offsets, `pixels` counting values and a
   capacity in values. */

/* rle_decode for an alpha stream: `values` has room for `capacity` values
   (`capacity` bytes, any address). */
rle_result rle_decode_alpha(const uint8_t* stream, size_t size, uint8_t* values, size_t capacity);

/* rle_check for an alpha stream: result.pixels is the values it holds. */
rle_result rle_check_alpha(const uint8_t* stream, size_t size, rle_counts* counts);

/* rle_mark_rows for an alpha stream: the marks of the same rows. */
rle_result rle_mark_alpha_rows(const uint8_t* stream, size_t size, uint32_t width, uint32_t mark_rows,
                               rle_mark* marks, size_t count);

/* Starts an incremental decode of an alpha stream of at most `capacity`
   values: then rle_decoder_run (a window of `room` values, `room`
   bytes), rle_decoder_skip, rle_decoder_start_at and rle_decoder_finish
   work on it as on a colour stream's decoder, pieces of any size. Its run
   is C in every build. */
void rle_alpha_decoder_init(rle_decoder* decoder, uint64_t capacity);

/* ---------------------------------------------------------------------------
   A rectangle of a picture
   ---------------------------------------------------------------------------
   rle_image_draw decodes the rectangle of `width` x `height` pixels from
   column x, row y of `image`, clipped to the picture, and hands its rows,
   top first, to `row`: `y` the picture's row, `pixels` the row's `count`
   pixels from column x (in `order`), in `line`, which has room for the
   `width` pixels asked for (2 * width bytes, any address; the width once
   clipped to the picture is enough). It starts from
   the nearest mark at or above row y where the picture has marks, from the
   top otherwise, and passes over every pixel outside the rectangle with
   rle_decoder_skip: it costs the rectangle's rows, and a step a block for
   the rest. An empty rectangle, or one wholly outside the picture, calls
   `row` not at all.

   Returns RLE_OK with `pixels` the pixels handed to `row` and `offset`
   where the stream was left, or an error: the stream's as the decoders
   report it (its offset and the pixels before it, of the whole stream);
   RLE_TOO_FEW_PIXELS when the stream ends before the rectangle does (the
   picture is damaged); RLE_BAD_MARK when the mark it starts from is not at
   a block. Rows before an error have been handed on. A rectangle that
   reaches the picture's last row reads the stream to its end, so damage
   after the last pixel (another block, a header 0x80, bytes after the end
   marker) is reported as a decode of the whole stream reports it. An
   empty picture may have a null stream of size 0.

   The stream is read where it lies: memory, or flash mapped into memory
   (Cortex-M, RISC-V, ESP32, hosts). For a stream read in pieces (SPI
   flash, AVR program memory) the same is rle_decoder_start_at,
   rle_decoder_skip and rle_decoder_run, as docs/firmware.md shows. With a
   constant order only that order's code is linked. (`row` is an rle_row_fn,
   declared with rle_image above.) */

/* rle_image_draw's work, with `decoder` just begun by rle_decoder_init or
   rle_decoder_init_stream_order, the capacity the whole picture's. */
rle_result rle_image_draw_with(rle_decoder* decoder, const rle_image* image, uint16_t x, uint16_t y, uint16_t width,
                               uint16_t height, uint8_t* line, rle_row_fn* row, void* context);

static inline rle_result rle_image_draw(const rle_image* image, rle_order order, uint16_t x, uint16_t y,
                                        uint16_t width, uint16_t height, uint8_t* line, rle_row_fn* row,
                                        void* context) {
    rle_decoder decoder;
    rle_decoder_init_as(&decoder, (uint64_t)image->width * image->height, order);
    return rle_image_draw_with(&decoder, image, x, y, width, height, line, row, context);
}

/* ---------------------------------------------------------------------------
   A picture with an alpha plane
   ---------------------------------------------------------------------------
   Each pixel of the picture, of colour s and alpha a, is blended over the
   pixel d behind it, channel by channel of RGB565 (red and blue 5 bits,
   green 6):

     out = (s * a + d * (255 - a) + 127) / 255      (integer division)

   which is s * a / 255 + d * (255 - a) / 255 rounded to the nearest: 255
   is odd, so no result lies halfway and there is no tie to break. That is
   the one rounding; rle_blend565 computes it for one pixel (16-bit values,
   bit 15 the top of red), and everything that blends gives what it gives.
   An alpha of 0 leaves d as it is, 255 gives s.

   rle_image_draw_alpha (the `draw` of a picture's alpha plane, which
   rle_image_draw calls) draws as rle_image_draw_with does, but each row
   is blended over what `line` holds when the row begins: the caller fills
   `line` before the call with what is behind the first row's pixels (a
   colour, or what is on the screen), and `row`, handed the blended row,
   leaves in `line` what is behind the next row (for a solid colour,
   nothing to do: the row's own pixels are overwritten, so fill it again).
   The pixels are in the decoder's byte order, as is `line`.
   rle_image_blend blends straight into a framebuffer in memory instead,
   with no line and no callback.

   The alpha and colour streams are walked side by side a block at a time:
   a transparent run writes nothing and passes over the colour pixels
   under it a block at a time; an opaque run is the colour decode's copy
   or fill; only the pixels with an alpha between 1 and 254 are blended.
   Both streams start from the nearest mark at or above the rectangle
   where the picture has marks; the alpha stream from the top when its
   plane has none.

   Errors: the colour stream's as rle_image_draw_with reports them (the
   alpha stream's TOO_FEW_PIXELS included when it holds fewer values than
   the picture's pixels); an error of the alpha stream has RLE_ALPHA_OFFSET
   added to its offset, which is beyond any offset of a colour stream (an
   rle_image's streams are below 4 GiB): offset - RLE_ALPHA_OFFSET is the
   offset in the alpha stream, `pixels` the values before it. On success
   `pixels` counts the rectangle's pixels and `offset` is where the colour
   stream was left. A picture whose alpha plane is null is drawn opaque,
   as rle_image_draw_with draws it. */

#define RLE_ALPHA_OFFSET ((uint64_t)1 << 32)

static inline uint16_t rle_blend565(uint16_t s, uint16_t d, uint8_t a) {
    const uint32_t b = 255u - a;
    /* Red and blue apart in the two halves of a word, each product below
       2^16; x / 255 rounded is (x + 128 + ((x + 128) >> 8)) >> 8 for
       every x up to 255 * 63. */
    uint32_t rb = ((uint32_t)(s & 0x1Fu) | (uint32_t)(s & 0xF800u) << 5) * a +
                  ((uint32_t)(d & 0x1Fu) | (uint32_t)(d & 0xF800u) << 5) * b + 0x00800080u;
    uint32_t g = (uint32_t)(s >> 5 & 0x3Fu) * a + (uint32_t)(d >> 5 & 0x3Fu) * b + 128u;
    rb = (rb + (rb >> 8 & 0x00FF00FFu)) >> 8;
    g = (g + (g >> 8)) >> 8;
    return (uint16_t)((rb & 0x1Fu) | (rb >> 5 & 0xF800u) | g << 5);
}

/* An rle_draw_fn: rle_image_draw_with's work for a picture with an alpha
   plane, `decoder` begun as there (its order is the line's). */
rle_result rle_image_draw_alpha(rle_decoder* decoder, const rle_image* image, uint16_t x, uint16_t y,
                                uint16_t width, uint16_t height, uint8_t* line, rle_row_fn* row, void* context);

/* Blends the rectangle of `image` (with or without an alpha plane: without
   one, a copy) into a framebuffer: row r of the rectangle, from column x,
   over the pixels at pixels + r * stride (`stride` bytes from a row to the
   next, any address), in `order`. Returns as rle_image_draw_alpha. */
rle_result rle_image_blend(const rle_image* image, rle_order order, uint16_t x, uint16_t y, uint16_t width,
                           uint16_t height, uint8_t* pixels, size_t stride);

#ifdef __cplusplus
}
#endif
#undef RLE_CONSTEXPR

#endif
