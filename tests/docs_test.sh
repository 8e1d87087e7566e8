#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: docs_test.sh SOURCE BUILD WORK CC CXX LIBRARY
# The README's examples as a reader would try them:
#   - each block after a line <!-- example:NAME --> whose lines begin with
#     "$ " is a session: each such command runs, in WORK with a copy of the
#     samples and of scripts/ and BUILD as build/, and what it prints must
#     be the lines that follow it in the README;
#   - the C block after <!-- example:library --> is compiled with CC, linked
#     with LIBRARY (the encoder's C++ runtime through CXX), and run; it must
#     print what the README says it prints ("prints `...`");
#   - the C blocks of docs/firmware.md's "Translucent pictures" are compiled
#     with CC (C99, every warning an error) against the icon.h that
#     BUILD's img2rle16 --alpha writes for a translucent PNG (made with
#     ImageMagick), with its icon.c; without img2rle16 in BUILD, against
#     an icon.h that declares the picture as it would.
# The road's examples (<!-- road:NAME -->) are walked by tests/firmware/road.sh.
set -euo pipefail

source=$1 build=$2 work=$3 cc=$4 cxx=$5 library=$6
name=docs_test
source "$source/tests/shell_support.sh"
readme=$source/README.md

# The code block that follows the line <!-- example:NAME -->.
block() {
  awk -v mark="<!-- example:$1 -->" '
    $0 == mark { found = 1; next }
    found && /^```/ { if (inside) exit; inside = 1; next }
    inside { print }' "$readme"
}

rm -rf "$work"
mkdir -p "$work/tree"
cp -r "$source/samples" "$source/scripts" "$work/tree/"
ln -s "$build" "$work/tree/build"

sessions=$(grep -o '^<!-- example:[a-z-]* -->$' "$readme" | sed 's/<!-- example:\(.*\) -->/\1/' | grep -vx library || true)
[ -n "$sessions" ] || fail "the README has no example sessions"
for session in $sessions; do
  block "$session" > "$work/$session.txt"
  grep -q '^\$ ' "$work/$session.txt" || fail "example:$session holds no command"
  # Each command with the lines it must print, in turn.
  expected=$work/$session.expected
  got=$work/$session.got
  : > "$expected"
  : > "$got"
  while IFS= read -r line; do
    if [[ "$line" == '$ '* ]]; then
      (cd "$work/tree" && bash -c "${line#\$ }") >> "$got" 2>"$work/$session.err" ||
        { cat "$work/$session.err" >&2; fail "example:$session: '${line#\$ }' failed"; }
    else
      printf '%s\n' "$line" >> "$expected"
    fi
  done < "$work/$session.txt"
  diff "$expected" "$got" >&2 || fail "example:$session does not print what the README shows"
done

# The library in a few lines.
block library > "$work/library.c"
[ -s "$work/library.c" ] || fail "the README has no example:library"
want=$(awk '/<!-- example:library -->/ { found = 1 } found && /^prints `/ { sub(/^prints `/, ""); sub(/`.*/, ""); print; exit }' "$readme")
[ -n "$want" ] || fail "the README does not say what example:library prints"
quietly "$cc" -std=c99 -Wall -Wextra -pedantic -Werror -I "$source" -c "$work/library.c" -o "$work/library.o"
quietly "$cxx" "$work/library.o" "$library" -o "$work/library"
got=$("$work/library") || fail "example:library exits with a failure"
[ "$got" = "$want" ] || fail "example:library prints '$got', the README says '$want'"
# docs/firmware.md's translucent pictures, each block compiled.
mkdir -p "$work/translucent"
awk '/^## Translucent pictures/ { section = 1; next } /^## / { section = 0 }
     section && /^```c$/ { n++; inside = 1; next } inside && /^```$/ { inside = 0; next }
     inside { print > (dir "/block" n ".c") }' dir="$work/translucent" "$source/docs/firmware.md"
blocks=("$work"/translucent/block*.c)
[ -f "${blocks[0]}" ] || fail "docs/firmware.md has no C blocks under Translucent pictures"
# Their icon.h and icon.c as img2rle16 --alpha writes them, from a PNG
# with transparent, translucent and opaque pixels (ImageMagick, as
# img2rle16's own tests); a build without img2rle16 has only a header that
# declares what it would.
icon=$work/translucent/icon
if [ -x "$build/img2rle16" ]; then
  quietly convert -size 24x20 xc:none -fill '#e04020' -draw 'circle 12,10 12,2' -blur 0x1 \
    -fill '#2060f080' -draw 'rectangle 0,14 23,17' PNG32:"$icon.png"
  quietly "$build/img2rle16" --alpha -o "$work/translucent" "$icon.png"
  grep -q rle_image_draw_alpha "$icon.c" || fail "img2rle16 --alpha wrote an icon.c without an alpha plane"
  blocks+=("$icon.c")
  asset="img2rle16 --alpha's icon.c and icon.h"
else
  printf '#include "rle/rle.h"\n#define icon_WIDTH 24\nextern const rle_image icon;\n' > "$icon.h"
  asset="a stand-in icon.h (no img2rle16 in $build)"
fi
for block in "${blocks[@]}"; do
  quietly "$cc" -std=c99 -Wall -Wextra -pedantic -Werror -I "$source" -I "$work/translucent" -c "$block" \
    -o "$block.o" || fail "docs/firmware.md: $(basename "$block") of Translucent pictures does not compile"
done
echo "$name: $(wc -w <<<"$sessions") session(s) and the library example, as the README shows them;" \
  "docs/firmware.md's translucent blocks compiled with $asset"
