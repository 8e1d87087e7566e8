#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# docs/hacking.md's map of the house is the tree: every file of the codec
# (rle/), of the programs (cli/) and of the conversion (convert/) is named in its section "The house"
# (a header by itself or by the .cpp file of the same name), and every file
# name that section gives in backticks is there.
#
#   house_test.sh SOURCE
set -euo pipefail

source=$1
cd "$source"
section=$(awk '/^## The house$/ { inside = 1; next } /^## / { inside = 0 } inside' docs/hacking.md)
[ -n "$section" ] || { echo "house_test: docs/hacking.md has no section \"The house\"" >&2; exit 1; }
named=$(grep -o '`[^`]*`' <<<"$section" | tr -d '`')

problems=()
while IFS= read -r file; do
  base=${file##*/}
  grep -qxF "$base" <<<"$named" || grep -qxF "$file" <<<"$named" ||
    { [[ $base == *.h ]] && grep -qxF "${base%.h}.cpp" <<<"$named"; } || problems+=("$file is not named in the map")
done < <(find rle cli convert -type f | sort)
while IFS= read -r name; do
  case $name in
    *.h | *.c | *.cpp | *.S | *.in) ;;
    *) continue ;;
  esac
  if [ ! -e "$name" ] && [ -z "$(find rle cli convert -name "${name##*/}" -print -quit)" ]; then
    problems+=("the map names $name, which is not in the tree")
  fi
done <<<"$named"
if [ ${#problems[@]} -gt 0 ]; then
  printf 'house_test: %s\n' "${problems[@]}" >&2
  exit 1
fi
