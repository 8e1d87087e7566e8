/* SPDX-License-Identifier: MIT */
/* ---------------------------------------------------------------------------
   The loop over whole blocks
   --------------------------------------------------------------------------- */

/* Where a walk over whole blocks stopped. The host's paths walk the same
   struct, declared for them in rle/host/decode_walk.h. */
#if defined(RLE_HOST_PATHS)
typedef rle_walk walk;
#else /* !defined(RLE_HOST_PATHS) */
typedef struct walk {
    const uint8_t* in; /* the first block not taken, or the input's end */
    uint8_t* out;      /* past the last pixel written */
    size_t room;       /* pixels still allowed */
} walk;
#endif /* defined(RLE_HOST_PATHS) */

/* ---------------------------------------------------------------------------
   The walk on Thumb-2 (Cortex-M3/M4/M7/M33, and 32-bit ARM Linux)
   ---------------------------------------------------------------------------
   The same walk as the C one below, written out in Thumb-2, where a
   compiler's code spends half its time on bookkeeping: the header is
   looked up in a table of 256 branches (one TBH), so a block of up to 8
   pixels costs about a dozen instructions, its words copied with LDR/STR
   at any address (REV16 for input order) and repeats filled with STM of
   four registers once the output is 4-aligned. One copy for each byte
   order.

   rle_walk_thumb2_input_order(w, end) and rle_walk_thumb2_stream_order(w, end); a
   walk is {in, out, room}, three words. Each takes the blocks that lie
   whole before `end` and fit the room, and stops where the C walk would:
   at `end`, the end marker, 0x80, a block cut off or too large. The
   incremental decoder's common call (rle_run_thumb2_input_order and
   rle_run_thumb2_stream_order) runs the same walk and does the rest of
   go_on_with_block's and run_with's work around it; the offsets of d's
   fields it relies on are checked below. */
#if defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1) || defined(RLE_WALK_RV32)
/* The incremental decoder's run of each byte order is the assembly's
   (below), which hands the calls it does not take to the C run of the
   same order (incremental.inc.c). */
RLE_CALLED_FROM_ASSEMBLY rle_progress rle_run_c_input_order(rle_decoder* d, const uint8_t* input, size_t size,
                                                        uint8_t* window, size_t room);
RLE_CALLED_FROM_ASSEMBLY rle_progress rle_run_c_stream_order(rle_decoder* d, const uint8_t* input, size_t size,
                                                      uint8_t* window, size_t room);
/* @include contract.h */
/* What the assembly takes for granted (a negative array size fails). */
#define RLE_CONTRACT_HOLDS(name, value, c) &&(c) == (value)
typedef char rle_contract_checked[(1 RLE_CONTRACT(RLE_CONTRACT_HOLDS)) ? 1 : -1];
#endif /* defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1) || defined(RLE_WALK_RV32) */
#if defined(__clang__) && (defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1) || defined(RLE_WALK_RV32))
/* The assembly below is one string, longer than C99 promises that
   compilers take; GCC and clang take it. */
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverlength-strings"
#endif /* defined(__clang__) && an assembly walk */
#if defined(RLE_WALK_THUMB2)
RLE_HIDDEN void rle_walk_thumb2_input_order(walk* w, const uint8_t* end);
RLE_HIDDEN void rle_walk_thumb2_stream_order(walk* w, const uint8_t* end);
RLE_HIDDEN rle_progress rle_run_thumb2_input_order(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                               size_t room);
RLE_HIDDEN rle_progress rle_run_thumb2_stream_order(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                             size_t room);
__asm__(
    /* @asm walk_thumb2.S */
    );
#endif /* defined(RLE_WALK_THUMB2) */

/* ---------------------------------------------------------------------------
   The walk on Thumb-1 (Cortex-M0/M0+)
   ---------------------------------------------------------------------------
   The same walk again for cores with no unaligned access and few
   registers, where the C walk spends more on moving values between
   registers than on pixels: about 15 instructions a block besides its
   pixels. A literal block's words are loaded aligned and, where the body
   and the output are not as aligned as each other, shifted together; a
   repeat block is stored four registers (eight pixels) an instruction.
   rle_walk_thumb1_input_order(w, end) and rle_walk_thumb1_stream_order(w, end) take
   the blocks that lie whole before `end` and fit the room, and stop where
   the C walk would. */
#if defined(RLE_WALK_THUMB1)
RLE_HIDDEN void rle_walk_thumb1_input_order(walk* w, const uint8_t* end);
RLE_HIDDEN void rle_walk_thumb1_stream_order(walk* w, const uint8_t* end);
RLE_HIDDEN rle_progress rle_run_thumb1_input_order(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                               size_t room);
RLE_HIDDEN rle_progress rle_run_thumb1_stream_order(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                             size_t room);
__asm__(
    /* @asm walk_thumb1.S */
    );
#endif /* defined(RLE_WALK_THUMB1) */

/* ---------------------------------------------------------------------------
   The walk on 32-bit RISC-V (RV32I, with or without C, M, A)
   ---------------------------------------------------------------------------
   The same walk again for RISC-V cores, which may trap on a misaligned
   access: the header is looked up in a table of 256 addresses, so a block
   of up to 8 pixels is straight-line code that checks only the room and
   moves halfwords (stream order, an even body) or bytes; longer literal
   blocks go a word at a time, two aligned words shifted together where
   the body is not on a word boundary, and longer repeats four words a
   turn. rle_walk_rv32_input_order(w, end) and rle_walk_rv32_stream_order(w, end)
   take the blocks that lie whole before `end` and fit the room, and stop
   where the C walk would; an odd output they leave to the C walk. The
   incremental decoder's common call (rle_run_rv32_input_order and
   rle_run_rv32_stream_order) runs the same walk and does the rest of
   go_on_with_block's and run_with's work around it, as on Thumb. */
#if defined(RLE_WALK_RV32)
RLE_HIDDEN void rle_walk_rv32_input_order(walk* w, const uint8_t* end);
RLE_HIDDEN void rle_walk_rv32_stream_order(walk* w, const uint8_t* end);
RLE_HIDDEN rle_progress rle_run_rv32_input_order(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                             size_t room);
RLE_HIDDEN rle_progress rle_run_rv32_stream_order(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                              size_t room);
__asm__(
    /* @asm walk_rv32.S */
    );
#endif /* defined(RLE_WALK_RV32) */
#if defined(__clang__) && (defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1) || defined(RLE_WALK_RV32))
#pragma clang diagnostic pop
#endif /* defined(__clang__) && an assembly walk */

/* Each build's walk: decodes blocks from w->in while each is whole before
   `end` and its pixels fit in w->room. Stops at `end`, at the end marker,
   at a header 0x80, or at a block cut off by `end` or too large for the
   room; the caller tells which from w->in. whole_blocks, below, is the
   walk of the build compiled. */

#if defined(RLE_DECODE_SMALL)
/* The small build's, a pixel at a time; with `skip` it also passes over
   blocks without writing them (w->out not used), which the other builds
   do in skip_blocks (incremental.inc.c): one loop for both, the least
   code. `bytes` is the size of a value: PIXEL_BYTES, or 1 for an alpha
   stream. */
RLE_INLINE void walk_blocks(walk* w, const uint8_t* end, unsigned swap, unsigned skip, size_t bytes) {
    const uint8_t* in = w->in;
    uint8_t* out = w->out;
    size_t room = w->room;
    for (;;) {
        const size_t left = (size_t)(end - in);
        size_t h;
        size_t n;
        size_t step;
        size_t body;
        if (left == 0) {
            break;
        }
        h = in[0];
        n = h & 0x7Fu;
        /* n - 1 wraps for the end marker and for 0x80. */
        if (n - 1 >= room) {
            break;
        }
        step = h > 0x7Fu ? 0 : bytes;
        body = h > 0x7Fu ? bytes : n * bytes;
        if (left <= body) {
            break;
        }
        if (skip == 0) {
            out = bytes == 1 ? put_values(out, in + 1, n, step) : put_pixels(out, in + 1, n, step, swap);
        }
        in += 1 + body;
        room -= n;
    }
    w->in = in;
    w->out = out;
    w->room = room;
}
#else /* !defined(RLE_DECODE_SMALL) */
/* A block at a time, with every check: the word builds' walk once fewer
   bytes are left than their faster loops need; with `bytes` 1 (one-byte
   values) the walk of an alpha stream. */
RLE_INLINE void walk_sized(walk* w, const uint8_t* end, unsigned swap, size_t bytes) {
    const uint8_t* in = w->in;
    uint8_t* out = w->out;
    size_t room = w->room;
    for (;;) {
        const size_t left = (size_t)(end - in);
        size_t h;
        size_t n;
        if (left == 0) {
            break;
        }
        h = in[0];
        n = h & 0x7Fu;
        /* n - 1 wraps for the end marker and for 0x80. */
        if (n - 1 >= room) {
            break;
        }
        if (h > 0x7Fu) {
            if (left < 1 + bytes) {
                break;
            }
            out = bytes == 1 ? put_values(out, in + 1, n, 0) : put_repeat(out, in + 1, n, swap);
            in += 1 + bytes;
        } else {
            if (left <= n * bytes) {
                break;
            }
            out = bytes == 1 ? put_values(out, in + 1, n, 1) : put_literal(out, in + 1, n, swap);
            in += 1 + n * bytes;
        }
        room -= n;
    }
    w->in = in;
    w->out = out;
    w->room = room;
}

RLE_INLINE void walk_careful(walk* w, const uint8_t* end, unsigned swap) {
    walk_sized(w, end, swap, PIXEL_BYTES);
}
#endif /* defined(RLE_DECODE_SMALL) */

#if defined(RLE_WALK_THUMB1)
/* Thumb-1: the assembly's, whole. */
RLE_INLINE void walk_thumb1(walk* w, const uint8_t* end, unsigned swap) {
    if (swap != 0) {
        rle_walk_thumb1_input_order(w, end);
    } else {
        rle_walk_thumb1_stream_order(w, end);
    }
}
#endif /* defined(RLE_WALK_THUMB1) */

#if defined(RLE_WALK_THUMB2)
/* Thumb-2: the assembly's, then the careful walk for the last few blocks,
   for which a call costs more than the C. */
RLE_INLINE void walk_thumb2(walk* w, const uint8_t* end, unsigned swap) {
    if ((size_t)(end - w->in) >= SHORT_BYTES) {
        if (swap != 0) {
            rle_walk_thumb2_input_order(w, end);
        } else {
            rle_walk_thumb2_stream_order(w, end);
        }
    }
    walk_careful(w, end, swap);
}
#endif /* defined(RLE_WALK_THUMB2) */

#if defined(RLE_WALK_RV32)
/* RV32: the assembly's, then the careful walk for what it leaves: the
   blocks at `end` and beyond, and an odd output. */
RLE_INLINE void walk_rv32(walk* w, const uint8_t* end, unsigned swap) {
    if (swap != 0) {
        rle_walk_rv32_input_order(w, end);
    } else {
        rle_walk_rv32_stream_order(w, end);
    }
    walk_careful(w, end, swap);
}
#endif /* defined(RLE_WALK_RV32) */

#if defined(RLE_UNALIGNED_WORDS) && !defined(RLE_WALK_THUMB2)
/* Words at any address: blocks of up to SHORT_PIXELS pixels, most of the
   blocks of photographs and of text, each have straight-line code, picked
   by a jump on the header. While SHORT_BYTES remain, such a block's bytes
   need no check: only the room. Then the careful walk. */
RLE_INLINE void walk_words(walk* w, const uint8_t* end, unsigned swap) {
    const uint8_t* in = w->in;
    uint8_t* out = w->out;
    size_t room = w->room;
    while ((size_t)(end - in) >= SHORT_BYTES) {
        const size_t h = in[0];
        const size_t n = h & 0x7Fu;
        const unsigned kind = header_kind[h];
        if (kind > STOP) {
            __builtin_unreachable();
        }
        switch (kind) {
            RLE_SHORT_BLOCKS
        case LONG_LITERAL:
            if (n > room || (size_t)(end - in) <= n * PIXEL_BYTES) {
                goto stop;
            }
            out = put_literal(out, in + 1, n, swap);
            in += 1 + n * PIXEL_BYTES;
            room -= n;
            continue;
        case LONG_REPEAT:
            if (n > room) {
                goto stop;
            }
            out = put_repeat(out, in + 1, n, swap);
            in += 1 + PIXEL_BYTES;
            room -= n;
            continue;
        default:
            /* The end marker and 0x80. */
            goto stop;
        }
    }
    w->in = in;
    w->out = out;
    w->room = room;
    walk_careful(w, end, swap);
    return;
stop:
    w->in = in;
    w->out = out;
    w->room = room;
}
#endif /* defined(RLE_UNALIGNED_WORDS) && !defined(RLE_WALK_THUMB2) */

#if defined(RLE_DECODE_ALIGNED)
/* Aligned words: while the largest block (a header and 254 bytes) lies
   whole before `end`, a block's bytes need no check, only its header and
   the room. Then the careful walk. */
RLE_INLINE void walk_aligned(walk* w, const uint8_t* end, unsigned swap) {
    const uint8_t* in = w->in;
    uint8_t* out = w->out;
    size_t room = w->room;
    if (end - in > 255) {
        const uint8_t* const last = end - 255;
        do {
            const size_t h = in[0];
            const size_t n = h & 0x7Fu;
            if (n - 1 >= room) {
                break;
            }
            if (h > 0x7Fu) {
                out = put_repeat(out, in + 1, n, swap);
                in += 1 + PIXEL_BYTES;
            } else {
                out = put_literal(out, in + 1, n, swap);
                in += 1 + n * PIXEL_BYTES;
            }
            room -= n;
        } while (in < last);
    }
    w->in = in;
    w->out = out;
    w->room = room;
    walk_careful(w, end, swap);
}
#endif /* defined(RLE_DECODE_ALIGNED) */

/* The one dispatcher: the walk of this build. */
RLE_INLINE void whole_blocks(walk* w, const uint8_t* end, unsigned swap) {
#if defined(RLE_DECODE_SMALL)
    walk_blocks(w, end, swap, 0u, PIXEL_BYTES);
#elif defined(RLE_WALK_THUMB1)
    walk_thumb1(w, end, swap);
#elif defined(RLE_WALK_THUMB2)
    walk_thumb2(w, end, swap);
#elif defined(RLE_WALK_RV32)
    walk_rv32(w, end, swap);
#elif defined(RLE_UNALIGNED_WORDS)
    walk_words(w, end, swap);
#else /* defined(RLE_DECODE_ALIGNED) */
    walk_aligned(w, end, swap);
#endif /* the build */
}

/* The walk of an alpha stream, one-byte values (no byte order). */
RLE_INLINE void walk_values(walk* w, const uint8_t* end) {
#if defined(RLE_DECODE_SMALL)
    walk_blocks(w, end, 0u, 0u, 1u);
#else /* !defined(RLE_DECODE_SMALL) */
    walk_sized(w, end, 0u, 1u);
#endif /* defined(RLE_DECODE_SMALL) */
}

/* `n` pixels of a block whose body is at `body` (a repeat block's, if
   `repeat`). */
RLE_INLINE uint8_t* put_body(uint8_t* out, const uint8_t* body, size_t n, unsigned repeat, unsigned swap) {
    return repeat != 0 ? put_repeat(out, body, n, swap) : put_literal(out, body, n, swap);
}

#if defined(RLE_HOST_PATHS)
/* The walk above as the portable path's, and the careful end of the
   others. */
void rle_walk_portable(rle_walk* w, const uint8_t* end, unsigned swap) {
    if (swap != 0) {
        whole_blocks(w, end, 1u);
    } else {
        whole_blocks(w, end, 0u);
    }
}

uint8_t* rle_put_portable(uint8_t* out, const uint8_t* body, size_t n, unsigned repeat, unsigned swap) {
    return put_body(out, body, n, repeat, swap);
}
#endif /* defined(RLE_HOST_PATHS) */

static rle_result result(rle_error error, uint64_t pixels, uint64_t offset) {
    rle_result r;
    r.error = error;
    r.pixels = pixels;
    r.offset = offset;
    return r;
}

/* Why a walk stopped before the block with header h, `room` pixels still
   allowed: RLE_OK for the end marker, else the first error the block meets
   in the order of the checks; RLE_CUT_SHORT when the only fault is that
   its bytes are not all there. */
static rle_error refusal(unsigned h, size_t room) {
    if (h == RLE_END_MARKER) {
        return RLE_OK;
    }
    if (h == RLE_REPEAT_FLAG) {
        return RLE_BAD_HEADER;
    }
    if ((h & 0x7Fu) > room) {
        return RLE_OVER_CAPACITY;
    }
    return RLE_CUT_SHORT;
}
