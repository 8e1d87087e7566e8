#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source file of the project names its licence in one of its first
# three lines (after a #! line or a roff preprocessor line; a JSON file in
# its "license" field), and LICENSE holds the MIT text.
#
#   licence_test.sh SOURCE
set -euo pipefail

source=$1
cd "$source"
grep -q '^Permission is hereby granted, free of charge' LICENSE || {
  echo "licence_test: LICENSE does not hold the MIT licence text" >&2
  exit 1
}

# Files that git ignores (a build tree elsewhere, notes of the checkout's
# own) are nobody's sources.
ignored() {
  git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1 && git -C "$source" check-ignore -q -- "$1"
}

missing=()
while IFS= read -r -d '' file; do
  ignored "$file" && continue
  # Text only: the saved fuzz inputs and the sample pictures are data.
  grep -Iq . "$file" || continue
  # JSON has no comments: its own licence field says it.
  case $file in
    *.json | *.json.in) pattern='"license": "MIT"' ;;
    *) pattern='SPDX-License-Identifier: MIT' ;;
  esac
  if [[ $file == *.json* ]]; then
    grep -qF "$pattern" "$file" || missing+=("$file")
  else
    head -n 3 "$file" | grep -qF "$pattern" || missing+=("$file")
  fi
done < <(find . \( -path './build*' -o -path './.git' -o -path './fuzz/corpus' \) -prune -o -type f \
         ! -name '*.md' ! -name LICENSE ! -name .gitignore -print0)
if [ ${#missing[@]} -ne 0 ]; then
  printf 'licence_test: no SPDX-License-Identifier: MIT line at the top of %s\n' "${missing[@]}" >&2
  exit 1
fi
