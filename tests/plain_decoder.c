/* SPDX-License-Identifier: MIT */
/* The plain reference decoder: rle/decode.c built a pixel at a time, with
   every public name renamed (see plain_decoder.h), so that it links beside
   the decoder under test. */
#define RLE_DECODE_SMALL 1
#include "rle/rle.h"
#include "tests/plain_decoder.h"
#define rle_decode plain_decode
#define rle_decode_stream_order plain_decode_stream_order
#define rle_check plain_check
#define rle_error_text plain_error_text
#define rle_decoder_init plain_init
#define rle_decoder_init_stream_order plain_init_stream_order
#define rle_decoder_finish plain_finish
#define rle_decoder_skip plain_skip
#define rle_decoder_start_at plain_start_at
#define rle_mark_rows plain_mark_rows
#define rle_image_draw_with plain_image_draw_with
#define rle_decode_alpha plain_decode_alpha
#define rle_check_alpha plain_check_alpha
#define rle_mark_alpha_rows plain_mark_alpha_rows
#define rle_alpha_decoder_init plain_alpha_init
#define rle_image_draw_alpha plain_image_draw_alpha
#define rle_image_blend plain_image_blend
#include "rle/decode.c"

/* rle.h's calls that pick the order, over the plain decoder's. */
rle_result plain_decode_as(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity, rle_order order) {
    return order == RLE_STREAM_ORDER ? plain_decode_stream_order(stream, size, pixels, capacity)
                                     : plain_decode(stream, size, pixels, capacity);
}

void plain_init_as(rle_decoder* decoder, uint64_t capacity, rle_order order) {
    if (order == RLE_STREAM_ORDER) {
        plain_init_stream_order(decoder, capacity);
    } else {
        plain_init(decoder, capacity);
    }
}

rle_progress plain_run(rle_decoder* decoder, const uint8_t* input, size_t size, uint8_t* window, size_t room) {
    return decoder->run(decoder, input, size, window, room);
}
