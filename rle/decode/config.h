/* SPDX-License-Identifier: MIT */
/* config.h - the build of the decoder, derived once from the compiler's
   and the user's definitions: a pixel at a time, aligned words, or words
   at any address; the walk in C, or in Thumb-1, Thumb-2 or RV32
   assembly. */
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
   rather than guess, say which build this is, and only that (-pedantic
   would add that #warning is an extension before C23). */
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wpedantic"
#warning "rle16: clang assumes no unaligned access on this core, so the decoder takes its aligned build; \
compile with -munaligned-access for the faster one, or define RLE_DECODE_ALIGNED to choose the aligned one"
#pragma clang diagnostic pop
#endif /* defined(__clang__) && an M-profile Thumb-2 core */
#define RLE_DECODE_ALIGNED 1
#endif /* !defined(RLE_DECODE_SMALL) && !defined(RLE_DECODE_ALIGNED) && defined(__arm__) && ... */
#if !defined(RLE_DECODE_SMALL) && !defined(RLE_DECODE_ALIGNED) && defined(__riscv) && \
    !defined(__riscv_misaligned_fast)
/* RISC-V: a core may trap on a misaligned access or take it slowly, and
   GCC, taking it for slow, copies a word at any address a byte at a time:
   aligned words are both safe and the faster build. */
#define RLE_DECODE_ALIGNED 1
#endif /* !defined(RLE_DECODE_SMALL) && !defined(RLE_DECODE_ALIGNED) && defined(__riscv) && ... */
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
/* 32-bit RISC-V with 32 registers, aligned words: the walk and the
   common call of rle_decoder_run are written out too (below). RV32E cores, with 16 registers, build the C walk. */
#if defined(RLE_DECODE_ALIGNED) && !defined(RLE_DECODE_SMALL) && defined(__GNUC__) && defined(__riscv) && \
    __riscv_xlen == 32 && !defined(__riscv_32e) && defined(__BYTE_ORDER__) &&                             \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && !defined(RLE_DECODE_NO_ASM)
#define RLE_WALK_RV32 1
#endif /* defined(RLE_DECODE_ALIGNED) && !defined(RLE_DECODE_SMALL) && defined(__GNUC__) && defined(__riscv) ... */
#if defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1) || defined(RLE_WALK_RV32)
/* The assembly's own functions, not for linking from outside. */
#define RLE_HIDDEN __attribute__((visibility("hidden")))
/* C that only the assembly calls: marked used, or link-time optimisation
   would find no caller and drop it. */
#define RLE_CALLED_FROM_ASSEMBLY RLE_HIDDEN __attribute__((used))
#else /* !(defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1) || defined(RLE_WALK_RV32)) */
#define RLE_CALLED_FROM_ASSEMBLY static
#endif /* defined(RLE_WALK_THUMB2) || defined(RLE_WALK_THUMB1) || defined(RLE_WALK_RV32) */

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

/* The byte order is one flag below, `swap`: 1 for input order, where the
   two stream bytes of each pixel (b1 b0) go out swapped (b0 b1), 0 for
   stream order; it is also the index of the stream byte that goes out
   first. Functions of one order are named for it (..._input_order,
   ..._stream_order), as the public ones are. Each order has code of its
   own, reached from its own entry points only. */
