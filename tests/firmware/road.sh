#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: road.sh WORK BOARD "CORE FLAGS" LINKER_SCRIPT BOARD_OBJECT RUN_QEMU RLE16 UNRLE16 IMG2RLE16
# Walks the roads of the README and docs/firmware.md ("From a picture to a
# panel", "The road, in full") on a picture it makes with ImageMagick:
# every command of their road blocks runs
# as it stands, in WORK, with this build's programs on PATH; then the
# README's show_logo, and docs/firmware.md's drawing in bands and of
# rectangles (road:draw, road:pieces), are built for BOARD with the decoder
# and img2rle16's asset in flash, and run under QEMU on a panel that checks
# every pixel it gets (tests/firmware/road_main.c) against the picture as
# ImageMagick reads it, rounded to RGB565 here. Then a translucent picture
# made here goes through img2rle16 --alpha into firmware that draws it over
# colours and blends it over a pattern (tests/firmware/road_alpha_main.c),
# every byte against what is computed here from the PNG's own pixels.
# Needs ImageMagick, python3, xxd and the bare-metal ARM tools.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$1 board=$2 core=$3 script=$4 board_object=$5 run_qemu=$6 rle16=$7 unrle16=$8 img2rle16=$9
read -r -a core_flags <<<"$core"
rm -rf "$work"
mkdir -p "$work/bin"
cd "$work"

# The code block that follows the line <!-- road:NAME --> in the README or
# in docs/firmware.md.
block() {
  awk -v mark="<!-- road:$1 -->" '
    $0 == mark { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$root/README.md" "$root/docs/firmware.md"
}
block commands > commands.sh
block imagemagick > imagemagick.sh
block show > show.c
block draw > draw.c
block pieces > pieces.c
if [ ! -s commands.sh ] || [ ! -s imagemagick.sh ] || [ ! -s show.c ] || [ ! -s draw.c ] || [ ! -s pieces.c ]; then
  echo "road: the road blocks (<!-- road:commands --> in the README, road:imagemagick, road:show, road:draw and" \
    "road:pieces in docs/firmware.md) are missing" >&2
  exit 1
fi

# The programs as a user has them; ImageMagick's convert, not another of
# that name earlier on PATH.
ln -s "$rle16" bin/rle16
ln -s "$unrle16" bin/unrle16
ln -s "$img2rle16" bin/img2rle16
export PATH="$work/bin:/usr/bin:$PATH"

# Where people start: a PNG (120x80).
convert -size 120x80 gradient:'#203060-#f0c040' -fill '#d02020' -draw 'rectangle 8,8 50,40' \
  -fill white -draw 'circle 85,40 100,52' logo.png

# The README's commands, as they stand; each must succeed.
for road in commands imagemagick; do
  if ! bash -euo pipefail -x "$road.sh" > "$road.log" 2>&1; then
    cat "$road.log" >&2
    echo "road: a command of the README failed ($road)" >&2
    exit 1
  fi
done
# The road without img2rle16 on a palette PNG (8-bit colormap), in a
# folder of its own: the BMP holds 16-bit pixels, and the stream gives them
# back, not a pixel apart.
mkdir palette
convert logo.png -colors 16 PNG8:palette/logo.png
if ! (cd palette && bash -euo pipefail -x ../imagemagick.sh) > palette.log 2>&1; then
  cat palette.log >&2
  echo "road: the road without img2rle16 failed on a palette PNG" >&2
  exit 1
fi
if ! file -b palette/logo.bmp | grep -q ' x 16, '; then
  file palette/logo.bmp >&2
  echo "road: the palette PNG became a BMP of palette indices" >&2
  exit 1
fi
differing=$(compare -metric AE palette/logo.bmp palette/look.bmp null: 2>&1 || true)
if [ "$differing" != 0 ]; then
  echo "road: on a palette PNG, unrle16 --bmp gives a picture that differs in $differing pixels" >&2
  exit 1
fi
# The README's example of img2rle16's summary: the command (its first line,
# after "$ ") prints the lines that follow it, on the road's picture and
# the sample, into a folder of its own.
block summary > summary.txt
mkdir -p summary/samples
cp logo.png summary/ && cp "$root/samples/ui.bmp" summary/samples/
command=$(head -n 1 summary.txt)
if [[ "$command" != '$ img2rle16 '* ]] ||
   ! (cd summary && bash -c "${command#\$ }") > summary.out 2>&1 ||
   ! diff <(tail -n +2 summary.txt) summary.out >&2; then
  echo "road: the README's img2rle16 example does not print what the README shows" >&2
  exit 1
fi
# The picture seen through unrle16 --bmp is the RGB565 BMP, pixel for pixel.
differing=$(compare -metric AE logo.bmp look.bmp null: 2>&1 || true)
if [ "$differing" != 0 ]; then
  echo "road: unrle16 --bmp gives a picture that differs from logo.bmp in $differing pixels" >&2
  exit 1
fi
# The stream as an object file lies in a read-only section: in flash.
if ! arm-none-eabi-nm logo_stream.o | grep -q ' R _binary_logo_bmp_out_start$'; then
  arm-none-eabi-nm logo_stream.o >&2
  echo "road: the stream of ld -r -b binary is not read-only data" >&2
  exit 1
fi

# What the panel must get: the PNG as ImageMagick reads it, each colour
# rounded to the nearest RGB565 level, high byte first, rows from the top.
convert logo.png -depth 16 -endian MSB rgb:logo.rgb
python3 - logo.rgb > expected.c <<'PYTHON'
import sys
rgb = open(sys.argv[1], "rb").read()
out = []
for i in range(0, len(rgb), 6):
    sample = lambda c: rgb[i + 2 * c] << 8 | rgb[i + 2 * c + 1]
    r, g, b = (round(sample(c) * top / 65535) for c, top in ((0, 31), (1, 63), (2, 31)))
    v = r << 11 | g << 5 | b
    out += [v >> 8, v & 0xFF]
print("const unsigned char expected_pixels[%d] = {%s};" % (len(out), ",".join(map(str, out))))
PYTHON

# The firmware: the decoder with the README's flags, img2rle16's asset, the
# README's show_logo, docs/firmware.md's bands and rectangles (draw.c,
# pieces.c), and the panel.
flags=(-std=c99 -ffreestanding -Wall -Wextra -pedantic -Werror -O2 "${core_flags[@]}")
arm-none-eabi-gcc "${flags[@]}" -I "$root" -I "$root/tests/firmware" -I assets -c "$root/rle/decode.c" assets/logo.c \
  show.c draw.c pieces.c expected.c "$root/tests/firmware/road_main.c"
arm-none-eabi-gcc "${core_flags[@]}" -nostdlib -T "$script" -o road.elf "$board_object" decode.o logo.o show.o \
  draw.o pieces.o expected.o road_main.o -lgcc
"$run_qemu" "$board" road.elf

# The road of a translucent picture: a PNG with soft edges, fully
# transparent corners, opaque middles and a half-transparent bar, through
# img2rle16 --alpha (with marks) into firmware that draws it over two
# colours and blends it over a pattern (tests/firmware/road_alpha_main.c).
convert -size 48x40 xc:none -fill '#2060e0' -draw 'circle 16,18 16,4' \
  -fill '#e0a020' -draw 'rectangle 24,10 44,34' -blur 0x1.5 \
  -fill '#d0306080' -draw 'rectangle 2,30 40,36' PNG32:icon.png
img2rle16 --alpha --marks 8 -o assets icon.png > icon.log
# What the board must give, from the PNG's own pixels: each colour rounded
# to RGB565 as for logo.png, the alpha as it stands (8 bits), blended per
# channel as docs/firmware.md says, over the test's two colours (stream
# order) and over road_alpha_main.c's pattern in a framebuffer with the
# picture at (3, 2) (input order).
convert icon.png -depth 16 -endian MSB rgba:icon.rgba
python3 - icon.rgba 48 40 > expected_alpha.c <<'PYTHON'
import sys
data = open(sys.argv[1], "rb").read()
width, height = int(sys.argv[2]), int(sys.argv[3])
backgrounds = (0x2945, 0xFFE0)
at_x, at_y, frame_width, frame_height = 3, 2, width + 8, height + 5
assert len(data) == 8 * width * height
def pixel(x, y):
    i = 8 * (y * width + x)
    sample = lambda c: data[i + 2 * c] << 8 | data[i + 2 * c + 1]
    r, g, b = (round(sample(c) * top / 65535) for c, top in ((0, 31), (1, 63), (2, 31)))
    assert sample(3) % 257 == 0, "icon.png is not 8-bit"
    return r << 11 | g << 5 | b, sample(3) // 257
def blend(s, d, a):
    out = 0
    for shift, top in ((11, 31), (5, 63), (0, 31)):
        sc, dc = s >> shift & top, d >> shift & top
        out |= (sc * a + dc * (255 - a) + 127) // 255 << shift
    return out
def pattern(x, y):
    return ((x * 40503 + y * 9973) * 2654435761 & 0xFFFFFFFF) >> 16
alphas = [pixel(x, y)[1] for y in range(height) for x in range(width)]
assert 0 in alphas and 255 in alphas and any(0 < a < 255 for a in alphas), "icon.png lacks a kind of pixel"
over = []
for d in backgrounds:
    row = []
    for y in range(height):
        for x in range(width):
            s, a = pixel(x, y)
            v = blend(s, d, a)
            row += [v >> 8, v & 0xFF]
    over.append(row)
frame = []
for y in range(frame_height):
    for x in range(frame_width):
        v = pattern(x, y)
        if at_x <= x < at_x + width and at_y <= y < at_y + height:
            s, a = pixel(x - at_x, y - at_y)
            v = blend(s, v, a)
        frame += [v & 0xFF, v >> 8]
c = lambda values: "{%s}" % ",".join(map(str, values))
print("#include <stdint.h>")
print("const uint16_t backgrounds[2] = {%s};" % ",".join(map(str, backgrounds)))
print("const unsigned char over_pixels[2][%d] = {%s};" % (2 * width * height, ",".join(map(c, over))))
print("const unsigned char blended_pixels[%d][%d] = {%s};" % (frame_height, 2 * frame_width,
      ",".join(c(frame[2 * frame_width * y:2 * frame_width * (y + 1)]) for y in range(frame_height))))
PYTHON
arm-none-eabi-gcc "${flags[@]}" -I "$root" -I "$root/tests/firmware" -I assets -c assets/icon.c expected_alpha.c \
  "$root/tests/firmware/road_alpha_main.c"
arm-none-eabi-gcc "${core_flags[@]}" -nostdlib -T "$script" -o road_alpha.elf "$board_object" decode.o icon.o \
  expected_alpha.o road_alpha_main.o -lgcc
"$run_qemu" "$board" road_alpha.elf
