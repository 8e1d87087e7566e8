/* SPDX-License-Identifier: MIT */
/* The firmware's entry: runs show() and stops. Enough to link an ELF. */
int show(void);

volatile int result;

void reset(void) {
    result = show();
    for (;;) {
    }
}
