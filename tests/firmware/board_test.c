/* SPDX-License-Identifier: MIT */
/* board_test.c - the start-up code and library functions of
   tests/firmware/board.c, and that a fault can never pass for success.

   Checks that the reset handler copied .data and cleared .bss, that the
   FPU is on where the code is built for it, that memcpy, memmove (both
   directions of overlap), memset and memcmp do what the compiler expects
   of them; then executes an undefined instruction on purpose. The fault
   handler must end the run with status 192 + 3 (HardFault: UsageFault is
   not enabled, so it escalates; on RISC-V 192 + 2, an illegal
   instruction), which CTest expects (run-qemu --expect 195, 194): a check that failed exits 1 instead, and a handler that hung or
   returned would not give 195 either. */
#include "board.h"

static uint32_t initialised[4] = {0x01234567u, 0x89ABCDEFu, 0xFEDCBA98u, 0x76543210u};
static uint8_t zeroed[256];

static int failures;

static void check(int ok, const char* what) {
    if (!ok) {
        board_write("board_test: FAIL ");
        board_write(what);
        board_write("\n");
        ++failures;
    }
}

/* Fills `bytes` with 0, 1, 2, ... */
static void count_up(uint8_t* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = (uint8_t)i;
    }
}

/* Whether `bytes` hold first, first + 1, ... */
static int counts_up_from(const uint8_t* bytes, size_t size, unsigned first) {
    for (size_t i = 0; i < size; ++i) {
        if (bytes[i] != (uint8_t)(first + i)) {
            return 0;
        }
    }
    return 1;
}

int main(void) {
    uint8_t a[40];
    uint8_t b[40];

    check(initialised[0] == 0x01234567u && initialised[1] == 0x89ABCDEFu && initialised[2] == 0xFEDCBA98u &&
              initialised[3] == 0x76543210u,
          ".data holds its initial values");
    {
        int clear = 1;
        for (size_t i = 0; i < sizeof zeroed; ++i) {
            clear &= zeroed[i] == 0;
        }
        check(clear, ".bss is cleared");
    }
#if defined(__ARM_FP)
    {
        volatile const uint32_t* const cpacr = (volatile const uint32_t*)0xE000ED88u;
        volatile float x = 1.5f;
        check(((*cpacr >> 20) & 0xFu) == 0xFu, "CPACR gives full access to the FPU");
        check(x * 3.0f == 4.5f, "the FPU computes");
    }
#endif

    count_up(a, sizeof a);
    memset(b, 0xEE, sizeof b);
    check(memcpy(b + 3, a + 1, 30) == b + 3, "memcpy returns its destination");
    check(b[2] == 0xEE && counts_up_from(b + 3, 30, 1) && b[33] == 0xEE, "memcpy copies, at odd addresses");

    count_up(a, sizeof a);
    check(memmove(a + 5, a + 2, 30) == a + 5, "memmove returns its destination");
    check(counts_up_from(a, 5, 0) && counts_up_from(a + 5, 30, 2) && counts_up_from(a + 35, 5, 35),
          "memmove to a higher overlapping address");
    count_up(a, sizeof a);
    memmove(a + 1, a + 7, 30);
    check(a[0] == 0 && counts_up_from(a + 1, 30, 7) && counts_up_from(a + 31, 9, 31),
          "memmove to a lower overlapping address");

    memset(b, 0x11, sizeof b);
    check(memset(b + 1, 0x1FF, 7) == b + 1, "memset returns its destination");
    check(b[0] == 0x11 && b[1] == 0xFF && b[7] == 0xFF && b[8] == 0x11, "memset sets only its bytes, as unsigned char");

    count_up(a, sizeof a);
    count_up(b, sizeof b);
    check(memcmp(a, b, sizeof a) == 0, "memcmp of equal bytes");
    b[20] = 0x80;
    check(memcmp(a, b, sizeof a) < 0 && memcmp(b, a, sizeof a) > 0,
          "memcmp orders by the first difference, as unsigned char");
    check(memcmp(a, b, 20) == 0, "memcmp stops at its size");

    if (failures != 0) {
        return 1;
    }
    board_write("board_test: start-up and library checks passed; now an undefined instruction\n");
#if defined(__riscv)
    __asm__ volatile("unimp");
#else
    __asm__ volatile("udf #0");
#endif
    board_write("board_test: FAIL the undefined instruction did not fault\n");
    return 1;
}
