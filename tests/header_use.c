/* SPDX-License-Identifier: MIT */
/* rle/rle.h as each language and standard sees it (compiled as C99 and as
   C++11 to C++20, by GCC, clang and avr-gcc): every constant in a constant
   expression, every type, every function named, the decoder's size as the
   header states it. Compiled, not run; compiled again with
   RLE_PREFIXED_NAMES_ONLY, which must leave the short names out. */
#include "rle/rle.h"

/* Constant expressions: the constants in both languages, the size
   functions in C++ (constexpr), where C has them as inline functions. */
typedef char prefixed_flags_are_constant
    [(RLE_REPEAT_FLAG | RLE_END_MARKER) == 0x80 && RLE_MAX_BLOCK_COUNT == 127 ? 1 : -1];
#ifdef __cplusplus
typedef char prefixed_bound_is_constant[rle_encoded_bound(RLE_MAX_BLOCK_COUNT) == 256 ? 1 : -1];
typedef char prefixed_blocks_are_constant[rle_blocks_needed(128) == 2 ? 1 : -1];
#endif
#if defined(RLE_PREFIXED_NAMES_ONLY)
#if defined(MAX_BLOCK_COUNT) || defined(REPEAT_FLAG) || defined(END_MARKER)
#error "the short names are macros despite RLE_PREFIXED_NAMES_ONLY"
#endif
/* In C++ the short names would be constants: these declarations clash
   with them if they are there. */
typedef int MAX_BLOCK_COUNT, REPEAT_FLAG, END_MARKER, blocks_needed, encoded_bound;
#else
typedef char flags_are_constant[(REPEAT_FLAG | END_MARKER) == 0x80 && MAX_BLOCK_COUNT == 127 ? 1 : -1];
#ifdef __cplusplus
typedef char bound_is_constant[encoded_bound(MAX_BLOCK_COUNT) == 256 ? 1 : -1];
typedef char blocks_are_constant[blocks_needed(128) == 2 ? 1 : -1];
#endif
#endif

/* The decoder's state, as rle.h states it: 34 bytes on AVR, 40 on 32- and
   64-bit cores. */
#if defined(__AVR__)
typedef char decoder_size_as_stated[sizeof(rle_decoder) == 34 ? 1 : -1];
#else
typedef char decoder_size_as_stated[sizeof(rle_decoder) == 40 ? 1 : -1];
#endif

static const rle_mark marks[1] = {{0, 0}};
static const rle_image picture = {1, 1, 4, (const uint8_t*)"\x01\x12\x34", marks, 16, NULL};
/* A descriptor written before the marks, its first four fields only,
   still compiles (-Wextra notes the fields left out). */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
static const rle_image old_picture = {1, 1, 4, (const uint8_t*)"\x01\x12\x34"};
#pragma GCC diagnostic pop

/* A picture with an alpha plane, as img2rle16 --alpha writes one. */
static const rle_alpha plane = {3, (const uint8_t*)"\x81\x80", NULL, rle_image_draw_alpha};
static const rle_image translucent = {1, 1, 4, (const uint8_t*)"\x01\x12\x34", NULL, 0, &plane};

static void take_row(void* context, uint16_t y, const uint8_t* pixels, uint16_t count) {
    *(unsigned*)context += y + pixels[0] + count;
}

int use_everything(uint8_t* out) {
    rle_decoder d;
    rle_counts counts;
    rle_result r = rle_decode(picture.stream, picture.size, out, 1);
    rle_progress p;
    r = rle_decode_as(picture.stream, picture.size, out, 1, RLE_STREAM_ORDER);
    r = rle_check(picture.stream, picture.size, &counts);
    rle_decoder_init(&d, RLE_NO_CAPACITY);
    rle_decoder_init_as(&d, 1, RLE_INPUT_ORDER);
    p = rle_decoder_run(&d, picture.stream, picture.size, out, 1);
    r = rle_decoder_finish(&d);
    rle_decoder_init_stream_order(&d, 1);
    rle_decoder_start_at(&d, &picture.marks[0], 0);
    p = rle_decoder_skip(&d, picture.stream, picture.size, 1);
    {
        rle_mark made[1];
        unsigned drawn = 0;
        rle_row_fn* row = take_row;
        r = rle_mark_rows(old_picture.stream, old_picture.size, old_picture.width, 1, made, 1);
        r = rle_image_draw(&picture, RLE_STREAM_ORDER, 0, 0, 1, 1, out, row, &drawn);
        r = rle_image_draw_with(&d, &old_picture, 0, 0, 1, 1, out, take_row, &drawn);
        r = rle_image_draw(&translucent, RLE_INPUT_ORDER, 0, 0, 1, 1, out, row, &drawn);
        r = rle_image_blend(&translucent, RLE_STREAM_ORDER, 0, 0, 1, 1, out, 2);
        r = rle_decode_alpha(plane.stream, plane.size, out, 1);
        r = rle_check_alpha(plane.stream, plane.size, &counts);
        r = rle_mark_alpha_rows(plane.stream, plane.size, 1, 1, made, 1);
        rle_alpha_decoder_init(&d, 1);
        out[0] = (uint8_t)(rle_blend565(0xFFFF, 0, 128) >> 8) + (uint8_t)(r.offset >= RLE_ALPHA_OFFSET);
    }
    return (int)r.error + (int)p.status + (rle_error_text(RLE_BAD_HEADER) != 0) +
           (int)rle_encode(0, out, out) + (int)rle_encoded_bound(rle_blocks_needed(1));
}
