#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The Windows zip as a user gets it: made by cpack, unpacked, holding the
# programs, their manual pages as text, the README and the licence (and,
# with img2rle16, the notices and versions of the libraries it holds), and
# the unpacked programs working on their own (run by RLE16_EMULATOR, wine).
# A second packing of the same build gives the same zip.
#
#   windows_zip_test.sh BUILD SOURCE WORK VERSION
set -euo pipefail

build=$1 source=$2 work=$3 version=$4
name=windows_zip_test
source "$(dirname "${BASH_SOURCE[0]}")/installed_programs.sh"

rm -rf "$work"
mkdir -p "$work"
quietly cpack --config "$build/CPackConfig.cmake" -B "$work" -G ZIP
folder=rle16-$version-windows-x86_64
[ -f "$work/$folder.zip" ] || fail "cpack made no $folder.zip: $(ls "$work")"
(cd "$work" && cmake -E tar xf "$folder.zip")

expected=(LICENSE.txt README.md rle16.exe rle16.txt unrle16.exe unrle16.txt)
# The libraries img2rle16 holds, each with its notice, and the runtime
# every program holds.
libraries=(zlib libpng libjpeg-turbo lcms2 giflib libwebp mingw-w64-common)
if [ "${RLE16_WITH_IMG2RLE16:-0}" = 1 ]; then
  expected+=(img2rle16.exe img2rle16.txt licences/versions.txt)
  for library in "${libraries[@]}"; do
    expected+=("licences/$library.txt")
  done
fi
listed=$(cd "$work/$folder" && find . -type f | sed 's|^\./||' | sort | tr '\n' ' ')
wanted=$(printf '%s\n' "${expected[@]}" | sort | tr '\n' ' ')
[ "$listed" = "$wanted" ] || fail "the zip holds: $listed (expected: $wanted)"
# The pages as text: their sections, no formatting codes left.
for page in "$work/$folder"/*.txt; do
  [ "$(basename "$page")" = LICENSE.txt ] && continue
  grep -q '^DIAGNOSTICS' "$page" || fail "$(basename "$page") has no DIAGNOSTICS section"
  ! grep -q $'[\b\033]' "$page" || fail "$(basename "$page") holds formatting codes"
done
grep -q 'Permission is hereby granted' "$work/$folder/LICENSE.txt" || fail "LICENSE.txt is not the licence"
if [ "${RLE16_WITH_IMG2RLE16:-0}" = 1 ]; then
  notices=$work/$folder/licences
  for library in "${libraries[@]}"; do
    grep -qi 'copyright' "$notices/$library.txt" || fail "licences/$library.txt holds no copyright notice"
  done
  grep -qx 'This software is based in part on the work of the Independent JPEG Group.' \
    "$notices/libjpeg-turbo.txt" || fail "licences/libjpeg-turbo.txt lacks the Independent JPEG Group's sentence"
  grep -q 'PATENTS\|patent' "$notices/libwebp.txt" || fail "licences/libwebp.txt lacks libwebp's PATENTS"
  for library in zlib libpng libjpeg-turbo lcms2 giflib libwebp; do
    grep -Eq "^$library [0-9][^ ]* \(Debian source package [^ ]+ [^ )]+\)$" "$notices/versions.txt" ||
      fail "licences/versions.txt does not give $library's versions: $(cat "$notices/versions.txt")"
  done
fi
# Packed again from the same build: the same bytes (the programs stripped
# with the same stamp, the entries with the same times).
quietly cpack --config "$build/CPackConfig.cmake" -B "$work/again" -G ZIP
cmp "$work/$folder.zip" "$work/again/$folder.zip" || fail "two packings of one build differ"
check_programs "$work/$folder" "$work/run" "$version" "the zip's" .exe
echo "windows_zip_test: $folder.zip holds ${#expected[@]} files, its programs work"
