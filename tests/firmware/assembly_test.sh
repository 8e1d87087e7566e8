#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: assembly_test.sh SOURCE WORK "CORE FLAGS" NAME [TOOLS]
# The assembly file rle/decode/NAME.S, assembled as it is for the core, and
# rle/decode.c compiled for the same core (-O2) hold the same sections
# (.text.rle_thumb2_input_order, ... for walk_thumb2): the same bytes, the same
# relocations. So what a maintainer
# edits (and the assembler reports on, with its own line numbers) is what
# firmware runs. TOOLS: the prefix of the compiler and binary tools,
# arm-none-eabi unless given.
set -euo pipefail

source=$1 work=$2 core=$3 walk=$4 tools=${5:-arm-none-eabi}
read -r -a core_flags <<<"$core"
name="assembly_test ($walk, $core)"
source "$source/tests/shell_support.sh"

rm -rf "$work"
mkdir -p "$work"
quietly "$tools-gcc" "${core_flags[@]}" -c "$source/rle/decode/$walk.S" -o "$work/standalone.o"
quietly "$tools-gcc" -std=c99 -ffreestanding -O2 "${core_flags[@]}" -I "$source" -c "$source/rle/decode.c" \
  -o "$work/decode.o"

# Each of the file's sections (one per byte order, and what they share),
# byte for byte and relocation for relocation.
family=${walk#walk_}
mapfile -t sections < <("$tools-readelf" -SW "$work/standalone.o" | grep -o "\.text\.rle_${family}[a-z0-9_]*" | sort -u)
[ "${#sections[@]}" -gt 0 ] || fail "$walk.S has no section .text.rle_${family}..."
bytes=0
for section in "${sections[@]}"; do
  for object in standalone decode; do
    quietly "$tools-objcopy" -O binary -j "$section" "$work/$object.o" "$work/$object.bin"
    # .rel on ARM, .rela on RISC-V.
    "$tools-readelf" -rW "$work/$object.o" | sed -n "/'.rela\\?$section'/,/^\$/p" |
      awk 'NF >= 5 && $1 ~ /^[0-9a-f]+$/ { print $1, $3, $5 }' > "$work/$object.relocations"
  done
  [ -s "$work/standalone.bin" ] || fail "$walk.S has nothing in its section $section"
  cmp -s "$work/standalone.bin" "$work/decode.bin" ||
    fail "the bytes of $section differ: rle/decode.c is not made from rle/decode/$walk.S (scripts/amalgamate-decoder)"
  cmp -s "$work/standalone.relocations" "$work/decode.relocations" ||
    fail "the relocations of $section differ"
  bytes=$((bytes + $(stat -c %s "$work/standalone.bin")))
done
echo "$name: ${sections[*]}, $bytes bytes, the same in rle/decode.c"
