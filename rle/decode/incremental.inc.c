/* SPDX-License-Identifier: MIT */
/* ---------------------------------------------------------------------------
   The incremental decoder
   ---------------------------------------------------------------------------
   Between calls it keeps the capacity, the bytes taken and the pixels
   written (all 64-bit), and for a block that straddles pieces or
   windows: its header, the pixels of it not yet written, and up to one
   pixel's bytes. Its state is the error finish would report if the input
   ended there: RLE_NO_END_MARKER between blocks, RLE_CUT_SHORT inside a
   block, RLE_OK after the end marker, and any other error once failed, when
   `offset` stays at the failing byte and `pixels` counts the whole blocks
   before it. */

/* A decoder at the stream's start, with the run of its byte order. */
static void begin(rle_decoder* d, uint64_t capacity, rle_order order,
                  rle_progress (*run)(rle_decoder*, const uint8_t*, size_t, uint8_t*, size_t)) {
    d->capacity = capacity;
    d->offset = 0;
    d->pixels = 0;
    d->state = STATE_BETWEEN_BLOCKS;
    d->header = 0;
    d->left = 0;
    d->held = 0;
    d->pixel[0] = 0;
    d->pixel[1] = 0;
    d->order = (uint8_t)order;
    d->alpha = 0;
    d->run = run;
}

static rle_progress progress(rle_status status, size_t consumed, size_t produced) {
    rle_progress p;
    p.status = status;
    p.consumed = consumed;
    p.produced = produced;
    return p;
}

/* On a host the incremental decoder walks and writes long blocks with the
   path rle/host/decoder_choice.cpp chose, which it is handed as a walker
   (rle/host/decode_walk.h). Firmware has no walker but this file's own
   walk: its walker is null, of a type never defined. */
#if !defined(RLE_HOST_PATHS)
typedef struct rle_walker rle_walker;
#endif /* !defined(RLE_HOST_PATHS) */

/* Whole blocks, as whole_blocks takes them, by the walker; an alpha
   stream's (`bytes` 1) by walk_values. */
RLE_INLINE void walk_with(const rle_walker* walker, walk* w, const uint8_t* end, unsigned swap, size_t bytes) {
    if (bytes == 1) {
        walk_values(w, end);
        return;
    }
#if defined(RLE_HOST_PATHS)
    walker->walk(w, end, swap);
#else /* !defined(RLE_HOST_PATHS) */
    (void)walker;
    whole_blocks(w, end, swap);
#endif /* defined(RLE_HOST_PATHS) */
}

/* The pixels of a block that straddles calls (a repeat block's, if
   `repeat`): on a host a long one by the walker, which writes it a vector
   at a time; an alpha stream's values (`bytes` 1) a byte at a time. */
RLE_INLINE uint8_t* put_going_on(const rle_walker* walker, uint8_t* out, const uint8_t* body, size_t n,
                                 unsigned repeat, unsigned swap, size_t bytes) {
    if (bytes == 1) {
        return put_values(out, body, n, repeat != 0 ? 0u : 1u);
    }
#if defined(RLE_HOST_PATHS)
    if (n > SHORT_PIXELS) {
        return walker->put(out, body, n, repeat, swap);
    }
#else /* !defined(RLE_HOST_PATHS) */
    (void)walker;
#endif /* defined(RLE_HOST_PATHS) */
    return put_body(out, body, n, repeat, swap);
}

/* Goes on with the block taken last (STATE_INSIDE_BLOCK): takes its bytes
   from w->in and writes what the window allows (w->room; the capacity
   admitted the whole block), or with `skip` counts them off the room and
   writes nothing (w->out is not used). Returns RLE_DONE once the block is
   whole, or the status to report when it cannot be finished in this
   call. `bytes` is the size of a value: PIXEL_BYTES, or 1 for an alpha
   stream, whose values are never split between pieces. */
RLE_SMALL_APART rle_status go_on_with_block(rle_decoder* d, walk* w, const uint8_t* end, unsigned swap,
                                            unsigned skip, const rle_walker* walker, size_t bytes) {
    const uint8_t* in = w->in;
    uint8_t* out = w->out;
    size_t room = w->room;
    size_t left = d->left;
    size_t k;
    rle_status status = RLE_NEED_INPUT;
    if (d->header > 0x7Fu) {
        /* A repeat block: its pixel, then as many copies as fit. */
        unsigned held = d->held;
#if defined(RLE_HOST_PATHS)
        /* The pixel stored whole: put_repeat reads it back at once as one
           16-bit word, which a store of each byte would hold up on a host
           processor (firmware's cores have no such stall). */
        if (bytes == PIXEL_BYTES && held == 0 && (size_t)(end - in) >= PIXEL_BYTES) {
            store16(d->pixel, load16(in));
            in += PIXEL_BYTES;
            held = PIXEL_BYTES;
        }
#endif /* defined(RLE_HOST_PATHS) */
        while (held < bytes && in != end) {
            d->pixel[held++] = *in++;
        }
        d->held = (uint8_t)held;
        if (held < bytes) {
            goto done;
        }
        k = left < room ? left : room;
        if (k != 0 && skip == 0) {
            out = put_going_on(walker, out, d->pixel, k, 1u, swap, bytes);
        }
    } else {
        /* A literal block: a pixel split between pieces first, then the
           pixels that are whole in this piece. */
        if (d->held != 0) {
            if (room == 0) {
                status = RLE_NEED_OUTPUT;
                goto done;
            }
            if (in == end) {
                goto done;
            }
            d->pixel[1] = *in++;
            if (skip == 0) {
                out = put_literal(out, d->pixel, 1, swap);
            }
            d->held = 0;
            --left;
            --room;
        }
        k = (size_t)(end - in) / bytes;
        if (k > left) {
            k = left;
        }
        if (k > room) {
            k = room;
        }
        if (k != 0 && skip == 0) {
            out = put_going_on(walker, out, in, k, 0u, swap, bytes);
        }
        in += k * bytes;
    }
    left -= k;
    room -= k;
    d->left = (uint8_t)left;
    if (left == 0) {
        d->state = STATE_BETWEEN_BLOCKS;
        status = RLE_DONE;
    } else if (room == 0) {
        status = RLE_NEED_OUTPUT;
    } else if (in != end) {
        /* The piece is over inside a pixel: keep its first byte. */
        d->pixel[0] = *in++;
        d->held = 1;
    }
done:
    w->in = in;
    w->out = out;
    w->room = room;
    return status;
}

#if !defined(RLE_DECODE_SMALL)
/* The bytes of a block by its header, the header included: 1 + 2n for a
   literal block of n pixels, 3 for a repeat block; 0 for the end marker
   and 0x80, which are no blocks. */
#define RLE_STEP1(h) ((h) == 0x00u || (h) == 0x80u ? 0u : (h) < 0x80u ? 1u + 2u * ((h) & 0x7Fu) : 3u)
#define RLE_STEP4(h) RLE_STEP1(h), RLE_STEP1((h) + 1u), RLE_STEP1((h) + 2u), RLE_STEP1((h) + 3u)
#define RLE_STEP16(h) RLE_STEP4(h), RLE_STEP4((h) + 4u), RLE_STEP4((h) + 8u), RLE_STEP4((h) + 12u)
#define RLE_STEP64(h) RLE_STEP16(h), RLE_STEP16((h) + 16u), RLE_STEP16((h) + 32u), RLE_STEP16((h) + 48u)
static const uint8_t block_steps[256] = {RLE_STEP64(0u), RLE_STEP64(64u), RLE_STEP64(128u), RLE_STEP64(192u)};

/* One block of a stretch: its pixels counted, passed over; a header that
   is no block ends the stretch. */
#define RLE_PASS_BLOCK             \
    step = block_steps[in[0]];     \
    if (step == 0) {               \
        goto stopped;              \
    }                              \
    pixels += in[0] & 0x7Fu;       \
    in += step;

/* Passes over blocks from w->in while each is whole before `end` and its
   pixels fit in w->room, as whole_blocks would take them, writing nothing:
   a step a block, however many pixels it holds (w->out is not used).
   First in stretches, four blocks at a time with no check but a table of
   steps: while four of the largest blocks lie whole before `end`, and up
   to where the room holds any blocks the stretch could hold (127 pixels
   in as few as 3 bytes); then a block at a time with every check, which
   also finds the end marker or 0x80 that ended a stretch. (The small
   build's walk_blocks does this too, the careful way only.) An alpha
   stream's (`bytes` 1) the careful way only. */
RLE_INLINE void skip_blocks(walk* w, const uint8_t* end, size_t bytes) {
    const uint8_t* in = w->in;
    size_t room = w->room;
    while (bytes == PIXEL_BYTES && end - in > 4 * 255 && room >> 7 > 4) {
        const uint8_t* last = end - 4 * 255;
        size_t pixels = 0;
        unsigned step;
        if ((size_t)(last - in) > 3 * ((room >> 7) - 4)) {
            last = in + 3 * ((room >> 7) - 4);
        }
        do {
            RLE_PASS_BLOCK
            RLE_PASS_BLOCK
            RLE_PASS_BLOCK
            RLE_PASS_BLOCK
        } while (in < last);
        room -= pixels;
        continue;
    stopped:
        room -= pixels;
        break;
    }
    while (in != end) {
        const size_t h = in[0];
        const size_t n = h & 0x7Fu;
        const size_t step = 1 + (h > 0x7Fu ? bytes : n * bytes);
        if (n - 1 >= room || (size_t)(end - in) < step) {
            break;
        }
        in += step;
        room -= n;
    }
    w->in = in;
    w->room = room;
}
#endif /* !defined(RLE_DECODE_SMALL) */

/* How run_with counts the pixels it produces: off the room, which a skip
   leaves its output untouched for and which the small build's walk keeps
   as well as its output (the least code: one count for both); or from
   the output, which is what the host's walks and the assembly promise. */
#if defined(RLE_DECODE_SMALL)
#define COUNTED_BY_ROOM 1
#else /* !defined(RLE_DECODE_SMALL) */
#define COUNTED_BY_ROOM (skip != 0)
#endif /* defined(RLE_DECODE_SMALL) */
#define PRODUCED (COUNTED_BY_ROOM ? asked - room : (size_t)(out - window) / bytes)

/* rle_decoder_run for one byte order, from the state checks on (`room` is
   below SIZE_MAX); with `skip`, rle_decoder_skip, the same work with the
   pixels counted and not written (`window` is not used). Inlined for each
   use, with `swap` and `skip` constants. The common calls go on with a
   block that straddles pieces, or walk whole blocks, and stop where the
   piece or the window ends; everything is kept in locals and the state is
   written back once. `bytes` is the size of a value (1: an alpha
   stream). */
RLE_INLINE rle_progress run_with(rle_decoder* d, const uint8_t* const input, const uint8_t* const end,
                                 uint8_t* const window, size_t room, unsigned swap, unsigned skip,
                                 const rle_walker* walker, size_t bytes) {
    const uint8_t* in = input;
    uint8_t* out = window;
    const size_t asked = room;
    rle_status status;
    size_t consumed;
    size_t produced;
    /* What the capacity allows in this call (no buffer holds SIZE_MAX
       pixels, and the walk needs its room below that). */
    const uint64_t unused = d->capacity - d->pixels;
    const size_t allowed = unused < SIZE_MAX ? (size_t)unused : SIZE_MAX - 1;
    for (;;) {
        if (d->state == STATE_INSIDE_BLOCK) {
            walk w;
            w.in = in;
            w.out = out;
            w.room = room;
            status = go_on_with_block(d, &w, end, swap, skip, walker, bytes);
            in = w.in;
            out = w.out;
            room = w.room;
            if (status != RLE_DONE) {
                goto done;
            }
        }
        {
            /* Whole blocks, within the window and what the capacity still
               allows. */
            const size_t still = allowed - PRODUCED;
            walk w;
            unsigned h;
            rle_error error;
            w.in = in;
            w.out = out;
            w.room = room < still ? room : still;
            if (skip != 0) {
#if defined(RLE_DECODE_SMALL)
                walk_blocks(&w, end, swap, 1u, bytes);
#else /* !defined(RLE_DECODE_SMALL) */
                skip_blocks(&w, end, bytes);
#endif /* defined(RLE_DECODE_SMALL) */
            } else {
                walk_with(walker, &w, end, swap, bytes);
            }
            {
                const size_t written = COUNTED_BY_ROOM ? (room < still ? room : still) - w.room
                                                       : (size_t)(w.out - out) / bytes;
                room -= written;
                in = w.in;
                out = w.out;
                if (in == end) {
                    status = RLE_NEED_INPUT;
                    goto done;
                }
                h = *in;
                error = refusal(h, still - written);
            }
            if (error != RLE_CUT_SHORT) {
                status = RLE_FAILED;
                if (error == RLE_OK) {
                    /* The end marker, and nothing may follow it. */
                    error = ++in == end ? RLE_OK : RLE_TRAILING_BYTES;
                    status = error == RLE_OK ? RLE_DONE : RLE_FAILED;
                }
                d->state = (uint8_t)error;
                goto done;
            }
            /* A block cut off by the piece's end or too large for the
               window: take its header and go on with it. */
            ++in;
            d->state = STATE_INSIDE_BLOCK;
            d->header = (uint8_t)h;
            d->left = (uint8_t)(h & 0x7Fu);
            d->held = 0;
        }
    }
done:
    consumed = (size_t)(in - input);
    produced = PRODUCED;
    d->offset += consumed;
    d->pixels += produced;
    return progress(status, consumed, produced);
}

/* rle_decoder_run for one byte order, or rle_decoder_skip: the checks of
   the state, then run_with. */
RLE_INLINE rle_progress run_checked(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window, size_t room,
                                    unsigned swap, unsigned skip, const rle_walker* walker, size_t bytes) {
    const uint8_t* const end = size != 0 ? input + size : input;
    if (d->state == STATE_ENDED && size != 0) {
        d->state = RLE_TRAILING_BYTES;
    }
    if (d->state != STATE_BETWEEN_BLOCKS && d->state != STATE_INSIDE_BLOCK) {
        return progress(d->state == STATE_ENDED ? RLE_DONE : RLE_FAILED, 0, 0);
    }
    if (room == SIZE_MAX) {
        room = SIZE_MAX - 1;
    }
    return run_with(d, input, end, window, room, swap, skip, walker, bytes);
}

/* The C run of each order: the whole of rle_decoder_run, or, where the
   assembly has a run of its own, the calls it hands on. On a host this is
   the portable path's, which walks with this file's walk. */
#if defined(RLE_HOST_PATHS)
static const rle_walker portable_walker = {rle_walk_portable, rle_put_portable};
#define OWN_WALKER (&portable_walker)
#else /* !defined(RLE_HOST_PATHS) */
#define OWN_WALKER NULL
#endif /* defined(RLE_HOST_PATHS) */
#if defined(RLE_DECODE_SMALL)
/* The small build's code is the same for both orders, which it reads from
   the decoder: one run for both, and for rle_decoder_skip. */
static rle_progress run_either(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window, size_t room) {
    /* A window of nothing is a skip of nothing, alike in every result:
       rle_decoder_skip's calls come here with no window. */
    return run_checked(d, input, size, window, room, d->order == RLE_STREAM_ORDER ? 0u : 1u,
                       window == NULL, OWN_WALKER, d->alpha != 0 ? 1u : PIXEL_BYTES);
}
#define RUN_INPUT_ORDER run_either
#define RUN_STREAM_ORDER run_either
#define RUN_ALPHA run_either
#else /* !defined(RLE_DECODE_SMALL) */
RLE_CALLED_FROM_ASSEMBLY rle_progress rle_run_c_input_order(rle_decoder* d, const uint8_t* input, size_t size,
                                                        uint8_t* window, size_t room) {
    return run_checked(d, input, size, window, room, 1u, 0u, OWN_WALKER, PIXEL_BYTES);
}

RLE_CALLED_FROM_ASSEMBLY rle_progress rle_run_c_stream_order(rle_decoder* d, const uint8_t* input, size_t size,
                                                      uint8_t* window, size_t room) {
    return run_checked(d, input, size, window, room, 0u, 0u, OWN_WALKER, PIXEL_BYTES);
}

/* An alpha stream's run, in C whatever the build. */
static rle_progress run_alpha(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window, size_t room) {
    return run_checked(d, input, size, window, room, 0u, 0u, OWN_WALKER, 1u);
}
#define RUN_ALPHA run_alpha

#if defined(RLE_WALK_THUMB2)
#define RUN_INPUT_ORDER rle_run_thumb2_input_order
#define RUN_STREAM_ORDER rle_run_thumb2_stream_order
#elif defined(RLE_WALK_THUMB1)
#define RUN_INPUT_ORDER rle_run_thumb1_input_order
#define RUN_STREAM_ORDER rle_run_thumb1_stream_order
#elif defined(RLE_WALK_RV32)
#define RUN_INPUT_ORDER rle_run_rv32_input_order
#define RUN_STREAM_ORDER rle_run_rv32_stream_order
#else /* none of defined(RLE_WALK_THUMB2), defined(RLE_WALK_THUMB1), defined(RLE_WALK_RV32) */
#define RUN_INPUT_ORDER rle_run_c_input_order
#define RUN_STREAM_ORDER rle_run_c_stream_order
#endif /* defined(RLE_WALK_THUMB2) / defined(RLE_WALK_THUMB1) / defined(RLE_WALK_RV32) */
#endif /* defined(RLE_DECODE_SMALL) */

#if defined(RLE_HOST_PATHS)
/* The host's incremental decoder: rle/host/decoder_choice.cpp starts it with the run of
   the path it chose, this file's (the portable path's, below) or one that
   comes back here with the path's walker. */
void rle_decoder_begin(rle_decoder* d, uint64_t capacity, rle_order order, rle_run run) {
    begin(d, capacity, order, run);
}

rle_progress rle_decoder_run_with(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window, size_t room,
                                  const rle_walker* walker, unsigned swap) {
    if (swap != 0) {
        return run_checked(d, input, size, window, room, 1u, 0u, walker, PIXEL_BYTES);
    }
    return run_checked(d, input, size, window, room, 0u, 0u, walker, PIXEL_BYTES);
}

rle_progress rle_run_portable_input_order(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                      size_t room) {
    return RUN_INPUT_ORDER(d, input, size, window, room);
}

rle_progress rle_run_portable_stream_order(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                    size_t room) {
    return RUN_STREAM_ORDER(d, input, size, window, room);
}
#else /* !defined(RLE_HOST_PATHS) */
void rle_decoder_init(rle_decoder* d, uint64_t capacity) {
    begin(d, capacity, RLE_INPUT_ORDER, RUN_INPUT_ORDER);
}

void rle_decoder_init_stream_order(rle_decoder* d, uint64_t capacity) {
    begin(d, capacity, RLE_STREAM_ORDER, RUN_STREAM_ORDER);
}
#endif /* defined(RLE_HOST_PATHS) */

void rle_alpha_decoder_init(rle_decoder* d, uint64_t capacity) {
    begin(d, capacity, RLE_INPUT_ORDER, RUN_ALPHA);
    d->alpha = 1;
}

/* The same for both orders: the pixels are counted, not written, and a
   repeat block's pixel is kept in stream order whatever the order; an
   alpha stream's decoder passes over one-byte values. */
rle_progress rle_decoder_skip(rle_decoder* d, const uint8_t* input, size_t size, uint64_t pixels) {
    const size_t room = pixels < SIZE_MAX ? (size_t)pixels : SIZE_MAX;
#if defined(RLE_DECODE_SMALL)
    return run_either(d, input, size, NULL, room);
#else /* !defined(RLE_DECODE_SMALL) */
    if (d->alpha != 0) {
        return run_checked(d, input, size, NULL, room, 0u, 1u, OWN_WALKER, 1u);
    }
    return run_checked(d, input, size, NULL, room, 0u, 1u, OWN_WALKER, PIXEL_BYTES);
#endif /* defined(RLE_DECODE_SMALL) */
}

rle_result rle_decoder_finish(const rle_decoder* d) {
    uint64_t pixels = d->pixels;
    uint64_t offset = d->offset;
    if (d->state == STATE_INSIDE_BLOCK) {
        /* Report the block's header and the pixels before it. */
        const unsigned written = (unsigned)(d->header & 0x7Fu) - d->left;
        pixels -= written;
        offset -= 1u + d->held + (d->header > 0x7Fu ? 0u : written * (d->alpha != 0 ? 1u : PIXEL_BYTES));
    }
    return result((rle_error)d->state, pixels, offset);
}

