// rle.h - the rle16 block stream and its encoder.
//
// A block stream is the compressed form of a sequence of 16-bit pixels, made
// for firmware on small devices: a decoder needs a few bytes of state and no
// tables. This library only encodes; it does no I/O and allocates nothing.
//
// Pixels
// ------
// A pixel is two bytes. In the input they are stored as b0, b1 (a little-endian
// 16-bit value, as in an RGB565 framebuffer or a 16-bit BMP). In the stream
// every pixel is written as b1, b0, that is, as a big-endian 16-bit value.
// Two pixels are equal when both of their bytes are equal; nothing else (no
// colour masking, no tolerance). Pixels are handled as byte pairs, so neither
// the host's byte order nor the alignment of the pixel area matters.
//
// Blocks
// ------
// The stream is a sequence of blocks, each opened by a one-byte header H,
// closed by a single end marker:
//
//   H            kind      bytes after H             meaning
//   0x00         end       none                      the stream ends here
//   0x01..0x7F   literal   H pixels, 2 bytes each    these H pixels, in order
//   0x80         -         never written             -
//   0x81..0xFF   repeat    one pixel, 2 bytes        H - 0x80 copies of it
//
// A block covers 1 to MAX_BLOCK_COUNT (127) pixels. A literal block of k
// pixels takes 1 + 2k bytes (at most 255), a repeat block always 3 bytes, the
// end marker 1 byte. There is no magic number, size, geometry, checksum or
// padding anywhere: the pixel count is the sum of the block counts, and
// nothing follows the end marker.
//
// How the encoder cuts the pixels
// -------------------------------
// One left-to-right pass, comparing each pixel only with its neighbour:
// - Two equal neighbours always start a repeat run, even a pair (3 bytes
//   instead of the 4 it would cost inside a literal block). The run is cut
//   into full blocks of 127 first and the remainder (1 to 127) last, so a run
//   of 128 ends with the 3-byte block 0x81.
// - Otherwise a literal stretch runs up to, not including, the first pixel
//   that equals its successor (or to the end), cut into blocks of 127 first
//   and the remainder last.
// - A single pixel left at the very end is a one-pixel literal block.
//
// Worked example: the five pixels stored as 34 12, 34 12, 34 12, 78 56, BC 9A
// become the nine bytes
//
//   83 12 34   02 56 78 9A BC   00
//   repeat 3   literal of 2     end
//
// Limits: a stream for n pixels never exceeds encoded_bound(n) =
// 2n + ceil(n / 127) + 1 bytes, and reaches it whenever no two neighbouring
// pixels are equal.
#pragma once

#include <cstddef>
#include <cstdint>

// Most pixels one block covers, literal or repeat.
inline constexpr std::size_t MAX_BLOCK_COUNT = 127;
// High bit of a block header: set for a repeat block, clear for a literal.
inline constexpr std::uint8_t REPEAT_FLAG = 0x80;
// The header value that ends the stream.
inline constexpr std::uint8_t END_MARKER = 0x00;

// ceil(count / 127): the blocks that cover `count` pixels.
constexpr std::uint64_t blocks_needed(std::uint64_t count) {
    return count / MAX_BLOCK_COUNT + (count % MAX_BLOCK_COUNT != 0 ? 1 : 0);
}

// The largest stream that n pixels can produce: 2n + ceil(n / 127) + 1 bytes.
// 64-bit whatever the host, so a caller on a 32-bit system can tell that a
// bound does not fit its address space; exact for every n below 2^63.
constexpr std::uint64_t encoded_bound(std::uint64_t n) {
    return 2 * n + blocks_needed(n) + 1;
}

// Encodes the n pixels at `pixels` (2n bytes, any address) into `out`, which
// must hold at least encoded_bound(n) bytes. Returns the stream length, end
// marker included (at least 1). Reads nothing beyond the 2n bytes, writes
// nothing beyond the stream, cannot fail.
std::size_t rle_encode(std::size_t n, const std::uint8_t* pixels, std::uint8_t* out);
