/* SPDX-License-Identifier: MIT */
/* walk_thumb2.S - the walk of whole blocks and the common call of
   rle_decoder_run in assembly, for Thumb-2: Cortex-M3, M4, M7 and M33, and 32-bit ARM Linux.

   rle/decode.c holds it as C strings, made from this file by
   scripts/amalgamate-decoder: edit this file, run the script, and the
   tests assemble both and check that they agree. The C around it is in
   walk.inc.c beside it: the C walk it stands in for (the reference), and
   the functions it calls and answers to; contract.h holds the offsets and
   values it shares with the C. */
#include "contract.h"
  .pushsection .text.rle_thumb2_input_order, "ax", %progbits
  RLE_CONTRACT(RLE_EQU)
  .syntax unified
  .thumb
/* Tunable, the walk's one speed knob: the least room for which it goes in
   stretches (below). Measured by bench/firmware (instructions counted on
   the emulated boards). */
  .equ RLE_FREE_ROOM, 2048
  .macro RLE_SWAP swap, regs:vararg
  .if \swap
  .irp r, \regs
  rev16 \r, \r
  .endr
  .endif
  .endm
/* Ends a block: on to the next header, the quick way while SHORT_BYTES remain. */
  .macro RLE_NEXT name, free
  cmp r0, r3
  .if \free
  bcc .L\name\()_free_next
  b .L\name\()_free_end
  .else
  bcc .L\name\()_next
  b .L\name\()_near_end
  .endif
  .endm
/* A literal block of k (1 to 8) pixels: words, the last one overlapping the
   one before when k is odd; the first word's load and store step the
   pointers on. */
  .macro RLE_LITERAL name, swap, k, free
  .if \free
.L\name\()_free_literal\k:
  .else
.L\name\()_literal\k:
  subs r2, r2, #\k
  bcc .L\name\()_room_literal\k
  .endif
  .if \k == 1
  ldrh r4, [r0], #2
  RLE_SWAP \swap, r4
  strh r4, [r1], #2
  .else
  .if \k >= 4
  ldr r5, [r0, #4]
  .endif
  .if \k >= 6
  ldr r6, [r0, #8]
  .endif
  .if \k >= 8
  ldr r7, [r0, #12]
  .endif
  .if \k & 1
  ldr r8, [r0, #(2 * \k - 4)]
  .endif
  ldr r4, [r0], #(2 * \k)
  RLE_SWAP \swap, r4
  .if \k >= 4
  RLE_SWAP \swap, r5
  str r5, [r1, #4]
  .endif
  .if \k >= 6
  RLE_SWAP \swap, r6
  str r6, [r1, #8]
  .endif
  .if \k >= 8
  RLE_SWAP \swap, r7
  str r7, [r1, #12]
  .endif
  .if \k & 1
  RLE_SWAP \swap, r8
  str r8, [r1, #(2 * \k - 4)]
  .endif
  str r4, [r1], #(2 * \k)
  .endif
  RLE_NEXT \name, \free
  .if !\free
.L\name\()_room_literal\k:
  adds r2, r2, #\k
  b .L\name\()_stop
  .endif
  .endm
/* A repeat block of k (1 to 8) pixels: the pixel in both halves of a word,
   stored as a literal block's words are. */
  .macro RLE_REPEAT name, swap, k, free
  .if \free
.L\name\()_free_repeat\k:
  .else
.L\name\()_repeat\k:
  subs r2, r2, #\k
  bcc .L\name\()_room_repeat\k
  .endif
  ldrh r4, [r0], #2
  RLE_SWAP \swap, r4
  .if \k == 1
  strh r4, [r1], #2
  .else
  orr r4, r4, r4, lsl #16
  .if \k >= 4
  str r4, [r1, #4]
  .endif
  .if \k >= 6
  str r4, [r1, #8]
  .endif
  .if \k >= 8
  str r4, [r1, #12]
  .endif
  .if \k & 1
  str r4, [r1, #(2 * \k - 4)]
  .endif
  str r4, [r1], #(2 * \k)
  .endif
  RLE_NEXT \name, \free
  .if !\free
.L\name\()_room_repeat\k:
  adds r2, r2, #\k
  b .L\name\()_stop
  .endif
  .endm
/* The end of a copy or a fill: on past it (ret 0), or back to the
   caller of the subroutine (ret 1). */
  .macro RLE_DONE ret
  .if \ret
  bx lr
  .else
  b 6f
  .endif
  .endm
/* Copies r4 (0 to 127) literal pixels from r0 to r1, stepping both on:
   16 bytes a turn, then words, then the last word once more, ending at the
   block's end. From 16 pixels on, an even output not on a word boundary
   takes one pixel first, so that each turn stores with one STM. Uses r4
   to r10. */
  .macro RLE_COPY swap, any, ret
  .if \any
  cmp r4, #2
  bcc 5f
  .endif
  add r6, r0, r4, lsl #1
  add r7, r1, r4, lsl #1
  sub r9, r7, #16
  cmp r4, #16
  bcc 7f
  tst r1, #1
  bne 7f
  tst r1, #2
  beq 8f
  ldrh r4, [r0], #2
  RLE_SWAP \swap, r4
  strh r4, [r1], #2
8:
  ldr r5, [r0, #4]
  ldr r8, [r0, #8]
  ldr r10, [r0, #12]
  ldr r4, [r0], #16
  RLE_SWAP \swap, r4, r5, r8, r10
  stmia r1!, {r4, r5, r8, r10}
  cmp r1, r9
  bls 8b
  b 2f
7:
  cmp r1, r9
  bhi 2f
1:
  ldr r5, [r0, #4]
  ldr r8, [r0, #8]
  ldr r10, [r0, #12]
  ldr r4, [r0], #16
  RLE_SWAP \swap, r4, r5, r8, r10
  str r5, [r1, #4]
  str r8, [r1, #8]
  str r10, [r1, #12]
  str r4, [r1], #16
  cmp r1, r9
  bls 1b
2:
  sub r9, r7, #4
  cmp r1, r9
  bcs 4f
3:
  ldr r4, [r0], #4
  RLE_SWAP \swap, r4
  str r4, [r1], #4
  cmp r1, r9
  bcc 3b
4:
  ldr r4, [r6, #-4]
  RLE_SWAP \swap, r4
  str r4, [r7, #-4]
  mov r0, r6
  mov r1, r7
  RLE_DONE \ret
/* 0 or 1 pixel (any 1 only). */
  .if \any
5:
  cbz r4, 6f
  ldrh r4, [r0], #2
  RLE_SWAP \swap, r4
  strh r4, [r1], #2
  .endif
6:
  .endm
/* Fills r4 (0 to 127) pixels at r1 with the word r5 (the pixel twice),
   stepping r1 on: a word at each end; up to 16 pixels, up to three more
   words at each end; more, from the first 4-aligned address (when r1 is
   even; 32 bytes or more are left from there) 32 bytes a turn with two
   STM of four registers, then the last 32 bytes to a 4-aligned address
   over again (the word at the end covers the last 2); words at an odd
   address. Uses r4 and r6 to r10. */
  .macro RLE_FILL swap, any, ret
  .if \any
  cmp r4, #2
  bcc 5f
  .endif
  add r7, r1, r4, lsl #1
  str r5, [r1]
  str r5, [r7, #-4]
  cmp r4, #16
  bls 0f
  tst r1, #1
  bne 2f
  and r9, r1, #2
  add r1, r1, r9
  mov r6, r5
  mov r8, r5
  mov r4, r5
  sub r9, r7, #32
1:
  stmia r1!, {r4, r5, r6, r8}
  stmia r1!, {r4, r5, r6, r8}
  cmp r1, r9
  bls 1b
/* The rest, under 32 bytes: the 32 bytes that end at the last 4-aligned
   address, again (the block holds them, as it held a turn). */
  bic r9, r7, #3
  stmdb r9!, {r4, r5, r6, r8}
  stmdb r9, {r4, r5, r6, r8}
  mov r1, r7
  RLE_DONE \ret
2:
  sub r9, r7, #4
  cmp r1, r9
  bcs 4f
3:
  str r5, [r1], #4
  cmp r1, r9
  bcc 3b
  b 4f
/* Up to 16 pixels: words at any address, up to four from each end. */
0:
  cmp r4, #4
  bls 4f
  str r5, [r1, #4]
  str r5, [r7, #-8]
  cmp r4, #8
  bls 4f
  str r5, [r1, #8]
  str r5, [r1, #12]
  str r5, [r7, #-12]
  str r5, [r7, #-16]
4:
  mov r1, r7
  RLE_DONE \ret
/* 0 or 1 pixel (any 1 only). */
  .if \any
5:
  cbz r4, 6f
  strh r5, [r1], #2
  .endif
6:
  .endm
/* A walk's table of 256 branches (one for each header) and the blocks
   it leads to, the names of their labels beginning with p: the walk
   that checks the room in each block (free 0), or the one that does not
   (free 1, in a stretch that cannot fill the room). */
  .macro RLE_BLOCKS name, swap, free, p=
.L\name\()_\p\()table:
  .hword (.L\name\()_\p\()stop - .L\name\()_\p\()table) / 2
  .irp k, 1, 2, 3, 4, 5, 6, 7, 8
  .hword (.L\name\()_\p\()literal\k - .L\name\()_\p\()table) / 2
  .endr
  .rept 119
  .hword (.L\name\()_\p\()long_literal - .L\name\()_\p\()table) / 2
  .endr
  .hword (.L\name\()_\p\()stop - .L\name\()_\p\()table) / 2
  .irp k, 1, 2, 3, 4, 5, 6, 7, 8
  .hword (.L\name\()_\p\()repeat\k - .L\name\()_\p\()table) / 2
  .endr
  .rept 119
  .hword (.L\name\()_\p\()long_repeat - .L\name\()_\p\()table) / 2
  .endr
  .irp k, 1, 2, 3, 4, 5, 6, 7, 8
  RLE_LITERAL \name, \swap, \k, \free
  RLE_REPEAT \name, \swap, \k, \free
  .endr
/* A literal block of 9 to 127 pixels (r4), when its bytes are all there
   and it fits the room. */
.L\name\()_\p\()long_literal:
  sub r9, r12, r0
  cmp r9, r4, lsl #1
  bcc .L\name\()_\p\()stop
  .if !\free
  subs r2, r2, r4
  bcc .L\name\()_room_long
  .endif
  RLE_COPY \swap, 0, 0
  RLE_NEXT \name, \free
/* A repeat block of 9 to 127 pixels, when it fits the room. */
.L\name\()_\p\()long_repeat:
  sub r4, r4, #128
  .if !\free
  subs r2, r2, r4
  bcc .L\name\()_room_long
  .endif
  ldrh r5, [r0], #2
  RLE_SWAP \swap, r5
  orr r5, r5, r5, lsl #16
  RLE_FILL \swap, 0, 0
  RLE_NEXT \name, \free
  .endm
/* The walk for one byte order, from .L<name>_core: r0 the next header, r1
   out, r2 room, r12 the end, r3 the first address from which fewer than
   SHORT_BYTES bytes lie before the end (0 if there is none): before it a
   block of up to 8 pixels is whole, and the header's TBH leads straight to
   its code. r4 to r11 scratch. It returns with BX LR where it stops, r0 at
   the block not taken. */
  .macro RLE_WALK name, swap
  .balign 4
  .global \name
  .hidden \name
  .type \name, %function
  .thumb_func
\name:
  push {r0, r4, r5, r6, r7, r8, r9, r10, r11, lr}
  mov r12, r1
  RLE_LIMIT
  ldm r0, {r0, r1, r2}
  bl .L\name\()_core
  ldr r4, [sp]
  stm r4, {r0, r1, r2}
  pop {r0, r4, r5, r6, r7, r8, r9, r10, r11, pc}
.L\name\()_core:
  cmp r2, #RLE_FREE_ROOM
  bcs .L\name\()_free
.L\name\()_checked:
  cmp r0, r3
  bcs .L\name\()_near_end
.L\name\()_next:
  ldrb r4, [r0], #1
.L\name\()_jump:
  tbh [pc, r4, lsl #1]
  RLE_BLOCKS \name, \swap, 0
/* With a large room the walk goes in stretches of input that cannot
   fill it: a block gives at most 127 pixels for 3 bytes, 42.3 a byte,
   so blocks that begin within 3 * (room - 127) / 128 bytes (one byte
   for 42.7 pixels) give fewer pixels than the room, the last one
   whatever its size. In a stretch
   (up to r3) the blocks do not check the room, two instructions of the
   ten or so of a short block; r11 is the output where it began, and the
   room is brought up to date where it ends. */
.L\name\()_free:
  sub r9, r2, #RLE_MAX_BLOCK
  add r9, r9, r9, lsl #1
  add r9, r0, r9, lsr #7
  cmp r9, r3
  it hi
  movhi r9, r3
  cmp r0, r9
  bcs .L\name\()_checked
  mov r3, r9
  mov r11, r1
.L\name\()_free_next:
  ldrb r4, [r0], #1
  tbh [pc, r4, lsl #1]
  RLE_BLOCKS \name, \swap, 1, free_
/* The stretch's end: the room brought up to date and r3 back to the
   limit, then on, in another stretch or block by block; or, at a block
   not taken, back to it, and stop. */
.L\name\()_free_end:
  RLE_STRETCH_END
  b .L\name\()_core
.L\name\()_free_stop:
  RLE_STRETCH_END
  subs r0, r0, #1
  bx lr
.L\name\()_room_long:
  adds r2, r2, r4
/* Stopped at a block not taken, r0 past its header: back to it. */
.L\name\()_stop:
  subs r0, r0, #1
  bx lr
/* Fewer than SHORT_BYTES bytes left: a block whose bytes are all there (a
   literal block takes 1 + 2n, so more than twice its header's value, as
   does the end marker; a repeat block 3) goes through the table; the walk
   stops at one cut off. */
.L\name\()_near_end:
  subs r9, r12, r0
  beq 1f
  ldrb r4, [r0]
  cmp r9, r4, lsl #1
  bhi 2f
  cmp r4, #0x80
  it cs
  cmpcs r9, #3
  bcc 1f
2:
  adds r0, r0, #1
  b .L\name\()_jump
1:
  bx lr
/* The copy and the fill as subroutines for the incremental decoder. */
.L\name\()_copy:
  RLE_COPY \swap, 1, 1
  bx lr
.L\name\()_fill:
  RLE_FILL \swap, 1, 1
  bx lr
  .size \name, . - \name
  .endm
/* r3 = the end (r12) less 16, or 0 where the end is lower. */
  .macro RLE_LIMIT
  subs r3, r12, #16
  it cc
  movcc r3, #0
  .endm
/* A stretch over: the room less the pixels written since r11, and r3
   the limit again. */
  .macro RLE_STRETCH_END
  sub r9, r1, r11
  sub r2, r2, r9, lsr #1
  RLE_LIMIT
  .endm
/* Each byte order's code in a section of its own, which a program that
   uses only the other order leaves out when linked with --gc-sections. */
  .section .text.rle_thumb2_input_order, "ax", %progbits
  RLE_WALK rle_walk_thumb2_input_order, 1
  .section .text.rle_thumb2_stream_order, "ax", %progbits
  RLE_WALK rle_walk_thumb2_stream_order, 0
/* rle_run_thumb2_input_order and rle_run_thumb2_stream_order(d, input,
   size, window, room): rle_decoder_run for each byte order, the result
   returned through r0. A call whose decoder is inside a block or between
   blocks is made here, in one pass: on with the block under way, the
   walk, and the block the piece or the window cuts off begun; any other
   goes to the C run of the same order (rle_run_c_input_order,
   rle_run_c_stream_order), as it came. The walk relies on the capacity
   allowing any block the window has room for; where it does not, the rest of the call goes to the C run (a block under
   way needs no such check: its header was admitted whole). Frame: the
   result's address, d, the input and its size, r4 to r11 and the return
   address (52 bytes); the window and the room above them. Registers as in
   the walk, and r11 d (read again from the frame after a walk, which may
   take r11; the copy and the fill leave it), r4 the status at the end; r2
   is the room left throughout, so the pixels written are the room less
   r2. A walk sets d's state wherever it stops; until then the state may
   still say the block under way. */
  .equ RLE_RESULT, 0
  .equ RLE_D, 4
  .equ RLE_INPUT, 8
  .equ RLE_WINDOW, 52
  .equ RLE_ROOM, 56
/* Inside a block, the call is over where the window is full (status 1)
   or the piece is (status 0): r4 the status, and on to `to`. */
  .macro RLE_STOP_IF_OVER to
  movs r4, #RLE_NEED_OUTPUT
  cbz r2, \to
  movs r4, #RLE_NEED_INPUT
  cmp r0, r12
  beq \to
  .endm
/* r5 the bytes taken and r6 the pixels written so far (r0 in, r2 the
   room left), added to d's counts (r11); r2, r3, r7, r9 and r10 scratch. */
  .macro RLE_COUNTS
  ldr r5, [sp, #RLE_INPUT]
  sub r5, r0, r5
  ldr r6, [sp, #RLE_ROOM]
  sub r6, r6, r2
  add r7, r11, #RLE_D_OFFSET
  ldm r7, {r2, r3, r9, r10}
  adds r2, r2, r5
  adc r3, r3, #0
  adds r9, r9, r6
  adc r10, r10, #0
  stm r7, {r2, r3, r9, r10}
  .endm
/* The call's end, the status in r4: the counts, and the result stored,
   the status as a word (its field and the padding after it). */
  .macro RLE_RETURN
  RLE_COUNTS
  ldr r0, [sp, #RLE_RESULT]
  stm r0, {r4, r5, r6}
  pop {r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, pc}
  .endm
/* The run of one byte order. */
  .macro RLE_RUN name, walk, swap, c
  .balign 4
  .global \name
  .hidden \name
  .type \name, %function
  .thumb_func
\name:
  push {r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, lr}
/* r5 d's state, the block's header, its pixels left and the bytes held,
   from the lowest byte up; r4 the state. */
  ldr r5, [r1, #RLE_D_STATE]
  mov r11, r1
  add r12, r2, r3
  mov r0, r2
  ldrd r1, r2, [sp, #RLE_WINDOW]
  uxtb r4, r5
  cmp r4, #RLE_STATE_INSIDE_BLOCK
  beq .L\name\()_resume
  cmp r4, #RLE_STATE_BETWEEN_BLOCKS
  bne .L\name\()_to_c
/* Between blocks, r11 d: the walk, if the capacity left allows room +
   127 pixels (64 bits; d's count of pixels is that of the call's
   start, so the room is the call's too). */
.L\name\()_walk:
  ldrd r4, r5, [r11]
  ldrd r6, r7, [r11, #RLE_D_PIXELS]
  subs r4, r4, r6
  sbc r5, r5, r7
  ldr r6, [sp, #RLE_ROOM]
  adds r7, r6, #RLE_MAX_BLOCK
  bcs .L\name\()_walk_in_c
  cmp r4, r7
  sbcs r5, r5, #0
  bcc .L\name\()_walk_in_c
  RLE_LIMIT
  bl .L\walk\()_core
  ldr r11, [sp, #RLE_D]
  cmp r0, r12
  beq .L\name\()_between
  ldrb r4, [r0]
  tst r4, #0x80
  bne .L\name\()_cut_repeat
  cbnz r4, .L\name\()_cut
/* The end marker, and whether bytes follow it. */
  adds r0, r0, #1
  movs r5, #RLE_STATE_ENDED
  movs r4, #RLE_DONE
  cmp r0, r12
  itt ne
  movne r5, #RLE_TRAILING_BYTES
  movne r4, #RLE_FAILED
  strb r5, [r11, #RLE_D_STATE]
  b .L\name\()_return
/* A literal block cut off by the piece's end or too large for the
   window: its header taken (state 3), and on with it. */
.L\name\()_cut:
  adds r0, r0, #1
  mov r9, r4
  lsls r5, r4, #8
  adds r5, r5, #RLE_STATE_INSIDE_BLOCK
  strh r5, [r11, #RLE_D_STATE]
/* The literal pixels that are whole in the input and fit, r9 left, no
   byte held; r4 the pixels the piece and the window allow. Where that
   is all that are left (2:), the block is over and the walk that
   follows sets the state; else those are copied, the rest kept, and
   the call is over. */
.L\name\()_literal:
  sub r4, r12, r0
  lsr r4, r4, #1
  cmp r4, r2
  it hi
  movhi r4, r2
  cmp r4, r9
  bcs 2f
  sub r9, r9, r4
  strh r9, [r11, #RLE_D_LEFT]
  sub r2, r2, r4
  bl .L\walk\()_copy
  RLE_STOP_IF_OVER 1f
/* The piece ends inside a pixel: its first byte held. */
  ldrb r5, [r0], #1
  strb r5, [r11, #RLE_D_PIXEL]
  movs r5, #1
  strb r5, [r11, #RLE_D_HELD]
/* The call's most common end, the return here rather than a branch to
   it. */
1:
  RLE_RETURN
2:
  mov r4, r9
  sub r2, r2, r4
  bl .L\walk\()_copy
  b .L\name\()_walk
/* A repeat block the walk did not take: 0x80; its pixel cut off (begun
   as a block under way, below); else too large for the window, which it
   fills, the rest of it and its pixel kept. */
.L\name\()_cut_repeat:
  ands r5, r4, #0x7f
  beq .L\name\()_bad_header
  adds r0, r0, #1
  lsls r6, r4, #8
  adds r6, r6, #RLE_STATE_INSIDE_BLOCK
  strh r6, [r11, #RLE_D_STATE]
  sub r9, r12, r0
  cmp r9, #2
  bcs 2f
  strh r5, [r11, #RLE_D_LEFT]
  b .L\name\()_begun
2:
  sub r5, r5, r2
  strb r5, [r11, #RLE_D_LEFT]
  movs r5, #2
  strb r5, [r11, #RLE_D_HELD]
  ldrh r5, [r0], #2
  strh r5, [r11, #RLE_D_PIXEL]
  cbz r2, 1f
  RLE_SWAP \swap, r5
  orr r5, r5, r5, lsl #16
  mov r4, r2
  movs r2, #0
  bl .L\walk\()_fill
1:
  movs r4, #RLE_NEED_OUTPUT
  b .L\name\()_return
.L\name\()_bad_header:
  movs r4, #RLE_BAD_HEADER
  strb r4, [r11, #RLE_D_STATE]
  movs r4, #RLE_FAILED
  b .L\name\()_return
/* The block under way (state 3), as d holds it: the state, the header,
   the pixels left and the bytes held, one word from its lowest byte up,
   in r5 (read here after a block was begun). */
.L\name\()_begun:
  ldr r5, [r11, #RLE_D_STATE]
.L\name\()_resume:
  ubfx r9, r5, #16, #8
  tst r5, #0x8000
  bne .L\name\()_repeat
  lsrs r5, r5, #24
  beq .L\name\()_literal
/* A literal pixel whose first byte is held: its second byte completes it,
   and on with the literal pixels. */
  RLE_STOP_IF_OVER 1f
  ldrb r5, [r0], #1
  strb r5, [r11, #RLE_D_PIXEL + 1]
  ldrh r5, [r11, #RLE_D_PIXEL]
  RLE_SWAP \swap, r5
  strh r5, [r1], #2
  sub r9, r9, #1
  subs r2, r2, #1
  b .L\name\()_literal
1:
  b .L\name\()_return
/* A repeat block: its pixel's bytes gathered, then the pixels that fit. */
.L\name\()_repeat:
  ldrb r5, [r11, #RLE_D_HELD]
  cmp r5, #2
  beq 2f
1:
  cmp r0, r12
  beq 3f
  ldrb r6, [r0], #1
  add r7, r11, r5
  strb r6, [r7, #RLE_D_PIXEL]
  adds r5, r5, #1
  cmp r5, #2
  bne 1b
3:
  strb r5, [r11, #RLE_D_HELD]
  movs r4, #RLE_NEED_INPUT
  cmp r5, #2
  bne .L\name\()_return
2:
  ldrh r5, [r11, #RLE_D_PIXEL]
  RLE_SWAP \swap, r5
  orr r5, r5, r5, lsl #16
  mov r4, r9
  cmp r4, r2
  it hi
  movhi r4, r2
  subs r9, r9, r4
  strb r9, [r11, #RLE_D_LEFT]
  sub r2, r2, r4
  beq 4f
  bl .L\walk\()_fill
  movs r4, #RLE_NEED_OUTPUT
  b .L\name\()_return
4:
  bl .L\walk\()_fill
  b .L\name\()_walk
.L\name\()_to_c:
  pop {r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, lr}
  b.w \c
/* Between blocks at the piece's end. */
.L\name\()_between:
  movs r4, #RLE_STATE_BETWEEN_BLOCKS
  strb r4, [r11, #RLE_D_STATE]
  movs r4, #RLE_NEED_INPUT
/* The call's end for the other ways out (r11 d, r0 in, r2 the room
   left, r4 the status). */
.L\name\()_return:
  RLE_RETURN
/* The capacity left is too near for the walk: the rest of the call
   goes to the C run, between blocks (r11 d, r0 in, r1 out, r2 the room
   left), once d's counts hold this call's part so far, which
   is then added to its result. */
.L\name\()_walk_in_c:
  movs r4, #RLE_STATE_BETWEEN_BLOCKS
  strb r4, [r11, #RLE_D_STATE]
  mov r4, r2
  RLE_COUNTS
  strd r5, r6, [sp, #RLE_INPUT]
  sub r3, r12, r0
  mov r2, r0
  sub sp, sp, #4
  push {r1, r4}
  mov r1, r11
  ldr r0, [sp, #12 + RLE_RESULT]
  bl \c
  add sp, sp, #12
  ldr r0, [sp, #RLE_RESULT]
  ldrd r5, r6, [sp, #RLE_INPUT]
  ldrd r3, r4, [r0, #RLE_P_CONSUMED]
  add r3, r3, r5
  add r4, r4, r6
  strd r3, r4, [r0, #RLE_P_CONSUMED]
  pop {r0, r1, r2, r3, r4, r5, r6, r7, r8, r9, r10, r11, pc}
  .size \name, . - \name
  .endm
  .section .text.rle_thumb2_input_order, "ax", %progbits
  RLE_RUN rle_run_thumb2_input_order, rle_walk_thumb2_input_order, 1, rle_run_c_input_order
  .section .text.rle_thumb2_stream_order, "ax", %progbits
  RLE_RUN rle_run_thumb2_stream_order, rle_walk_thumb2_stream_order, 0, rle_run_c_stream_order
  .purgem RLE_RUN
  .purgem RLE_STOP_IF_OVER
  .purgem RLE_COUNTS
  .purgem RLE_RETURN
  .purgem RLE_STRETCH_END
  .purgem RLE_LIMIT
  .purgem RLE_WALK
  .purgem RLE_BLOCKS
  .purgem RLE_LITERAL
  .purgem RLE_REPEAT
  .purgem RLE_NEXT
  .purgem RLE_COPY
  .purgem RLE_FILL
  .purgem RLE_DONE
  .purgem RLE_SWAP
  .popsection
