# SPDX-License-Identifier: MIT
# Sourced by install_test.sh and package_test.sh: what both need to judge a
# pair of programs installed somewhere other than the build tree.
#
# Expects `name` (the test's name, for messages). RLE16_EMULATOR (a command
# line) runs the target's programs in a cross build.

read -r -a emulator <<<"${RLE16_EMULATOR:-}"
source "$(dirname "${BASH_SOURCE[0]}")/shell_support.sh"

# check_programs BIN WORK VERSION WHAT [SUFFIX]: the rle16 and unrle16 in BIN
# (their names ending in SUFFIX, as .exe) work on
# their own: a BMP compressed under -h decodes to its pixel bytes (the
# sample's pixels start at byte 66 and are whole), and unrle16 names VERSION;
# with RLE16_WITH_IMG2RLE16=1 (where the build has it), img2rle16 too: it
# turns the sample into a stream of its 128x96 pixels.
# WORK is a scratch directory; WHAT names the programs in messages.
check_programs() {
  local bin=$1 work=$2 version=$3 what=$4 x=${5:-} report shown
  mkdir -p "$work"
  cp "$source/samples/ui.bmp" "$work/"
  report=$(cd "$work" && "${emulator[@]}" "$bin/rle16$x" ui.bmp -h)
  grep -q "^All ok! Compressed file 'ui.bmp.out' created!$" <<<"$report" ||
    fail "$what rle16 said: $report"
  "${emulator[@]}" "$bin/unrle16$x" "$work/ui.bmp.out" | cmp - <(tail -c +67 "$work/ui.bmp") ||
    fail "$what unrle16 did not give back the sample's pixels"
  shown=$("${emulator[@]}" "$bin/unrle16$x" --version)
  [ "$shown" = "unrle16 $version" ] || fail "$what unrle16 --version printed '$shown'"
  if [ "${RLE16_WITH_IMG2RLE16:-0}" = 1 ]; then
    [ -x "$bin/img2rle16$x" ] || fail "$what img2rle16 is missing"
    report=$(cd "$work" && "${emulator[@]}" "$bin/img2rle16$x" --format=rle ui.bmp) ||
      fail "$what img2rle16 failed: $report"
    shown=$("${emulator[@]}" "$bin/unrle16$x" -t "$work/ui.rle")
    [[ "$shown" == *": 12288 pixels, "* ]] || fail "$what img2rle16 made a stream of: $shown"
  fi
}
