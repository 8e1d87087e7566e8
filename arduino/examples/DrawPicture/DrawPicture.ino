// SPDX-License-Identifier: MIT
// DrawPicture: draws a picture stored in flash the ways a display driver
// does: in bands of rows, and again only the rectangle under a widget that
// moved away, through one line buffer. picture.c and picture.h were made by
// img2rle16 from one of rle16's sample pictures (128x96):
//
//   img2rle16 --progmem --name=picture ui.bmp
//
// --progmem keeps the stream in program memory on AVR boards, whose 2 KiB
// of RAM could not hold it; the sketch copies it out a few bytes at a time
// and gives the pieces to the decoder, which keeps what it needs in between.
// The picture is over 64 rows high, so img2rle16 also wrote marks, where
// every 16th row begins: a rectangle is decoded from the mark above it, and
// what lies left and right of it is passed over (rle_decoder_skip), a block
// at a time, not decoded. Here each row goes to drawPixels(), which prints a
// checksum of it on the serial port; a real sketch sends the pixels to its
// panel instead.
#include <rle16.h>

#include "picture.h"

// Pixels of one row at most, in the panel's byte order (high byte first).
static uint8_t line[2 * picture_WIDTH];

void drawPixels(unsigned x, unsigned y, const uint8_t* pixels, unsigned count) {
  uint16_t sum = 0;
  for (unsigned i = 0; i < 2 * count; ++i) {
    sum = (uint16_t)(sum * 31 + pixels[i]);
  }
  Serial.print(F("row "));
  Serial.print(y);
  Serial.print(F(" from "));
  Serial.print(x);
  Serial.print(F(": "));
  Serial.println(sum, HEX);
}

// Draws the rectangle at x, y of width x height pixels (within the
// picture). Returns false for a damaged stream.
bool drawRectangle(unsigned x, unsigned y, unsigned width, unsigned height) {
  rle_decoder decoder;
  uint8_t piece[16];
  size_t have = 0, taken = 0;                         // bytes in piece, and taken from it
  uint32_t next = 0;                                  // the stream offset of the next piece
  uint32_t pass = (uint32_t)y * picture.width + x;    // pixels to pass over before a row
  rle_decoder_init_as(&decoder, (uint32_t)picture.width * picture.height, RLE_STREAM_ORDER);
  if (picture.marks != NULL) {
    // Start at the nearest mark above the rectangle; the marks are in
    // program memory too.
    const unsigned k = y / picture.mark_rows;
    const uint32_t top = (uint32_t)k * picture.mark_rows * picture.width;
    rle_mark mark;
    memcpy_P(&mark, &picture.marks[k], sizeof mark);
    rle_decoder_start_at(&decoder, &mark, top);
    next = mark.offset;
    pass = pass - top + mark.into;
  }
  for (unsigned row = y; row < y + height; ++row) {
    unsigned filled = 0;
    while (pass != 0 || filled < width) {
      if (taken == have) {
        have = picture.size - next < sizeof piece ? picture.size - next : sizeof piece;
        if (have == 0) {
          return false;  // the stream ends before the rectangle
        }
        memcpy_P(piece, picture.stream + next, have);
        next += have;
        taken = 0;
      }
      rle_progress p;
      if (pass != 0) {
        p = rle_decoder_skip(&decoder, piece + taken, have - taken, pass);
        pass -= p.produced;
      } else {
        p = rle_decoder_run(&decoder, piece + taken, have - taken, line + 2 * filled, width - filled);
        filled += p.produced;
      }
      taken += p.consumed;
      if (p.status == RLE_FAILED || (p.status == RLE_DONE && (pass != 0 || filled < width))) {
        return false;
      }
    }
    drawPixels(x, row, line, width);
    pass = picture.width - width;  // the rest of this row and the start of the next
  }
  return true;
}

void setup() {
  Serial.begin(115200);
  bool sound = true;
  // The whole picture in bands of 24 rows, as a driver with a band buffer.
  for (unsigned y = 0; y < picture.height; y += 24) {
    sound = sound && drawRectangle(0, y, picture.width, picture.height - y < 24 ? picture.height - y : 24);
  }
  // A widget of 40x30 at (70, 50) moved away: redraw what lay under it.
  sound = sound && drawRectangle(70, 50, 40, 30);
  Serial.println(sound ? F("picture drawn") : F("damaged picture"));
}

void loop() {}
