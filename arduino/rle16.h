// SPDX-License-Identifier: MIT
// rle16.h - the rle16 decoder as an Arduino library: #include <rle16.h>.
//
// Decodes pictures that img2rle16 made (from a PNG, JPEG, BMP, GIF or WebP)
// straight out of flash into a line buffer for a panel, with 34 bytes of
// state on AVR and 40 on 32-bit cores. The interface is rle/rle.h, described there in
// full; examples/DrawPicture shows the usual way, a row at a time.
#ifndef RLE16_ARDUINO_H
#define RLE16_ARDUINO_H

#include "rle/rle.h"

#endif
