/* SPDX-License-Identifier: MIT */
/* picture.h - a picture linked into a firmware program's flash.

   At build time the host's rle16 compresses a copy of each 16-bit BMP
   (rle16 FILE -h: the pixel area, from the offset at byte 10 of the file to
   its end), and tests/firmware/pictures.cmake generates an assembly file that
   links the stream - and, for the tests, the BMP's pixel area as the
   reference - into .rodata with .incbin, plus a C table of what the host
   knows about each picture: what unrle16 -t reports of the stream, the row
   length from the BMP header, and a checksum of the pixel area. Nothing of
   it is copied to RAM. */
#ifndef RLE16_FIRMWARE_PICTURE_H
#define RLE16_FIRMWARE_PICTURE_H

#include <stddef.h>
#include <stdint.h>

struct picture {
    const char* name;
    /* The block stream, as rle16 wrote it. */
    const uint8_t* stream;
    const uint8_t* stream_end;
    /* The BMP's pixel area, the encoder's input: pixels as b0 b1 (input
       byte order). Null where only the stream is linked. */
    const uint8_t* pixels;
    /* 2 * area_pixels bytes of the pixel area (an odd last byte is not a
       pixel, and the encoder leaves it out). */
    uint32_t area_pixels;
    /* Pixels in one row of the BMP: the width, plus the padding that
       rounds every row up to 4 bytes. A panel's line buffer. */
    uint32_t row_pixels;
    /* What the host's unrle16 -t reports of the stream. */
    uint32_t stream_pixels;
    uint32_t stream_bytes;
    uint32_t repeat_blocks;
    uint32_t literal_blocks;
    /* The POSIX cksum (CRC-32, length appended) of the pixel area's
       2 * area_pixels bytes, as the host's cksum computes it. */
    uint32_t cksum;
};

extern const struct picture pictures[];
extern const size_t picture_count;

#endif
