#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The tree and what is said of it agree:
# - docs/hacking.md's map of the house is the tree: every file of the codec
#   (rle/), of the programs (cli/) and of the conversion (convert/) is named in its section "The house"
#   (a header by itself or by the .cpp file of the same name), and every
#   file name that section gives in backticks is there.
# - A file of rle/, cli/ and convert/ that names itself on its second line ("NAME -
#   what it is") does so by its own name, or by that name less its last
#   extension (rle16.cpp, the program rle16; decode.c.in, decode.c).
# - Every path of the tree that a tracked text file names exists. A path
#   is a word that starts with one of the tree's top directories (rle/,
#   tests/, ...) and goes on in letters, digits and . _ + - / *, not
#   preceded by a letter, digit or one of . _ $ } / ~ @ - (so that
#   build/tests/x, $build/rle/x and URLs are not paths of the tree), or
#   preceded by $root/ or ${root}/, which the scripts set to the tree's top;
#   full stops that end it are the sentence's. A component in capitals
#   (TARGET, NAME.S) or with a * stands for any name: the path must then
#   match something in the tree. Paths git ignores (samples/*.out, what a
#   run leaves in the tree) are not checked, nor the benchmarks' ratio
#   rle/memcpy, nor the saved fuzz inputs.
#
#   house_test.sh SOURCE
set -euo pipefail

source=$1
cd "$source"
git rev-parse --is-inside-work-tree >/dev/null 2>&1 ||
  { echo "house_test: $source is no git work tree: what the tree holds cannot be told" >&2; exit 1; }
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

while IFS= read -r file; do
  line=$(sed -n 2p "$file")
  [[ $line =~ ^(//|/\*|#)\ ([A-Za-z0-9_.+-]+)\ -\  ]] || continue
  name=${BASH_REMATCH[2]}
  base=${file##*/}
  [ "$name" = "$base" ] || [ "$name" = "${base%.*}" ] || problems+=("$file calls itself $name")
done < <(git ls-files rle cli convert)

# The top directories of the tree, as one alternation for grep -P.
tops=$(git ls-files | awk -F/ 'NF > 1 { print $1 }' | sort -u | sed 's/\./\\./g' | paste -sd'|' -)
not_after='(?<![A-Za-z0-9_.$}/~@-])'
path_pattern="(?:$not_after\\\$\\{?root\\}?/|$not_after)\\K(?:$tops)/[A-Za-z0-9_.+/*-]*"
while IFS= read -r found; do
  file=${found%%:*}
  path=${found#*:}
  path=${path%"${path##*[!.]}"}  # the sentence's full stops
  [ "$path" != rle/memcpy ] || continue
  git check-ignore -q --no-index "$path" && continue
  [ -e "$path" ] && continue
  # Capitals or a * in a component: a pattern, which must match.
  pattern=
  IFS=/ read -ra parts <<<"$path"
  for part in "${parts[@]}"; do
    if [[ $part =~ ^[A-Z][A-Z0-9_]*(\.[A-Za-z0-9]+)?$ || $part == *'*'* ]]; then
      [[ $part == *'*'* ]] || part=*${BASH_REMATCH[1]}
    fi
    pattern+=$part/
  done
  [[ $path == */ ]] || pattern=${pattern%/}
  if [ "$pattern" != "$path" ] && compgen -G "$pattern" >/dev/null; then
    continue
  fi
  problems+=("$file names $path, which is not in the tree")
done < <(git ls-files -z | grep -zv '^fuzz/corpus/' | xargs -0 grep -IoP "$path_pattern" | sort -u)

if [ ${#problems[@]} -gt 0 ]; then
  printf 'house_test: %s\n' "${problems[@]}" >&2
  exit 1
fi
