/* SPDX-License-Identifier: MIT */
/* decode_walk.h - how the host library's decoder paths meet decode.c
   (internal, not part of the rle API; firmware never includes it).

   A walk decodes whole blocks from `in` while each is whole before `end`
   and its pixels fit in `room`, and stops before the first block that is
   not: at `end`, at the end marker, at a header 0x80, or at a block cut off
   by `end` or too large for the room. It writes exactly the pixels of the
   blocks it takes. `swap` is 1 for input byte order, 0 for stream order.
   The caller tells from where it stopped what stopped it. */
#ifndef RLE_DECODE_WALK_H
#define RLE_DECODE_WALK_H

#include "rle/rle.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rle_walk {
    const uint8_t* in; /* the first block not taken, or the input's end */
    uint8_t* out;      /* past the last pixel written */
    size_t room;       /* pixels still allowed, below SIZE_MAX */
} rle_walk;

typedef void (*rle_walk_function)(rle_walk* walk, const uint8_t* end, unsigned swap);

/* `n` pixels of a block whose body is at `body`: a literal block's pixels,
   or a repeat block's one pixel (repeat 1); returns the end of what it
   wrote, exactly n pixels. */
typedef uint8_t* (*rle_put_function)(uint8_t* out, const uint8_t* body, size_t n, unsigned repeat, unsigned swap);

/* What the incremental decoder is handed of a path: its walk over the
   blocks whole in a piece, and its put, with which it writes the blocks
   that straddle its calls (on a screen, mostly long repeats cut at each
   window's end). */
typedef struct rle_walker {
    rle_walk_function walk;
    rle_put_function put;
} rle_walker;

/* decode.c's, built with RLE_HOST_PATHS: the portable path (its walk, put,
   one-shot decoder, check and runs), which is also the careful end of every
   other path, and the incremental decoder with the walker it is given. */
void rle_walk_portable(rle_walk* walk, const uint8_t* end, unsigned swap);
uint8_t* rle_put_portable(uint8_t* out, const uint8_t* body, size_t n, unsigned repeat, unsigned swap);
rle_result rle_decode_as_portable(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity,
                                  rle_order order);
rle_result rle_check_portable(const uint8_t* stream, size_t size, rle_counts* counts);

typedef rle_progress (*rle_run)(rle_decoder* decoder, const uint8_t* input, size_t size, uint8_t* window,
                                size_t room);
/* rle_decoder_init's work, `run` the decoder's run for `order`. */
void rle_decoder_begin(rle_decoder* decoder, uint64_t capacity, rle_order order, rle_run run);
/* rle_decoder_run's work, walking with `walker`; `swap` 1 for input order,
   0 for stream order. */
rle_progress rle_decoder_run_with(rle_decoder* decoder, const uint8_t* input, size_t size, uint8_t* window,
                                  size_t room, const rle_walker* walker, unsigned swap);
/* The portable path's runs, one for each order (on ARM the assembly's). */
rle_progress rle_run_portable_input_order(rle_decoder* decoder, const uint8_t* input, size_t size, uint8_t* window,
                                      size_t room);
rle_progress rle_run_portable_stream_order(rle_decoder* decoder, const uint8_t* input, size_t size, uint8_t* window,
                                    size_t room);

#ifdef __cplusplus
}
#endif

#endif
