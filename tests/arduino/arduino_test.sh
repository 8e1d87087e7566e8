#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The decoder for Arduino and PlatformIO users, tested as they would meet it.
#
#   arduino_test.sh library SOURCE WORK IMG2RLE16
#     scripts/arduino-library writes the library and its zip; the zip holds
#     the library; library.properties and library.json name the version and
#     files that are there; the example sketch compiles with Debian's
#     arduino-builder for the Uno, within its flash and RAM.
#   arduino_test.sh fresh SOURCE WORK
#     a fresh clone of the tree (as it is, a git repository with an origin),
#     followed word for word as the README says: scripts/run, then
#     scripts/arduino-library out, which builds img2rle16 itself; the
#     library names the origin as its url.
#   arduino_test.sh simavr SOURCE WORK IMG2RLE16
#     tests/arduino/decode_avr.c with rle/decode.c, built for an ATmega2560
#     and run under simavr: a sample made into a PROGMEM asset by img2rle16,
#     decoded row by row from pieces copied out of flash (and with pixels
#     skipped), every pixel checked against the sample BMP on the device;
#     and docs/firmware.md's draw_logo_from_pieces on the same, with its
#     marks in program memory.
set -euo pipefail

mode=$1 source=$2 work=$3 img2rle16=${4:-}
name="arduino_test ($mode)"
source "$(dirname "${BASH_SOURCE[0]}")/../shell_support.sh"

rm -rf "$work"
mkdir -p "$work"
version=$(awk '/^#define RLE16_VERSION_(MAJOR|MINOR|PATCH) /{v = v (v == "" ? "" : ".") $3} END{print v}' \
  "$source/rle/rle.h")
[ -n "$version" ] || fail "no version in rle/rle.h"

case $mode in
  library)
    RLE16_URL=https://rle16.invalid/rle16 quietly "$source/scripts/arduino-library" "$work/out" "$img2rle16"
    library="$work/out/rle16"
    # The zip a user adds holds the library as written.
    mkdir "$work/unzipped"
    (cd "$work/unzipped" && cmake -E tar xf "$work/out/rle16.zip")
    diff -r "$library" "$work/unzipped/rle16" >/dev/null || fail "rle16.zip does not hold the library"
    # The decoder's sources are the project's, not copies that drift.
    cmp -s "$library/src/rle/decode.c" "$source/rle/decode.c" || fail "src/rle/decode.c differs from rle/decode.c"
    cmp -s "$library/src/rle/rle.h" "$source/rle/rle.h" || fail "src/rle/rle.h differs from rle/rle.h"
    grep -qx "version=$version" "$library/library.properties" || fail "library.properties lacks version=$version"
    grep -qx "includes=rle16.h" "$library/library.properties" || fail "library.properties lacks includes=rle16.h"
    grep -qx "url=https://rle16.invalid/rle16" "$library/library.properties" || fail "library.properties lacks its url"
    # PlatformIO's description: its version, and every file it names there.
    python3 - "$library" "$version" <<'PYTHON' || fail "library.json does not describe the library"
import json, os, sys
library, version = sys.argv[1], sys.argv[2]
meta = json.load(open(os.path.join(library, "library.json")))
assert meta["version"] == version, meta["version"]
build = meta["build"]
src = os.path.join(library, build["srcDir"])
assert os.path.isdir(src) and os.path.isdir(os.path.join(library, build["includeDir"]))
for rule in build["srcFilter"]:
    assert rule.startswith("+<") and os.path.isfile(os.path.join(src, rule[2:-1])), rule
assert os.path.isfile(os.path.join(library, build["includeDir"], meta["headers"]))
for example in meta["examples"]:
    assert os.path.isfile(os.path.join(library, example)), example
PYTHON
    # The example, for the Uno. Debian's AVR core needs DECIMAL_DIG, which
    # Debian's avr-gcc 5 leaves undefined in C++11 (WString.cpp, not ours).
    mkdir -p "$work/sketch-build"
    if ! log=$(arduino-builder -compile -hardware /usr/share/arduino/hardware -tools /usr/bin \
        -libraries "$work/out" -fqbn arduino:avr:uno -build-path "$work/sketch-build" \
        -prefs='tools.ctags.path=/usr/bin' -prefs='tools.ctags.cmd.path={path}/arduino-ctags' \
        -prefs='tools.ctags.pattern="{cmd.path}" -u --language-force=c++ -f - --c++-kinds=svpf --fields=KSTtzns --line-directives "{source_file}"' \
        -prefs='compiler.cpp.extra_flags=-DDECIMAL_DIG=17' \
        "$library/examples/DrawPicture/DrawPicture.ino" 2>&1); then
      echo "$log" >&2
      fail "the example sketch does not compile for the Uno"
    fi
    grep -E '^(Sketch uses|Global variables use)' <<<"$log" || true
    # The decoder alone for the Uno's core, as the library builds it there.
    quietly avr-gcc -std=gnu11 -mmcu=atmega328p -Os -I "$library/src" -c "$library/src/rle/decode.c" \
      -o "$work/decode-atmega328p.o"
    echo "the decoder for the ATmega328P at -Os: $(avr-size "$work/decode-atmega328p.o" | awk 'NR == 2 { print $1 }') bytes of code"
    [ -f "$work/sketch-build/DrawPicture.ino.hex" ] || fail "no DrawPicture.ino.hex"
    # The stream stayed in flash: the RAM used is far below its 2769 bytes.
    ram=$(sed -n 's/^Global variables use \([0-9]*\) bytes.*/\1/p' <<<"$log")
    [ -n "$ram" ] && [ "$ram" -lt 1024 ] || fail "the sketch takes ${ram:-?} bytes of RAM: the stream is not in flash"
    ;;
  fresh)
    # The tree as a repository of its own, and its clone.
    mkdir "$work/origin"
    tar -C "$source" --exclude='./build*' --exclude=./.git --exclude=./out -cf - . | tar -C "$work/origin" -xf -
    quietly git -C "$work/origin" init -q
    quietly git -C "$work/origin" add -A
    quietly git -C "$work/origin" -c user.name=test -c user.email=test@invalid commit -q -m tree
    quietly git clone -q "$work/origin" "$work/clone"
    cd "$work/clone"
    quietly scripts/run samples/ui.bmp -h
    quietly scripts/arduino-library out
    [ -f out/rle16.zip ] && [ -f out/rle16/examples/DrawPicture/picture.c ] || fail "no library in out/"
    grep -qx "url=$work/origin" out/rle16/library.properties || fail "library.properties does not name the origin"
    # out/ is ignored: the clone stays clean.
    [ -z "$(git status --porcelain)" ] || fail "the clone has changes after the README's commands:"$'\n'"$(git status --porcelain)"
    ;;
  simavr)
    cd "$work"
    cp "$source/samples/ui.bmp" .
    quietly "$img2rle16" --progmem --name=picture ui.bmp
    # The same as docs/firmware.md's logo, for its draw_logo_from_pieces
    # (the block after <!-- road:pieces -->), with its marks.
    quietly "$img2rle16" --progmem --name=logo ui.bmp
    awk '$0 == "<!-- road:pieces -->" { found = 1; next }
         found && /^```/ { if (inside) exit; inside = 1; next }
         inside { print }' "$source/docs/firmware.md" > pieces.c
    [ -s pieces.c ] || fail "docs/firmware.md has no road:pieces block"
    { echo '#include <avr/pgmspace.h>'
      xxd -i ui.bmp | sed 's/^unsigned char ui_bmp\[\] =/const unsigned char ui_bmp[] PROGMEM =/'
    } > reference.c
    quietly avr-gcc -std=gnu99 -mmcu=atmega2560 -Os -Wall -Wextra -Werror -I "$source" -I . \
      "$source/tests/arduino/decode_avr.c" picture.c logo.c pieces.c reference.c "$source/rle/decode.c" \
      -o decode_avr.elf
    # simavr ends when the program sleeps, whatever it found: the verdict
    # is the line it printed.
    output=$(timeout 300 simavr -m atmega2560 -f 16000000 decode_avr.elf 2>&1) || fail "simavr failed: $output"
    verdict=$(tr -d '\r' <<<"$output" | grep -aoE '(PASS|FAIL) .*' | sed 's/\x1b\[[0-9;]*m//g') || true
    echo "$verdict"
    [[ "$verdict" == "PASS "* ]] || fail "on the ATmega2560: ${verdict:-no verdict}"$'\n'"$output"
    ;;
  *)
    fail "no such mode"
    ;;
esac
