/* SPDX-License-Identifier: MIT */
/* walk_rv32.S - the walk of whole blocks and the common call of
   rle_decoder_run in assembly, for 32-bit RISC-V cores with 32 registers
   (RV32I, with or without C, M and A).

   rle/decode.c holds it as C strings, made from this file by
   scripts/amalgamate-decoder: edit this file, run the script, and the
   tests assemble both and check that they agree. The C around it is in
   walk.inc.c beside it: the C walk it stands in for (the reference), and
   the careful walk that finishes what it leaves, and the functions it
   calls and answers to; contract.h holds the offsets and values it
   shares with the C. */
#include "contract.h"
  .pushsection .text.rle_rv32_input_order, "ax", @progbits
  RLE_CONTRACT(RLE_EQU)
/* The straight-line code of short blocks is picked by a table of
   addresses: no linker relaxation may move it. */
  .option push
  .option norelax
/* Blocks of up to RLEV_SHORT pixels have straight-line code of their
   own; a block of RLEV_SHORT pixels takes 1 + 2 * RLEV_SHORT bytes, and
   below RLEV_LIMIT bytes from the end a block is checked for being whole
   before it is taken. */
  .equ RLEV_SHORT, 8
  .equ RLEV_LIMIT, 1 + 2 * RLEV_SHORT
/* Registers of the walk: a0 the walk, a1 the end, a2 in (the next
   header), a3 out (even), a4 the room, a5 the end less RLEV_LIMIT (0 if
   the end is lower), a6 the table, a7 0x00FF00FF (input order); t0 the
   header; t1 to t6 scratch. Only registers a caller saves: no stack. */

/* Input order: the two bytes of each halfword of `reg` swapped; `tmp`
   scratch. */
  .macro RLEV_SWAP swap, reg, tmp
  .if \swap
  srli \tmp, \reg, 8
  and \tmp, \tmp, a7
  and \reg, \reg, a7
  slli \reg, \reg, 8
  or \reg, \reg, \tmp
  .endif
  .endm
/* One pixel from the body at `from` + `at` to out at `to`, a byte at a
   time, in the order `swap` gives; t3, t4 scratch. */
  .macro RLEV_PIXEL_BYTES swap, from, at, to
  lbu t3, (\at + \swap)(\from)
  lbu t4, (\at + 1 - \swap)(\from)
  sb t3, 0(\to)
  sb t4, 1(\to)
  .endm
/* The next block: the header at a2 and the jump its entry in the table
   gives, or the way near the end. */
  .macro RLEV_NEXT name
  bgeu a2, a5, .L\name\()_near_end
  lbu t0, 0(a2)
  slli t1, t0, 2
  add t1, t1, a6
  lw t1, 0(t1)
  jr t1
  .endm
/* k pixels taken from the room, or the walk stops at the block (the
   room is below 2^31 in the walk: see the entry). */
  .macro RLEV_ROOM name, k
  addi a4, a4, -\k
  bltz a4, .L\name\()_room\k
  .endm

/* A literal body: t1 (1 or more) pixels from a2 to a3 (even), both
   advanced past them; t0, t2 to t6 scratch. Up to 3 pixels a byte at a
   time. Otherwise one pixel brings the output to a word boundary; then
   words: loaded whole where the body is on a word boundary too, else each
   made of two aligned words shifted together (the body k = 1 to 3 bytes
   past a boundary: the first word loaded holds the header, and for k = 3
   the two bytes before it, of the same aligned word); a last odd pixel a
   byte at a time. Only aligned words that hold a byte of the block are
   loaded. */
  .macro RLEV_COPY swap
  li t2, 4
  bgeu t1, t2, 8f
9:
  RLEV_PIXEL_BYTES \swap, a2, 0, a3
  addi a2, a2, 2
  addi a3, a3, 2
  addi t1, t1, -1
  bnez t1, 9b
  j 6f
8:
  andi t2, a3, 2
  beqz t2, 1f
  RLEV_PIXEL_BYTES \swap, a2, 0, a3
  addi a2, a2, 2
  addi a3, a3, 2
  addi t1, t1, -1
1:
/* t5 out past the words, t1 the odd pixel left (0 or 1). */
  srli t5, t1, 1
  slli t5, t5, 2
  add t5, t5, a3
  andi t1, t1, 1
/* Two words a turn, one first where their count is odd. */
  sub t4, t5, a3
  andi t4, t4, 4
  andi t2, a2, 3
  bnez t2, 3f
  beqz t4, 2f
  lw t3, 0(a2)
  RLEV_SWAP \swap, t3, t4
  sw t3, 0(a3)
  addi a2, a2, 4
  addi a3, a3, 4
  bgeu a3, t5, 5f
2:
  lw t3, 0(a2)
  lw t0, 4(a2)
  RLEV_SWAP \swap, t3, t4
  RLEV_SWAP \swap, t0, t4
  sw t3, 0(a3)
  sw t0, 4(a3)
  addi a2, a2, 8
  addi a3, a3, 8
  bltu a3, t5, 2b
  j 5f
/* k in t2, then 8k, and t6 32 - 8k (shifts take the low five bits);
   a2 the aligned word before the body's next bytes, t0 that word. */
3:
  sub a2, a2, t2
  slli t2, t2, 3
  neg t6, t2
  lw t0, 0(a2)
  beqz t4, 4f
  lw t3, 4(a2)
  srl t0, t0, t2
  sll t4, t3, t6
  or t0, t0, t4
  RLEV_SWAP \swap, t0, t4
  sw t0, 0(a3)
  mv t0, t3
  addi a2, a2, 4
  addi a3, a3, 4
  bgeu a3, t5, 7f
4:
  lw t3, 4(a2)
  srl t0, t0, t2
  sll t4, t3, t6
  or t0, t0, t4
  RLEV_SWAP \swap, t0, t4
  sw t0, 0(a3)
  lw t0, 8(a2)
  srl t3, t3, t2
  sll t4, t0, t6
  or t3, t3, t4
  RLEV_SWAP \swap, t3, t4
  sw t3, 4(a3)
  addi a2, a2, 8
  addi a3, a3, 8
  bltu a3, t5, 4b
7:
  srli t2, t2, 3
  add a2, a2, t2
5:
  beqz t1, 6f
  RLEV_PIXEL_BYTES \swap, a2, 0, a3
  addi a2, a2, 2
  addi a3, a3, 2
6:
  .endm
  .macro RLEV_WALK name, swap
  .global \name
  .hidden \name
  .type \name, @function
  .balign 4
\name:
  lw a2, 0(a0)
  lw a3, RLE_W_OUT(a0)
  lw a4, RLE_W_ROOM(a0)
/* An odd output is left to the C walk. */
  andi t0, a3, 1
  bnez t0, .L\name\()_return
/* A room of 2^31 pixels or more (more than memory holds) is walked as
   2^31 - 1, and what is taken from it subtracted at the stop. */
  bgez a4, 1f
  li a4, 0x7FFFFFFF
1:
  addi a5, a1, -RLEV_LIMIT
  bgeu a1, a5, 1f
  li a5, 0
1:
  lla a6, .L\name\()_table
  .if \swap
  li a7, 0x00FF00FF
  .endif
  RLEV_NEXT \name
/* Fewer than RLEV_LIMIT bytes left: a block whose bytes are all there
   goes through the table; the walk stops at one cut off. A literal block
   (and the end marker) is whole when more than twice its header's value
   in bytes are left, a repeat block when 3 are (twice its value is 2 or
   more: more than that left is 3 or more). Long blocks go on from the
   table to code that checks them in full. */
.L\name\()_near_end:
  beq a2, a1, .L\name\()_stop
  lbu t0, 0(a2)
  sub t6, a1, a2
  andi t1, t0, 0x7F
  slli t1, t1, 1
  bltu t1, t6, 2f
  li t2, 0x80
  bltu t0, t2, .L\name\()_stop
  li t2, 3
  bltu t6, t2, .L\name\()_stop
2:
  slli t1, t0, 2
  add t1, t1, a6
  lw t1, 0(t1)
  jr t1
.L\name\()_stop:
  lw t0, RLE_W_ROOM(a0)
  bgez t0, 1f
  li t1, 0x7FFFFFFF
  sub t1, t1, a4
  sub a4, t0, t1
1:
  sw a2, 0(a0)
  sw a3, RLE_W_OUT(a0)
  sw a4, RLE_W_ROOM(a0)
.L\name\()_return:
  ret

  .irp k, 1, 2, 3, 4, 5, 6, 7, 8
/* A literal block of k pixels: halfwords where the body is even in
   stream order, else bytes. */
.L\name\()_literal\k:
  RLEV_ROOM \name, \k
  .if \swap == 0
  andi t3, a2, 1
  beqz t3, .L\name\()_literal_bytes\k
  .set i, 0
  .rept \k
  lhu t3, (1 + 2 * i)(a2)
  sh t3, (2 * i)(a3)
  .set i, i + 1
  .endr
  addi a2, a2, (1 + 2 * \k)
  addi a3, a3, (2 * \k)
  RLEV_NEXT \name
  .endif
.L\name\()_literal_bytes\k:
  .set i, 0
  .rept \k
  lbu t3, (1 + 2 * i + \swap)(a2)
  lbu t4, (2 + 2 * i - \swap)(a2)
  sb t3, (2 * i)(a3)
  sb t4, (2 * i + 1)(a3)
  .set i, i + 1
  .endr
  addi a2, a2, (1 + 2 * \k)
  addi a3, a3, (2 * \k)
  RLEV_NEXT \name
/* A repeat block of k pixels: its pixel as a halfword, stored k times. */
.L\name\()_repeat\k:
  RLEV_ROOM \name, \k
  lbu t3, (1 + \swap)(a2)
  lbu t4, (2 - \swap)(a2)
  slli t4, t4, 8
  or t3, t3, t4
  .set i, 0
  .rept \k
  sh t3, (2 * i)(a3)
  .set i, i + 1
  .endr
  addi a2, a2, 3
  addi a3, a3, (2 * \k)
  RLEV_NEXT \name
.L\name\()_room\k:
  addi a4, a4, \k
  j .L\name\()_stop
  .endr

/* A literal block of more than RLEV_SHORT pixels, its bytes and the room
   checked. */
.L\name\()_literal:
  andi t1, t0, 0x7F
  bltu a4, t1, .L\name\()_stop
  sub t6, a1, a2
  slli t2, t1, 1
  bgeu t2, t6, .L\name\()_stop
  sub a4, a4, t1
  addi a2, a2, 1
  RLEV_COPY \swap
  RLEV_NEXT \name

/* A repeat block of more than RLEV_SHORT pixels (the near end's check
   found its bytes there): a halfword to a word boundary, then words, four
   a turn, then what is left. */
.L\name\()_repeat:
  andi t1, t0, 0x7F
  bltu a4, t1, .L\name\()_stop
  sub a4, a4, t1
  lbu t3, (1 + \swap)(a2)
  lbu t4, (2 - \swap)(a2)
  slli t4, t4, 8
  or t3, t3, t4
  addi a2, a2, 3
  andi t2, a3, 2
  beqz t2, 1f
  sh t3, 0(a3)
  addi a3, a3, 2
  addi t1, t1, -1
1:
  slli t4, t3, 16
  or t3, t3, t4
  srli t4, t1, 3
  slli t4, t4, 4
  add t4, t4, a3
2:
  sw t3, 0(a3)
  sw t3, 4(a3)
  sw t3, 8(a3)
  sw t3, 12(a3)
  addi a3, a3, 16
  bltu a3, t4, 2b
/* What is left: 4, 2 and 1 pixels. */
  andi t2, t1, 4
  beqz t2, 3f
  sw t3, 0(a3)
  sw t3, 4(a3)
  addi a3, a3, 8
3:
  andi t2, t1, 2
  beqz t2, 4f
  sw t3, 0(a3)
  addi a3, a3, 4
4:
  andi t2, t1, 1
  beqz t2, 5f
  sh t3, 0(a3)
  addi a3, a3, 2
5:
  RLEV_NEXT \name

/* The table: the code for each header. 0x00 and 0x80 stop the walk. */
  .balign 4
.L\name\()_table:
  .word .L\name\()_stop
  .irp k, 1, 2, 3, 4, 5, 6, 7, 8
  .word .L\name\()_literal\k
  .endr
  .rept 127 - RLEV_SHORT
  .word .L\name\()_literal
  .endr
  .word .L\name\()_stop
  .irp k, 1, 2, 3, 4, 5, 6, 7, 8
  .word .L\name\()_repeat\k
  .endr
  .rept 127 - RLEV_SHORT
  .word .L\name\()_repeat
  .endr
  .size \name, . - \name
  .endm

/* Each byte order's code in a section of its own, which a program that
   uses only the other order leaves out when linked with --gc-sections. */
  .section .text.rle_rv32_input_order, "ax", @progbits
  RLEV_WALK rle_walk_rv32_input_order, 1
  .section .text.rle_rv32_stream_order, "ax", @progbits
  RLEV_WALK rle_walk_rv32_stream_order, 0
/* rle_run_rv32_input_order and rle_run_rv32_stream_order(d, input, size,
   window, room): rle_decoder_run for each byte order, the result written
   through a0 (a1 d, a2 the input, a3 its size, a4 the window, a5 the
   room). A call whose decoder is between blocks or inside one, whose
   window is even, and whose capacity allows any block the window has room
   for, is made here, in one pass: on with the block under way, the walk,
   and the block the piece or the window cuts off begun; any other goes to
   the C run of the same order (rle_run_c_input_order,
   rle_run_c_stream_order), its arguments as they came. Frame (48 bytes):
   the walk {in, out, room}, at 20 the pixels left of a literal block
   during its copy, then s0 to s4 and ra. s0 the result's
   address, s1 d, s2 the input, s3 the end, s4 the room asked; a2 in, a3
   out, a4 the room left. */
/* d's 64-bit count at `field` (s1 d) plus `reg`; t2 to t4 scratch. */
  .macro RLEV_ADD_COUNT field, reg
  lw t2, \field(s1)
  add t3, t2, \reg
  sltu t4, t3, t2
  sw t3, \field(s1)
  lw t2, (\field + 4)(s1)
  add t2, t2, t4
  sw t2, (\field + 4)(s1)
  .endm
/* t6 pixels of the halfword t3 at a3 (even), advanced past them, four
   words a turn; t2, t4, t5 scratch. */
  .macro RLEV_FILL
  beqz t6, 9f
  andi t2, a3, 2
  beqz t2, 1f
  sh t3, 0(a3)
  addi a3, a3, 2
  addi t6, t6, -1
1:
  slli t4, t3, 16
  or t4, t4, t3
  srli t5, t6, 3
  beqz t5, 3f
  slli t5, t5, 4
  add t5, t5, a3
2:
  sw t4, 0(a3)
  sw t4, 4(a3)
  sw t4, 8(a3)
  sw t4, 12(a3)
  addi a3, a3, 16
  bltu a3, t5, 2b
3:
  andi t2, t6, 4
  beqz t2, 4f
  sw t4, 0(a3)
  sw t4, 4(a3)
  addi a3, a3, 8
4:
  andi t2, t6, 2
  beqz t2, 5f
  sw t4, 0(a3)
  addi a3, a3, 4
5:
  andi t2, t6, 1
  beqz t2, 9f
  sh t3, 0(a3)
  addi a3, a3, 2
9:
  .endm
/* The pixel held in d, as a halfword in the output's order, in t3; t4
   scratch. */
  .macro RLEV_HELD_PIXEL swap
  lbu t3, (RLE_D_PIXEL + \swap)(s1)
  lbu t4, (RLE_D_PIXEL + 1 - \swap)(s1)
  slli t4, t4, 8
  or t3, t3, t4
  .endm
  .macro RLEV_RUN name, walk, swap, c
  .global \name
  .hidden \name
  .type \name, @function
  .balign 4
\name:
/* State 3 (inside a block) or 4 (between blocks): t0 0 or 1. */
  lbu t0, RLE_D_STATE(a1)
  addi t0, t0, -RLE_STATE_INSIDE_BLOCK
  li t1, (RLE_STATE_BETWEEN_BLOCKS - RLE_STATE_INSIDE_BLOCK)
  bltu t1, t0, .L\name\()_slow
  andi t1, a4, 1
  bnez t1, .L\name\()_slow
/* The capacity left must allow room + 127 pixels (64 bits). */
  lw t2, RLE_D_CAPACITY(a1)
  lw t3, (RLE_D_CAPACITY + 4)(a1)
  lw t4, RLE_D_PIXELS(a1)
  lw t5, (RLE_D_PIXELS + 4)(a1)
  sltu t6, t2, t4
  sub t2, t2, t4
  sub t3, t3, t5
  sub t3, t3, t6
  addi t4, a5, RLE_MAX_BLOCK
  sltu t5, t4, a5
  bltu t3, t5, .L\name\()_slow
  bne t3, t5, 1f
  bltu t2, t4, .L\name\()_slow
1:
  addi sp, sp, -48
  sw ra, 44(sp)
  sw s0, 40(sp)
  sw s1, 36(sp)
  sw s2, 32(sp)
  sw s3, 28(sp)
  sw s4, 24(sp)
  mv s0, a0
  mv s1, a1
  mv s2, a2
  add s3, a2, a3
  mv s4, a5
  mv a3, a4
  mv a4, a5
  .if \swap
  li a7, 0x00FF00FF
  .endif
  beqz t0, .L\name\()_resume
.L\name\()_walk:
  sw a2, 0(sp)
  sw a3, RLE_W_OUT(sp)
  sw a4, RLE_W_ROOM(sp)
  mv a0, sp
  mv a1, s3
  jal \walk
  lw a2, 0(sp)
  lw a3, RLE_W_OUT(sp)
  lw a4, RLE_W_ROOM(sp)
  beq a2, s3, .L\name\()_between
  lbu t0, 0(a2)
  andi t1, t0, 0x7F
  bne t0, t1, .L\name\()_cut_repeat
  bnez t0, .L\name\()_cut
/* The end marker, and whether bytes follow it. */
  addi a2, a2, 1
  li t2, RLE_STATE_ENDED
  li a0, RLE_DONE
  beq a2, s3, 1f
  li t2, RLE_TRAILING_BYTES
  li a0, RLE_FAILED
1:
  sb t2, RLE_D_STATE(s1)
  j .L\name\()_finish
/* Between blocks at the piece's end. */
.L\name\()_between:
  li t2, RLE_STATE_BETWEEN_BLOCKS
  sb t2, RLE_D_STATE(s1)
  li a0, RLE_NEED_INPUT
  j .L\name\()_finish
/* A literal block cut off by the piece's end or too large for the
   window: its header taken (state 3), and on with it. */
.L\name\()_cut:
  addi a2, a2, 1
  li t2, RLE_STATE_INSIDE_BLOCK
  sb t2, RLE_D_STATE(s1)
  sb t0, RLE_D_HEADER(s1)
/* The literal pixels that are whole in the input and fit, t1 left, no
   byte held. */
.L\name\()_literal:
  sb zero, RLE_D_HELD(s1)
  sub t2, s3, a2
  srli t2, t2, 1
  mv t3, t1
  bgeu t2, t3, 1f
  mv t3, t2
1:
  bgeu a4, t3, 2f
  mv t3, a4
2:
  sub t1, t1, t3
  sub a4, a4, t3
  sb t1, RLE_D_LEFT(s1)
  beqz t3, .L\name\()_copied
  sw t1, 20(sp)
  mv t1, t3
  RLEV_COPY \swap
  lw t1, 20(sp)
.L\name\()_copied:
  beqz t1, .L\name\()_walk
  li a0, RLE_NEED_OUTPUT
  beqz a4, .L\name\()_finish
  li a0, RLE_NEED_INPUT
  beq a2, s3, .L\name\()_finish
/* The piece ends inside a pixel: its first byte held. */
  lbu t4, 0(a2)
  addi a2, a2, 1
  sb t4, RLE_D_PIXEL(s1)
  li t4, 1
  sb t4, RLE_D_HELD(s1)
  j .L\name\()_finish
/* A repeat block the walk did not take: 0x80; its pixel cut off (begun
   as a block under way, below); else too large for the window, which it
   fills, the rest of it and its pixel kept. */
.L\name\()_cut_repeat:
  beqz t1, .L\name\()_bad_header
  addi a2, a2, 1
  li t2, RLE_STATE_INSIDE_BLOCK
  sb t2, RLE_D_STATE(s1)
  sb t0, RLE_D_HEADER(s1)
  sub t3, s3, a2
  li t2, 2
  bgeu t3, t2, 1f
  sb t1, RLE_D_LEFT(s1)
  sb zero, RLE_D_HELD(s1)
  j .L\name\()_resume
1:
  sub t1, t1, a4
  sb t1, RLE_D_LEFT(s1)
  sb t2, RLE_D_HELD(s1)
  lbu t3, 0(a2)
  sb t3, RLE_D_PIXEL(s1)
  lbu t4, 1(a2)
  sb t4, (RLE_D_PIXEL + 1)(s1)
  addi a2, a2, 2
  li a0, RLE_NEED_OUTPUT
  beqz a4, .L\name\()_finish
  RLEV_HELD_PIXEL \swap
  mv t6, a4
  li a4, 0
  RLEV_FILL
  li a0, RLE_NEED_OUTPUT
  j .L\name\()_finish
.L\name\()_bad_header:
  li t2, RLE_BAD_HEADER
  sb t2, RLE_D_STATE(s1)
  li a0, RLE_FAILED
  j .L\name\()_finish
/* The block under way (state 3), as d holds it. */
.L\name\()_resume:
  lbu t1, RLE_D_LEFT(s1)
  lbu t0, RLE_D_HEADER(s1)
  andi t2, t0, 0x80
  bnez t2, .L\name\()_repeat
  lbu t2, RLE_D_HELD(s1)
  beqz t2, .L\name\()_literal
/* A literal pixel whose first byte is held: its second byte completes it,
   and on with the literal pixels. */
  li a0, RLE_NEED_OUTPUT
  beqz a4, .L\name\()_finish
  li a0, RLE_NEED_INPUT
  beq a2, s3, .L\name\()_finish
  lbu t2, 0(a2)
  addi a2, a2, 1
  sb t2, (RLE_D_PIXEL + 1)(s1)
  lbu t3, (RLE_D_PIXEL + \swap)(s1)
  lbu t4, (RLE_D_PIXEL + 1 - \swap)(s1)
  sb t3, 0(a3)
  sb t4, 1(a3)
  addi a3, a3, 2
  addi t1, t1, -1
  addi a4, a4, -1
  j .L\name\()_literal
/* A repeat block: its pixel's bytes gathered, then the pixels that fit. */
.L\name\()_repeat:
  lbu t2, RLE_D_HELD(s1)
  li t5, 2
  beq t2, t5, 2f
1:
  beq a2, s3, 3f
  lbu t3, 0(a2)
  addi a2, a2, 1
  add t4, s1, t2
  sb t3, RLE_D_PIXEL(t4)
  addi t2, t2, 1
  bne t2, t5, 1b
3:
  sb t2, RLE_D_HELD(s1)
  li a0, RLE_NEED_INPUT
  bne t2, t5, .L\name\()_finish
2:
  RLEV_HELD_PIXEL \swap
  mv t6, t1
  bgeu a4, t6, 4f
  mv t6, a4
4:
  sub t1, t1, t6
  sub a4, a4, t6
  sb t1, RLE_D_LEFT(s1)
  RLEV_FILL
  li a0, RLE_NEED_OUTPUT
  bnez t1, .L\name\()_finish
  j .L\name\()_walk
/* The status in a0: the bytes taken and the pixels written, added to d's
   counts and stored in the result with the status. */
.L\name\()_finish:
  sub t0, a2, s2
  sub t1, s4, a4
  RLEV_ADD_COUNT RLE_D_OFFSET, t0
  RLEV_ADD_COUNT RLE_D_PIXELS, t1
  sw a0, 0(s0)
  sw t0, RLE_P_CONSUMED(s0)
  sw t1, RLE_P_PRODUCED(s0)
  mv a0, s0
  lw ra, 44(sp)
  lw s0, 40(sp)
  lw s1, 36(sp)
  lw s2, 32(sp)
  lw s3, 28(sp)
  lw s4, 24(sp)
  addi sp, sp, 48
  ret
.L\name\()_slow:
  tail \c
  .size \name, . - \name
  .endm
  .section .text.rle_rv32_input_order, "ax", @progbits
  RLEV_RUN rle_run_rv32_input_order, rle_walk_rv32_input_order, 1, rle_run_c_input_order
  .section .text.rle_rv32_stream_order, "ax", @progbits
  RLEV_RUN rle_run_rv32_stream_order, rle_walk_rv32_stream_order, 0, rle_run_c_stream_order
  .purgem RLEV_RUN
  .purgem RLEV_HELD_PIXEL
  .purgem RLEV_FILL
  .purgem RLEV_ADD_COUNT
  .purgem RLEV_WALK
  .purgem RLEV_COPY
  .purgem RLEV_ROOM
  .purgem RLEV_NEXT
  .purgem RLEV_PIXEL_BYTES
  .purgem RLEV_SWAP
  .option pop
  .popsection
