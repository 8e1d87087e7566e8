/* SPDX-License-Identifier: MIT */
/* The plain reference decoder: rle/decode.c built a pixel at a time, with
   every public name renamed (see plain_decoder.h), so that it links beside
   the decoder under test. */
#define RLE_DECODE_SMALL 1
#include "rle/rle.h"
#include "tests/plain_decoder.h"
#define rle_decode plain_decode
#define rle_decode_as plain_decode_as
#define rle_check plain_check
#define rle_error_text plain_error_text
#define rle_decoder_init plain_init
#define rle_decoder_init_as plain_init_as
#define rle_decoder_run plain_run
#define rle_decoder_finish plain_finish
#include "rle/decode.c"
