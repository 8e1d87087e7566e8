/* SPDX-License-Identifier: MIT */
/* decode.c - the block stream decoders: rle_decode, rle_check and the
   incremental rle_decoder. The layout they read, the errors and the offsets
   they report are described in rle.h.

   C99, freestanding: only <stdint.h> and <stddef.h>, no allocation, no
   library calls. Firmware adds this file and rle.h to its build and nothing
   else; the host library builds the same file.

   rle/decode.c is made from its parts in rle/decode/ by
   scripts/amalgamate-decoder, and a test fails when it is not. In order
   (decode.c.in): the build, derived once (config.h); the pixel movers of
   each build (movers.inc.c); the walk over whole blocks, in C, the
   reference, and the assembly walks that stand in for it on ARM, each in
   its own file beside it (walk.inc.c; walk_thumb2.S and walk_thumb1.S,
   held in rle/decode.c as the strings of an __asm__ statement, and
   contract.h, what the C and the assembly agree on); the one-shot
   decoders (one_shot.inc.c); the incremental decoder (incremental.inc.c).
   Edit the parts, then run the script.

   Safety: a block is written only once its header has been checked
   (0x80, the room left) and its bytes are known to be in the input; every
   test is a subtraction that cannot wrap (count > room, never
   written + count > capacity), so no byte sequence leads a read outside the
   input or a write outside the output.

   Speed: the work is one loop over whole blocks (whole_blocks) that every
   entry point shares, with a copy of it for each byte order. A literal
   block is a copy of its pixels, with the two bytes of each pixel swapped
   for input byte order (one REV16 on ARM); a repeat block is a fill. Both
   go a 32-bit word (two pixels) at a time, and a fill stores four words an
   instruction on ARM; where words may lie at any address, blocks of up to
   8 pixels, most of those of photographs and text, have straight-line code
   of their own, picked by one jump on the header. The incremental decoder
   runs the same loop over every block that is whole in its input and fits
   its window, and keeps state only for the one block that straddles a
   piece or a window.

   On Thumb-2 cores (and 32-bit ARM Linux) and on Thumb-1 cores without
   unaligned access (Cortex-M0/M0+) the loop is written out in assembly,
   where a compiler's code would spend more on bookkeeping than on pixels,
   and so is the common call of the incremental decoder: it goes on with
   the block under way, walks, and begins the block the piece or the window
   cuts off, in one pass with no C in between; the calls it does not take
   go to the C code below, which defines every result.

   Build choices (define on the compiler's command line):
     RLE_DECODE_SMALL    the least code: a pixel at a time, bytes only
     RLE_DECODE_ALIGNED  words, but never an unaligned access; chosen by
                         itself for cores that have none (Cortex-M0/M0+)
     RLE_DECODE_NO_ASM   the loop in C on ARM too (a compiler other than
                         GCC or clang, or to compare the two)
   Otherwise words at any address (Cortex-M3/M4/M7/M33, hosts). Every choice
   reads and writes exactly the same bytes.

   Each byte order has code of its own, reached only from its own entry
   points: rle_decode and rle_decoder_init for input order,
   rle_decode_stream_order and rle_decoder_init_stream_order for stream
   order (rle_decode_as and rle_decoder_init_as, in rle.h, pick one). A
   decoder holds the run of its order, so a program built with
   -ffunction-sections and linked with --gc-sections keeps the one order it
   uses.

   The host library builds this file with RLE_HOST_PATHS and builds on it
   (rle/host/decoder_choice.cpp, which picks a path for the processor: vector paths on
   x86-64): here are then the portable path's one-shot decoder, check, walk
   and runs, which are also the careful end of every other path, and the
   incremental decoder with the walker of the path it is handed
   (rle/host/decode_walk.h). Nothing here calls the host's code. Firmware
   defines nothing and gets this file alone. */
/* config.h - the build of the decoder, derived once from the compiler's
   and the user's definitions: a pixel at a time, aligned words, or words
   at any address; the walk in C, Thumb-1 or Thumb-2 assembly. */
#if defined(RLE_HOST_PATHS)
#define rle_check rle_check_portable
#endif /* defined(RLE_HOST_PATHS) */
#include "rle/rle.h"
#if defined(RLE_HOST_PATHS)
#include "rle/host/decode_walk.h"
#endif /* defined(RLE_HOST_PATHS) */

#if defined(__AVR__) && !defined(RLE_DECODE_SMALL)
/* An 8-bit core moves a byte at a time whatever the code, and its flash is
   small: the least code is the best build there. */
#define RLE_DECODE_SMALL 1
#endif /* defined(__AVR__) && !defined(RLE_DECODE_SMALL) */
#if !defined(__GNUC__) && !defined(RLE_DECODE_SMALL)
/* The word paths rely on __builtin_memcpy for loads and stores that may
   alias the caller's bytes. */
#define RLE_DECODE_SMALL 1
#endif /* !defined(__GNUC__) && !defined(RLE_DECODE_SMALL) */
#if !defined(RLE_DECODE_SMALL) && !defined(RLE_DECODE_ALIGNED) && defined(__arm__) && \
    !defined(__ARM_FEATURE_UNALIGNED)
#if defined(__clang__) && defined(__ARM_ARCH_PROFILE) && __ARM_ARCH_PROFILE == 'M' && __ARM_ARCH_ISA_THUMB >= 2
/* GCC takes unaligned access for granted on these cores, clang does not:
   rather than guess, say which build this is. */
#warning "rle16: clang assumes no unaligned access on this core, so the decoder takes its aligned build; \
compile with -munaligned-access for the faster one, or define RLE_DECODE_ALIGNED to choose the aligned one"
#endif /* defined(__clang__) && an M-profile Thumb-2 core */
#define RLE_DECODE_ALIGNED 1
#endif /* !defined(RLE_DECODE_SMALL) && !defined(RLE_DECODE_ALIGNED) && defined(__arm__) && ... */
/* The build of words at any address: neither of the two above. */
#if !defined(RLE_DECODE_SMALL) && !defined(RLE_DECODE_ALIGNED)
#define RLE_UNALIGNED_WORDS 1
#endif /* !defined(RLE_DECODE_SMALL) && !defined(RLE_DECODE_ALIGNED) */

/* Thumb-2 with unaligned words, little-endian: the walk has a hand-written
   copy (below). */
#if defined(RLE_UNALIGNED_WORDS) && defined(__GNUC__) && defined(__arm__) && \
    defined(__ARM_ARCH_ISA_THUMB) && __ARM_ARCH_ISA_THUMB >= 2 && defined(__ARM_FEATURE_UNALIGNED) &&     \
    defined(__ARMEL__) && !defined(RLE_DECODE_NO_ASM)
#define RLE_WALK_THUMB2 1
#endif /* defined(RLE_UNALIGNED_WORDS) && defined(__GNUC__) && defined(__arm__) ... */
/* Thumb-1 without unaligned access on an M-profile core (Cortex-M0/M0+,
   M23), little-endian: the walk is written out too (below). Older Thumb-1
   cores (ARM7TDMI, ARM9) lack instructions it uses and build the C walk. */
#if defined(RLE_DECODE_ALIGNED) && !defined(RLE_DECODE_SMALL) && defined(__GNUC__) && defined(__arm__) && \
    defined(__ARM_ARCH_ISA_THUMB) && __ARM_ARCH_ISA_THUMB == 1 && defined(__ARMEL__) &&                  \
    defined(__ARM_ARCH_PROFILE) && __ARM_ARCH_PROFILE == 'M' && !defined(RLE_DECODE_NO_ASM)
#define RLE_WALK_THUMB1 1
#endif /* defined(RLE_DECODE_ALIGNED) && !defined(RLE_DECODE_SMALL) && defined(__GNUC__) && defined(__arm__) ... */
#if defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1)
/* The assembly's own functions, not for linking from outside. */
#define RLE_HIDDEN __attribute__((visibility("hidden")))
/* C that only the assembly calls: marked used, or link-time optimisation
   would find no caller and drop it. */
#define RLE_CALLED_FROM_ASSEMBLY RLE_HIDDEN __attribute__((used))
#else /* !(defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1)) */
#define RLE_CALLED_FROM_ASSEMBLY static
#endif /* defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1) */

#if defined(__GNUC__) && !defined(RLE_DECODE_SMALL)
/* unused: where the walk is assembly, some of these serve no C. */
#define RLE_INLINE static inline __attribute__((always_inline, unused))
#define RLE_SMALL_APART RLE_INLINE
#elif defined(__GNUC__)
/* The least code: each piece once, and a function of its own where that
   keeps the callers' stack frames small. */
#define RLE_INLINE static
#define RLE_SMALL_APART static __attribute__((noinline))
#else /* not (defined(__GNUC__) && !defined(RLE_DECODE_SMALL)) nor defined(__GNUC__) */
#define RLE_INLINE static
#define RLE_SMALL_APART static
#endif /* defined(__GNUC__) && !defined(RLE_DECODE_SMALL) / defined(__GNUC__) */

#define PIXEL_BYTES 2u

/* The incremental decoder's states on the way, named for what they mean;
   each is the error rle_decoder_finish reports if the input ends there
   (incremental.inc.c). */
#define STATE_BETWEEN_BLOCKS RLE_NO_END_MARKER
#define STATE_INSIDE_BLOCK RLE_CUT_SHORT
#define STATE_ENDED RLE_OK

/* `first` below is the index, within a pixel's two stream bytes (b1 b0), of
   the byte that goes out first: 1 for input order (b0 b1, "swapped"), 0 for
   stream order ("as is"). Each order has code of its own, reached from
   its own entry points only. */

/* ---------------------------------------------------------------------------
   Writing pixels
   --------------------------------------------------------------------------- */

#if defined(RLE_DECODE_SMALL)

/* `n` pixels from `src`, whose bytes are in stream order: a literal
   block's body (`step` 2) or one pixel over and over (`step` 0). One loop
   for both, the least code. */
static uint8_t* put_pixels(uint8_t* out, const uint8_t* src, size_t n, size_t step, unsigned first) {
    for (; n != 0; --n) {
        out[0] = src[first];
        out[1] = src[first ^ 1u];
        src += step;
        out += PIXEL_BYTES;
    }
    return out;
}

#define put_literal(out, in, n, first) put_pixels(out, in, n, PIXEL_BYTES, first)
#define put_repeat(out, pixel, n, first) put_pixels(out, pixel, n, 0, first)

#else /* !defined(RLE_DECODE_SMALL) */

static inline uint32_t load32(const uint8_t* p) {
    uint32_t w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

static inline void store32(uint8_t* p, uint32_t w) {
    __builtin_memcpy(p, &w, sizeof w);
}

static inline uint16_t load16(const uint8_t* p) {
    uint16_t h;
    __builtin_memcpy(&h, p, sizeof h);
    return h;
}

static inline __attribute__((unused)) void store16(uint8_t* p, uint16_t h) {
    __builtin_memcpy(p, &h, sizeof h);
}

/* Swaps the two bytes of each 16-bit half, which in memory swaps the bytes
   of both pixels, whatever the host's byte order: one REV16 on ARM. */
static uint32_t swap_pairs(uint32_t w) {
#if defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 6
    uint32_t swapped;
    __asm__("rev16 %0, %1" : "=l"(swapped) : "l"(w));
    return swapped;
#else /* !(defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 6) */
    const uint32_t x = __builtin_bswap32(w);
    return x >> 16 | x << 16;
#endif /* defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 6 */
}

/* One pixel into its place, in the order `first` gives. */
RLE_INLINE uint32_t pixel_word(uint32_t w, unsigned first) {
    return first != 0 ? swap_pairs(w) : w;
}

/* A single pixel, byte by byte: any address. */
RLE_INLINE uint8_t* put_pixel(uint8_t* out, const uint8_t* in, unsigned first) {
    out[0] = in[first];
    out[1] = in[first ^ 1u];
    return out + PIXEL_BYTES;
}

/* Stores `word` from p, which is 4-aligned, 16 bytes at a time while 16 fit
   before `end`; returns where it stopped, less than 16 bytes before `end`.
   On ARM one STM of four registers stores the 16 bytes. */
RLE_INLINE uint8_t* fill_aligned(uint8_t* p, const uint8_t* end, uint32_t word) {
    if ((size_t)(end - p) < 16) {
        return p;
    }
    {
        /* The last address from which 16 bytes fit. */
        const uint8_t* const last = end - 16;
#if defined(__arm__) && defined(__thumb__)
        /* r3 to r6, in order as STM needs them (r7 may hold the frame). */
        register uint32_t w3 __asm__("r3") = word;
        __asm__ volatile(
            "mov r4, %[w]\n\t"
            "mov r5, %[w]\n\t"
            "mov r6, %[w]\n"
            "1:\n\t"
            "stmia %[p]!, {r3, r4, r5, r6}\n\t"
            "cmp %[p], %[last]\n\t"
            "bls 1b"
            : [p] "+l"(p)
            : [w] "l"(w3), [last] "l"(last)
            : "r4", "r5", "r6", "cc", "memory");
#else /* !(defined(__arm__) && defined(__thumb__)) */
        do {
            store32(p, word);
            store32(p + 4, word);
            store32(p + 8, word);
            store32(p + 12, word);
            p += 16;
        } while (p <= last);
#endif /* defined(__arm__) && defined(__thumb__) */
    }
    return p;
}

#if defined(RLE_DECODE_ALIGNED)

/* A pointer the code has aligned, so that GCC stores through it with one
   instruction rather than a call to memcpy. */
#define RLE_ALIGNED(p, n) ((uint8_t*)__builtin_assume_aligned((p), (n)))

/* Two pixels, from the halfwords at p and p + 2, as the word their four
   bytes make in memory. */
static uint32_t halves(const uint8_t* p) {
    const uint32_t a = load16((const uint8_t*)__builtin_assume_aligned(p, 2));
    const uint32_t b = load16((const uint8_t*)__builtin_assume_aligned(p + 2, 2));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    return a << 16 | b;
#else /* !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) */
    return a | b << 16;
#endif /* defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ */
}

/* `n` pixels of a literal block's body, with only aligned accesses: words
   stored, loaded as words or as two halfwords, where the body's address is
   even like the output's; else bytes, two pixels a turn. */
RLE_INLINE uint8_t* copy_literal(uint8_t* out, const uint8_t* in, size_t n, unsigned first) {
    uint8_t* const end = out + n * PIXEL_BYTES;
    if ((((uintptr_t)in | (uintptr_t)out) & 1u) == 0) {
        if (((uintptr_t)out & 2u) != 0 && out != end) {
            out = put_pixel(out, in, first);
            in += PIXEL_BYTES;
        }
        out = (uint8_t*)__builtin_assume_aligned(out, 4);
        if (((uintptr_t)in & 2u) == 0) {
            in = (const uint8_t*)__builtin_assume_aligned(in, 4);
            for (; end - out >= 8; in += 8, out += 8) {
                store32(out, pixel_word(load32(in), first));
                store32(out + 4, pixel_word(load32(in + 4), first));
            }
        } else {
            for (; end - out >= 8; in += 8, out += 8) {
                store32(out, pixel_word(halves(in), first));
                store32(out + 4, pixel_word(halves(in + 4), first));
            }
        }
        if (end - out >= 4) {
            store32(out, pixel_word(((uintptr_t)in & 2u) == 0 ? load32((const uint8_t*)__builtin_assume_aligned(in, 4))
                                                               : halves(in),
                                    first));
            in += 4;
            out += 4;
        }
    } else {
        for (; end - out >= 4; in += 4, out += 4) {
            out[0] = in[first];
            out[1] = in[first ^ 1u];
            out[2] = in[2u + first];
            out[3] = in[3u - first];
        }
    }
    if (out != end) {
        out = put_pixel(out, in, first);
    }
    return out;
}

#if defined(RLE_WALK_THUMB1)
/* On Thumb-1 the copy and the fill are the assembly's (with the walk,
   below); n at least 1. */
RLE_HIDDEN uint8_t* rle_copy_thumb1_swapped(uint8_t* out, const uint8_t* in, size_t n);
RLE_HIDDEN uint8_t* rle_copy_thumb1_as_is(uint8_t* out, const uint8_t* in, size_t n);
RLE_HIDDEN uint8_t* rle_fill_thumb1(uint8_t* out, uint32_t word, size_t n);

RLE_INLINE uint8_t* put_literal(uint8_t* out, const uint8_t* in, size_t n, unsigned first) {
    if (n == 0) {
        return out;
    }
    return first != 0 ? rle_copy_thumb1_swapped(out, in, n) : rle_copy_thumb1_as_is(out, in, n);
}
#else /* !defined(RLE_WALK_THUMB1) */
/* The copy for each order as a function of its own: on a core without
   unaligned access the copy is long, and a call costs less flash than a
   copy of it in every loop. */
__attribute__((noinline)) static uint8_t* copy_swapped(uint8_t* out, const uint8_t* in, size_t n) {
    return copy_literal(out, in, n, 1u);
}

__attribute__((noinline)) static uint8_t* copy_as_is(uint8_t* out, const uint8_t* in, size_t n) {
    return copy_literal(out, in, n, 0u);
}

RLE_INLINE uint8_t* put_literal(uint8_t* out, const uint8_t* in, size_t n, unsigned first) {
    return first != 0 ? copy_swapped(out, in, n) : copy_as_is(out, in, n);
}
#endif /* defined(RLE_WALK_THUMB1) */

/* `n` copies of the pixel whose stream bytes are at `pixel`: the pixel in
   both halves of a word (the same bytes whatever the byte order), stored
   aligned. */
RLE_INLINE uint8_t* put_repeat(uint8_t* out, const uint8_t* pixel, size_t n, unsigned first) {
    /* The pixel's bytes may lie at an odd address: one at a time. */
    const uint32_t b0 = pixel[first];
    const uint32_t b1 = pixel[first ^ 1u];
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    const uint16_t half = (uint16_t)(b0 << 8 | b1);
#else /* !(defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__) */
    const uint16_t half = (uint16_t)(b1 << 8 | b0);
#endif /* defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ */
    const uint32_t word = (uint32_t)half * 0x00010001u;
#if defined(RLE_WALK_THUMB1)
    return n != 0 ? rle_fill_thumb1(out, word, n) : out;
#else /* !defined(RLE_WALK_THUMB1) */
    uint8_t* const end = out + n * PIXEL_BYTES;
    if (((uintptr_t)out & 1u) != 0) {
        /* An odd address: no halfword or word store lines up. */
        for (; out != end; out += PIXEL_BYTES) {
            out[0] = (uint8_t)b0;
            out[1] = (uint8_t)b1;
        }
        return out;
    }
    if (((uintptr_t)out & 2u) != 0 && out != end) {
        store16(RLE_ALIGNED(out, 2), half);
        out += PIXEL_BYTES;
    }
    out = fill_aligned(out, end, word);
    for (; end - out >= 4; out += 4) {
        store32(RLE_ALIGNED(out, 4), word);
    }
    if (out != end) {
        store16(RLE_ALIGNED(out, 2), half);
        out += PIXEL_BYTES;
    }
    return out;
#endif /* defined(RLE_WALK_THUMB1) */
}

#else /* !defined(RLE_DECODE_ALIGNED) */

/* `n` pixels of a literal block's body, a word (two pixels) at a time at
   any address: whole words from the start, then the last word once more,
   ending at the block's end (where it overlaps the one before, it writes
   the same bytes again). */
RLE_INLINE uint8_t* put_literal(uint8_t* out, const uint8_t* in, size_t n, unsigned first) {
    uint8_t* const end = out + n * PIXEL_BYTES;
    if (n < 2) {
        if (n != 0) {
            put_pixel(out, in, first);
        }
        return end;
    }
    {
        uint8_t* const out_last = end - 4;
        const uint8_t* const in_last = in + n * PIXEL_BYTES - 4;
        for (; out_last - out > 12; in += 16, out += 16) {
            store32(out, pixel_word(load32(in), first));
            store32(out + 4, pixel_word(load32(in + 4), first));
            store32(out + 8, pixel_word(load32(in + 8), first));
            store32(out + 12, pixel_word(load32(in + 12), first));
        }
        for (; out < out_last; in += 4, out += 4) {
            store32(out, pixel_word(load32(in), first));
        }
        store32(out_last, pixel_word(load32(in_last), first));
    }
    return end;
}

/* `n` copies of the pixel whose stream bytes are at `pixel`: the pixel in
   both halves of a word (the same bytes whatever the byte order, and at
   any even offset from the first pixel). Words at any address cover the
   ends, overlapping where they must; aligned stores of 16 bytes the rest. */
RLE_INLINE uint8_t* put_repeat(uint8_t* out, const uint8_t* pixel, size_t n, unsigned first) {
    uint8_t* const end = out + n * PIXEL_BYTES;
    uint16_t half = load16(pixel);
    uint32_t word;
    if (first != 0) {
        half = (uint16_t)(half >> 8 | half << 8);
    }
    word = (uint32_t)half * 0x00010001u;
    if (n <= 4) {
        if (n >= 2) {
            store32(out, word);
            store32(end - 4, word);
        } else if (n != 0) {
            store16(out, half);
        }
        return end;
    }
    store32(out, word);
    if (((uintptr_t)out & 1u) == 0) {
        /* Even: the next word boundary is 0 or 2 bytes on. */
        out = fill_aligned(out + ((uintptr_t)out & 2u), end, word);
    }
    for (; end - out > 4; out += 4) {
        store32(out, word);
    }
    store32(end - 4, word);
    return end;
}

#endif /* defined(RLE_DECODE_ALIGNED) */

#endif /* defined(RLE_DECODE_SMALL) */

#if defined(RLE_UNALIGNED_WORDS)

/* The blocks with code of their own: 1 to SHORT_PIXELS pixels, whose bytes
   (header included) are at most SHORT_BYTES. */
#define SHORT_PIXELS 8u
#define SHORT_BYTES (1u + SHORT_PIXELS * PIXEL_BYTES)

/* `k` (1 to SHORT_PIXELS, a constant) copies of a pixel: words at any
   address, the last one overlapping when k is odd. */
RLE_INLINE uint8_t* repeat_short(uint8_t* out, const uint8_t* pixel, size_t k, unsigned first) {
    uint16_t half = load16(pixel);
    size_t i;
    if (first != 0) {
        half = (uint16_t)(half >> 8 | half << 8);
    }
    if (k == 1) {
        store16(out, half);
        return out + PIXEL_BYTES;
    }
    for (i = 0; i + 2 <= k; i += 2) {
        store32(out + i * PIXEL_BYTES, (uint32_t)half * 0x00010001u);
    }
    if ((k & 1u) != 0) {
        store32(out + k * PIXEL_BYTES - 4, (uint32_t)half * 0x00010001u);
    }
    return out + k * PIXEL_BYTES;
}

/* `k` (1 to SHORT_PIXELS, a constant) literal pixels: words at any
   address, the last one overlapping when k is odd. */
RLE_INLINE uint8_t* literal_short(uint8_t* out, const uint8_t* in, size_t k, unsigned first) {
    size_t i;
    if (k == 1) {
        uint16_t pixel = load16(in);
        if (first != 0) {
            pixel = (uint16_t)(pixel >> 8 | pixel << 8);
        }
        store16(out, pixel);
        return out + PIXEL_BYTES;
    }
    for (i = 0; i + 2 <= k; i += 2) {
        store32(out + i * PIXEL_BYTES, pixel_word(load32(in + i * PIXEL_BYTES), first));
    }
    if ((k & 1u) != 0) {
        store32(out + k * PIXEL_BYTES - 4, pixel_word(load32(in + k * PIXEL_BYTES - 4), first));
    }
    return out + k * PIXEL_BYTES;
}

#if !defined(RLE_WALK_THUMB2)
/* The cases of the short blocks in the walk below. */
#define RLE_SHORT_REPEAT(k)                              \
    case SHORT_PIXELS + (k) - 1:                         \
        if (room < (k)) {                                \
            goto stop;                                   \
        }                                                \
        out = repeat_short(out, in + 1, (k), first);     \
        in += 1 + PIXEL_BYTES;                           \
        room -= (k);                                     \
        continue;
#define RLE_SHORT_LITERAL(k)                             \
    case (k) - 1:                                        \
        if (room < (k)) {                                \
            goto stop;                                   \
        }                                                \
        out = literal_short(out, in + 1, (k), first);    \
        in += 1 + (k) * PIXEL_BYTES;                     \
        room -= (k);                                     \
        continue;
#define RLE_SHORT_BLOCKS                                                                      \
    RLE_SHORT_REPEAT(1) RLE_SHORT_REPEAT(2) RLE_SHORT_REPEAT(3) RLE_SHORT_REPEAT(4)          \
    RLE_SHORT_REPEAT(5) RLE_SHORT_REPEAT(6) RLE_SHORT_REPEAT(7) RLE_SHORT_REPEAT(8)          \
    RLE_SHORT_LITERAL(1) RLE_SHORT_LITERAL(2) RLE_SHORT_LITERAL(3) RLE_SHORT_LITERAL(4)      \
    RLE_SHORT_LITERAL(5) RLE_SHORT_LITERAL(6) RLE_SHORT_LITERAL(7) RLE_SHORT_LITERAL(8)
/* What each header is, in the walk below: 0 to 7 a literal block of 1 to 8
   pixels, 8 to 15 a repeat block of 1 to 8, then the longer literal and
   repeat blocks, and the headers that stop the walk (the end marker, 0x80).
   One load of this table and one jump decode a header. */
enum { LONG_LITERAL = 2 * SHORT_PIXELS, LONG_REPEAT, STOP };
#define RLE_KINDS_8(k) k, k, k, k, k, k, k, k
#define RLE_KINDS_LONG(k)                                                                      \
    k, k, k, k, k, k, k, RLE_KINDS_8(k), RLE_KINDS_8(k), RLE_KINDS_8(k), RLE_KINDS_8(k),        \
        RLE_KINDS_8(k), RLE_KINDS_8(k), RLE_KINDS_8(k), RLE_KINDS_8(k), RLE_KINDS_8(k),          \
        RLE_KINDS_8(k), RLE_KINDS_8(k), RLE_KINDS_8(k), RLE_KINDS_8(k), RLE_KINDS_8(k)
static const uint8_t header_kind[256] = {
    STOP, 0, 1, 2, 3, 4, 5, 6, 7, RLE_KINDS_LONG(LONG_LITERAL),
    STOP, 8, 9, 10, 11, 12, 13, 14, 15, RLE_KINDS_LONG(LONG_REPEAT),
};
#endif /* !defined(RLE_WALK_THUMB2) */

#endif /* defined(RLE_UNALIGNED_WORDS) */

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

   rle_walk_thumb2_swapped(w, end) and rle_walk_thumb2_as_is(w, end); a
   walk is {in, out, room}, three words. Each takes the blocks that lie
   whole before `end` and fit the room, and stops where the C walk would:
   at `end`, the end marker, 0x80, a block cut off or too large. The
   incremental decoder's common call (rle_run_thumb2_swapped and
   rle_run_thumb2_as_is) runs the same walk and does the rest of
   go_on_with_block's and run_with's work around it; the offsets of d's
   fields it relies on are checked below. */
#if defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1)
/* The incremental decoder's run of each byte order is the assembly's
   (below), which hands the calls it does not take to the C run of the
   same order (incremental.inc.c). */
RLE_CALLED_FROM_ASSEMBLY rle_progress rle_run_c_swapped(rle_decoder* d, const uint8_t* input, size_t size,
                                                        uint8_t* window, size_t room);
RLE_CALLED_FROM_ASSEMBLY rle_progress rle_run_c_as_is(rle_decoder* d, const uint8_t* input, size_t size,
                                                      uint8_t* window, size_t room);
/* contract.h - what the decoder's C and its assembly agree on, stated once:
   X(NAME, VALUE, C) for each field offset, state, status and limit the
   assembly relies on. The C checks that each VALUE is what C makes of its
   expression (decode.c.in); the assembly takes each as ".equ NAME, VALUE"
   (the .S files include this file; rle/decode.c holds it with them). Only
   preprocessor lines, so that the assembler's preprocessor reads it too. */
#ifndef RLE_DECODE_CONTRACT_H
#define RLE_DECODE_CONTRACT_H

#define RLE_CONTRACT(X)                                                                         \
    /* rle_decoder's fields (the 64-bit counts as two words, low first) */                      \
    X(RLE_D_CAPACITY, 0, offsetof(rle_decoder, capacity))                                       \
    X(RLE_D_OFFSET, 8, offsetof(rle_decoder, offset))                                           \
    X(RLE_D_PIXELS, 16, offsetof(rle_decoder, pixels))                                          \
    X(RLE_D_STATE, 24, offsetof(rle_decoder, state))                                            \
    X(RLE_D_HEADER, 25, offsetof(rle_decoder, header))                                          \
    X(RLE_D_LEFT, 26, offsetof(rle_decoder, left))                                              \
    X(RLE_D_HELD, 27, offsetof(rle_decoder, held))                                              \
    X(RLE_D_PIXEL, 28, offsetof(rle_decoder, pixel))                                            \
    /* the walk's, and rle_progress's (its status the first word) */                            \
    X(RLE_W_OUT, 4, offsetof(walk, out))                                                        \
    X(RLE_W_ROOM, 8, offsetof(walk, room))                                                      \
    X(RLE_P_CONSUMED, 4, offsetof(rle_progress, consumed))                                      \
    X(RLE_P_PRODUCED, 8, offsetof(rle_progress, produced))                                      \
    /* d's state: what finish would report if the stream ended here, an                         \
       rle_error; these three are its states on the way */                                      \
    X(RLE_STATE_ENDED, 0, STATE_ENDED)                                                          \
    X(RLE_STATE_INSIDE_BLOCK, 3, STATE_INSIDE_BLOCK)                                            \
    X(RLE_STATE_BETWEEN_BLOCKS, 4, STATE_BETWEEN_BLOCKS)                                        \
    X(RLE_BAD_HEADER, 1, RLE_BAD_HEADER)                                                        \
    X(RLE_TRAILING_BYTES, 5, RLE_TRAILING_BYTES)                                                \
    /* the status of a call */                                                                  \
    X(RLE_NEED_INPUT, 0, RLE_NEED_INPUT)                                                        \
    X(RLE_NEED_OUTPUT, 1, RLE_NEED_OUTPUT)                                                      \
    X(RLE_DONE, 2, RLE_DONE)                                                                    \
    X(RLE_FAILED, 3, RLE_FAILED)                                                                \
    /* the most pixels of a block */                                                            \
    X(RLE_MAX_BLOCK, 127, MAX_BLOCK_COUNT)

/* Each as the assembler takes it: in a .S file, a statement; in C, a line of
   the string of an __asm__ statement. */
#if defined(__ASSEMBLER__)
#define RLE_EQU(name, value, c) .equ name, value;
#else /* !defined(__ASSEMBLER__) */
#define RLE_EQU(name, value, c) "  .equ " #name ", " #value "\n"
#endif /* defined(__ASSEMBLER__) */

#endif /* RLE_DECODE_CONTRACT_H */
/* What the assembly takes for granted (a negative array size fails). */
#define RLE_CONTRACT_HOLDS(name, value, c) &&(c) == (value)
typedef char rle_contract_checked[(1 RLE_CONTRACT(RLE_CONTRACT_HOLDS)) ? 1 : -1];
#endif /* defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1) */
#if defined(__clang__) && (defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1))
/* The assembly below is one string, longer than C99 promises that
   compilers take; GCC and clang take it. */
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Woverlength-strings"
#endif /* defined(__clang__) && an assembly walk */
#if defined(RLE_WALK_THUMB2)
RLE_HIDDEN void rle_walk_thumb2_swapped(walk* w, const uint8_t* end);
RLE_HIDDEN void rle_walk_thumb2_as_is(walk* w, const uint8_t* end);
RLE_HIDDEN rle_progress rle_run_thumb2_swapped(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                               size_t room);
RLE_HIDDEN rle_progress rle_run_thumb2_as_is(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                             size_t room);
__asm__(
    "  .pushsection .text.rle_thumb2_swapped, \"ax\", %progbits\n"
    RLE_CONTRACT(RLE_EQU)
    "  .syntax unified\n"
    "  .thumb\n"
    /* The least room for which the walk goes in stretches (below). */
    "  .equ RLE_FREE_ROOM, 2048\n"
    "  .macro RLE_SWAP swap, regs:vararg\n"
    "  .if \\swap\n"
    "  .irp r, \\regs\n"
    "  rev16 \\r, \\r\n"
    "  .endr\n"
    "  .endif\n"
    "  .endm\n"
    /* Ends a block: on to the next header, the quick way while SHORT_BYTES remain. */
    "  .macro RLE_NEXT name, free\n"
    "  cmp r0, r3\n"
    "  .if \\free\n"
    "  bcc .L\\name\\()_free_next\n"
    "  b .L\\name\\()_free_end\n"
    "  .else\n"
    "  bcc .L\\name\\()_next\n"
    "  b .L\\name\\()_near_end\n"
    "  .endif\n"
    "  .endm\n"
    /* A literal block of k (1 to 8) pixels: words, the last one overlapping the
       one before when k is odd; the first word's load and store step the
       pointers on. */
    "  .macro RLE_LITERAL name, swap, k, free\n"
    "  .if \\free\n"
    ".L\\name\\()_free_literal\\k:\n"
    "  .else\n"
    ".L\\name\\()_literal\\k:\n"
    "  subs r2, r2, #\\k\n"
    "  bcc .L\\name\\()_room_literal\\k\n"
    "  .endif\n"
    "  .if \\k == 1\n"
    "  ldrh r4, [r0], #2\n"
    "  RLE_SWAP \\swap, r4\n"
    "  strh r4, [r1], #2\n"
    "  .else\n"
    "  .if \\k >= 4\n"
    "  ldr r5, [r0, #4]\n"
    "  .endif\n"
    "  .if \\k >= 6\n"
    "  ldr r6, [r0, #8]\n"
    "  .endif\n"
    "  .if \\k >= 8\n"
    "  ldr r7, [r0, #12]\n"
    "  .endif\n"
    "  .if \\k & 1\n"
    "  ldr r8, [r0, #(2 * \\k - 4)]\n"
    "  .endif\n"
    "  ldr r4, [r0], #(2 * \\k)\n"
    "  RLE_SWAP \\swap, r4\n"
    "  .if \\k >= 4\n"
    "  RLE_SWAP \\swap, r5\n"
    "  str r5, [r1, #4]\n"
    "  .endif\n"
    "  .if \\k >= 6\n"
    "  RLE_SWAP \\swap, r6\n"
    "  str r6, [r1, #8]\n"
    "  .endif\n"
    "  .if \\k >= 8\n"
    "  RLE_SWAP \\swap, r7\n"
    "  str r7, [r1, #12]\n"
    "  .endif\n"
    "  .if \\k & 1\n"
    "  RLE_SWAP \\swap, r8\n"
    "  str r8, [r1, #(2 * \\k - 4)]\n"
    "  .endif\n"
    "  str r4, [r1], #(2 * \\k)\n"
    "  .endif\n"
    "  RLE_NEXT \\name, \\free\n"
    "  .if !\\free\n"
    ".L\\name\\()_room_literal\\k:\n"
    "  adds r2, r2, #\\k\n"
    "  b .L\\name\\()_stop\n"
    "  .endif\n"
    "  .endm\n"
    /* A repeat block of k (1 to 8) pixels: the pixel in both halves of a word,
       stored as a literal block's words are. */
    "  .macro RLE_REPEAT name, swap, k, free\n"
    "  .if \\free\n"
    ".L\\name\\()_free_repeat\\k:\n"
    "  .else\n"
    ".L\\name\\()_repeat\\k:\n"
    "  subs r2, r2, #\\k\n"
    "  bcc .L\\name\\()_room_repeat\\k\n"
    "  .endif\n"
    "  ldrh r4, [r0], #2\n"
    "  RLE_SWAP \\swap, r4\n"
    "  .if \\k == 1\n"
    "  strh r4, [r1], #2\n"
    "  .else\n"
    "  orr r4, r4, r4, lsl #16\n"
    "  .if \\k >= 4\n"
    "  str r4, [r1, #4]\n"
    "  .endif\n"
    "  .if \\k >= 6\n"
    "  str r4, [r1, #8]\n"
    "  .endif\n"
    "  .if \\k >= 8\n"
    "  str r4, [r1, #12]\n"
    "  .endif\n"
    "  .if \\k & 1\n"
    "  str r4, [r1, #(2 * \\k - 4)]\n"
    "  .endif\n"
    "  str r4, [r1], #(2 * \\k)\n"
    "  .endif\n"
    "  RLE_NEXT \\name, \\free\n"
    "  .if !\\free\n"
    ".L\\name\\()_room_repeat\\k:\n"
    "  adds r2, r2, #\\k\n"
    "  b .L\\name\\()_stop\n"
    "  .endif\n"
    "  .endm\n"
    /* The end of a copy or a fill: on past it (ret 0), or back to the
       caller of the subroutine (ret 1). */
    "  .macro RLE_DONE ret\n"
    "  .if \\ret\n"
    "  bx lr\n"
    "  .else\n"
    "  b 6f\n"
    "  .endif\n"
    "  .endm\n"
    /* Copies r4 (0 to 127) literal pixels from r0 to r1, stepping both on:
       16 bytes a turn, then words, then the last word once more, ending at the
       block's end. From 16 pixels on, an even output not on a word boundary
       takes one pixel first, so that each turn stores with one STM. Uses r4
       to r10. */
    "  .macro RLE_COPY swap, any, ret\n"
    "  .if \\any\n"
    "  cmp r4, #2\n"
    "  bcc 5f\n"
    "  .endif\n"
    "  add r6, r0, r4, lsl #1\n"
    "  add r7, r1, r4, lsl #1\n"
    "  sub r9, r7, #16\n"
    "  cmp r4, #16\n"
    "  bcc 7f\n"
    "  tst r1, #1\n"
    "  bne 7f\n"
    "  tst r1, #2\n"
    "  beq 8f\n"
    "  ldrh r4, [r0], #2\n"
    "  RLE_SWAP \\swap, r4\n"
    "  strh r4, [r1], #2\n"
    "8:\n"
    "  ldr r5, [r0, #4]\n"
    "  ldr r8, [r0, #8]\n"
    "  ldr r10, [r0, #12]\n"
    "  ldr r4, [r0], #16\n"
    "  RLE_SWAP \\swap, r4, r5, r8, r10\n"
    "  stmia r1!, {r4, r5, r8, r10}\n"
    "  cmp r1, r9\n"
    "  bls 8b\n"
    "  b 2f\n"
    "7:\n"
    "  cmp r1, r9\n"
    "  bhi 2f\n"
    "1:\n"
    "  ldr r5, [r0, #4]\n"
    "  ldr r8, [r0, #8]\n"
    "  ldr r10, [r0, #12]\n"
    "  ldr r4, [r0], #16\n"
    "  RLE_SWAP \\swap, r4, r5, r8, r10\n"
    "  str r5, [r1, #4]\n"
    "  str r8, [r1, #8]\n"
    "  str r10, [r1, #12]\n"
    "  str r4, [r1], #16\n"
    "  cmp r1, r9\n"
    "  bls 1b\n"
    "2:\n"
    "  sub r9, r7, #4\n"
    "  cmp r1, r9\n"
    "  bcs 4f\n"
    "3:\n"
    "  ldr r4, [r0], #4\n"
    "  RLE_SWAP \\swap, r4\n"
    "  str r4, [r1], #4\n"
    "  cmp r1, r9\n"
    "  bcc 3b\n"
    "4:\n"
    "  ldr r4, [r6, #-4]\n"
    "  RLE_SWAP \\swap, r4\n"
    "  str r4, [r7, #-4]\n"
    "  mov r0, r6\n"
    "  mov r1, r7\n"
    "  RLE_DONE \\ret\n"
    /* 0 or 1 pixel (any 1 only). */
    "  .if \\any\n"
    "5:\n"
    "  cbz r4, 6f\n"
    "  ldrh r4, [r0], #2\n"
    "  RLE_SWAP \\swap, r4\n"
    "  strh r4, [r1], #2\n"
    "  .endif\n"
    "6:\n"
    "  .endm\n"
    /* Fills r4 (0 to 127) pixels at r1 with the word r5 (the pixel twice),
       stepping r1 on: a word at each end; up to 16 pixels, up to three more
       words at each end; more, from the first 4-aligned address (when r1 is
       even; 32 bytes or more are left from there) 32 bytes a turn with two
       STM of four registers, then the last 32 bytes to a 4-aligned address
       over again (the word at the end covers the last 2); words at an odd
       address. Uses r4 and r6 to r10. */
    "  .macro RLE_FILL swap, any, ret\n"
    "  .if \\any\n"
    "  cmp r4, #2\n"
    "  bcc 5f\n"
    "  .endif\n"
    "  add r7, r1, r4, lsl #1\n"
    "  str r5, [r1]\n"
    "  str r5, [r7, #-4]\n"
    "  cmp r4, #16\n"
    "  bls 0f\n"
    "  tst r1, #1\n"
    "  bne 2f\n"
    "  and r9, r1, #2\n"
    "  add r1, r1, r9\n"
    "  mov r6, r5\n"
    "  mov r8, r5\n"
    "  mov r4, r5\n"
    "  sub r9, r7, #32\n"
    "1:\n"
    "  stmia r1!, {r4, r5, r6, r8}\n"
    "  stmia r1!, {r4, r5, r6, r8}\n"
    "  cmp r1, r9\n"
    "  bls 1b\n"
    /* The rest, under 32 bytes: the 32 bytes that end at the last 4-aligned
       address, again (the block holds them, as it held a turn). */
    "  bic r9, r7, #3\n"
    "  stmdb r9!, {r4, r5, r6, r8}\n"
    "  stmdb r9, {r4, r5, r6, r8}\n"
    "  mov r1, r7\n"
    "  RLE_DONE \\ret\n"
    "2:\n"
    "  sub r9, r7, #4\n"
    "  cmp r1, r9\n"
    "  bcs 4f\n"
    "3:\n"
    "  str r5, [r1], #4\n"
    "  cmp r1, r9\n"
    "  bcc 3b\n"
    "  b 4f\n"
    /* Up to 16 pixels: words at any address, up to four from each end. */
    "0:\n"
    "  cmp r4, #4\n"
    "  bls 4f\n"
    "  str r5, [r1, #4]\n"
    "  str r5, [r7, #-8]\n"
    "  cmp r4, #8\n"
    "  bls 4f\n"
    "  str r5, [r1, #8]\n"
    "  str r5, [r1, #12]\n"
    "  str r5, [r7, #-12]\n"
    "  str r5, [r7, #-16]\n"
    "4:\n"
    "  mov r1, r7\n"
    "  RLE_DONE \\ret\n"
    /* 0 or 1 pixel (any 1 only). */
    "  .if \\any\n"
    "5:\n"
    "  cbz r4, 6f\n"
    "  strh r5, [r1], #2\n"
    "  .endif\n"
    "6:\n"
    "  .endm\n"
    /* A walk's table of 256 branches (one for each header) and the blocks
       it leads to, the names of their labels beginning with p: the walk
       that checks the room in each block (free 0), or the one that does not
       (free 1, in a stretch that cannot fill the room). */
    "  .macro RLE_BLOCKS name, swap, free, p=\n"
    ".L\\name\\()_\\p\\()table:\n"
    "  .hword (.L\\name\\()_\\p\\()stop - .L\\name\\()_\\p\\()table) / 2\n"
    "  .irp k, 1, 2, 3, 4, 5, 6, 7, 8\n"
    "  .hword (.L\\name\\()_\\p\\()literal\\k - .L\\name\\()_\\p\\()table) / 2\n"
    "  .endr\n"
    "  .rept 119\n"
    "  .hword (.L\\name\\()_\\p\\()long_literal - .L\\name\\()_\\p\\()table) / 2\n"
    "  .endr\n"
    "  .hword (.L\\name\\()_\\p\\()stop - .L\\name\\()_\\p\\()table) / 2\n"
    "  .irp k, 1, 2, 3, 4, 5, 6, 7, 8\n"
    "  .hword (.L\\name\\()_\\p\\()repeat\\k - .L\\name\\()_\\p\\()table) / 2\n"
    "  .endr\n"
    "  .rept 119\n"
    "  .hword (.L\\name\\()_\\p\\()long_repeat - .L\\name\\()_\\p\\()table) / 2\n"
    "  .endr\n"
    "  .irp k, 1, 2, 3, 4, 5, 6, 7, 8\n"
    "  RLE_LITERAL \\name, \\swap, \\k, \\free\n"
    "  RLE_REPEAT \\name, \\swap, \\k, \\free\n"
    "  .endr\n"
    /* A literal block of 9 to 127 pixels (r4), when its bytes are all there
       and it fits the room. */
    ".L\\name\\()_\\p\\()long_literal:\n"
    "  sub r9, r12, r0\n"
    "  cmp r9, r4, lsl #1\n"
    "  bcc .L\\name\\()_\\p\\()stop\n"
    "  .if !\\free\n"
    "  subs r2, r2, r4\n"
    "  bcc .L\\name\\()_room_long\n"
    "  .endif\n"
    "  RLE_COPY \\swap, 0, 0\n"
    "  RLE_NEXT \\name, \\free\n"
    /* A repeat block of 9 to 127 pixels, when it fits the room. */
    ".L\\name\\()_\\p\\()long_repeat:\n"
    "  sub r4, r4, #128\n"
    "  .if !\\free\n"
    "  subs r2, r2, r4\n"
    "  bcc .L\\name\\()_room_long\n"
    "  .endif\n"
    "  ldrh r5, [r0], #2\n"
    "  RLE_SWAP \\swap, r5\n"
    "  orr r5, r5, r5, lsl #16\n"
    "  RLE_FILL \\swap, 0, 0\n"
    "  RLE_NEXT \\name, \\free\n"
    "  .endm\n"
    /* The walk for one byte order, from .L<name>_core: r0 the next header, r1
       out, r2 room, r12 the end, r3 the first address from which fewer than
       SHORT_BYTES bytes lie before the end (0 if there is none): before it a
       block of up to 8 pixels is whole, and the header's TBH leads straight to
       its code. r4 to r11 scratch. It returns with BX LR where it stops, r0 at
       the block not taken. */
    "  .macro RLE_WALK name, swap\n"
    "  .balign 4\n"
    "  .global \\name\n"
    "  .hidden \\name\n"
    "  .type \\name, %function\n"
    "  .thumb_func\n"
    "\\name:\n"
    "  push {r0, r4, r5, r6, r7, r8, r9, r10, r11, lr}\n"
    "  mov r12, r1\n"
    "  RLE_LIMIT\n"
    "  ldm r0, {r0, r1, r2}\n"
    "  bl .L\\name\\()_core\n"
    "  ldr r4, [sp]\n"
    "  stm r4, {r0, r1, r2}\n"
    "  pop {r0, r4, r5, r6, r7, r8, r9, r10, r11, pc}\n"
    ".L\\name\\()_core:\n"
    "  cmp r2, #RLE_FREE_ROOM\n"
    "  bcs .L\\name\\()_free\n"
    ".L\\name\\()_checked:\n"
    "  cmp r0, r3\n"
    "  bcs .L\\name\\()_near_end\n"
    ".L\\name\\()_next:\n"
    "  ldrb r4, [r0], #1\n"
    ".L\\name\\()_jump:\n"
    "  tbh [pc, r4, lsl #1]\n"
    "  RLE_BLOCKS \\name, \\swap, 0\n"
    /* With a large room the walk goes in stretches of input that cannot
       fill it: a block gives at most 127 pixels for 3 bytes, 42.3 a byte,
       so blocks that begin within 3 * (room - 127) / 128 bytes (one byte
       for 42.7 pixels) give fewer pixels than the room, the last one
       whatever its size. In a stretch
       (up to r3) the blocks do not check the room, two instructions of the
       ten or so of a short block; r11 is the output where it began, and the
       room is brought up to date where it ends. */
    ".L\\name\\()_free:\n"
    "  sub r9, r2, #RLE_MAX_BLOCK\n"
    "  add r9, r9, r9, lsl #1\n"
    "  add r9, r0, r9, lsr #7\n"
    "  cmp r9, r3\n"
    "  it hi\n"
    "  movhi r9, r3\n"
    "  cmp r0, r9\n"
    "  bcs .L\\name\\()_checked\n"
    "  mov r3, r9\n"
    "  mov r11, r1\n"
    ".L\\name\\()_free_next:\n"
    "  ldrb r4, [r0], #1\n"
    "  tbh [pc, r4, lsl #1]\n"
    "  RLE_BLOCKS \\name, \\swap, 1, free_\n"
    /* The stretch's end: the room brought up to date and r3 back to the
       limit, then on, in another stretch or block by block; or, at a block
       not taken, back to it, and stop. */
    ".L\\name\\()_free_end:\n"
    "  RLE_STRETCH_END\n"
    "  b .L\\name\\()_core\n"
    ".L\\name\\()_free_stop:\n"
    "  RLE_STRETCH_END\n"
    "  subs r0, r0, #1\n"
    "  bx lr\n"
    ".L\\name\\()_room_long:\n"
    "  adds r2, r2, r4\n"
    /* Stopped at a block not taken, r0 past its header: back to it. */
    ".L\\name\\()_stop:\n"
    "  subs r0, r0, #1\n"
    "  bx lr\n"
    /* Fewer than SHORT_BYTES bytes left: a block whose bytes are all there (a
       literal block takes 1 + 2n, so more than twice its header's value, as
       does the end marker; a repeat block 3) goes through the table; the walk
       stops at one cut off. */
    ".L\\name\\()_near_end:\n"
    "  subs r9, r12, r0\n"
    "  beq 1f\n"
    "  ldrb r4, [r0]\n"
    "  cmp r9, r4, lsl #1\n"
    "  bhi 2f\n"
    "  cmp r4, #0x80\n"
    "  it cs\n"
    "  cmpcs r9, #3\n"
    "  bcc 1f\n"
    "2:\n"
    "  adds r0, r0, #1\n"
    "  b .L\\name\\()_jump\n"
    "1:\n"
    "  bx lr\n"
    /* The copy and the fill as subroutines for the incremental decoder. */
    ".L\\name\\()_copy:\n"
    "  RLE_COPY \\swap, 1, 1\n"
    "  bx lr\n"
    ".L\\name\\()_fill:\n"
    "  RLE_FILL \\swap, 1, 1\n"
    "  bx lr\n"
    "  .size \\name, . - \\name\n"
    "  .endm\n"
    /* r3 = the end (r12) less 16, or 0 where the end is lower. */
    "  .macro RLE_LIMIT\n"
    "  subs r3, r12, #16\n"
    "  it cc\n"
    "  movcc r3, #0\n"
    "  .endm\n"
    /* A stretch over: the room less the pixels written since r11, and r3
       the limit again. */
    "  .macro RLE_STRETCH_END\n"
    "  sub r9, r1, r11\n"
    "  sub r2, r2, r9, lsr #1\n"
    "  RLE_LIMIT\n"
    "  .endm\n"
    /* Each byte order's code in a section of its own, which a program that
       uses only the other order leaves out when linked with --gc-sections. */
    "  .section .text.rle_thumb2_swapped, \"ax\", %progbits\n"
    "  RLE_WALK rle_walk_thumb2_swapped, 1\n"
    "  .section .text.rle_thumb2_as_is, \"ax\", %progbits\n"
    "  RLE_WALK rle_walk_thumb2_as_is, 0\n"
    /* rle_run_thumb2_swapped and rle_run_thumb2_as_is(d, input, size, window,
       room): rle_decoder_run for each byte order, the result returned through
       r0. A call whose decoder is inside a block or between blocks is made
       here, in one pass: on with the block under way, the walk, and the block
       the piece or the window cuts off begun; any other goes to the C run of
       the same order (rle_run_c_swapped, rle_run_c_as_is), as it came. The
       walk relies on the capacity allowing any block the window has room for;
       where it does not, the rest of the call goes to the C run (a block under
       way needs no such check: its header was admitted whole). Frame: the
       result's address, d, the input and its size, r4 to r11 and the return
       address (52 bytes); the window and the room above them. Registers as in
       the walk, and r11 d (read again from the frame after a walk, which may
       take r11; the copy and the fill leave it), r4 the status at the end; r2
       is the room left throughout, so the pixels written are the room less
       r2. A walk sets d's state wherever it stops; until then the state may
       still say the block under way. */
    "  .equ RLE_RESULT, 0\n"
    "  .equ RLE_D, 4\n"
    "  .equ RLE_INPUT, 8\n"
    "  .equ RLE_WINDOW, 52\n"
    "  .equ RLE_ROOM, 56\n"
    /* Inside a block, the call is over where the window is full (status 1)
       or the piece is (status 0): r4 the status, and on to `to`. */
    "  .macro RLE_STOP_IF_OVER to\n"
    "  movs r4, #RLE_NEED_OUTPUT\n"
    "  cbz r2, \\to\n"
    "  movs r4, #RLE_NEED_INPUT\n"
    "  cmp r0, r12\n"
    "  beq \\to\n"
    "  .endm\n"
    /* r5 the bytes taken and r6 the pixels written so far (r0 in, r2 the
       room left), added to d's counts (r11); r2, r3, r7, r9 and r10 scratch. */
    "  .macro RLE_COUNTS\n"
    "  ldr r5, [sp, #RLE_INPUT]\n"
    "  sub r5, r0, r5\n"
    "  ldr r6, [sp, #RLE_ROOM]\n"
    "  sub r6, r6, r2\n"
    "  add r7, r11, #RLE_D_OFFSET\n"
    "  ldm r7, {r2, r3, r9, r10}\n"
    "  adds r2, r2, r5\n"
    "  adc r3, r3, #0\n"
    "  adds r9, r9, r6\n"
    "  adc r10, r10, #0\n"
    "  stm r7, {r2, r3, r9, r10}\n"
    "  .endm\n"
    /* The call's end, the status in r4: the counts, and the result stored,
       the status as a word (its field and the padding after it). */
    "  .macro RLE_RETURN\n"
    "  RLE_COUNTS\n"
    "  ldr r0, [sp, #RLE_RESULT]\n"
    "  stm r0, {r4, r5, r6}\n"
    "  pop {r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, pc}\n"
    "  .endm\n"
    /* The run of one byte order. */
    "  .macro RLE_RUN name, walk, swap, c\n"
    "  .balign 4\n"
    "  .global \\name\n"
    "  .hidden \\name\n"
    "  .type \\name, %function\n"
    "  .thumb_func\n"
    "\\name:\n"
    "  push {r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, lr}\n"
    /* r5 d's state, the block's header, its pixels left and the bytes held,
       from the lowest byte up; r4 the state. */
    "  ldr r5, [r1, #RLE_D_STATE]\n"
    "  mov r11, r1\n"
    "  add r12, r2, r3\n"
    "  mov r0, r2\n"
    "  ldrd r1, r2, [sp, #RLE_WINDOW]\n"
    "  uxtb r4, r5\n"
    "  cmp r4, #RLE_STATE_INSIDE_BLOCK\n"
    "  beq .L\\name\\()_resume\n"
    "  cmp r4, #RLE_STATE_BETWEEN_BLOCKS\n"
    "  bne .L\\name\\()_to_c\n"
    /* Between blocks, r11 d: the walk, if the capacity left allows room +
       127 pixels (64 bits; d's count of pixels is that of the call's
       start, so the room is the call's too). */
    ".L\\name\\()_walk:\n"
    "  ldrd r4, r5, [r11]\n"
    "  ldrd r6, r7, [r11, #RLE_D_PIXELS]\n"
    "  subs r4, r4, r6\n"
    "  sbc r5, r5, r7\n"
    "  ldr r6, [sp, #RLE_ROOM]\n"
    "  adds r7, r6, #RLE_MAX_BLOCK\n"
    "  bcs .L\\name\\()_walk_in_c\n"
    "  cmp r4, r7\n"
    "  sbcs r5, r5, #0\n"
    "  bcc .L\\name\\()_walk_in_c\n"
    "  RLE_LIMIT\n"
    "  bl .L\\walk\\()_core\n"
    "  ldr r11, [sp, #RLE_D]\n"
    "  cmp r0, r12\n"
    "  beq .L\\name\\()_between\n"
    "  ldrb r4, [r0]\n"
    "  tst r4, #0x80\n"
    "  bne .L\\name\\()_cut_repeat\n"
    "  cbnz r4, .L\\name\\()_cut\n"
    /* The end marker, and whether bytes follow it. */
    "  adds r0, r0, #1\n"
    "  movs r5, #RLE_STATE_ENDED\n"
    "  movs r4, #RLE_DONE\n"
    "  cmp r0, r12\n"
    "  itt ne\n"
    "  movne r5, #RLE_TRAILING_BYTES\n"
    "  movne r4, #RLE_FAILED\n"
    "  strb r5, [r11, #RLE_D_STATE]\n"
    "  b .L\\name\\()_return\n"
    /* A literal block cut off by the piece's end or too large for the
       window: its header taken (state 3), and on with it. */
    ".L\\name\\()_cut:\n"
    "  adds r0, r0, #1\n"
    "  mov r9, r4\n"
    "  lsls r5, r4, #8\n"
    "  adds r5, r5, #RLE_STATE_INSIDE_BLOCK\n"
    "  strh r5, [r11, #RLE_D_STATE]\n"
    /* The literal pixels that are whole in the input and fit, r9 left, no
       byte held; r4 the pixels the piece and the window allow. Where that
       is all that are left (2:), the block is over and the walk that
       follows sets the state; else those are copied, the rest kept, and
       the call is over. */
    ".L\\name\\()_literal:\n"
    "  sub r4, r12, r0\n"
    "  lsr r4, r4, #1\n"
    "  cmp r4, r2\n"
    "  it hi\n"
    "  movhi r4, r2\n"
    "  cmp r4, r9\n"
    "  bcs 2f\n"
    "  sub r9, r9, r4\n"
    "  strh r9, [r11, #RLE_D_LEFT]\n"
    "  sub r2, r2, r4\n"
    "  bl .L\\walk\\()_copy\n"
    "  RLE_STOP_IF_OVER 1f\n"
    /* The piece ends inside a pixel: its first byte held. */
    "  ldrb r5, [r0], #1\n"
    "  strb r5, [r11, #RLE_D_PIXEL]\n"
    "  movs r5, #1\n"
    "  strb r5, [r11, #RLE_D_HELD]\n"
    /* The call's most common end, the return here rather than a branch to
       it. */
    "1:\n"
    "  RLE_RETURN\n"
    "2:\n"
    "  mov r4, r9\n"
    "  sub r2, r2, r4\n"
    "  bl .L\\walk\\()_copy\n"
    "  b .L\\name\\()_walk\n"
    /* A repeat block the walk did not take: 0x80; its pixel cut off (begun
       as a block under way, below); else too large for the window, which it
       fills, the rest of it and its pixel kept. */
    ".L\\name\\()_cut_repeat:\n"
    "  ands r5, r4, #0x7f\n"
    "  beq .L\\name\\()_bad_header\n"
    "  adds r0, r0, #1\n"
    "  lsls r6, r4, #8\n"
    "  adds r6, r6, #RLE_STATE_INSIDE_BLOCK\n"
    "  strh r6, [r11, #RLE_D_STATE]\n"
    "  sub r9, r12, r0\n"
    "  cmp r9, #2\n"
    "  bcs 2f\n"
    "  strh r5, [r11, #RLE_D_LEFT]\n"
    "  b .L\\name\\()_begun\n"
    "2:\n"
    "  sub r5, r5, r2\n"
    "  strb r5, [r11, #RLE_D_LEFT]\n"
    "  movs r5, #2\n"
    "  strb r5, [r11, #RLE_D_HELD]\n"
    "  ldrh r5, [r0], #2\n"
    "  strh r5, [r11, #RLE_D_PIXEL]\n"
    "  cbz r2, 1f\n"
    "  RLE_SWAP \\swap, r5\n"
    "  orr r5, r5, r5, lsl #16\n"
    "  mov r4, r2\n"
    "  movs r2, #0\n"
    "  bl .L\\walk\\()_fill\n"
    "1:\n"
    "  movs r4, #RLE_NEED_OUTPUT\n"
    "  b .L\\name\\()_return\n"
    ".L\\name\\()_bad_header:\n"
    "  movs r4, #RLE_BAD_HEADER\n"
    "  strb r4, [r11, #RLE_D_STATE]\n"
    "  movs r4, #RLE_FAILED\n"
    "  b .L\\name\\()_return\n"
    /* The block under way (state 3), as d holds it: the state, the header,
       the pixels left and the bytes held, one word from its lowest byte up,
       in r5 (read here after a block was begun). */
    ".L\\name\\()_begun:\n"
    "  ldr r5, [r11, #RLE_D_STATE]\n"
    ".L\\name\\()_resume:\n"
    "  ubfx r9, r5, #16, #8\n"
    "  tst r5, #0x8000\n"
    "  bne .L\\name\\()_repeat\n"
    "  lsrs r5, r5, #24\n"
    "  beq .L\\name\\()_literal\n"
    /* A literal pixel whose first byte is held: its second byte completes it,
       and on with the literal pixels. */
    "  RLE_STOP_IF_OVER 1f\n"
    "  ldrb r5, [r0], #1\n"
    "  strb r5, [r11, #RLE_D_PIXEL + 1]\n"
    "  ldrh r5, [r11, #RLE_D_PIXEL]\n"
    "  RLE_SWAP \\swap, r5\n"
    "  strh r5, [r1], #2\n"
    "  sub r9, r9, #1\n"
    "  subs r2, r2, #1\n"
    "  b .L\\name\\()_literal\n"
    "1:\n"
    "  b .L\\name\\()_return\n"
    /* A repeat block: its pixel's bytes gathered, then the pixels that fit. */
    ".L\\name\\()_repeat:\n"
    "  ldrb r5, [r11, #RLE_D_HELD]\n"
    "  cmp r5, #2\n"
    "  beq 2f\n"
    "1:\n"
    "  cmp r0, r12\n"
    "  beq 3f\n"
    "  ldrb r6, [r0], #1\n"
    "  add r7, r11, r5\n"
    "  strb r6, [r7, #RLE_D_PIXEL]\n"
    "  adds r5, r5, #1\n"
    "  cmp r5, #2\n"
    "  bne 1b\n"
    "3:\n"
    "  strb r5, [r11, #RLE_D_HELD]\n"
    "  movs r4, #RLE_NEED_INPUT\n"
    "  cmp r5, #2\n"
    "  bne .L\\name\\()_return\n"
    "2:\n"
    "  ldrh r5, [r11, #RLE_D_PIXEL]\n"
    "  RLE_SWAP \\swap, r5\n"
    "  orr r5, r5, r5, lsl #16\n"
    "  mov r4, r9\n"
    "  cmp r4, r2\n"
    "  it hi\n"
    "  movhi r4, r2\n"
    "  subs r9, r9, r4\n"
    "  strb r9, [r11, #RLE_D_LEFT]\n"
    "  sub r2, r2, r4\n"
    "  beq 4f\n"
    "  bl .L\\walk\\()_fill\n"
    "  movs r4, #RLE_NEED_OUTPUT\n"
    "  b .L\\name\\()_return\n"
    "4:\n"
    "  bl .L\\walk\\()_fill\n"
    "  b .L\\name\\()_walk\n"
    ".L\\name\\()_to_c:\n"
    "  pop {r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, lr}\n"
    "  b.w \\c\n"
    /* Between blocks at the piece's end. */
    ".L\\name\\()_between:\n"
    "  movs r4, #RLE_STATE_BETWEEN_BLOCKS\n"
    "  strb r4, [r11, #RLE_D_STATE]\n"
    "  movs r4, #RLE_NEED_INPUT\n"
    /* The call's end for the other ways out (r11 d, r0 in, r2 the room
       left, r4 the status). */
    ".L\\name\\()_return:\n"
    "  RLE_RETURN\n"
    /* The capacity left is too near for the walk: the rest of the call
       goes to the C run, between blocks (r11 d, r0 in, r1 out, r2 the room
       left), once d's counts hold this call's part so far, which
       is then added to its result. */
    ".L\\name\\()_walk_in_c:\n"
    "  movs r4, #RLE_STATE_BETWEEN_BLOCKS\n"
    "  strb r4, [r11, #RLE_D_STATE]\n"
    "  mov r4, r2\n"
    "  RLE_COUNTS\n"
    "  strd r5, r6, [sp, #RLE_INPUT]\n"
    "  sub r3, r12, r0\n"
    "  mov r2, r0\n"
    "  sub sp, sp, #4\n"
    "  push {r1, r4}\n"
    "  mov r1, r11\n"
    "  ldr r0, [sp, #12 + RLE_RESULT]\n"
    "  bl \\c\n"
    "  add sp, sp, #12\n"
    "  ldr r0, [sp, #RLE_RESULT]\n"
    "  ldrd r5, r6, [sp, #RLE_INPUT]\n"
    "  ldrd r3, r4, [r0, #RLE_P_CONSUMED]\n"
    "  add r3, r3, r5\n"
    "  add r4, r4, r6\n"
    "  strd r3, r4, [r0, #RLE_P_CONSUMED]\n"
    "  pop {r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, pc}\n"
    "  .size \\name, . - \\name\n"
    "  .endm\n"
    "  .section .text.rle_thumb2_swapped, \"ax\", %progbits\n"
    "  RLE_RUN rle_run_thumb2_swapped, rle_walk_thumb2_swapped, 1, rle_run_c_swapped\n"
    "  .section .text.rle_thumb2_as_is, \"ax\", %progbits\n"
    "  RLE_RUN rle_run_thumb2_as_is, rle_walk_thumb2_as_is, 0, rle_run_c_as_is\n"
    "  .purgem RLE_RUN\n"
    "  .purgem RLE_STOP_IF_OVER\n"
    "  .purgem RLE_COUNTS\n"
    "  .purgem RLE_RETURN\n"
    "  .purgem RLE_STRETCH_END\n"
    "  .purgem RLE_LIMIT\n"
    "  .purgem RLE_WALK\n"
    "  .purgem RLE_BLOCKS\n"
    "  .purgem RLE_LITERAL\n"
    "  .purgem RLE_REPEAT\n"
    "  .purgem RLE_NEXT\n"
    "  .purgem RLE_COPY\n"
    "  .purgem RLE_FILL\n"
    "  .purgem RLE_DONE\n"
    "  .purgem RLE_SWAP\n"
    "  .popsection\n");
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
   rle_walk_thumb1_swapped(w, end) and rle_walk_thumb1_as_is(w, end) take
   the blocks that lie whole before `end` and fit the room, and stop where
   the C walk would. */
#if defined(RLE_WALK_THUMB1)
RLE_HIDDEN void rle_walk_thumb1_swapped(walk* w, const uint8_t* end);
RLE_HIDDEN void rle_walk_thumb1_as_is(walk* w, const uint8_t* end);
RLE_HIDDEN rle_progress rle_run_thumb1_swapped(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                               size_t room);
RLE_HIDDEN rle_progress rle_run_thumb1_as_is(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                             size_t room);
__asm__(
    "  .pushsection .text.rle_thumb1_swapped, \"ax\", %progbits\n"
    RLE_CONTRACT(RLE_EQU)
    "  .syntax unified\n"
    "  .thumb\n"
    /* Input order: the two bytes of each halfword swapped (REV16 takes no flags). */
    "  .macro RLE1_SWAP swap, reg\n"
    "  .if \\swap\n"
    "  rev16 \\reg, \\reg\n"
    "  .endif\n"
    "  .endm\n"
    /* r6 (1 or more) pixels from r0 to r1 a byte at a time, in the order
       `first` gives; r4, r5 scratch. */
    "  .macro RLE1_BYTES first\n"
    "1:\n"
    "  ldrb r4, [r0, #\\first]\n"
    "  ldrb r5, [r0, #(1 - \\first)]\n"
    "  strb r4, [r1]\n"
    "  strb r5, [r1, #1]\n"
    "  adds r0, #2\n"
    "  adds r1, #2\n"
    "  subs r6, #1\n"
    "  bne 1b\n"
    "  .endm\n"
    /* The words of a shifted copy (see below): r7 words from the aligned r0,
       r4 the carry; then the pixels left popped into r6. r2, r3, r5 scratch. */
    "  .macro RLE1_MERGE swap, left, right\n"
    "  lsrs r7, r7, #1\n"
    "  bcc 1f\n"
    "  ldmia r0!, {r2}\n"
    "  lsls r5, r2, #\\left\n"
    "  orrs r5, r4\n"
    "  lsrs r4, r2, #\\right\n"
    "  RLE1_SWAP \\swap, r5\n"
    "  stmia r1!, {r5}\n"
    "1:\n"
    "  cmp r7, #0\n"
    "  beq 3f\n"
    "2:\n"
    "  ldmia r0!, {r2, r3}\n"
    "  lsls r5, r2, #\\left\n"
    "  orrs r5, r4\n"
    "  lsrs r4, r2, #\\right\n"
    "  lsls r6, r3, #\\left\n"
    "  orrs r6, r4\n"
    "  lsrs r4, r3, #\\right\n"
    "  RLE1_SWAP \\swap, r5\n"
    "  RLE1_SWAP \\swap, r6\n"
    "  stmia r1!, {r5, r6}\n"
    "  subs r7, #1\n"
    "  bne 2b\n"
    "3:\n"
    "  pop {r6}\n"
    "  .endm\n"
    /* A literal block's body: r6 (1 or more) pixels from r0 to r1, both
       advanced past them; r2 to r7 scratch, a word pushed. An odd output, and
       blocks of 1 or 2 pixels, go a byte at a time. Otherwise one pixel brings
       the output to a word boundary; then words are copied, two a turn, where
       the input is on a word boundary too, and else each word stored is made
       of the bytes carried from the aligned input word before and the first
       bytes of the next, shifted into place. Input words are loaded only where
       they lie whole inside the body: the last 1 to 3 pixels are made of the
       carried bytes and the body's last bytes, loaded on their own. */
    "  .macro RLE1_COPY swap, done\n"
    "  cmp r6, #3\n"
    "  blo 6f\n"
    "  lsls r7, r1, #31\n"
    "  bmi 6f\n"
    "  bcc 1f\n"
    "  ldrb r4, [r0, #\\swap]\n"
    "  ldrb r5, [r0, #(1 - \\swap)]\n"
    "  strb r4, [r1]\n"
    "  strb r5, [r1, #1]\n"
    "  adds r0, #2\n"
    "  adds r1, #2\n"
    "  subs r6, #1\n"
    "1:\n"
    "  lsls r7, r0, #30\n"
    "  bne .Lmerge\\@\n"
    "  subs r6, #4\n"
    "  blo 3f\n"
    "2:\n"
    "  ldmia r0!, {r4, r5}\n"
    "  RLE1_SWAP \\swap, r4\n"
    "  RLE1_SWAP \\swap, r5\n"
    "  stmia r1!, {r4, r5}\n"
    "  subs r6, #4\n"
    "  bhs 2b\n"
    "3:\n"
    "  lsls r7, r6, #31\n"
    "  bcc 5f\n"
    "  ldmia r0!, {r4}\n"
    "  RLE1_SWAP \\swap, r4\n"
    "  stmia r1!, {r4}\n"
    "5:\n"
    "  bpl 7f\n"
    "  movs r6, #1\n"
    "6:\n"
    "  RLE1_BYTES \\swap\n"
    "7:\n"
    "  \\done\n"
    /* The input is k = 1 to 3 bytes past a word boundary: the 4 - k bytes
       before it are carried to the first word, and each word stored is the
       carry and the next aligned input word shifted left by 32 - 8k, the next
       carry that word shifted right by 8k: a loop for each k, its shifts
       immediate. r7: the aligned input words whole in the body; the pixels
       left after them are pushed meanwhile. */
    ".Lmerge\\@:\n"
    "  lsrs r3, r7, #30\n"
    "  movs r4, #4\n"
    "  subs r4, r4, r3\n"
    "  lsls r7, r6, #1\n"
    "  subs r7, r7, r4\n"
    "  cmp r7, #4\n"
    "  blt 6b\n"
    "  lsrs r7, r7, #2\n"
    "  lsls r2, r7, #1\n"
    "  subs r2, r6, r2\n"
    "  push {r2}\n"
    "  cmp r3, #2\n"
    "  beq .Lk2\\@\n"
    "  bhi .Lk3\\@\n"
    "  ldrb r4, [r0]\n"
    "  adds r0, #1\n"
    "  ldrh r2, [r0]\n"
    "  lsls r2, r2, #8\n"
    "  orrs r4, r2\n"
    "  adds r0, #2\n"
    "  RLE1_MERGE \\swap, 24, 8\n"
    /* Three bytes carried: one more makes two pixels; a third takes two
       bytes after it. */
    "  ldrb r2, [r0]\n"
    "  lsls r2, r2, #24\n"
    "  orrs r4, r2\n"
    "  adds r0, #1\n"
    "  RLE1_SWAP \\swap, r4\n"
    "  stmia r1!, {r4}\n"
    "  subs r6, #2\n"
    "  beq 7b\n"
    "  b 6b\n"
    ".Lk2\\@:\n"
    "  ldrh r4, [r0]\n"
    "  adds r0, #2\n"
    "  RLE1_MERGE \\swap, 16, 16\n"
    /* Two bytes carried: a pixel, and one more from a halfword. */
    "  cmp r6, #2\n"
    "  bne .Lhalf\\@\n"
    "  ldrh r2, [r0]\n"
    "  lsls r2, r2, #16\n"
    "  orrs r4, r2\n"
    "  adds r0, #2\n"
    "  b .Lword\\@\n"
    ".Lk3\\@:\n"
    "  ldrb r4, [r0]\n"
    "  adds r0, #1\n"
    "  RLE1_MERGE \\swap, 8, 24\n"
    /* One byte carried: one more makes a pixel, two after it another. */
    "  ldrb r2, [r0]\n"
    "  lsls r2, r2, #8\n"
    "  orrs r4, r2\n"
    "  adds r0, #1\n"
    "  cmp r6, #2\n"
    "  bne .Lhalf\\@\n"
    "  ldrb r2, [r0]\n"
    "  lsls r2, r2, #16\n"
    "  orrs r4, r2\n"
    "  ldrb r2, [r0, #1]\n"
    "  lsls r2, r2, #24\n"
    "  orrs r4, r2\n"
    "  adds r0, #2\n"
    ".Lword\\@:\n"
    "  RLE1_SWAP \\swap, r4\n"
    "  stmia r1!, {r4}\n"
    "  b 7b\n"
    ".Lhalf\\@:\n"
    "  RLE1_SWAP \\swap, r4\n"
    "  strh r4, [r1]\n"
    "  adds r1, #2\n"
    "  b 7b\n"
    "  .endm\n"
    /* A repeat block: r6 (1 or more) pixels of r4 (the pixel in both halves)
       at r1, advanced past them; r3, r5, r7 scratch. An odd output goes a byte
       at a time; else one halfword brings it to a word boundary, then words,
       four registers a store. */
    "  .macro RLE1_FILL\n"
    "  lsls r7, r1, #31\n"
    "  bmi 6f\n"
    "  bcc 1f\n"
    "  strh r4, [r1]\n"
    "  adds r1, #2\n"
    "  subs r6, #1\n"
    "1:\n"
    "  mov r5, r4\n"
    "  subs r6, #16\n"
    "  blo 3f\n"
    "  mov r3, r4\n"
    "  mov r7, r4\n"
    "2:\n"
    "  stmia r1!, {r3, r4, r5, r7}\n"
    "  stmia r1!, {r3, r4, r5, r7}\n"
    "  subs r6, #16\n"
    "  bhs 2b\n"
    "3:\n"
    /* r6 is the pixels left less 16: its low four bits are those left. */
    "  lsls r7, r6, #29\n"
    "  bcc 4f\n"
    "  mov r3, r4\n"
    "  mov r7, r4\n"
    "  stmia r1!, {r3, r4, r5, r7}\n"
    "4:\n"
    "  lsls r7, r6, #30\n"
    "  bcc 5f\n"
    "  stmia r1!, {r4, r5}\n"
    "5:\n"
    "  bpl 7f\n"
    "  stmia r1!, {r4}\n"
    "  b 7f\n"
    "6:\n"
    "  lsrs r5, r4, #8\n"
    "8:\n"
    "  strb r4, [r1]\n"
    "  strb r5, [r1, #1]\n"
    "  adds r1, #2\n"
    "  subs r6, #1\n"
    "  bne 8b\n"
    "7:\n"
    "  lsls r7, r6, #31\n"
    "  bpl 9f\n"
    "  strh r4, [r1]\n"
    "  adds r1, #2\n"
    "9:\n"
    "  .endm\n"
    /* m (0 to 8) copies of the pixel in r4 (both halves) at r1, a word
       boundary, advanced past them; r5 to r7 scratch. */
    "  .macro RLE1_STORE m\n"
    "  .if \\m >= 8\n"
    "  mov r5, r4\n"
    "  mov r6, r4\n"
    "  mov r7, r4\n"
    "  stmia r1!, {r4, r5, r6, r7}\n"
    "  .elseif \\m >= 6\n"
    "  mov r5, r4\n"
    "  mov r6, r4\n"
    "  stmia r1!, {r4, r5, r6}\n"
    "  .elseif \\m >= 4\n"
    "  mov r5, r4\n"
    "  stmia r1!, {r4, r5}\n"
    "  .elseif \\m >= 2\n"
    "  stmia r1!, {r4}\n"
    "  .endif\n"
    "  .if \\m & 1\n"
    "  strh r4, [r1]\n"
    "  adds r1, #2\n"
    "  .endif\n"
    "  .endm\n"
    /* The walk for one byte order, from .L<name>_core: r0 the next header, r1
       out, r2 room, r12 the end, r8 the end less 16 (0 if the end is lower):
       below it a block of up to 8 pixels (17 bytes at most) is whole. There
       the header picks, from a table of 256 offsets, straight-line code for
       literal and repeat blocks of 1 to 8 pixels, which checks only the room;
       near the end a block goes there too once its bytes are found whole
       (.L<name>_near_end); the other headers take the careful way, which
       checks each block's bytes and the room. r3 to r7 scratch (the room is
       pushed while a copy needs r2). It returns with BX LR where it stops, r0
       at the block not taken. */
    "  .macro RLE1_WALK name, swap\n"
    "  .global \\name\n"
    "  .hidden \\name\n"
    "  .type \\name, %function\n"
    "  .thumb_func\n"
    "  .balign 2\n"
    "\\name:\n"
    "  push {r0, r4, r5, r6, r7, lr}\n"
    "  mov r4, r8\n"
    "  push {r4}\n"
    "  mov r12, r1\n"
    "  RLE1_LIMIT r1\n"
    "  ldm r0, {r0, r1, r2}\n"
    "  bl .L\\name\\()_core\n"
    "  ldr r4, [sp, #4]\n"
    "  stmia r4!, {r0, r1, r2}\n"
    "  pop {r4}\n"
    "  mov r8, r4\n"
    "  pop {r0, r4, r5, r6, r7, pc}\n"
    /* Fewer than 17 bytes left: a block whose bytes are all there goes
       through the table, as it would away from the end; the walk stops at
       one cut off. A literal block (and the end marker) is whole when more
       than twice its header's value in bytes are left, a repeat block when
       3 are: 2h is 256 or more for a repeat, so the first test passes only
       literal blocks but where that many bytes are left, where a repeat is
       whole too. Long blocks, 0x00 and 0x80 go on from the table to the
       careful way, which checks them in full. */
    ".L\\name\\()_near_end:\n"
    "  mov r5, r12\n"
    "  subs r5, r5, r0\n"
    "  beq 1f\n"
    "  ldrb r4, [r0]\n"
    "  lsls r6, r4, #1\n"
    "  cmp r5, r6\n"
    "  bhi .L\\name\\()_dispatch\n"
    "  cmp r4, #0x80\n"
    "  bcc 1f\n"
    "  cmp r5, #3\n"
    "  bhs .L\\name\\()_dispatch\n"
    "1:\n"
    "  bx lr\n"
    ".L\\name\\()_core:\n"
    "  cmp r0, r8\n"
    "  bhs .L\\name\\()_near_end\n"
    "  ldrb r4, [r0]\n"
    ".L\\name\\()_dispatch:\n"
    "  lsls r5, r4, #1\n"
    "  add r5, pc\n"
    "  ldrh r5, [r5, #2]\n"
    "  add pc, r5\n"
    ".L\\name\\()_table:\n"
    "  .hword .L\\name\\()_careful - .L\\name\\()_table - 2\n"
    "  .irp k, 1, 2, 3, 4, 5, 6, 7, 8\n"
    "  .hword .L\\name\\()_literal\\k - .L\\name\\()_table - 2\n"
    "  .endr\n"
    "  .rept 119\n"
    "  .hword .L\\name\\()_careful - .L\\name\\()_table - 2\n"
    "  .endr\n"
    "  .hword .L\\name\\()_careful - .L\\name\\()_table - 2\n"
    "  .irp k, 1, 2, 3, 4, 5, 6, 7, 8\n"
    "  .hword .L\\name\\()_repeat\\k - .L\\name\\()_table - 2\n"
    "  .endr\n"
    "  .rept 119\n"
    "  .hword .L\\name\\()_careful - .L\\name\\()_table - 2\n"
    "  .endr\n"
    "  .irp k, 1, 2, 3, 4, 5, 6, 7, 8\n"
    /* A literal block of k pixels, a byte at a time. */
    ".L\\name\\()_literal\\k:\n"
    "  subs r2, #\\k\n"
    "  bcc .L\\name\\()_room\\k\n"
    "  .set i, 0\n"
    "  .rept \\k\n"
    "  ldrb r4, [r0, #(1 + 2 * i + \\swap)]\n"
    "  ldrb r5, [r0, #(2 + 2 * i - \\swap)]\n"
    "  strb r4, [r1, #(2 * i)]\n"
    "  strb r5, [r1, #(2 * i + 1)]\n"
    "  .set i, i + 1\n"
    "  .endr\n"
    "  adds r0, #(1 + 2 * \\k)\n"
    "  adds r1, #(2 * \\k)\n"
    "  b .L\\name\\()_core\n"
    /* A repeat block of k pixels. Up to 4, its two bytes stored k times,
       at any address: fewer instructions than making the pixel a word.
       Longer, its pixel in both halves of r4, stored as words where the
       output is even (a halfword first where it is not on a word boundary);
       an odd output takes the fill. */
    ".L\\name\\()_repeat\\k:\n"
    "  subs r2, #\\k\n"
    "  bcc .L\\name\\()_room\\k\n"
    "  .if \\k <= 4\n"
    "  ldrb r4, [r0, #(1 + \\swap)]\n"
    "  ldrb r5, [r0, #(2 - \\swap)]\n"
    "  .set i, 0\n"
    "  .rept \\k\n"
    "  strb r4, [r1, #(2 * i)]\n"
    "  strb r5, [r1, #(2 * i + 1)]\n"
    "  .set i, i + 1\n"
    "  .endr\n"
    "  adds r0, #3\n"
    "  adds r1, #(2 * \\k)\n"
    "  b .L\\name\\()_core\n"
    "  .else\n"
    "  RLE1_PIXEL \\swap\n"
    "  lsls r7, r1, #31\n"
    "  bmi .L\\name\\()_odd\\k\n"
    "  bcs 1f\n"
    "  RLE1_STORE \\k\n"
    "  b .L\\name\\()_core\n"
    "1:\n"
    "  strh r4, [r1]\n"
    "  adds r1, #2\n"
    "  RLE1_STORE (\\k - 1)\n"
    "  b .L\\name\\()_core\n"
    ".L\\name\\()_odd\\k:\n"
    "  movs r6, #\\k\n"
    "  b .L\\name\\()_fill\n"
    "  .endif\n"
    ".L\\name\\()_room\\k:\n"
    "  adds r2, #\\k\n"
    "  b .L\\name\\()_stop\n"
    "  .endr\n"
    /* The careful way, for the headers the table does not take (0x00, 0x80
       and blocks of more than 8 pixels): the bytes left and the room
       checked in full. */
    ".L\\name\\()_careful:\n"
    "  mov r5, r12\n"
    "  subs r5, r5, r0\n"
    "  beq .L\\name\\()_stop\n"
    "  ldrb r4, [r0]\n"
    "  lsls r6, r4, #25\n"
    "  bcs .L\\name\\()_repeat\n"
    "  lsrs r6, r6, #25\n"
    "  subs r7, r6, #1\n"
    "  cmp r7, r2\n"
    "  bhs .L\\name\\()_stop\n"
    "  lsls r7, r6, #1\n"
    "  cmp r5, r7\n"
    "  bls .L\\name\\()_stop\n"
    "  b .L\\name\\()_literal\n"
    ".L\\name\\()_stop:\n"
    "  bx lr\n"
    ".L\\name\\()_repeat:\n"
    "  lsrs r6, r6, #25\n"
    "  beq .L\\name\\()_stop\n"
    "  cmp r6, r2\n"
    "  bhi .L\\name\\()_stop\n"
    "  cmp r5, #3\n"
    "  blo .L\\name\\()_stop\n"
    "  subs r2, r2, r6\n"
    "  RLE1_PIXEL \\swap\n"
    ".L\\name\\()_fill:\n"
    "  RLE1_FILL\n"
    "  b .L\\name\\()_core\n"
    ".L\\name\\()_literal:\n"
    "  adds r0, #1\n"
    "  subs r2, r2, r6\n"
    "  push {r2}\n"
    "  RLE1_COPY \\swap, \"pop {r2}; b .L\\name\\()_core\"\n"
    /* The copy as a subroutine (r0 in, r1 out, r6 pixels; r2 to r7 scratch). */
    ".L\\name\\()_copy:\n"
    "  RLE1_COPY \\swap, \"bx lr\"\n"
    "  .size \\name, . - \\name\n"
    "  .endm\n"
    /* r8 = the end (in reg) less 16, or 0 where the end is lower; r3 scratch. */
    "  .macro RLE1_LIMIT reg\n"
    "  .ifnc \\reg, r3\n"
    "  movs r3, \\reg\n"
    "  .endif\n"
    "  subs r3, #16\n"
    "  bhs 1f\n"
    "  movs r3, #0\n"
    "1:\n"
    "  mov r8, r3\n"
    "  .endm\n"
    /* A repeat block's pixel, from the bytes after its header at r0 (r0
       advanced past them), in both halves of r4 in the output's order; r5
       scratch. */
    "  .macro RLE1_PIXEL swap\n"
    "  ldrb r4, [r0, #1]\n"
    "  ldrb r5, [r0, #2]\n"
    "  adds r0, #3\n"
    "  .if \\swap\n"
    "  lsls r4, r4, #8\n"
    "  orrs r4, r5\n"
    "  .else\n"
    "  lsls r5, r5, #8\n"
    "  orrs r4, r5\n"
    "  .endif\n"
    "  lsls r5, r4, #16\n"
    "  orrs r4, r5\n"
    "  .endm\n"
    /* Each byte order's code in a section of its own, which a program that
       uses only the other order leaves out when linked with --gc-sections; the
       fill, the same for both, in a third. */
    "  .section .text.rle_thumb1_swapped, \"ax\", %progbits\n"
    "  RLE1_WALK rle_walk_thumb1_swapped, 1\n"
    "  .section .text.rle_thumb1_as_is, \"ax\", %progbits\n"
    "  RLE1_WALK rle_walk_thumb1_as_is, 0\n"
    /* The fill as a subroutine (r1 out, r4 the pixel in both halves, r6
       pixels; r3, r5, r7 scratch), for the code of both orders: a symbol of
       its own, so that a call from another section lands on Thumb code. */
    "  .section .text.rle_thumb1_fill, \"ax\", %progbits\n"
    "  .global rle_fill_thumb1_core\n"
    "  .hidden rle_fill_thumb1_core\n"
    "  .type rle_fill_thumb1_core, %function\n"
    "  .thumb_func\n"
    "  .balign 2\n"
    "rle_fill_thumb1_core:\n"
    "  RLE1_FILL\n"
    "  bx lr\n"
    "  .size rle_fill_thumb1_core, . - rle_fill_thumb1_core\n"
    /* The copy and the fill as functions, for the C code:
       rle_copy_thumb1_swapped(out, in, n), rle_copy_thumb1_as_is(out, in, n)
       and rle_fill_thumb1(out, word, n), n at least 1, return out + 2n. */
    "  .macro RLE1_COPY_FUNCTION name, walk\n"
    "  .global \\name\n"
    "  .hidden \\name\n"
    "  .type \\name, %function\n"
    "  .thumb_func\n"
    "  .balign 2\n"
    "\\name:\n"
    "  push {r4, r5, r6, r7, lr}\n"
    "  mov r3, r0\n"
    "  mov r0, r1\n"
    "  mov r1, r3\n"
    "  mov r6, r2\n"
    "  bl .L\\walk\\()_copy\n"
    "  mov r0, r1\n"
    "  pop {r4, r5, r6, r7, pc}\n"
    "  .size \\name, . - \\name\n"
    "  .endm\n"
    "  .section .text.rle_thumb1_swapped, \"ax\", %progbits\n"
    "  RLE1_COPY_FUNCTION rle_copy_thumb1_swapped, rle_walk_thumb1_swapped\n"
    "  .section .text.rle_thumb1_as_is, \"ax\", %progbits\n"
    "  RLE1_COPY_FUNCTION rle_copy_thumb1_as_is, rle_walk_thumb1_as_is\n"
    "  .section .text.rle_thumb1_fill, \"ax\", %progbits\n"
    "  .global rle_fill_thumb1\n"
    "  .hidden rle_fill_thumb1\n"
    "  .type rle_fill_thumb1, %function\n"
    "  .thumb_func\n"
    "  .balign 2\n"
    "rle_fill_thumb1:\n"
    "  push {r4, r5, r6, r7, lr}\n"
    "  mov r4, r1\n"
    "  mov r1, r0\n"
    "  mov r6, r2\n"
    "  bl rle_fill_thumb1_core\n"
    "  mov r0, r1\n"
    "  pop {r4, r5, r6, r7, pc}\n"
    "  .size rle_fill_thumb1, . - rle_fill_thumb1\n"
    /* rle_run_thumb1_swapped and rle_run_thumb1_as_is(d, input, size, window,
       room): rle_decoder_run for each byte order, the result returned through
       r0. A call whose decoder is between blocks or inside one, and whose
       capacity allows any block the window has room for, is made here, in one
       pass: on with the block under way, the walk, and the block the piece or
       the window cuts off begun; any other goes to the C run of the same order
       (rle_run_c_swapped, rle_run_c_as_is). Frame: r8, then the result's address, d,
       the input and its size, r4 to r7 and the return address (40 bytes); the
       window and the room above them. r12 holds the end, r8 the walk's limit. */
    "  .equ RLE1_RESULT, 4\n"
    "  .equ RLE1_D, 8\n"
    "  .equ RLE1_INPUT, 12\n"
    "  .equ RLE1_WINDOW, 40\n"
    "  .equ RLE1_ROOM, 44\n"
    /* The pass for one byte order: r0 in, r1 out, r2 the room left, r12 the
       end, r7 d, r3 0 for a block under way (state 3) or 1 between blocks. A
       walk sets d's state wherever it stops; until then the state may still
       say the block under way. */
    /* d's 64-bit count at `field` (r7 d) plus `reg`; r5 scratch. */
    "  .macro RLE1_ADD_COUNT field, reg\n"
    "  ldr r5, [r7, #\\field]\n"
    "  adds r5, r5, \\reg\n"
    "  str r5, [r7, #\\field]\n"
    "  bcc 1f\n"
    "  ldr r5, [r7, #(\\field + 4)]\n"
    "  adds r5, #1\n"
    "  str r5, [r7, #(\\field + 4)]\n"
    "1:\n"
    "  .endm\n"
    /* As RLE_STOP_IF_OVER on Thumb-2, the status in r6. */
    "  .macro RLE1_STOP_IF_OVER to\n"
    "  movs r6, #RLE_NEED_OUTPUT\n"
    "  cmp r2, #0\n"
    "  beq \\to\n"
    "  movs r6, #RLE_NEED_INPUT\n"
    "  cmp r0, r12\n"
    "  beq \\to\n"
    "  .endm\n"
    "  .macro RLE1_RUN name, walk, swap, c\n"
    "  .global \\name\n"
    "  .hidden \\name\n"
    "  .type \\name, %function\n"
    "  .thumb_func\n"
    "  .balign 2\n"
    "\\name:\n"
    "  push {r0, r1, r2, r3, r4, r5, r6, r7, lr}\n"
    "  adds r3, r2, r3\n"
    "  mov r12, r3\n"
    /* State 3 (inside a block) or 4 (between blocks): r3 0 or 1. */
    "  ldrb r3, [r1, #RLE_D_STATE]\n"
    "  subs r3, #RLE_STATE_INSIDE_BLOCK\n"
    "  cmp r3, #(RLE_STATE_BETWEEN_BLOCKS - RLE_STATE_INSIDE_BLOCK)\n"
    "  bhi .L\\name\\()_slow\n"
    /* The capacity left must allow room + 127 pixels (64 bits). */
    "  ldr r4, [r1, #RLE_D_CAPACITY]\n"
    "  ldr r5, [r1, #(RLE_D_CAPACITY + 4)]\n"
    "  ldr r6, [r1, #RLE_D_PIXELS]\n"
    "  ldr r7, [r1, #(RLE_D_PIXELS + 4)]\n"
    "  subs r4, r4, r6\n"
    "  sbcs r5, r7\n"
    "  ldr r6, [sp, #40]\n"
    "  movs r7, #0\n"
    "  adds r6, #RLE_MAX_BLOCK\n"
    "  adcs r7, r7\n"
    "  cmp r4, r6\n"
    "  sbcs r5, r7\n"
    "  bcc .L\\name\\()_slow\n"
    "  mov r4, r8\n"
    "  push {r4}\n"
    "  mov r7, r1\n"
    "  mov r0, r2\n"
    "  ldr r1, [sp, #RLE1_WINDOW]\n"
    "  ldr r2, [sp, #RLE1_ROOM]\n"
    "  b .L\\name\\()_run\n"
    ".L\\name\\()_slow:\n"
    "  ldr r3, [sp, #12]\n"
    "  ldr r4, [sp, #36]\n"
    "  ldr r5, [sp, #40]\n"
    /* 36 bytes pushed and the window and room to come: a word of padding
       keeps the stack 8-byte aligned at the call, as C may rely on. */
    "  sub sp, #4\n"
    "  push {r4, r5}\n"
    "  bl \\c\n"
    "  add sp, #12\n"
    "  pop {r0, r1, r2, r3, r4, r5, r6, r7, pc}\n"
    /* The status in r6, r7 d, r0 in, r2 the room left: the bytes taken and
       the pixels written, added to d's counts and stored in the result, the
       status as a word (its field and the padding after it). */
    ".L\\name\\()_finish:\n"
    "  ldr r3, [sp, #RLE1_INPUT]\n"
    "  subs r3, r0, r3\n"
    "  ldr r4, [sp, #RLE1_ROOM]\n"
    "  subs r4, r4, r2\n"
    "  RLE1_ADD_COUNT RLE_D_OFFSET, r3\n"
    "  RLE1_ADD_COUNT RLE_D_PIXELS, r4\n"
    "  ldr r0, [sp, #RLE1_RESULT]\n"
    "  mov r2, r6\n"
    "  stmia r0!, {r2, r3, r4}\n"
    "  pop {r4}\n"
    "  mov r8, r4\n"
    "  pop {r0, r1, r2, r3, r4, r5, r6, r7, pc}\n"
    ".L\\name\\()_run:\n"
    "  cmp r3, #0\n"
    "  beq .L\\name\\()_resume\n"
    ".L\\name\\()_walk:\n"
    "  mov r3, r12\n"
    "  RLE1_LIMIT r3\n"
    "  bl .L\\walk\\()_core\n"
    "  ldr r7, [sp, #RLE1_D]\n"
    "  cmp r0, r12\n"
    "  beq .L\\name\\()_between\n"
    "  ldrb r4, [r0]\n"
    "  lsls r5, r4, #25\n"
    "  bcs .L\\name\\()_cut_repeat\n"
    "  cmp r4, #0\n"
    "  bne .L\\name\\()_cut\n"
    /* The end marker, and whether bytes follow it. */
    "  adds r0, #1\n"
    "  movs r4, #RLE_STATE_ENDED\n"
    "  movs r6, #RLE_DONE\n"
    "  cmp r0, r12\n"
    "  beq 1f\n"
    "  movs r4, #RLE_TRAILING_BYTES\n"
    "  movs r6, #RLE_FAILED\n"
    "1:\n"
    "  strb r4, [r7, #RLE_D_STATE]\n"
    "  b .L\\name\\()_return\n"
    /* Between blocks at the piece's end. */
    ".L\\name\\()_between:\n"
    "  movs r4, #RLE_STATE_BETWEEN_BLOCKS\n"
    "  strb r4, [r7, #RLE_D_STATE]\n"
    "  movs r6, #RLE_NEED_INPUT\n"
    ".L\\name\\()_return:\n"
    "  b .L\\name\\()_finish\n"
    /* A literal block cut off by the piece's end or too large for the
       window: its header taken (state 3), and on with it. */
    ".L\\name\\()_cut:\n"
    "  adds r0, #1\n"
    "  lsls r5, r4, #8\n"
    "  adds r5, #RLE_STATE_INSIDE_BLOCK\n"
    "  strh r5, [r7, #RLE_D_STATE]\n"
    /* The literal pixels that are whole in the input and fit, r4 left, no
       byte held. */
    ".L\\name\\()_literal:\n"
    "  mov r6, r12\n"
    "  subs r6, r6, r0\n"
    "  lsrs r6, r6, #1\n"
    "  cmp r6, r4\n"
    "  bls 1f\n"
    "  mov r6, r4\n"
    "1:\n"
    "  cmp r6, r2\n"
    "  bls 2f\n"
    "  mov r6, r2\n"
    "2:\n"
    "  subs r4, r4, r6\n"
    "  subs r2, r2, r6\n"
    "  strh r4, [r7, #RLE_D_LEFT]\n"
    "  cmp r4, #0\n"
    "  beq 4f\n"
    "  cmp r6, #0\n"
    "  beq 3f\n"
    "  push {r2}\n"
    "  bl .L\\walk\\()_copy\n"
    "  pop {r2}\n"
    "  ldr r7, [sp, #RLE1_D]\n"
    "3:\n"
    "  RLE1_STOP_IF_OVER .L\\name\\()_return\n"
    /* The piece ends inside a pixel: its first byte held. */
    "  ldrb r5, [r0]\n"
    "  adds r0, #1\n"
    "  strb r5, [r7, #RLE_D_PIXEL]\n"
    "  movs r5, #1\n"
    "  strb r5, [r7, #RLE_D_HELD]\n"
    "  b .L\\name\\()_return\n"
    /* The block's last pixels. */
    "4:\n"
    "  cmp r6, #0\n"
    "  beq .L\\name\\()_walk\n"
    "  push {r2}\n"
    "  bl .L\\walk\\()_copy\n"
    "  pop {r2}\n"
    "  b .L\\name\\()_walk\n"
    /* A repeat block the walk did not take: 0x80; its pixel cut off (begun
       as a block under way, below); else too large for the window, which it
       fills, the rest of it and its pixel kept. */
    ".L\\name\\()_cut_repeat:\n"
    "  lsrs r5, r5, #25\n"
    "  beq .L\\name\\()_bad_header\n"
    "  adds r0, #1\n"
    "  lsls r6, r4, #8\n"
    "  adds r6, #RLE_STATE_INSIDE_BLOCK\n"
    "  strh r6, [r7, #RLE_D_STATE]\n"
    "  mov r3, r12\n"
    "  subs r3, r3, r0\n"
    "  cmp r3, #2\n"
    "  bhs 1f\n"
    "  strh r5, [r7, #RLE_D_LEFT]\n"
    "  b .L\\name\\()_resume\n"
    "1:\n"
    "  subs r5, r5, r2\n"
    "  strb r5, [r7, #RLE_D_LEFT]\n"
    "  movs r5, #2\n"
    "  strb r5, [r7, #RLE_D_HELD]\n"
    "  ldrb r3, [r0]\n"
    "  strb r3, [r7, #RLE_D_PIXEL]\n"
    "  ldrb r5, [r0, #1]\n"
    "  strb r5, [r7, #(RLE_D_PIXEL + 1)]\n"
    "  adds r0, #2\n"
    "  movs r6, #RLE_NEED_OUTPUT\n"
    "  cmp r2, #0\n"
    "  beq .L\\name\\()_return\n"
    "  .if \\swap\n"
    "  lsls r3, r3, #8\n"
    "  orrs r3, r5\n"
    "  .else\n"
    "  lsls r5, r5, #8\n"
    "  orrs r3, r5\n"
    "  .endif\n"
    "  lsls r4, r3, #16\n"
    "  orrs r4, r3\n"
    "  mov r6, r2\n"
    "  movs r2, #0\n"
    "  bl rle_fill_thumb1_core\n"
    "  ldr r7, [sp, #RLE1_D]\n"
    "  movs r6, #RLE_NEED_OUTPUT\n"
    "  b .L\\name\\()_return\n"
    ".L\\name\\()_bad_header:\n"
    "  movs r4, #RLE_BAD_HEADER\n"
    "  strb r4, [r7, #RLE_D_STATE]\n"
    "  movs r6, #RLE_FAILED\n"
    "  b .L\\name\\()_return\n"
    /* The block under way (state 3), as d holds it. */
    ".L\\name\\()_resume:\n"
    "  ldrb r4, [r7, #RLE_D_LEFT]\n"
    "  ldrb r5, [r7, #RLE_D_HEADER]\n"
    "  lsls r5, r5, #24\n"
    "  bmi .L\\name\\()_repeat\n"
    "  ldrb r5, [r7, #RLE_D_HELD]\n"
    "  cmp r5, #0\n"
    "  beq .L\\name\\()_literal\n"
    /* A literal pixel whose first byte is held: its second byte completes it,
       and on with the literal pixels. */
    "  RLE1_STOP_IF_OVER .L\\name\\()_return\n"
    "  ldrb r5, [r0]\n"
    "  adds r0, #1\n"
    "  strb r5, [r7, #(RLE_D_PIXEL + 1)]\n"
    "  ldrb r5, [r7, #(RLE_D_PIXEL + \\swap)]\n"
    "  strb r5, [r1]\n"
    "  ldrb r5, [r7, #(RLE_D_PIXEL + 1 - \\swap)]\n"
    "  strb r5, [r1, #1]\n"
    "  adds r1, #2\n"
    "  subs r4, #1\n"
    "  subs r2, #1\n"
    "  b .L\\name\\()_literal\n"
    /* A repeat block: its pixel's bytes gathered, then the pixels that fit. */
    ".L\\name\\()_repeat:\n"
    "  ldrb r5, [r7, #RLE_D_HELD]\n"
    "  cmp r5, #2\n"
    "  beq 2f\n"
    "1:\n"
    "  cmp r0, r12\n"
    "  beq 3f\n"
    "  ldrb r6, [r0]\n"
    "  adds r0, #1\n"
    "  adds r3, r7, r5\n"
    "  strb r6, [r3, #RLE_D_PIXEL]\n"
    "  adds r5, #1\n"
    "  cmp r5, #2\n"
    "  bne 1b\n"
    "3:\n"
    "  strb r5, [r7, #RLE_D_HELD]\n"
    "  movs r6, #RLE_NEED_INPUT\n"
    "  cmp r5, #2\n"
    "  bne 6f\n"
    "2:\n"
    "  ldrb r5, [r7, #(RLE_D_PIXEL + \\swap)]\n"
    "  ldrb r6, [r7, #(RLE_D_PIXEL + 1 - \\swap)]\n"
    "  lsls r6, r6, #8\n"
    "  orrs r5, r6\n"
    "  lsls r6, r5, #16\n"
    "  orrs r5, r6\n"
    "  mov r6, r4\n"
    "  cmp r6, r2\n"
    "  bls 4f\n"
    "  mov r6, r2\n"
    "4:\n"
    "  subs r4, r4, r6\n"
    "  subs r2, r2, r6\n"
    "  strb r4, [r7, #RLE_D_LEFT]\n"
    "  cmp r6, #0\n"
    "  beq 5f\n"
    "  mov r4, r5\n"
    "  bl rle_fill_thumb1_core\n"
    "  ldr r7, [sp, #RLE1_D]\n"
    "  ldrb r4, [r7, #RLE_D_LEFT]\n"
    "5:\n"
    "  movs r6, #RLE_NEED_OUTPUT\n"
    "  cmp r4, #0\n"
    "  bne 6f\n"
    "  b .L\\name\\()_walk\n"
    "6:\n"
    "  b .L\\name\\()_finish\n"
    "  .size \\name, . - \\name\n"
    "  .endm\n"
    "  .section .text.rle_thumb1_swapped, \"ax\", %progbits\n"
    "  RLE1_RUN rle_run_thumb1_swapped, rle_walk_thumb1_swapped, 1, rle_run_c_swapped\n"
    "  .section .text.rle_thumb1_as_is, \"ax\", %progbits\n"
    "  RLE1_RUN rle_run_thumb1_as_is, rle_walk_thumb1_as_is, 0, rle_run_c_as_is\n"
    "  .purgem RLE1_RUN\n"
    "  .purgem RLE1_STOP_IF_OVER\n"
    "  .purgem RLE1_ADD_COUNT\n"
    "  .purgem RLE1_COPY_FUNCTION\n"
    "  .purgem RLE1_WALK\n"
    "  .purgem RLE1_STORE\n"
    "  .purgem RLE1_LIMIT\n"
    "  .purgem RLE1_PIXEL\n"
    "  .purgem RLE1_FILL\n"
    "  .purgem RLE1_COPY\n"
    "  .purgem RLE1_MERGE\n"
    "  .purgem RLE1_BYTES\n"
    "  .purgem RLE1_SWAP\n"
    "  .popsection\n");
#endif /* defined(RLE_WALK_THUMB1) */
#if defined(__clang__) && (defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1))
#pragma clang diagnostic pop
#endif /* defined(__clang__) && an assembly walk */

/* Decodes blocks from w->in while each is whole before `end` and its
   pixels fit in w->room. Stops at `end`, at the end marker, at a header
   0x80, or at a block cut off by `end` or too large for the room; the caller
   tells which from w->in. */
RLE_INLINE void whole_blocks(walk* w, const uint8_t* end, unsigned first) {
#if defined(RLE_WALK_THUMB1)
    if (first != 0) {
        rle_walk_thumb1_swapped(w, end);
    } else {
        rle_walk_thumb1_as_is(w, end);
    }
#else /* !defined(RLE_WALK_THUMB1) */
    const uint8_t* in = w->in;
    uint8_t* out = w->out;
    size_t room;
#if defined(RLE_WALK_THUMB2)
    /* A call costs more than the C below for the last few blocks. */
    if ((size_t)(end - in) >= SHORT_BYTES) {
        if (first != 0) {
            rle_walk_thumb2_swapped(w, end);
        } else {
            rle_walk_thumb2_as_is(w, end);
        }
        in = w->in;
        out = w->out;
    }
    room = w->room;
#elif defined(RLE_UNALIGNED_WORDS)
    room = w->room;
    /* Blocks of up to SHORT_PIXELS pixels, most of the blocks of
       photographs and of text, each have straight-line code, picked by a
       jump on the header. While SHORT_BYTES remain, such a block's bytes
       need no check: only the room. */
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
            out = put_literal(out, in + 1, n, first);
            in += 1 + n * PIXEL_BYTES;
            room -= n;
            continue;
        case LONG_REPEAT:
            if (n > room) {
                goto stop;
            }
            out = put_repeat(out, in + 1, n, first);
            in += 1 + PIXEL_BYTES;
            room -= n;
            continue;
        default:
            /* The end marker and 0x80. */
            goto stop;
        }
    }
#else /* not defined(RLE_WALK_THUMB2) nor defined(RLE_UNALIGNED_WORDS) */
    room = w->room;
#endif /* defined(RLE_WALK_THUMB2) / defined(RLE_UNALIGNED_WORDS) */
#if defined(RLE_DECODE_ALIGNED)
    /* While the largest block (a header and 254 bytes) lies whole before
       `end`, a block's bytes need no check: only its header and the room. */
    if (end - in > 255) {
        const uint8_t* const last = end - 255;
        do {
            const size_t h = in[0];
            const size_t n = h & 0x7Fu;
            if (n - 1 >= room) {
                break;
            }
            if (h > 0x7Fu) {
                out = put_repeat(out, in + 1, n, first);
                in += 1 + PIXEL_BYTES;
            } else {
                out = put_literal(out, in + 1, n, first);
                in += 1 + n * PIXEL_BYTES;
            }
            room -= n;
        } while (in < last);
    }
#endif /* defined(RLE_DECODE_ALIGNED) */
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
#if defined(RLE_DECODE_SMALL)
        {
            const size_t step = h > 0x7Fu ? 0 : PIXEL_BYTES;
            const size_t body = h > 0x7Fu ? PIXEL_BYTES : n * PIXEL_BYTES;
            if (left <= body) {
                break;
            }
            out = put_pixels(out, in + 1, n, step, first);
            in += 1 + body;
        }
#else /* !defined(RLE_DECODE_SMALL) */
        if (h > 0x7Fu) {
            if (left < 1 + PIXEL_BYTES) {
                break;
            }
            out = put_repeat(out, in + 1, n, first);
            in += 1 + PIXEL_BYTES;
        } else {
            if (left <= n * PIXEL_BYTES) {
                break;
            }
            out = put_literal(out, in + 1, n, first);
            in += 1 + n * PIXEL_BYTES;
        }
#endif /* defined(RLE_DECODE_SMALL) */
        room -= n;
    }
#if defined(RLE_UNALIGNED_WORDS) && !defined(RLE_WALK_THUMB2)
stop:
#endif /* defined(RLE_UNALIGNED_WORDS) && !defined(RLE_WALK_THUMB2) */
    w->in = in;
    w->out = out;
    w->room = room;
#endif /* defined(RLE_WALK_THUMB1) */
}

/* `n` pixels of a block whose body is at `body` (a repeat block's, if
   `repeat`). */
RLE_INLINE uint8_t* put_body(uint8_t* out, const uint8_t* body, size_t n, unsigned repeat, unsigned first) {
    return repeat != 0 ? put_repeat(out, body, n, first) : put_literal(out, body, n, first);
}

#if defined(RLE_HOST_PATHS)
/* The walk above as the portable path's, and the careful end of the
   others. */
void rle_walk_portable(rle_walk* w, const uint8_t* end, unsigned first) {
    if (first != 0) {
        whole_blocks(w, end, 1u);
    } else {
        whole_blocks(w, end, 0u);
    }
}

uint8_t* rle_put_portable(uint8_t* out, const uint8_t* body, size_t n, unsigned repeat, unsigned first) {
    return put_body(out, body, n, repeat, first);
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
    if (h == END_MARKER) {
        return RLE_OK;
    }
    if (h == REPEAT_FLAG) {
        return RLE_BAD_HEADER;
    }
    if ((h & 0x7Fu) > room) {
        return RLE_OVER_CAPACITY;
    }
    return RLE_CUT_SHORT;
}

/* ---------------------------------------------------------------------------
   The one-shot decoders
   --------------------------------------------------------------------------- */

const char* rle_error_text(rle_error error) {
    switch (error) {
    case RLE_OK:
        return "no error";
    case RLE_BAD_HEADER:
        return "header 0x80";
    case RLE_OVER_CAPACITY:
        return "more pixels than the capacity";
    case RLE_CUT_SHORT:
        return "block cut short";
    case RLE_NO_END_MARKER:
        return "no end marker";
    case RLE_TRAILING_BYTES:
        return "bytes after the end marker";
    }
    return "unknown error";
}

/* rle_decode for one byte order: a copy for each order, so no test of the
   order is left inside the loops (one copy in the small build). */
RLE_INLINE rle_result decode_with(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity,
                                  unsigned first) {
    walk w;
    size_t at;
    rle_error error = RLE_NO_END_MARKER;
    /* No buffer holds SIZE_MAX pixels; the walk needs room < SIZE_MAX. */
    if (capacity == SIZE_MAX) {
        capacity = SIZE_MAX - 1;
    }
    w.in = stream;
    w.out = pixels;
    w.room = capacity;
    if (size != 0) {
        whole_blocks(&w, stream + size, first);
    }
    at = (size_t)(w.in - stream);
    if (at != size) {
        error = refusal(stream[at], w.room);
        if (error == RLE_OK) {
            /* The end marker, and nothing may follow it. */
            if (++at != size) {
                error = RLE_TRAILING_BYTES;
            }
        }
    }
    return result(error, capacity - w.room, at);
}

#if defined(RLE_HOST_PATHS)
/* The portable path's one-shot decoder, and the careful end of the
   others'. */
rle_result rle_decode_as_portable(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity,
                                  rle_order order) {
    if (order == RLE_STREAM_ORDER) {
        return decode_with(stream, size, pixels, capacity, 0u);
    }
    return decode_with(stream, size, pixels, capacity, 1u);
}
#else /* !defined(RLE_HOST_PATHS) */
rle_result rle_decode(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity) {
    return decode_with(stream, size, pixels, capacity, 1u);
}

rle_result rle_decode_stream_order(const uint8_t* stream, size_t size, uint8_t* pixels, size_t capacity) {
    return decode_with(stream, size, pixels, capacity, 0u);
}
#endif /* defined(RLE_HOST_PATHS) */

rle_result rle_check(const uint8_t* stream, size_t size, rle_counts* counts) {
    size_t at = 0;
    size_t blocks = 0;  /* fewer than the bytes, so a size_t holds them */
    size_t repeats = 0;
    uint64_t pixels = 0;
    rle_error error = RLE_NO_END_MARKER;
    while (at != size) {
        const unsigned h = stream[at];
        const size_t body = h > 0x7Fu ? PIXEL_BYTES : h * PIXEL_BYTES;
        if (h == END_MARKER) {
            error = ++at == size ? RLE_OK : RLE_TRAILING_BYTES;
            break;
        }
        if (h == REPEAT_FLAG) {
            error = RLE_BAD_HEADER;
            break;
        }
        if (size - at - 1 < body) {
            error = RLE_CUT_SHORT;
            break;
        }
        pixels += h & 0x7Fu;
        repeats += h >> 7;
        ++blocks;
        at += 1 + body;
    }
    if (counts != NULL) {
        counts->repeat_blocks = repeats;
        counts->literal_blocks = blocks - repeats;
    }
    return result(error, pixels, at);
}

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
    d->spare = 0;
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
   path rle/host/decoder_choice.cpp chose, which it is handed as a walker; firmware's is
   this file's own walk. */
#if defined(RLE_HOST_PATHS)
#define WALKER_PARAMETER , const rle_walker* walker
#define WALKER_ARGUMENT , walker
#else /* !defined(RLE_HOST_PATHS) */
#define WALKER_PARAMETER
#define WALKER_ARGUMENT
#endif /* defined(RLE_HOST_PATHS) */

/* The pixels of a block that straddles calls (a repeat block's, if
   `repeat`): on a host a long one by the walker, which writes it a vector
   at a time. */
RLE_INLINE uint8_t* put_going_on(uint8_t* out, const uint8_t* body, size_t n, unsigned repeat,
                                 unsigned first WALKER_PARAMETER) {
#if defined(RLE_HOST_PATHS)
    if (n > SHORT_PIXELS) {
        return walker->put(out, body, n, repeat, first);
    }
#endif /* defined(RLE_HOST_PATHS) */
    return put_body(out, body, n, repeat, first);
}

/* Goes on with the block taken last (STATE_INSIDE_BLOCK): takes its bytes
   from w->in and writes what the window allows (w->room; the capacity
   admitted the whole block). Returns RLE_DONE once the block is whole, or
   the status to report when it cannot be finished in this call. */
RLE_SMALL_APART rle_status go_on_with_block(rle_decoder* d, walk* w, const uint8_t* end,
                                            unsigned first WALKER_PARAMETER) {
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
        if (held == 0 && (size_t)(end - in) >= PIXEL_BYTES) {
            store16(d->pixel, load16(in));
            in += PIXEL_BYTES;
            held = PIXEL_BYTES;
        }
#endif /* defined(RLE_HOST_PATHS) */
        while (held < PIXEL_BYTES && in != end) {
            d->pixel[held++] = *in++;
        }
        d->held = (uint8_t)held;
        if (held < PIXEL_BYTES) {
            goto done;
        }
        k = left < room ? left : room;
        if (k != 0) {
            out = put_going_on(out, d->pixel, k, 1u, first WALKER_ARGUMENT);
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
            out = put_literal(out, d->pixel, 1, first);
            d->held = 0;
            --left;
            --room;
        }
        k = (size_t)(end - in) / PIXEL_BYTES;
        if (k > left) {
            k = left;
        }
        if (k > room) {
            k = room;
        }
        if (k != 0) {
            out = put_going_on(out, in, k, 0u, first WALKER_ARGUMENT);
            in += k * PIXEL_BYTES;
        }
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

/* rle_decoder_run for one byte order, from the state checks on (`room` is
   below SIZE_MAX). Inlined twice, a copy for each order. The common calls
   go on with a block that straddles pieces, or walk whole blocks, and
   stop where the piece or the window ends; everything is kept in locals
   and the state is written back once. */
RLE_INLINE rle_progress run_with(rle_decoder* d, const uint8_t* const input, const uint8_t* const end,
                                 uint8_t* const window, size_t room, unsigned first WALKER_PARAMETER) {
    const uint8_t* in = input;
    uint8_t* out = window;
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
            status = go_on_with_block(d, &w, end, first WALKER_ARGUMENT);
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
            const size_t still = allowed - (size_t)(out - window) / PIXEL_BYTES;
            walk w;
            unsigned h;
            rle_error error;
            w.in = in;
            w.out = out;
            w.room = room < still ? room : still;
#if defined(RLE_HOST_PATHS)
            walker->walk(&w, end, first);
#else /* !defined(RLE_HOST_PATHS) */
            whole_blocks(&w, end, first);
#endif /* defined(RLE_HOST_PATHS) */
            {
                const size_t written = (size_t)(w.out - out) / PIXEL_BYTES;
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
    produced = (size_t)(out - window) / PIXEL_BYTES;
    d->offset += consumed;
    d->pixels += produced;
    return progress(status, consumed, produced);
}

/* rle_decoder_run for one byte order: the checks of the state, then
   run_with. */
RLE_INLINE rle_progress run_checked(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window, size_t room,
                                    unsigned first WALKER_PARAMETER) {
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
    return run_with(d, input, end, window, room, first WALKER_ARGUMENT);
}

/* The C run of each order: the whole of rle_decoder_run, or, where the
   assembly has a run of its own, the calls it hands on. On a host this is
   the portable path's, which walks with this file's walk. */
#if defined(RLE_HOST_PATHS)
static const rle_walker portable_walker = {rle_walk_portable, rle_put_portable};
#define PORTABLE_WALKER , &portable_walker
#else /* !defined(RLE_HOST_PATHS) */
#define PORTABLE_WALKER
#endif /* defined(RLE_HOST_PATHS) */
#if defined(RLE_DECODE_SMALL)
/* The small build's code is the same for both orders, which it reads from
   the decoder: one run for both. */
static rle_progress run_either(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window, size_t room) {
    return run_checked(d, input, size, window, room, d->order == RLE_STREAM_ORDER ? 0u : 1u PORTABLE_WALKER);
}
#define RUN_SWAPPED run_either
#define RUN_AS_IS run_either
#else /* !defined(RLE_DECODE_SMALL) */
RLE_CALLED_FROM_ASSEMBLY rle_progress rle_run_c_swapped(rle_decoder* d, const uint8_t* input, size_t size,
                                                        uint8_t* window, size_t room) {
    return run_checked(d, input, size, window, room, 1u PORTABLE_WALKER);
}

RLE_CALLED_FROM_ASSEMBLY rle_progress rle_run_c_as_is(rle_decoder* d, const uint8_t* input, size_t size,
                                                      uint8_t* window, size_t room) {
    return run_checked(d, input, size, window, room, 0u PORTABLE_WALKER);
}

#if defined(RLE_WALK_THUMB2)
#define RUN_SWAPPED rle_run_thumb2_swapped
#define RUN_AS_IS rle_run_thumb2_as_is
#elif defined(RLE_WALK_THUMB1)
#define RUN_SWAPPED rle_run_thumb1_swapped
#define RUN_AS_IS rle_run_thumb1_as_is
#else /* neither defined(RLE_WALK_THUMB2) nor defined(RLE_WALK_THUMB1) */
#define RUN_SWAPPED rle_run_c_swapped
#define RUN_AS_IS rle_run_c_as_is
#endif /* defined(RLE_WALK_THUMB2) / defined(RLE_WALK_THUMB1) */
#endif /* defined(RLE_DECODE_SMALL) */

#if defined(RLE_HOST_PATHS)
/* The host's incremental decoder: rle/host/decoder_choice.cpp starts it with the run of
   the path it chose, this file's (the portable path's, below) or one that
   comes back here with the path's walker. */
void rle_decoder_begin(rle_decoder* d, uint64_t capacity, rle_order order, rle_run run) {
    begin(d, capacity, order, run);
}

rle_progress rle_decoder_run_with(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window, size_t room,
                                  const rle_walker* walker, unsigned first) {
    if (first != 0) {
        return run_checked(d, input, size, window, room, 1u, walker);
    }
    return run_checked(d, input, size, window, room, 0u, walker);
}

rle_progress rle_run_portable_swapped(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                      size_t room) {
    return RUN_SWAPPED(d, input, size, window, room);
}

rle_progress rle_run_portable_as_is(rle_decoder* d, const uint8_t* input, size_t size, uint8_t* window,
                                    size_t room) {
    return RUN_AS_IS(d, input, size, window, room);
}
#else /* !defined(RLE_HOST_PATHS) */
void rle_decoder_init(rle_decoder* d, uint64_t capacity) {
    begin(d, capacity, RLE_INPUT_ORDER, RUN_SWAPPED);
}

void rle_decoder_init_stream_order(rle_decoder* d, uint64_t capacity) {
    begin(d, capacity, RLE_STREAM_ORDER, RUN_AS_IS);
}
#endif /* defined(RLE_HOST_PATHS) */

rle_result rle_decoder_finish(const rle_decoder* d) {
    uint64_t pixels = d->pixels;
    uint64_t offset = d->offset;
    if (d->state == STATE_INSIDE_BLOCK) {
        /* Report the block's header and the pixels before it. */
        const unsigned written = (unsigned)(d->header & 0x7Fu) - d->left;
        pixels -= written;
        offset -= 1u + d->held + (d->header > 0x7Fu ? 0u : written * PIXEL_BYTES);
    }
    return result((rle_error)d->state, pixels, offset);
}
