#!/usr/bin/env bash
# Usage: tests/man_test.sh SOURCE_DIR [UNRLE16]
#
# The manual pages SOURCE_DIR/man/rle16.1 and SOURCE_DIR/man/unrle16.1 must
# render without a warning and must not drift from the programs:
# - `man --warnings` reports nothing, and no line is wider than 80 columns;
# - every message the programs can print, as found in their sources (the
#   message constants and printed texts of cli/rle16.cpp; the texts
#   cli/unrle16.cpp prints, and those of rle_error_text in rle/decode.c
#   that it reports), stands
#   as a line of its own in the page's DIAGNOSTICS, with each printf
#   conversion free to be anything (FILE, N, ...); what unrle16 prints on
#   standard output may stand anywhere in its page;
# - with UNRLE16, the program built: its --version line is in its page and
#   both pages carry that version.
# Prints what is missing where, and fails then.
set -uo pipefail
# The checks at the end of pipelines count their failures in this shell.
shopt -s lastpipe
shopt -u patsub_replacement 2>/dev/null || true

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 SOURCE_DIR [UNRLE16]" >&2
  exit 2
fi
source_dir=$1
unrle16=${2:-}

for tool in man groff; do
  if ! command -v "$tool" >/dev/null; then
    echo "man_test: $tool is missing (Debian packages man-db and groff-base)" >&2
    exit 1
  fi
done

export LC_ALL=C.UTF-8
unset MAN_KEEP_FORMATTING MANOPT
# Our own pages need no sandbox, and some containers refuse its system calls.
export MAN_DISABLE_SECCOMP=1
failures=0
fail() {
  echo "man_test: $*" >&2
  failures=$((failures + 1))
}

# --- Reading the sources -----------------------------------------------------

# A C string literal, and a run of them as the compiler joins them, with the
# <cinttypes> macros (PRIu64) and other macros (a version) between them.
literal='"([^"\\]|\\.)*"'
literals="$literal([[:space:]]*(PRI[[:alnum:]]+|[A-Z_][A-Z0-9_]*|$literal))*"

# A source file as one line, comments left out.
flatten() {
  sed -e 's|//.*$||' "$1" | tr '\n' ' '
}

# The text a run of literals stands for, one line: macros from <cinttypes>
# become the conversion they complete, any other macro a %s, and the final
# newline goes (every message is a line).
literal_text() {
  sed -E -e 's/"[[:space:]]*PRI[[:alnum:]]*[[:space:]]*"/d/g' \
         -e 's/"[[:space:]]*[A-Z_][A-Z0-9_]*[[:space:]]*"/%s/g' \
         -e 's/"[[:space:]]*"//g' \
         -e 's/^"//; s/"$//; s/\\n$//'
}

# An extended regular expression for one whole line of that text, each printf
# conversion matching anything.
line_pattern() {
  local text re
  text=$(printf '%s' "$1" | sed -E 's/%[-+ #0-9.]*[hljzt]*[diouxXscp]/\x01/g')
  re=$(printf '%s' "$text" | sed -E 's/[][\.*^$(){}+?|]/\\&/g; s/\x01/.*/g')
  printf '^%s$' "$re"
}

# The literals that follow START (an ERE) in the flattened source, one text a
# line; END (an ERE) must follow them.
texts_after() {
  local flat=$1 start=$2 end=${3:-}
  grep -oE "$start[[:space:]]*$literals[[:space:]]*$end" <<<"$flat" |
    sed -E "s/^$start[[:space:]]*//; s/[[:space:]]*$end\$//" |
    while IFS= read -r run; do literal_text <<<"$run"; done
}

# --- Reading the pages -------------------------------------------------------

# The page as a reader sees it, lines trimmed: one paragraph a line, no
# hyphenation, so that each message is whole.
render_wide() {
  MANWIDTH=1000 MANROFFOPT=-rHY=0 man -E UTF-8 -l "$1" 2>/dev/null |
    sed -E 's/^[[:space:]]+//; s/[[:space:]]+$//'
}

# The lines of one section of a rendered page.
section() {
  sed -n "/^$2\$/,/^[A-Z][A-Z ]*\$/{/^[A-Z][A-Z ]*\$/d;p}" <<<"$1"
}

check_renders_cleanly() {
  local page=$1 warnings text wide
  warnings=$(MANWIDTH=80 man --warnings=w -E UTF-8 -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    fail "$page: man --warnings reports:"$'\n'"$warnings"
  fi
  text=$(MANWIDTH=80 man -E UTF-8 -l "$page" 2>/dev/null)
  if [ -z "$text" ]; then
    fail "$page: renders as nothing"
  fi
  wide=$(grep -nE '^.{81,}' <<<"$text")
  if [ -n "$wide" ]; then
    fail "$page: lines wider than 80 columns at MANWIDTH=80:"$'\n'"$wide"
  fi
}

# Each text (one a line on standard input) must be a whole line of LINES.
# WHERE names the place for the message.
expect_lines() {
  local lines=$1 where=$2 from=$3 text count=0
  awk '!seen[$0]++' | while IFS= read -r text; do
    [ -n "$text" ] || continue
    count=$((count + 1))
    if ! grep -qE "$(line_pattern "$text")" <<<"$lines"; then
      fail "$where lacks the line \"$text\" ($from)"
    fi
  done
  if [ "$count" -eq 0 ]; then
    fail "no messages found in $from: has the source changed shape?"
  fi
}

# --- The checks --------------------------------------------------------------

rle16_page=$source_dir/man/rle16.1
unrle16_page=$source_dir/man/unrle16.1
for page in "$rle16_page" "$unrle16_page"; do
  if [ ! -f "$page" ]; then
    fail "$page is missing"
    continue
  fi
  check_renders_cleanly "$page"
done
[ "$failures" -eq 0 ] || exit 1

rle16_text=$(render_wide "$rle16_page")
unrle16_text=$(render_wide "$unrle16_page")
rle16_diagnostics=$(section "$rle16_text" DIAGNOSTICS)
unrle16_diagnostics=$(section "$unrle16_text" DIAGNOSTICS)
[ -n "$rle16_diagnostics" ] || fail "$rle16_page has no DIAGNOSTICS section"
[ -n "$unrle16_diagnostics" ] || fail "$unrle16_page has no DIAGNOSTICS section"

# rle16: every message goes to standard output. Its messages are the MSG_ and
# FMT_ constants, any other constant that reads as words (not the "./",
# ".out" and "-h" pieces) and any text printed directly.
rle16_source=$source_dir/cli/rle16.cpp
flat=$(flatten "$rle16_source")
{
  texts_after "$flat" 'constexpr const char\* (MSG|FMT)_[A-Z0-9_]+ ='
  texts_after "$flat" 'constexpr const char\* [A-Za-z0-9_]+ =' | grep ' '
  texts_after "$flat" '(^|[^[:alnum:]_])(printf|puts|say)\('
} | expect_lines "$rle16_diagnostics" "DIAGNOSTICS of $rle16_page" "$rle16_source"

# unrle16: the texts of its calls. Standard error is DIAGNOSTICS; standard
# output (the -t line, --version) may be anywhere in the page.
unrle16_source=$source_dir/cli/unrle16.cpp
flat=$(flatten "$unrle16_source")
{
  texts_after "$flat" 'fprintf\([[:space:]]*stderr[[:space:]]*,'
  texts_after "$flat" 'fputs\(' ',[[:space:]]*stderr[[:space:]]*\)'
  texts_after "$flat" 'constexpr const char\* USAGE ='
} | expect_lines "$unrle16_diagnostics" "DIAGNOSTICS of $unrle16_page" \
                 "$unrle16_source, standard error"
{
  texts_after "$flat" '(^|[^[:alnum:]_])printf\('
  texts_after "$flat" 'fputs\(' ',[[:space:]]*stdout[[:space:]]*\)'
} | expect_lines "$unrle16_text" "$unrle16_page" "$unrle16_source, standard output"

# A usage error is printed through the format of usage_error, its text in
# place of the first conversion.
usage_format=$(texts_after "$(grep -oE 'usage_error\([^)]*\)[[:space:]]*\{[^}]*' <<<"$flat")" \
                 'fprintf\([[:space:]]*stderr[[:space:]]*,' | head -n 1)
if [ -z "$usage_format" ]; then
  fail "no format found in usage_error of $unrle16_source"
else
  texts_after "$flat" 'usage_error\(' ',' |
    while IFS= read -r text; do
      [ -n "$text" ] || continue
      printf '%s\n' "${usage_format/\%s/$text}"
    done |
    expect_lines "$unrle16_diagnostics" "DIAGNOSTICS of $unrle16_page" \
                 "usage_error calls in $unrle16_source"
fi

# The decoder's error texts, as unrle16 reports them: the line must fit the
# format that prints rle_error_text and hold the text. Left out: RLE_OK, never
# reported, and RLE_OVER_CAPACITY, which cannot happen because unrle16 checks
# a stream without a capacity.
decode_source=$source_dir/rle/decode.c
error_format=$(texts_after "$(grep -oE 'fprintf\([^;]*rle_error_text' <<<"$flat")" \
                 'fprintf\([[:space:]]*stderr[[:space:]]*,' | head -n 1)
error_texts=$(flatten "$decode_source" |
  grep -oE 'case RLE_[A-Z_]+:[[:space:]]*return[[:space:]]*"[^"]*"' |
  grep -vE 'case RLE_(OK|OVER_CAPACITY):' | sed -E 's/.*return[[:space:]]*"([^"]*)"/\1/')
if [ -z "$error_format" ] || [ -z "$error_texts" ]; then
  fail "no rle_error_text report found in $unrle16_source or no texts in $decode_source"
else
  error_lines=$(grep -E "$(line_pattern "$error_format")" <<<"$unrle16_diagnostics")
  while IFS= read -r text; do
    if ! grep -qF -- "$text" <<<"$error_lines"; then
      fail "DIAGNOSTICS of $unrle16_page lacks the line \"$error_format\" for \"$text\"" \
           "($decode_source)"
    fi
  done <<<"$error_texts"
fi

# The version, from the program itself.
if [ -n "$unrle16" ]; then
  version_line=$("$unrle16" --version 2>/dev/null) ||
    fail "$unrle16 --version failed"
  [ -n "$version_line" ] && grep -qF -- "$version_line" <<<"$unrle16_text" ||
    fail "$unrle16_page does not show \"$version_line\" (unrle16 --version)"
  version=${version_line##* }
  for page in "$rle16_page" "$unrle16_page"; do
    grep -qE "^\.TH .*\"rle16 ${version//./\\.}\"" "$page" ||
      fail "$page: .TH does not name the version \"rle16 $version\""
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "man_test: $failures problem(s)" >&2
  exit 1
fi
echo "man_test: both pages render cleanly and list every message"
