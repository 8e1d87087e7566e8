/* SPDX-License-Identifier: MIT */
/* ---------------------------------------------------------------------------
   Writing pixels
   --------------------------------------------------------------------------- */

#if defined(RLE_DECODE_SMALL)

/* `n` pixels from `src`, whose bytes are in stream order: a literal
   block's body (`step` 2) or one pixel over and over (`step` 0). One loop
   for both, the least code. */
static uint8_t* put_pixels(uint8_t* out, const uint8_t* src, size_t n, size_t step, unsigned swap) {
    for (; n != 0; --n) {
        out[0] = src[swap];
        out[1] = src[swap ^ 1u];
        src += step;
        out += PIXEL_BYTES;
    }
    return out;
}

#define put_literal(out, in, n, swap) put_pixels(out, in, n, PIXEL_BYTES, swap)
#define put_repeat(out, pixel, n, swap) put_pixels(out, pixel, n, 0, swap)

#else /* !defined(RLE_DECODE_SMALL) */

/* The loads and stores below: on RISC-V always inline, where they take the
   alignment of their caller's pointer, since GCC there calls memcpy for a
   copy of unknown alignment at -Os. */
#if defined(__riscv)
#define RLE_MOVE static inline __attribute__((always_inline, unused))
#else /* !defined(__riscv) */
#define RLE_MOVE static inline
#endif /* defined(__riscv) */

RLE_MOVE uint32_t load32(const uint8_t* p) {
    uint32_t w;
    __builtin_memcpy(&w, p, sizeof w);
    return w;
}

RLE_MOVE void store32(uint8_t* p, uint32_t w) {
    __builtin_memcpy(p, &w, sizeof w);
}

RLE_MOVE uint16_t load16(const uint8_t* p) {
    uint16_t h;
    __builtin_memcpy(&h, p, sizeof h);
    return h;
}

RLE_MOVE __attribute__((unused)) void store16(uint8_t* p, uint16_t h) {
    __builtin_memcpy(p, &h, sizeof h);
}

/* Swaps the two bytes of each 16-bit half, which in memory swaps the bytes
   of both pixels, whatever the host's byte order: one REV16 on ARM; on
   RISC-V shifts and masks (a byte swap there is a call into libgcc). */
static uint32_t swap_pairs(uint32_t w) {
#if defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 6
    uint32_t swapped;
    __asm__("rev16 %0, %1" : "=l"(swapped) : "l"(w));
    return swapped;
#elif defined(__riscv)
    return (w >> 8 & 0x00FF00FFu) | (w << 8 & 0xFF00FF00u);
#else /* neither ARMv6 and later nor RISC-V */
    const uint32_t x = __builtin_bswap32(w);
    return x >> 16 | x << 16;
#endif /* defined(__arm__) && defined(__ARM_ARCH) && __ARM_ARCH >= 6 / defined(__riscv) */
}

/* One pixel into its place, in the order `swap` gives. */
RLE_INLINE uint32_t pixel_word(uint32_t w, unsigned swap) {
    return swap != 0 ? swap_pairs(w) : w;
}

/* A single pixel, byte by byte: any address. */
RLE_INLINE uint8_t* put_pixel(uint8_t* out, const uint8_t* in, unsigned swap) {
    out[0] = in[swap];
    out[1] = in[swap ^ 1u];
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
#if defined(__riscv)
        /* Said, for a compiler that stores a word of unknown alignment
           a byte at a time or through memcpy. */
        p = (uint8_t*)__builtin_assume_aligned(p, 4);
#endif /* defined(__riscv) */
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

#if defined(__riscv)
/* On RISC-V, blocks of up to this many pixels are moved a pixel a turn
   (put_literal, put_repeat). */
#define RLE_SHORT_RUN 8u
#endif /* defined(__riscv) */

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
RLE_INLINE uint8_t* copy_literal(uint8_t* out, const uint8_t* in, size_t n, unsigned swap) {
    uint8_t* const end = out + n * PIXEL_BYTES;
    if ((((uintptr_t)in | (uintptr_t)out) & 1u) == 0) {
        if (((uintptr_t)out & 2u) != 0 && out != end) {
            out = put_pixel(out, in, swap);
            in += PIXEL_BYTES;
        }
        out = (uint8_t*)__builtin_assume_aligned(out, 4);
        if (((uintptr_t)in & 2u) == 0) {
            in = (const uint8_t*)__builtin_assume_aligned(in, 4);
            for (; end - out >= 8; in += 8, out += 8) {
                store32(out, pixel_word(load32(in), swap));
                store32(out + 4, pixel_word(load32(in + 4), swap));
            }
        } else {
            for (; end - out >= 8; in += 8, out += 8) {
                store32(out, pixel_word(halves(in), swap));
                store32(out + 4, pixel_word(halves(in + 4), swap));
            }
        }
        if (end - out >= 4) {
            store32(out, pixel_word(((uintptr_t)in & 2u) == 0 ? load32((const uint8_t*)__builtin_assume_aligned(in, 4))
                                                               : halves(in),
                                    swap));
            in += 4;
            out += 4;
        }
    } else {
        for (; end - out >= 4; in += 4, out += 4) {
            out[0] = in[swap];
            out[1] = in[swap ^ 1u];
            out[2] = in[2u + swap];
            out[3] = in[3u - swap];
        }
    }
    if (out != end) {
        out = put_pixel(out, in, swap);
    }
    return out;
}

#if defined(RLE_WALK_THUMB1)
/* On Thumb-1 the copy and the fill are the assembly's (with the walk,
   below); n at least 1. */
RLE_HIDDEN uint8_t* rle_copy_thumb1_input_order(uint8_t* out, const uint8_t* in, size_t n);
RLE_HIDDEN uint8_t* rle_copy_thumb1_stream_order(uint8_t* out, const uint8_t* in, size_t n);
RLE_HIDDEN uint8_t* rle_fill_thumb1(uint8_t* out, uint32_t word, size_t n);

RLE_INLINE uint8_t* put_literal(uint8_t* out, const uint8_t* in, size_t n, unsigned swap) {
    if (n == 0) {
        return out;
    }
    return swap != 0 ? rle_copy_thumb1_input_order(out, in, n) : rle_copy_thumb1_stream_order(out, in, n);
}
#else /* !defined(RLE_WALK_THUMB1) */
/* The copy for each order as a function of its own: on a core without
   unaligned access the copy is long, and a call costs less flash than a
   copy of it in every loop. */
__attribute__((noinline)) static uint8_t* copy_input_order(uint8_t* out, const uint8_t* in, size_t n) {
    return copy_literal(out, in, n, 1u);
}

__attribute__((noinline)) static uint8_t* copy_stream_order(uint8_t* out, const uint8_t* in, size_t n) {
    return copy_literal(out, in, n, 0u);
}

RLE_INLINE uint8_t* put_literal(uint8_t* out, const uint8_t* in, size_t n, unsigned swap) {
#if defined(__riscv)
    /* RISC-V: a short block (most of a photograph's, and of text's) into
       an even output in place, a pixel a turn, for less than the call
       and the copy's choices of alignment cost. */
    if (n - 1 < RLE_SHORT_RUN && ((uintptr_t)out & 1u) == 0) {
        uint8_t* const end = out + n * PIXEL_BYTES;
        do {
            out = put_pixel(out, in, swap);
            in += PIXEL_BYTES;
        } while (out != end);
        return out;
    }
#endif /* defined(__riscv) */
    return swap != 0 ? copy_input_order(out, in, n) : copy_stream_order(out, in, n);
}
#endif /* defined(RLE_WALK_THUMB1) */

/* `n` copies of the pixel whose stream bytes are at `pixel`: the pixel in
   both halves of a word (the same bytes whatever the byte order), stored
   aligned. */
RLE_INLINE uint8_t* put_repeat(uint8_t* out, const uint8_t* pixel, size_t n, unsigned swap) {
    /* The pixel's bytes may lie at an odd address: one at a time. */
    const uint32_t b0 = pixel[swap];
    const uint32_t b1 = pixel[swap ^ 1u];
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
#if defined(__riscv)
    /* RISC-V: a short block into an even output, a halfword a turn. */
    if (n - 1 < RLE_SHORT_RUN && ((uintptr_t)out & 1u) == 0) {
        do {
            store16(RLE_ALIGNED(out, 2), half);
            out += PIXEL_BYTES;
        } while (out != end);
        return out;
    }
#endif /* defined(__riscv) */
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
RLE_INLINE uint8_t* put_literal(uint8_t* out, const uint8_t* in, size_t n, unsigned swap) {
    uint8_t* const end = out + n * PIXEL_BYTES;
    if (n < 2) {
        if (n != 0) {
            put_pixel(out, in, swap);
        }
        return end;
    }
    {
        uint8_t* const out_last = end - 4;
        const uint8_t* const in_last = in + n * PIXEL_BYTES - 4;
        for (; out_last - out > 12; in += 16, out += 16) {
            store32(out, pixel_word(load32(in), swap));
            store32(out + 4, pixel_word(load32(in + 4), swap));
            store32(out + 8, pixel_word(load32(in + 8), swap));
            store32(out + 12, pixel_word(load32(in + 12), swap));
        }
        for (; out < out_last; in += 4, out += 4) {
            store32(out, pixel_word(load32(in), swap));
        }
        store32(out_last, pixel_word(load32(in_last), swap));
    }
    return end;
}

/* `n` copies of the pixel whose stream bytes are at `pixel`: the pixel in
   both halves of a word (the same bytes whatever the byte order, and at
   any even offset from the first pixel). Words at any address cover the
   ends, overlapping where they must; aligned stores of 16 bytes the rest. */
RLE_INLINE uint8_t* put_repeat(uint8_t* out, const uint8_t* pixel, size_t n, unsigned swap) {
    uint8_t* const end = out + n * PIXEL_BYTES;
    uint16_t half = load16(pixel);
    uint32_t word;
    if (swap != 0) {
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
RLE_INLINE uint8_t* repeat_short(uint8_t* out, const uint8_t* pixel, size_t k, unsigned swap) {
    uint16_t half = load16(pixel);
    size_t i;
    if (swap != 0) {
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
RLE_INLINE uint8_t* literal_short(uint8_t* out, const uint8_t* in, size_t k, unsigned swap) {
    size_t i;
    if (k == 1) {
        uint16_t pixel = load16(in);
        if (swap != 0) {
            pixel = (uint16_t)(pixel >> 8 | pixel << 8);
        }
        store16(out, pixel);
        return out + PIXEL_BYTES;
    }
    for (i = 0; i + 2 <= k; i += 2) {
        store32(out + i * PIXEL_BYTES, pixel_word(load32(in + i * PIXEL_BYTES), swap));
    }
    if ((k & 1u) != 0) {
        store32(out + k * PIXEL_BYTES - 4, pixel_word(load32(in + k * PIXEL_BYTES - 4), swap));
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
        out = repeat_short(out, in + 1, (k), swap);     \
        in += 1 + PIXEL_BYTES;                           \
        room -= (k);                                     \
        continue;
#define RLE_SHORT_LITERAL(k)                             \
    case (k) - 1:                                        \
        if (room < (k)) {                                \
            goto stop;                                   \
        }                                                \
        out = literal_short(out, in + 1, (k), swap);    \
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

/* An alpha stream's values, one byte each: `n` from `src`, a literal
   block's (`step` 1) or one value over and over (`step` 0), in every
   build. GCC would make a call to memcpy or memset of such a loop, which
   firmware may not have: it is told not to. */
#if defined(__GNUC__) && !defined(__clang__)
__attribute__((optimize("no-tree-loop-distribute-patterns")))
#endif /* defined(__GNUC__) && !defined(__clang__) */
static uint8_t*
put_values(uint8_t* out, const uint8_t* src, size_t n, size_t step) {
    for (; n != 0; --n) {
        *out++ = *src;
        src += step;
    }
    return out;
}
