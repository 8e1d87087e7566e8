/* SPDX-License-Identifier: MIT */
/* slow_path_probe.c - stands between the decoder's assembly and its C
   runs rle_run_c_input_order and rle_run_c_stream_order, for the firmware
   test only: decode.c is built with those functions renamed ..._checked,
   and the assembly's calls land here first. Each call is counted, and so
   is each call made with the stack off the 8-byte alignment that the ARM
   procedure call standard requires at a public call; then the call goes
   on, with every register and the stack as they came. Thumb-1 instructions, so the
   same code runs on every Cortex-M core. */
#include "board.h"

unsigned probe_slow_calls;
unsigned probe_misaligned_calls;

#define PROBE(name)                                                                                            \
    "  .text\n"                                                                                               \
    "  .syntax unified\n"                                                                                     \
    "  .thumb\n"                                                                                              \
    "  .global " #name "\n"                                                                                   \
    "  .type " #name ", %function\n"                                                                          \
    "  .thumb_func\n"                                                                                         \
    "  .balign 2\n" #name ":\n"                                                                              \
    /* Eight bytes: the stack's alignment is what it was at the call. */                                      \
    "  push {r4, r5}\n"                                                                                       \
    "  ldr r4, =probe_slow_calls\n"                                                                           \
    "  ldr r5, [r4]\n"                                                                                        \
    "  adds r5, #1\n"                                                                                         \
    "  str r5, [r4]\n"                                                                                        \
    "  mov r5, sp\n"                                                                                          \
    "  lsls r5, r5, #29\n"                                                                                    \
    "  beq 1f\n"                                                                                              \
    "  ldr r4, =probe_misaligned_calls\n"                                                                     \
    "  ldr r5, [r4]\n"                                                                                        \
    "  adds r5, #1\n"                                                                                         \
    "  str r5, [r4]\n"                                                                                        \
    "1:\n"                                                                                                    \
    "  ldr r4, =" #name "_checked\n"                                                                          \
    "  mov r12, r4\n"                                                                                         \
    "  pop {r4, r5}\n"                                                                                        \
    "  bx r12\n"                                                                                              \
    "  .ltorg\n"                                                                                              \
    "  .size " #name ", . - " #name "\n"

__asm__(PROBE(rle_run_c_input_order) PROBE(rle_run_c_stream_order));
