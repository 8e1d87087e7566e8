/* SPDX-License-Identifier: MIT */
/* misaligned.c - one word loaded from an odd address, which QEMU performs
   silently on RISC-V where many small cores trap: the fault that
   tests/firmware/aligned-only must find (its own test). Exits 0 when the
   load happened and read what a little-endian core reads there. */
#include "board.h"

static uint8_t bytes[8] __attribute__((aligned(4))) = {1, 2, 3, 4, 5, 6, 7, 8};

int main(void) {
    const uint8_t* volatile at = bytes + 1;
    uint32_t word;
    __asm__ volatile("lw %0, 0(%1)" : "=r"(word) : "r"(at) : "memory");
    return word == 0x05040302u ? 0 : 1;
}
