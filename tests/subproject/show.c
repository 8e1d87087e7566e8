/* SPDX-License-Identifier: MIT */
/* show.c - what a C project does with rle16::decoder: the worked example of
   the format decoded whole and in pieces of one byte. Exits 0 when both
   give its five pixels. Freestanding, so that firmware builds it too. */
#include "rle/rle.h"

static const uint8_t stream[] = {0x83, 0x12, 0x34, 0x02, 0x56, 0x78, 0x9A, 0xBC, 0x00};
static const uint8_t pixels[] = {0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A};

static int same(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i;
    for (i = 0; i < n; ++i) {
        if (a[i] != b[i]) {
            return 0;
        }
    }
    return 1;
}

int show(void) {
    uint8_t out[10];
    rle_decoder d;
    size_t at = 0, filled = 0;
    rle_result whole = rle_decode(stream, sizeof stream, out, 5);
    if (whole.error != RLE_OK || whole.pixels != 5 || !same(out, pixels, sizeof out)) {
        return 1;
    }
    rle_decoder_init(&d, 5);
    while (at < sizeof stream) {
        rle_progress p = rle_decoder_run(&d, stream + at, 1, out + 2 * filled, 5 - filled);
        at += p.consumed;
        filled += p.produced;
        if (p.status == RLE_FAILED || p.consumed == 0) {
            return 1;
        }
    }
    return rle_decoder_finish(&d).error == RLE_OK && filled == 5 && same(out, pixels, sizeof out) ? 0 : 1;
}
