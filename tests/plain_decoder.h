// SPDX-License-Identifier: MIT
// The decoder built for the least code (a pixel at a time, bytes only), under
// names of its own (plain_ for rle_, plain_init for rle_decoder_init, ...):
// the plain reference that the word paths are compared with.
#pragma once

#include "rle/rle.h"

#ifdef __cplusplus
extern "C" {
#endif
rle_result plain_check(const uint8_t* stream, size_t size, rle_counts* counts);
rle_result plain_decode_as(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity, rle_order order);
void plain_init_as(rle_decoder* decoder, uint64_t capacity, rle_order order);
rle_progress plain_run(rle_decoder* decoder, const uint8_t* input, size_t size, uint8_t* window, size_t room);
rle_result plain_finish(const rle_decoder* decoder);
rle_progress plain_skip(rle_decoder* decoder, const uint8_t* input, size_t size, uint64_t pixels);
rle_result plain_decode_alpha(const uint8_t* stream, size_t size, uint8_t* values, size_t capacity);
rle_result plain_check_alpha(const uint8_t* stream, size_t size, rle_counts* counts);
void plain_alpha_init(rle_decoder* decoder, uint64_t capacity);
#ifdef __cplusplus
}
#endif
