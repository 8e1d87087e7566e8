/* SPDX-License-Identifier: MIT */
/* board.c - start-up and board support for firmware programs on emulated
   Cortex-M cores (ARMv6-M, ARMv7-M, ARMv8-M Mainline) and 32-bit RISC-V
   cores (machine mode), no vendor code.

   Reset on Cortex-M: the core loads the stack pointer and the reset
   handler's address from the first two words of the vector table, which
   the linker script (board.ld.in) puts at the start of flash. On RISC-V
   the core starts at the start of flash (QEMU's boot code jumps there),
   where the reset handler sets the stack pointer and the trap vector. Then
   board_start turns the FPU on when the program is built to use it, copies
   the initial values of .data from flash to RAM, clears .bss, runs main
   and exits with its result.

   Faults and unexpected interrupts all go to one handler that reports the
   exception number (the cause, on RISC-V) and the interrupted program
   counter, then exits with a status of its own (see board.h), so that no
   crash can look like a pass.

   The host is reached through semihosting: the operation and a pointer to
   its parameters in r0 and r1, handed to QEMU by `bkpt 0xAB` (on RISC-V in
   a0 and a1, by `ebreak` between two marking instructions).

   Built with -fno-tree-loop-distribute-patterns: otherwise GCC may turn
   the loops of memcpy and memset below into calls to themselves. */
#include "board.h"

/* Placed by the linker script. */
extern uint32_t __stack_top[];
extern uint32_t __stack_limit[];
extern uint32_t __data_load[];
extern uint32_t __data_start[];
extern uint32_t __data_end[];
extern uint32_t __bss_start[];
extern uint32_t __bss_end[];

/* Semihosting operations. */
#define SYS_WRITE0 0x04u
#define SYS_EXIT_EXTENDED 0x20u
/* The reason SYS_EXIT_EXTENDED gives for a normal end; the second word of
   its parameter block is then the exit status. */
#define ADP_STOPPED_APPLICATION_EXIT 0x20026u

/* What the unused stack holds. */
#define STACK_PAINT 0x5AC3A55Cu

#if defined(__riscv)
static uintptr_t semihost(uintptr_t operation, const void* parameter) {
    register uintptr_t a0 __asm__("a0") = operation;
    register const void* a1 __asm__("a1") = parameter;
    /* The three instructions uncompressed and within one page, as the
       debugger recognises them. */
    __asm__ volatile(
        ".balign 16\n\t"
        ".option push\n\t"
        ".option norvc\n\t"
        "slli x0, x0, 0x1f\n\t"
        "ebreak\n\t"
        "srai x0, x0, 7\n\t"
        ".option pop"
        : "+r"(a0)
        : "r"(a1)
        : "memory");
    return a0;
}
#else /* !defined(__riscv) */
static uintptr_t semihost(uintptr_t operation, const void* parameter) {
    register uintptr_t r0 __asm__("r0") = operation;
    register const void* r1 __asm__("r1") = parameter;
    __asm__ volatile("bkpt 0xAB" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}
#endif /* defined(__riscv) */

void board_write(const char* text) {
    semihost(SYS_WRITE0, text);
}

void board_write_uint(uint64_t value) {
    char digits[21];
    char* p = digits + sizeof digits - 1;
    *p = '\0';
    do {
        *--p = (char)('0' + value % 10u);
        value /= 10u;
    } while (value != 0);
    board_write(p);
}

void board_write_hex(uint32_t value) {
    static const char hex[] = "0123456789abcdef";
    char text[11];
    text[0] = '0';
    text[1] = 'x';
    for (int i = 0; i < 8; ++i) {
        text[2 + i] = hex[(value >> (28 - 4 * i)) & 0xFu];
    }
    text[10] = '\0';
    board_write(text);
}

size_t board_stack_size(void) {
    return (size_t)((char*)__stack_top - (char*)__stack_limit);
}

size_t board_stack_peak(void) {
    const uint32_t* word = __stack_limit;
    while (word < __stack_top && *word == STACK_PAINT) {
        ++word;
    }
    return (size_t)((const char*)__stack_top - (const char*)word);
}

void board_exit(int status) {
    const uint32_t block[2] = {ADP_STOPPED_APPLICATION_EXIT, (uint32_t)status};
    semihost(SYS_EXIT_EXTENDED, block);
    /* Only reached without semihosting: the runner's timeout ends it. */
    for (;;) {
    }
}

/* Ends the run for an exception: its number and where it struck. */
static void __attribute__((noreturn)) exception_exit(uint32_t number, uint32_t pc) {
    board_write("board: exception ");
    board_write_uint(number);
    board_write(" at pc ");
    board_write_hex(pc);
    board_write("\n");
    board_exit(BOARD_EXIT_EXCEPTION + (int)(number < 63u ? number : 63u));
}

/* Paints the stack, sets .data and .bss up, runs main and exits with its
   result; called by the reset handler. */
void board_start(void) __attribute__((used, noreturn));
void board_start(void) {
#if defined(__ARM_FP)
    /* Full access to coprocessors 10 and 11 (the FPU) in CPACR, before any
       floating-point instruction can run. */
    volatile uint32_t* const cpacr = (volatile uint32_t*)0xE000ED88u;
    *cpacr |= 0xFu << 20;
    __asm__ volatile("dsb\n\tisb" ::: "memory");
#endif
    {
        /* Paint the stack below this function's frame. */
        uint32_t* sp;
#if defined(__riscv)
        __asm__ volatile("mv %0, sp" : "=r"(sp));
#else
        __asm__ volatile("mov %0, sp" : "=r"(sp));
#endif
        for (uint32_t* word = __stack_limit; word < sp - 16; ++word) {
            *word = STACK_PAINT;
        }
    }
    for (uint32_t *from = __data_load, *to = __data_start; to < __data_end;) {
        *to++ = *from++;
    }
    for (uint32_t* to = __bss_start; to < __bss_end;) {
        *to++ = 0;
    }
    board_exit(main());
}

#if defined(__riscv)

/* Called by trap_entry with the trap's cause (an interrupt's with the top
   bit set: none is enabled here) and the interrupted program counter. */
void exception_report(uint32_t cause, uint32_t pc) __attribute__((used, noreturn));
void exception_report(uint32_t cause, uint32_t pc) {
    exception_exit(cause >> 31 != 0 ? 63u : cause, pc);
}

/* Every trap, on a fresh stack (the old one may be what failed). mtvec
   takes a 4-byte aligned address. (The control registers' instructions
   are an extension of their own to GCC 12's assembler, Zicsr, which every
   core here has.) */
__attribute__((naked, aligned(4))) static void trap_entry(void) {
    __asm__ volatile(
        ".option push\n\t"
        ".option arch, +zicsr\n\t"
        "la sp, __stack_top\n\t"
        "csrr a0, mcause\n\t"
        "csrr a1, mepc\n\t"
        "j exception_report\n\t"
        ".option pop\n");
}

/* Global: the linker script names it as the entry point, and puts it first
   in flash, where the core starts. */
__attribute__((naked, section(".vectors"))) void reset_handler(void) {
    __asm__ volatile(
        ".option push\n\t"
        ".option arch, +zicsr\n\t"
        "la sp, __stack_top\n\t"
        "la t0, %0\n\t"
        "csrw mtvec, t0\n\t"
        "j board_start\n\t"
        ".option pop\n"
        :
        : "i"(trap_entry));
}

#else /* !defined(__riscv) */

/* Called by exception_entry with the frame the core stacked on entry:
   r0-r3, r12, lr, pc, xpsr. Every exception uses the main stack here. */
void exception_report(const uint32_t* frame) __attribute__((used, noreturn));
void exception_report(const uint32_t* frame) {
    uint32_t number;
    __asm__ volatile("mrs %0, ipsr" : "=r"(number));
    exception_exit(number & 0x1FFu, frame[6]);
}

/* Takes the main stack pointer before any C code pushes onto it. */
__attribute__((naked)) static void exception_entry(void) {
    __asm__ volatile(
        "mrs r0, msp\n"
        "ldr r1, =exception_report\n"
        "bx r1\n"
        ".ltorg\n");
}

void board_systick_handler(void) __attribute__((weak, alias("exception_entry")));

/* Global: the linker script names it as the entry point. */
void reset_handler(void) __attribute__((noreturn));
void reset_handler(void) {
    board_start();
}

typedef void (*board_handler)(void);
typedef union vector_entry {
    uint32_t* stack;
    board_handler handler;
} vector_entry;

/* 16 system entries, then 32 external interrupts (all ARMv6-M allows; the
   others have more, but nothing here enables one). */
__attribute__((section(".vectors"), used)) static const vector_entry vectors[16 + 32] = {
    {.stack = __stack_top},
    {.handler = reset_handler},
    {.handler = exception_entry}, /* 2 NMI */
    {.handler = exception_entry}, /* 3 HardFault */
    {.handler = exception_entry}, /* 4 MemManage */
    {.handler = exception_entry}, /* 5 BusFault */
    {.handler = exception_entry}, /* 6 UsageFault */
    {.handler = exception_entry}, /* 7 SecureFault */
    {.handler = exception_entry},
    {.handler = exception_entry},
    {.handler = exception_entry},
    {.handler = exception_entry}, /* 11 SVCall */
    {.handler = exception_entry}, /* 12 DebugMonitor */
    {.handler = exception_entry},
    {.handler = exception_entry}, /* 14 PendSV */
    {.handler = board_systick_handler}, /* 15 SysTick */
    {.handler = exception_entry}, {.handler = exception_entry}, {.handler = exception_entry},
    {.handler = exception_entry}, {.handler = exception_entry}, {.handler = exception_entry},
    {.handler = exception_entry}, {.handler = exception_entry}, {.handler = exception_entry},
    {.handler = exception_entry}, {.handler = exception_entry}, {.handler = exception_entry},
    {.handler = exception_entry}, {.handler = exception_entry}, {.handler = exception_entry},
    {.handler = exception_entry}, {.handler = exception_entry}, {.handler = exception_entry},
    {.handler = exception_entry}, {.handler = exception_entry}, {.handler = exception_entry},
    {.handler = exception_entry}, {.handler = exception_entry}, {.handler = exception_entry},
    {.handler = exception_entry}, {.handler = exception_entry}, {.handler = exception_entry},
    {.handler = exception_entry}, {.handler = exception_entry}, {.handler = exception_entry},
    {.handler = exception_entry}, {.handler = exception_entry},
};

#endif /* defined(__riscv) */

void* memcpy(void* restrict destination, const void* restrict source, size_t size) {
    unsigned char* to = destination;
    const unsigned char* from = source;
    while (size-- != 0) {
        *to++ = *from++;
    }
    return destination;
}

void* memmove(void* destination, const void* source, size_t size) {
    unsigned char* to = destination;
    const unsigned char* from = source;
    if (to <= from) {
        while (size-- != 0) {
            *to++ = *from++;
        }
    } else {
        /* The regions may overlap with the destination above: copy from
           the end, so that no byte is overwritten before it is read. */
        to += size;
        from += size;
        while (size-- != 0) {
            *--to = *--from;
        }
    }
    return destination;
}

void* memset(void* destination, int value, size_t size) {
    unsigned char* to = destination;
    while (size-- != 0) {
        *to++ = (unsigned char)value;
    }
    return destination;
}

int memcmp(const void* a, const void* b, size_t size) {
    const unsigned char* x = a;
    const unsigned char* y = b;
    for (; size != 0; --size, ++x, ++y) {
        if (*x != *y) {
            return *x < *y ? -1 : 1;
        }
    }
    return 0;
}
