// SPDX-License-Identifier: MIT
// DrawPicture: draws a picture stored in flash, row by row, through one line
// buffer, the way a panel driver takes it. picture.c and picture.h were made
// by img2rle16 from one of rle16's sample pictures (128x96):
//
//   img2rle16 --progmem --name=picture ui.bmp
//
// --progmem keeps the stream in program memory on AVR boards, whose 2 KiB
// of RAM could not hold it; the sketch copies it out a few bytes at a time
// and gives the pieces to the decoder, which keeps what it needs in between.
// Here each row goes to drawRow(), which prints a checksum of it on the
// serial port; a real sketch sends the row to its panel instead.
#include <rle16.h>

#include "picture.h"

// One row of pixels, in the panel's byte order (high byte first).
static uint8_t line[2 * picture_WIDTH];

void drawRow(unsigned y, const uint8_t* pixels, size_t bytes) {
  uint16_t sum = 0;
  for (size_t i = 0; i < bytes; ++i) {
    sum = (uint16_t)(sum * 31 + pixels[i]);
  }
  Serial.print(F("row "));
  Serial.print(y);
  Serial.print(F(": "));
  Serial.println(sum, HEX);
}

// Returns true when the whole picture was drawn and the stream is sound.
bool drawPicture() {
  rle_decoder decoder;
  uint8_t piece[16];
  size_t start = 0, have = 0;  // the bytes of piece not taken yet
  size_t read = 0;             // stream bytes copied out of flash so far
  rle_decoder_init_as(&decoder, (uint64_t)picture.width * picture.height, RLE_STREAM_ORDER);
  for (unsigned row = 0; row < picture.height; ++row) {
    size_t filled = 0;
    while (filled < picture.width) {
      if (have == 0 && read < picture.size) {
        have = picture.size - read < sizeof piece ? picture.size - read : sizeof piece;
        memcpy_P(piece, picture.stream + read, have);
        read += have;
        start = 0;
      }
      rle_progress p = rle_decoder_run(&decoder, piece + start, have, line + 2 * filled, picture.width - filled);
      start += p.consumed;
      have -= p.consumed;
      filled += p.produced;
      if (p.status == RLE_FAILED || (p.status != RLE_NEED_OUTPUT && have == 0 && read == picture.size &&
                                     filled < picture.width)) {
        return false;
      }
    }
    drawRow(row, line, sizeof line);
  }
  // The end marker may still wait after the last pixel.
  while (have != 0 || read < picture.size) {
    if (have == 0) {
      have = picture.size - read < sizeof piece ? picture.size - read : sizeof piece;
      memcpy_P(piece, picture.stream + read, have);
      read += have;
      start = 0;
    }
    rle_progress p = rle_decoder_run(&decoder, piece + start, have, NULL, 0);
    start += p.consumed;
    have -= p.consumed;
    if (p.status == RLE_FAILED || p.consumed == 0) {
      break;
    }
  }
  return rle_decoder_finish(&decoder).error == RLE_OK;
}

void setup() {
  Serial.begin(115200);
  Serial.println(drawPicture() ? F("picture drawn") : F("damaged picture"));
}

void loop() {}
