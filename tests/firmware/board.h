/* SPDX-License-Identifier: MIT */
/* board.h - what a firmware program here gets from the bare board.

   The programs run on Cortex-M cores emulated by qemu-system-arm and on
   32-bit RISC-V cores emulated by qemu-system-riscv32, with no C library
   and no vendor code: board.c holds the vector table (on RISC-V the trap
   vector), the reset handler (copies .data from flash, clears .bss, turns
   the FPU on where the code may use it, calls main and exits with its
   result), handlers for every fault and unexpected interrupt, and the few library functions the
   compiler emits calls to. Output and the exit status go to the host
   through semihosting (a `bkpt 0xAB`, on RISC-V an `ebreak` between two
   marking instructions, that QEMU answers when started with
   -semihosting-config enable=on): a string appears on QEMU's standard
   error, and the exit status of the program becomes QEMU's own, so a test
   runner sees pass or fail without parsing anything.

   C99, freestanding: only <stddef.h> and <stdint.h>. */
#ifndef RLE16_FIRMWARE_BOARD_H
#define RLE16_FIRMWARE_BOARD_H

#include <stddef.h>
#include <stdint.h>

/* A fault or an interrupt nobody asked for ends the program with status
   BOARD_EXIT_EXCEPTION + the exception number (at most 63): 194 NMI,
   195 HardFault, 196 MemManage, 197 BusFault, 198 UsageFault,
   199 SecureFault, 203 SVCall, 206 PendSV, 207 SysTick, 208 and up the
   external interrupts. On RISC-V the cause: 192 to 199 a misaligned or
   faulting fetch, an illegal instruction (194), a breakpoint, a misaligned
   or faulting load or store; an interrupt (none is enabled) 255. None of
   them can be mistaken for a program's own 0 (pass) or 1 (fail), nor for
   timeout's 124. */
#define BOARD_EXIT_EXCEPTION 192

/* The program. Its result becomes the exit status. */
int main(void);

/* Writes a NUL-terminated string to the host (QEMU's standard error). */
void board_write(const char* text);
/* Writes `value` in decimal. */
void board_write_uint(uint64_t value);
/* Writes `value` as 0x followed by 8 hexadecimal digits. */
void board_write_hex(uint32_t value);

/* Ends the emulation with `status` as QEMU's exit status. */
void board_exit(int status) __attribute__((noreturn));

/* The stack reserved by the linker script, and the most of it used so far:
   the reset handler paints it with a pattern, and the deepest word no
   longer holding the pattern marks the peak. A peak equal to the size
   means the stack may have overflowed into .bss. */
size_t board_stack_size(void);
size_t board_stack_peak(void);

/* The SysTick exception (Cortex-M). Unless a program defines it, SysTick
   is an unexpected interrupt like any other. */
void board_systick_handler(void);

/* GCC emits calls to these even under -ffreestanding (structure copies,
   zeroed locals, loops it recognises), so the board provides them. */
void* memcpy(void* restrict destination, const void* restrict source, size_t size);
void* memmove(void* destination, const void* source, size_t size);
void* memset(void* destination, int value, size_t size);
int memcmp(const void* a, const void* b, size_t size);

#endif
