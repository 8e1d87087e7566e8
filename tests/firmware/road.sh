#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: road.sh WORK BOARD "CORE FLAGS" LINKER_SCRIPT BOARD_OBJECT RUN_QEMU RLE16 UNRLE16
# Walks the road of the README ("From a picture to a panel") on a picture it
# makes with ImageMagick: every command of the README's road block runs as
# it stands, in WORK, with this build's rle16 and unrle16 on PATH; then the
# README's show_picture is built for BOARD with the decoder and the stream
# in flash, and run under QEMU on a panel that checks every pixel it gets
# (tests/firmware/road_main.c). Needs ImageMagick, xxd and the bare-metal
# ARM tools.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
work=$1 board=$2 core=$3 script=$4 board_object=$5 run_qemu=$6 rle16=$7 unrle16=$8
read -r -a core_flags <<<"$core"
rm -rf "$work"
mkdir -p "$work/bin"
cd "$work"

# The code block that follows the line <!-- road:NAME --> in the README.
block() {
  awk -v mark="<!-- road:$1 -->" '
    $0 == mark { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$root/README.md"
}
block commands > commands.sh
block show > show.c
if [ ! -s commands.sh ] || [ ! -s show.c ]; then
  echo "road: the README's road blocks (<!-- road:commands -->, <!-- road:show -->) are missing" >&2
  exit 1
fi

# The programs as a user has them; ImageMagick's convert, not another of
# that name earlier on PATH.
ln -s "$rle16" bin/rle16
ln -s "$unrle16" bin/unrle16
export PATH="$work/bin:/usr/bin:$PATH"

# Where people start: a PNG (120x80, as show.c expects).
convert -size 120x80 gradient:'#203060-#f0c040' -fill '#d02020' -draw 'rectangle 8,8 50,40' \
  -fill white -draw 'circle 85,40 100,52' picture.png

# The README's commands, as they stand; each must succeed.
if ! bash -euo pipefail -x commands.sh > commands.log 2>&1; then
  cat commands.log >&2
  echo "road: a command of the README failed" >&2
  exit 1
fi
# The picture seen through unrle16 --bmp is the RGB565 BMP, pixel for pixel.
differing=$(compare -metric AE picture.bmp look.bmp null: 2>&1 || true)
if [ "$differing" != 0 ]; then
  echo "road: unrle16 --bmp gives a picture that differs from picture.bmp in $differing pixels" >&2
  exit 1
fi
# The stream as an object file lies in a read-only section: in flash.
if ! arm-none-eabi-nm picture_stream.o | grep -q ' R _binary_picture_bmp_out_start$'; then
  arm-none-eabi-nm picture_stream.o >&2
  echo "road: the stream of ld -r -b binary is not read-only data" >&2
  exit 1
fi

# The firmware: the decoder with the README's flags, the stream and the
# README's show_picture, and a panel that knows the picture (the RGB565
# BMP, in flash too).
xxd -i picture.bmp | sed 's/^unsigned/const unsigned/' > expected.c
flags=(-std=c99 -ffreestanding -Wall -Wextra -pedantic -Werror -O2 "${core_flags[@]}")
arm-none-eabi-gcc "${flags[@]}" -I "$root" -I "$root/firmware" -c "$root/rle/decode.c" picture.c show.c \
  expected.c "$root/tests/firmware/road_main.c"
arm-none-eabi-gcc "${core_flags[@]}" -nostdlib -T "$script" -o road.elf "$board_object" decode.o picture.o show.o \
  expected.o road_main.o -lgcc
"$run_qemu" "$board" road.elf
