/* SPDX-License-Identifier: MIT */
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
    X(RLE_MAX_BLOCK, 127, RLE_MAX_BLOCK_COUNT)

/* Each as the assembler takes it: in a .S file, a statement; in C, a line of
   the string of an __asm__ statement. */
#if defined(__ASSEMBLER__)
#define RLE_EQU(name, value, c) .equ name, value;
#else /* !defined(__ASSEMBLER__) */
#define RLE_EQU(name, value, c) "  .equ " #name ", " #value "\n"
#endif /* defined(__ASSEMBLER__) */

#endif /* RLE_DECODE_CONTRACT_H */
