/* SPDX-License-Identifier: MIT */
/* walk_thumb1.S - the walk of whole blocks and the common call of
   rle_decoder_run in assembly, for Thumb-1: Cortex-M0 and M0+.

   rle/decode.c holds it as C strings, made from this file by
   scripts/amalgamate-decoder: edit this file, run the script, and the
   tests assemble both and check that they agree. The C around it is in
   walk.inc.c beside it: the C walk it stands in for (the reference), and
   the functions it calls and answers to; contract.h holds the offsets and
   values it shares with the C. */
#include "contract.h"
  .pushsection .text.rle_thumb1_input_order, "ax", %progbits
  RLE_CONTRACT(RLE_EQU)
  .syntax unified
  .thumb
/* Input order: the two bytes of each halfword swapped (REV16 takes no flags). */
  .macro RLE1_SWAP swap, reg
  .if \swap
  rev16 \reg, \reg
  .endif
  .endm
/* r6 (1 or more) pixels from r0 to r1 a byte at a time, in the order
   `swap` gives; r4, r5 scratch. */
  .macro RLE1_BYTES swap
1:
  ldrb r4, [r0, #\swap]
  ldrb r5, [r0, #(1 - \swap)]
  strb r4, [r1]
  strb r5, [r1, #1]
  adds r0, #2
  adds r1, #2
  subs r6, #1
  bne 1b
  .endm
/* The words of a shifted copy (see below): r7 words from the aligned r0,
   r4 the carry; then the pixels left popped into r6. r2, r3, r5 scratch. */
  .macro RLE1_MERGE swap, left, right
  lsrs r7, r7, #1
  bcc 1f
  ldmia r0!, {r2}
  lsls r5, r2, #\left
  orrs r5, r4
  lsrs r4, r2, #\right
  RLE1_SWAP \swap, r5
  stmia r1!, {r5}
1:
  cmp r7, #0
  beq 3f
2:
  ldmia r0!, {r2, r3}
  lsls r5, r2, #\left
  orrs r5, r4
  lsrs r4, r2, #\right
  lsls r6, r3, #\left
  orrs r6, r4
  lsrs r4, r3, #\right
  RLE1_SWAP \swap, r5
  RLE1_SWAP \swap, r6
  stmia r1!, {r5, r6}
  subs r7, #1
  bne 2b
3:
  pop {r6}
  .endm
/* A literal block's body: r6 (1 or more) pixels from r0 to r1, both
   advanced past them; r2 to r7 scratch, a word pushed. An odd output, and
   blocks of 1 or 2 pixels, go a byte at a time. Otherwise one pixel brings
   the output to a word boundary; then words are copied, two a turn, where
   the input is on a word boundary too, and else each word stored is made
   of the bytes carried from the aligned input word before and the first
   bytes of the next, shifted into place. Input words are loaded only where
   they lie whole inside the body: the last 1 to 3 pixels are made of the
   carried bytes and the body's last bytes, loaded on their own. */
  .macro RLE1_COPY swap, done
  cmp r6, #3
  blo 6f
  lsls r7, r1, #31
  bmi 6f
  bcc 1f
  ldrb r4, [r0, #\swap]
  ldrb r5, [r0, #(1 - \swap)]
  strb r4, [r1]
  strb r5, [r1, #1]
  adds r0, #2
  adds r1, #2
  subs r6, #1
1:
  lsls r7, r0, #30
  bne .Lmerge\@
  subs r6, #4
  blo 3f
2:
  ldmia r0!, {r4, r5}
  RLE1_SWAP \swap, r4
  RLE1_SWAP \swap, r5
  stmia r1!, {r4, r5}
  subs r6, #4
  bhs 2b
3:
  lsls r7, r6, #31
  bcc 5f
  ldmia r0!, {r4}
  RLE1_SWAP \swap, r4
  stmia r1!, {r4}
5:
  bpl 7f
  movs r6, #1
6:
  RLE1_BYTES \swap
7:
  \done
/* The input is k = 1 to 3 bytes past a word boundary: the 4 - k bytes
   before it are carried to the first word, and each word stored is the
   carry and the next aligned input word shifted left by 32 - 8k, the next
   carry that word shifted right by 8k: a loop for each k, its shifts
   immediate. r7: the aligned input words whole in the body; the pixels
   left after them are pushed meanwhile. */
.Lmerge\@:
  lsrs r3, r7, #30
  movs r4, #4
  subs r4, r4, r3
  lsls r7, r6, #1
  subs r7, r7, r4
  cmp r7, #4
  blt 6b
  lsrs r7, r7, #2
  lsls r2, r7, #1
  subs r2, r6, r2
  push {r2}
  cmp r3, #2
  beq .Lk2\@
  bhi .Lk3\@
  ldrb r4, [r0]
  adds r0, #1
  ldrh r2, [r0]
  lsls r2, r2, #8
  orrs r4, r2
  adds r0, #2
  RLE1_MERGE \swap, 24, 8
/* Three bytes carried: one more makes two pixels; a third takes two
   bytes after it. */
  ldrb r2, [r0]
  lsls r2, r2, #24
  orrs r4, r2
  adds r0, #1
  RLE1_SWAP \swap, r4
  stmia r1!, {r4}
  subs r6, #2
  beq 7b
  b 6b
.Lk2\@:
  ldrh r4, [r0]
  adds r0, #2
  RLE1_MERGE \swap, 16, 16
/* Two bytes carried: a pixel, and one more from a halfword. */
  cmp r6, #2
  bne .Lhalf\@
  ldrh r2, [r0]
  lsls r2, r2, #16
  orrs r4, r2
  adds r0, #2
  b .Lword\@
.Lk3\@:
  ldrb r4, [r0]
  adds r0, #1
  RLE1_MERGE \swap, 8, 24
/* One byte carried: one more makes a pixel, two after it another. */
  ldrb r2, [r0]
  lsls r2, r2, #8
  orrs r4, r2
  adds r0, #1
  cmp r6, #2
  bne .Lhalf\@
  ldrb r2, [r0]
  lsls r2, r2, #16
  orrs r4, r2
  ldrb r2, [r0, #1]
  lsls r2, r2, #24
  orrs r4, r2
  adds r0, #2
.Lword\@:
  RLE1_SWAP \swap, r4
  stmia r1!, {r4}
  b 7b
.Lhalf\@:
  RLE1_SWAP \swap, r4
  strh r4, [r1]
  adds r1, #2
  b 7b
  .endm
/* A repeat block: r6 (1 or more) pixels of r4 (the pixel in both halves)
   at r1, advanced past them; r3, r5, r7 scratch. An odd output goes a byte
   at a time; else one halfword brings it to a word boundary, then words,
   four registers a store. */
  .macro RLE1_FILL
  lsls r7, r1, #31
  bmi 6f
  bcc 1f
  strh r4, [r1]
  adds r1, #2
  subs r6, #1
1:
  mov r5, r4
  subs r6, #16
  blo 3f
  mov r3, r4
  mov r7, r4
2:
  stmia r1!, {r3, r4, r5, r7}
  stmia r1!, {r3, r4, r5, r7}
  subs r6, #16
  bhs 2b
3:
/* r6 is the pixels left less 16: its low four bits are those left. */
  lsls r7, r6, #29
  bcc 4f
  mov r3, r4
  mov r7, r4
  stmia r1!, {r3, r4, r5, r7}
4:
  lsls r7, r6, #30
  bcc 5f
  stmia r1!, {r4, r5}
5:
  bpl 7f
  stmia r1!, {r4}
  b 7f
6:
  lsrs r5, r4, #8
8:
  strb r4, [r1]
  strb r5, [r1, #1]
  adds r1, #2
  subs r6, #1
  bne 8b
7:
  lsls r7, r6, #31
  bpl 9f
  strh r4, [r1]
  adds r1, #2
9:
  .endm
/* m (0 to 8) copies of the pixel in r4 (both halves) at r1, a word
   boundary, advanced past them; r5 to r7 scratch. */
  .macro RLE1_STORE m
  .if \m >= 8
  mov r5, r4
  mov r6, r4
  mov r7, r4
  stmia r1!, {r4, r5, r6, r7}
  .elseif \m >= 6
  mov r5, r4
  mov r6, r4
  stmia r1!, {r4, r5, r6}
  .elseif \m >= 4
  mov r5, r4
  stmia r1!, {r4, r5}
  .elseif \m >= 2
  stmia r1!, {r4}
  .endif
  .if \m & 1
  strh r4, [r1]
  adds r1, #2
  .endif
  .endm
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
  .macro RLE1_WALK name, swap
  .global \name
  .hidden \name
  .type \name, %function
  .thumb_func
  .balign 2
\name:
  push {r0, r4, r5, r6, r7, lr}
  mov r4, r8
  push {r4}
  mov r12, r1
  RLE1_LIMIT r1
  ldm r0, {r0, r1, r2}
  bl .L\name\()_core
  ldr r4, [sp, #4]
  stmia r4!, {r0, r1, r2}
  pop {r4}
  mov r8, r4
  pop {r0, r4, r5, r6, r7, pc}
/* Fewer than 17 bytes left: a block whose bytes are all there goes
   through the table, as it would away from the end; the walk stops at
   one cut off. A literal block (and the end marker) is whole when more
   than twice its header's value in bytes are left, a repeat block when
   3 are: 2h is 256 or more for a repeat, so the first test passes only
   literal blocks but where that many bytes are left, where a repeat is
   whole too. Long blocks, 0x00 and 0x80 go on from the table to the
   careful way, which checks them in full. */
.L\name\()_near_end:
  mov r5, r12
  subs r5, r5, r0
  beq 1f
  ldrb r4, [r0]
  lsls r6, r4, #1
  cmp r5, r6
  bhi .L\name\()_dispatch
  cmp r4, #0x80
  bcc 1f
  cmp r5, #3
  bhs .L\name\()_dispatch
1:
  bx lr
.L\name\()_core:
  cmp r0, r8
  bhs .L\name\()_near_end
  ldrb r4, [r0]
.L\name\()_dispatch:
  lsls r5, r4, #1
  add r5, pc
  ldrh r5, [r5, #2]
  add pc, r5
.L\name\()_table:
  .hword .L\name\()_careful - .L\name\()_table - 2
  .irp k, 1, 2, 3, 4, 5, 6, 7, 8
  .hword .L\name\()_literal\k - .L\name\()_table - 2
  .endr
  .rept 119
  .hword .L\name\()_careful - .L\name\()_table - 2
  .endr
  .hword .L\name\()_careful - .L\name\()_table - 2
  .irp k, 1, 2, 3, 4, 5, 6, 7, 8
  .hword .L\name\()_repeat\k - .L\name\()_table - 2
  .endr
  .rept 119
  .hword .L\name\()_careful - .L\name\()_table - 2
  .endr
  .irp k, 1, 2, 3, 4, 5, 6, 7, 8
/* A literal block of k pixels, a byte at a time. */
.L\name\()_literal\k:
  subs r2, #\k
  bcc .L\name\()_room\k
  .set i, 0
  .rept \k
  ldrb r4, [r0, #(1 + 2 * i + \swap)]
  ldrb r5, [r0, #(2 + 2 * i - \swap)]
  strb r4, [r1, #(2 * i)]
  strb r5, [r1, #(2 * i + 1)]
  .set i, i + 1
  .endr
  adds r0, #(1 + 2 * \k)
  adds r1, #(2 * \k)
  b .L\name\()_core
/* A repeat block of k pixels. Up to 4, its two bytes stored k times,
   at any address: fewer instructions than making the pixel a word.
   Longer, its pixel in both halves of r4, stored as words where the
   output is even (a halfword first where it is not on a word boundary);
   an odd output takes the fill. */
.L\name\()_repeat\k:
  subs r2, #\k
  bcc .L\name\()_room\k
  .if \k <= 4
  ldrb r4, [r0, #(1 + \swap)]
  ldrb r5, [r0, #(2 - \swap)]
  .set i, 0
  .rept \k
  strb r4, [r1, #(2 * i)]
  strb r5, [r1, #(2 * i + 1)]
  .set i, i + 1
  .endr
  adds r0, #3
  adds r1, #(2 * \k)
  b .L\name\()_core
  .else
  RLE1_PIXEL \swap
  lsls r7, r1, #31
  bmi .L\name\()_odd\k
  bcs 1f
  RLE1_STORE \k
  b .L\name\()_core
1:
  strh r4, [r1]
  adds r1, #2
  RLE1_STORE (\k - 1)
  b .L\name\()_core
.L\name\()_odd\k:
  movs r6, #\k
  b .L\name\()_fill
  .endif
.L\name\()_room\k:
  adds r2, #\k
  b .L\name\()_stop
  .endr
/* The careful way, for the headers the table does not take (0x00, 0x80
   and blocks of more than 8 pixels): the bytes left and the room
   checked in full. */
.L\name\()_careful:
  mov r5, r12
  subs r5, r5, r0
  beq .L\name\()_stop
  ldrb r4, [r0]
  lsls r6, r4, #25
  bcs .L\name\()_repeat
  lsrs r6, r6, #25
  subs r7, r6, #1
  cmp r7, r2
  bhs .L\name\()_stop
  lsls r7, r6, #1
  cmp r5, r7
  bls .L\name\()_stop
  b .L\name\()_literal
.L\name\()_stop:
  bx lr
.L\name\()_repeat:
  lsrs r6, r6, #25
  beq .L\name\()_stop
  cmp r6, r2
  bhi .L\name\()_stop
  cmp r5, #3
  blo .L\name\()_stop
  subs r2, r2, r6
  RLE1_PIXEL \swap
.L\name\()_fill:
  RLE1_FILL
  b .L\name\()_core
.L\name\()_literal:
  adds r0, #1
  subs r2, r2, r6
  push {r2}
  RLE1_COPY \swap, "pop {r2}; b .L\name\()_core"
/* The copy as a subroutine (r0 in, r1 out, r6 pixels; r2 to r7 scratch). */
.L\name\()_copy:
  RLE1_COPY \swap, "bx lr"
  .size \name, . - \name
  .endm
/* r8 = the end (in reg) less 16, or 0 where the end is lower; r3 scratch. */
  .macro RLE1_LIMIT reg
  .ifnc \reg, r3
  movs r3, \reg
  .endif
  subs r3, #16
  bhs 1f
  movs r3, #0
1:
  mov r8, r3
  .endm
/* A repeat block's pixel, from the bytes after its header at r0 (r0
   advanced past them), in both halves of r4 in the output's order; r5
   scratch. */
  .macro RLE1_PIXEL swap
  ldrb r4, [r0, #1]
  ldrb r5, [r0, #2]
  adds r0, #3
  .if \swap
  lsls r4, r4, #8
  orrs r4, r5
  .else
  lsls r5, r5, #8
  orrs r4, r5
  .endif
  lsls r5, r4, #16
  orrs r4, r5
  .endm
/* Each byte order's code in a section of its own, which a program that
   uses only the other order leaves out when linked with --gc-sections; the
   fill, the same for both, in a third. */
  .section .text.rle_thumb1_input_order, "ax", %progbits
  RLE1_WALK rle_walk_thumb1_input_order, 1
  .section .text.rle_thumb1_stream_order, "ax", %progbits
  RLE1_WALK rle_walk_thumb1_stream_order, 0
/* The fill as a subroutine (r1 out, r4 the pixel in both halves, r6
   pixels; r3, r5, r7 scratch), for the code of both orders: a symbol of
   its own, so that a call from another section lands on Thumb code. */
  .section .text.rle_thumb1_fill, "ax", %progbits
  .global rle_fill_thumb1_core
  .hidden rle_fill_thumb1_core
  .type rle_fill_thumb1_core, %function
  .thumb_func
  .balign 2
rle_fill_thumb1_core:
  RLE1_FILL
  bx lr
  .size rle_fill_thumb1_core, . - rle_fill_thumb1_core
/* The copy and the fill as functions, for the C code:
   rle_copy_thumb1_input_order(out, in, n), rle_copy_thumb1_stream_order(out, in, n)
   and rle_fill_thumb1(out, word, n), n at least 1, return out + 2n. */
  .macro RLE1_COPY_FUNCTION name, walk
  .global \name
  .hidden \name
  .type \name, %function
  .thumb_func
  .balign 2
\name:
  push {r4, r5, r6, r7, lr}
  mov r3, r0
  mov r0, r1
  mov r1, r3
  mov r6, r2
  bl .L\walk\()_copy
  mov r0, r1
  pop {r4, r5, r6, r7, pc}
  .size \name, . - \name
  .endm
  .section .text.rle_thumb1_input_order, "ax", %progbits
  RLE1_COPY_FUNCTION rle_copy_thumb1_input_order, rle_walk_thumb1_input_order
  .section .text.rle_thumb1_stream_order, "ax", %progbits
  RLE1_COPY_FUNCTION rle_copy_thumb1_stream_order, rle_walk_thumb1_stream_order
  .section .text.rle_thumb1_fill, "ax", %progbits
  .global rle_fill_thumb1
  .hidden rle_fill_thumb1
  .type rle_fill_thumb1, %function
  .thumb_func
  .balign 2
rle_fill_thumb1:
  push {r4, r5, r6, r7, lr}
  mov r4, r1
  mov r1, r0
  mov r6, r2
  bl rle_fill_thumb1_core
  mov r0, r1
  pop {r4, r5, r6, r7, pc}
  .size rle_fill_thumb1, . - rle_fill_thumb1
/* rle_run_thumb1_input_order and rle_run_thumb1_stream_order(d, input,
   size, window, room): rle_decoder_run for each byte order, the result
   returned through r0. A call whose decoder is between blocks or inside one, and whose
   capacity allows any block the window has room for, is made here, in one
   pass: on with the block under way, the walk, and the block the piece or
   the window cuts off begun; any other goes to the C run of the same order
   (rle_run_c_input_order, rle_run_c_stream_order). Frame: r8, then the
   result's address, d, the input and its size, r4 to r7 and the return address (40 bytes); the
   window and the room above them. r12 holds the end, r8 the walk's limit. */
  .equ RLE1_RESULT, 4
  .equ RLE1_D, 8
  .equ RLE1_INPUT, 12
  .equ RLE1_WINDOW, 40
  .equ RLE1_ROOM, 44
/* The pass for one byte order: r0 in, r1 out, r2 the room left, r12 the
   end, r7 d, r3 0 for a block under way (state 3) or 1 between blocks. A
   walk sets d's state wherever it stops; until then the state may still
   say the block under way. */
/* d's 64-bit count at `field` (r7 d) plus `reg`; r5 scratch. */
  .macro RLE1_ADD_COUNT field, reg
  ldr r5, [r7, #\field]
  adds r5, r5, \reg
  str r5, [r7, #\field]
  bcc 1f
  ldr r5, [r7, #(\field + 4)]
  adds r5, #1
  str r5, [r7, #(\field + 4)]
1:
  .endm
/* As RLE_STOP_IF_OVER on Thumb-2, the status in r6. */
  .macro RLE1_STOP_IF_OVER to
  movs r6, #RLE_NEED_OUTPUT
  cmp r2, #0
  beq \to
  movs r6, #RLE_NEED_INPUT
  cmp r0, r12
  beq \to
  .endm
  .macro RLE1_RUN name, walk, swap, c
  .global \name
  .hidden \name
  .type \name, %function
  .thumb_func
  .balign 2
\name:
  push {r0, r1, r2, r3, r4, r5, r6, r7, lr}
  adds r3, r2, r3
  mov r12, r3
/* State 3 (inside a block) or 4 (between blocks): r3 0 or 1. */
  ldrb r3, [r1, #RLE_D_STATE]
  subs r3, #RLE_STATE_INSIDE_BLOCK
  cmp r3, #(RLE_STATE_BETWEEN_BLOCKS - RLE_STATE_INSIDE_BLOCK)
  bhi .L\name\()_slow
/* The capacity left must allow room + 127 pixels (64 bits). */
  ldr r4, [r1, #RLE_D_CAPACITY]
  ldr r5, [r1, #(RLE_D_CAPACITY + 4)]
  ldr r6, [r1, #RLE_D_PIXELS]
  ldr r7, [r1, #(RLE_D_PIXELS + 4)]
  subs r4, r4, r6
  sbcs r5, r7
  ldr r6, [sp, #40]
  movs r7, #0
  adds r6, #RLE_MAX_BLOCK
  adcs r7, r7
  cmp r4, r6
  sbcs r5, r7
  bcc .L\name\()_slow
  mov r4, r8
  push {r4}
  mov r7, r1
  mov r0, r2
  ldr r1, [sp, #RLE1_WINDOW]
  ldr r2, [sp, #RLE1_ROOM]
  b .L\name\()_run
.L\name\()_slow:
  ldr r3, [sp, #12]
  ldr r4, [sp, #36]
  ldr r5, [sp, #40]
/* 36 bytes pushed and the window and room to come: a word of padding
   keeps the stack 8-byte aligned at the call, as C may rely on. */
  sub sp, #4
  push {r4, r5}
  bl \c
  add sp, #12
  pop {r0, r1, r2, r3, r4, r5, r6, r7, pc}
/* The status in r6, r7 d, r0 in, r2 the room left: the bytes taken and
   the pixels written, added to d's counts and stored in the result, the
   status as a word (its field and the padding after it). */
.L\name\()_finish:
  ldr r3, [sp, #RLE1_INPUT]
  subs r3, r0, r3
  ldr r4, [sp, #RLE1_ROOM]
  subs r4, r4, r2
  RLE1_ADD_COUNT RLE_D_OFFSET, r3
  RLE1_ADD_COUNT RLE_D_PIXELS, r4
  ldr r0, [sp, #RLE1_RESULT]
  mov r2, r6
  stmia r0!, {r2, r3, r4}
  pop {r4}
  mov r8, r4
  pop {r0, r1, r2, r3, r4, r5, r6, r7, pc}
.L\name\()_run:
  cmp r3, #0
  beq .L\name\()_resume
.L\name\()_walk:
  mov r3, r12
  RLE1_LIMIT r3
  bl .L\walk\()_core
  ldr r7, [sp, #RLE1_D]
  cmp r0, r12
  beq .L\name\()_between
  ldrb r4, [r0]
  lsls r5, r4, #25
  bcs .L\name\()_cut_repeat
  cmp r4, #0
  bne .L\name\()_cut
/* The end marker, and whether bytes follow it. */
  adds r0, #1
  movs r4, #RLE_STATE_ENDED
  movs r6, #RLE_DONE
  cmp r0, r12
  beq 1f
  movs r4, #RLE_TRAILING_BYTES
  movs r6, #RLE_FAILED
1:
  strb r4, [r7, #RLE_D_STATE]
  b .L\name\()_return
/* Between blocks at the piece's end. */
.L\name\()_between:
  movs r4, #RLE_STATE_BETWEEN_BLOCKS
  strb r4, [r7, #RLE_D_STATE]
  movs r6, #RLE_NEED_INPUT
.L\name\()_return:
  b .L\name\()_finish
/* A literal block cut off by the piece's end or too large for the
   window: its header taken (state 3), and on with it. */
.L\name\()_cut:
  adds r0, #1
  lsls r5, r4, #8
  adds r5, #RLE_STATE_INSIDE_BLOCK
  strh r5, [r7, #RLE_D_STATE]
/* The literal pixels that are whole in the input and fit, r4 left, no
   byte held. */
.L\name\()_literal:
  mov r6, r12
  subs r6, r6, r0
  lsrs r6, r6, #1
  cmp r6, r4
  bls 1f
  mov r6, r4
1:
  cmp r6, r2
  bls 2f
  mov r6, r2
2:
  subs r4, r4, r6
  subs r2, r2, r6
  strh r4, [r7, #RLE_D_LEFT]
  cmp r4, #0
  beq 4f
  cmp r6, #0
  beq 3f
  push {r2}
  bl .L\walk\()_copy
  pop {r2}
  ldr r7, [sp, #RLE1_D]
3:
  RLE1_STOP_IF_OVER .L\name\()_return
/* The piece ends inside a pixel: its first byte held. */
  ldrb r5, [r0]
  adds r0, #1
  strb r5, [r7, #RLE_D_PIXEL]
  movs r5, #1
  strb r5, [r7, #RLE_D_HELD]
  b .L\name\()_return
/* The block's last pixels. */
4:
  cmp r6, #0
  beq .L\name\()_walk
  push {r2}
  bl .L\walk\()_copy
  pop {r2}
  b .L\name\()_walk
/* A repeat block the walk did not take: 0x80; its pixel cut off (begun
   as a block under way, below); else too large for the window, which it
   fills, the rest of it and its pixel kept. */
.L\name\()_cut_repeat:
  lsrs r5, r5, #25
  beq .L\name\()_bad_header
  adds r0, #1
  lsls r6, r4, #8
  adds r6, #RLE_STATE_INSIDE_BLOCK
  strh r6, [r7, #RLE_D_STATE]
  mov r3, r12
  subs r3, r3, r0
  cmp r3, #2
  bhs 1f
  strh r5, [r7, #RLE_D_LEFT]
  b .L\name\()_resume
1:
  subs r5, r5, r2
  strb r5, [r7, #RLE_D_LEFT]
  movs r5, #2
  strb r5, [r7, #RLE_D_HELD]
  ldrb r3, [r0]
  strb r3, [r7, #RLE_D_PIXEL]
  ldrb r5, [r0, #1]
  strb r5, [r7, #(RLE_D_PIXEL + 1)]
  adds r0, #2
  movs r6, #RLE_NEED_OUTPUT
  cmp r2, #0
  beq .L\name\()_return
  .if \swap
  lsls r3, r3, #8
  orrs r3, r5
  .else
  lsls r5, r5, #8
  orrs r3, r5
  .endif
  lsls r4, r3, #16
  orrs r4, r3
  mov r6, r2
  movs r2, #0
  bl rle_fill_thumb1_core
  ldr r7, [sp, #RLE1_D]
  movs r6, #RLE_NEED_OUTPUT
  b .L\name\()_return
.L\name\()_bad_header:
  movs r4, #RLE_BAD_HEADER
  strb r4, [r7, #RLE_D_STATE]
  movs r6, #RLE_FAILED
  b .L\name\()_return
/* The block under way (state 3), as d holds it. */
.L\name\()_resume:
  ldrb r4, [r7, #RLE_D_LEFT]
  ldrb r5, [r7, #RLE_D_HEADER]
  lsls r5, r5, #24
  bmi .L\name\()_repeat
  ldrb r5, [r7, #RLE_D_HELD]
  cmp r5, #0
  beq .L\name\()_literal
/* A literal pixel whose first byte is held: its second byte completes it,
   and on with the literal pixels. */
  RLE1_STOP_IF_OVER .L\name\()_return
  ldrb r5, [r0]
  adds r0, #1
  strb r5, [r7, #(RLE_D_PIXEL + 1)]
  ldrb r5, [r7, #(RLE_D_PIXEL + \swap)]
  strb r5, [r1]
  ldrb r5, [r7, #(RLE_D_PIXEL + 1 - \swap)]
  strb r5, [r1, #1]
  adds r1, #2
  subs r4, #1
  subs r2, #1
  b .L\name\()_literal
/* A repeat block: its pixel's bytes gathered, then the pixels that fit. */
.L\name\()_repeat:
  ldrb r5, [r7, #RLE_D_HELD]
  cmp r5, #2
  beq 2f
1:
  cmp r0, r12
  beq 3f
  ldrb r6, [r0]
  adds r0, #1
  adds r3, r7, r5
  strb r6, [r3, #RLE_D_PIXEL]
  adds r5, #1
  cmp r5, #2
  bne 1b
3:
  strb r5, [r7, #RLE_D_HELD]
  movs r6, #RLE_NEED_INPUT
  cmp r5, #2
  bne 6f
2:
  ldrb r5, [r7, #(RLE_D_PIXEL + \swap)]
  ldrb r6, [r7, #(RLE_D_PIXEL + 1 - \swap)]
  lsls r6, r6, #8
  orrs r5, r6
  lsls r6, r5, #16
  orrs r5, r6
  mov r6, r4
  cmp r6, r2
  bls 4f
  mov r6, r2
4:
  subs r4, r4, r6
  subs r2, r2, r6
  strb r4, [r7, #RLE_D_LEFT]
  cmp r6, #0
  beq 5f
  mov r4, r5
  bl rle_fill_thumb1_core
  ldr r7, [sp, #RLE1_D]
  ldrb r4, [r7, #RLE_D_LEFT]
5:
  movs r6, #RLE_NEED_OUTPUT
  cmp r4, #0
  bne 6f
  b .L\name\()_walk
6:
  b .L\name\()_finish
  .size \name, . - \name
  .endm
  .section .text.rle_thumb1_input_order, "ax", %progbits
  RLE1_RUN rle_run_thumb1_input_order, rle_walk_thumb1_input_order, 1, rle_run_c_input_order
  .section .text.rle_thumb1_stream_order, "ax", %progbits
  RLE1_RUN rle_run_thumb1_stream_order, rle_walk_thumb1_stream_order, 0, rle_run_c_stream_order
  .purgem RLE1_RUN
  .purgem RLE1_STOP_IF_OVER
  .purgem RLE1_ADD_COUNT
  .purgem RLE1_COPY_FUNCTION
  .purgem RLE1_WALK
  .purgem RLE1_STORE
  .purgem RLE1_LIMIT
  .purgem RLE1_PIXEL
  .purgem RLE1_FILL
  .purgem RLE1_COPY
  .purgem RLE1_MERGE
  .purgem RLE1_BYTES
  .purgem RLE1_SWAP
  .popsection
