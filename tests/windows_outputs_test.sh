#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows programs, run under wine, give the native programs' outputs
# byte for byte: the same commands on the same inputs, each side in a folder
# of its own, then every file of the two folders compared, with each run's
# standard output, standard error and exit status.
#
#   windows_outputs_test.sh NATIVE_BIN WINDOWS_BIN SOURCE WORK IMAGEMAGICK
#
# NATIVE_BIN holds rle16, unrle16 and img2rle16; WINDOWS_BIN the same as
# .exe files, run with `wine` (WINEPREFIX as the caller set it).
set -euo pipefail

native_bin=$1 windows_bin=$2 source=$3 work=$4 convert=$5
name=windows_outputs_test
source "$(dirname "${BASH_SOURCE[0]}")/shell_support.sh"

rm -rf "$work"
mkdir -p "$work/inputs"
inputs="$work/inputs"

# The inputs: the samples, pictures of each kind img2rle16 reads, and bytes
# a text mode would change (LF, CR, 0x1A) in every position.
cp "$source"/samples/*.bmp "$inputs/"
quietly "$convert" -size 97x61 gradient:#203060-#f0c040 -rotate 90 "$inputs/gradient.png"
quietly "$convert" -size 33x33 xc:none -fill '#e02050c0' -draw 'circle 16,16 16,2' "$inputs/icon.png"
quietly "$convert" -size 64x48 gradient:#ff8000-#0040ff -quality 90 "$inputs/baseline.jpg"
quietly "$convert" -size 61x37 gradient:#102030-#e0d0c0 -interlace JPEG -quality 85 "$inputs/progressive.jpg"
quietly "$convert" -size 37x19 gradient:#20c040-#c02040 -type TrueColor BMP3:"$inputs/rgb24.bmp"
for i in $(seq 1 2000); do printf '\n\r\032\n\032\032\r\r'; done >"$inputs/text.raw"
head -c 300000 /dev/urandom >"$inputs/noise.raw"
cp "$inputs/icon.png" "$inputs/日本.png"  # a name outside ASCII, in the messages too

# run SIDE LABEL PROGRAM ARGUMENT...: one run in SIDE's folder, its
# standard output, standard error and status kept there as LABEL.*.
run() {
  local side=$1 label=$2 program=$3
  shift 3
  local folder="$work/$side" status=0
  if [ "$side" = native ]; then
    (cd "$folder" && "$native_bin/$program" "$@" >"runs/$label.out" 2>"runs/$label.err") || status=$?
  else
    (cd "$folder" && WINEDEBUG=-all wine "$windows_bin/$program.exe" "$@" >"runs/$label.out" 2>"runs/$label.err") ||
      status=$?
  fi
  echo "$status" >"$folder/runs/$label.status"
}

for side in native windows; do
  mkdir -p "$work/$side/runs"
  cp "$inputs"/* "$work/$side/"
  for file in ui.bmp photo.bmp rgb24.bmp text.raw noise.raw; do
    run "$side" "rle16-$file" rle16 "$file" -h  # refused for the .raw files: their bytes 10-13 are no offset
    [ ! -f "$work/$side/$file.out" ] || mv "$work/$side/$file.out" "$work/$side/$file.h.out"
    run "$side" "rle16-whole-$file" rle16 "$file"
  done
  run "$side" rle16-missing rle16 missing.raw
  for file in ui.bmp photo.bmp text.raw noise.raw; do
    run "$side" "unrle16-$file" unrle16 "$file.out"
    run "$side" "unrle16-t-$file" unrle16 -t "$file.out"
  done
  run "$side" unrle16-bmp-ui unrle16 --bmp=128 ui.bmp.h.out
  run "$side" unrle16-top-down unrle16 --bmp=100 --top-down text.raw.out
  run "$side" unrle16-invalid unrle16 noise.raw
  run "$side" unrle16-missing unrle16 missing.out
  (cd "$work/$side" && if [ "$side" = native ]; then "$native_bin/unrle16" - <ui.bmp.out; else
    WINEDEBUG=-all wine "$windows_bin/unrle16.exe" - <ui.bmp.out; fi) >"$work/$side/runs/unrle16-stdin.out"
  run "$side" img2rle16-c img2rle16 -o c gradient.png icon.png baseline.jpg progressive.jpg rgb24.bmp ui.bmp
  run "$side" img2rle16-rle img2rle16 -o rle --format=rle --preview gradient.png icon.png baseline.jpg photo.bmp
  run "$side" img2rle16-dither img2rle16 -o dither --dither=diffusion --background=ffffff --preview icon.png \
    progressive.jpg
  run "$side" img2rle16-options img2rle16 -o options --name=logo --section=.flash --align=16 gradient.png
  run "$side" img2rle16-alpha img2rle16 -o alpha --alpha --marks=8 icon.png
  run "$side" img2rle16-alpha-rle img2rle16 --alpha --format=rle --preview icon.png
  run "$side" unrle16-alpha-png unrle16 --alpha=icon.alpha.rle --png=33 icon.rle
  run "$side" unrle16-alpha-bmp unrle16 --alpha=icon.alpha.rle --bmp=33 icon.rle
  run "$side" unrle16-alpha-t unrle16 -t --alpha=icon.alpha.rle icon.rle
  run "$side" img2rle16-missing img2rle16 -o missing missing.png
  run "$side" img2rle16-utf8 img2rle16 -o utf8 日本.png é.png  # to a file: UTF-8 bytes as they are
  run "$side" img2rle16-usage img2rle16 --dither=lots gradient.png
done

# Every file and every run's record, compared; the listing too.
(cd "$work/native" && find . | sort) >"$work/native.list"
(cd "$work/windows" && find . | sort) >"$work/windows.list"
diff -u "$work/native.list" "$work/windows.list" >&2 || fail "the Windows programs made other files"
compared=0
while IFS= read -r file; do
  [ -f "$work/native/$file" ] || continue
  cmp "$work/native/$file" "$work/windows/$file" >&2 || {
    diff -u "$work/native/$file" "$work/windows/$file" | head -n 20 >&2 || true
    fail "$file differs"
  }
  compared=$((compared + 1))
done <"$work/native.list"
# The runs did what they were meant to: each of these succeeded.
for label in rle16-ui.bmp unrle16-bmp-ui unrle16-top-down img2rle16-c img2rle16-rle img2rle16-dither img2rle16-options \
             img2rle16-alpha img2rle16-alpha-rle unrle16-alpha-png unrle16-alpha-bmp unrle16-alpha-t; do
  [ "$(cat "$work/native/runs/$label.status")" = 0 ] || fail "$label failed: $(cat "$work/native/runs/$label.err")"
done
cmp "$work/native/runs/unrle16-bmp-ui.out" "$source/samples/ui.bmp" || fail "unrle16 --bmp did not give back ui.bmp"
cmp "$work/native/runs/unrle16-alpha-png.out" "$work/native/icon.preview.png" ||
  fail "unrle16 --alpha --png did not give back img2rle16's preview"
echo "windows_outputs_test: $compared files the same"
