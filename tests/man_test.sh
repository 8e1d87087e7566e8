#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Usage: tests/man_test.sh SOURCE_DIR MESSAGES [UNRLE16]
#
# The manual pages SOURCE_DIR/man/rle16.1, unrle16.1 and img2rle16.1 must
# render without a warning and must not drift from the programs:
# - `man --warnings` reports nothing, and no line is wider than 80 columns;
# - every message the programs can print, as the program MESSAGES prints
#   their tables (cli/messages.h), stands as a line of its own in the page's
#   DIAGNOSTICS, with each printf conversion free to be anything (FILE, N,
#   ...); what a successful run prints (OUTPUT) may stand anywhere in its
#   page; each text of the decoder that unrle16 reports stands in a line of
#   the format that reports it; each reason img2rle16 gives for refusing a
#   picture stands in DIAGNOSTICS as "img2rle16: FILE: REASON", and each
#   reason a name cannot name a picture somewhere in its DIAGNOSTICS;
# - every option of img2rle16's table (convert/options.h), as MESSAGES
#   prints it ("-o DIR, --output=DIR"), is an item of the page's Options,
#   and the page lists no other;
# - with UNRLE16, the program built: its --version line is in its page and
#   every page carries that version.
# Prints what is missing where, and fails then.
set -uo pipefail
# The checks at the end of pipelines count their failures in this shell.
shopt -s lastpipe
shopt -u patsub_replacement 2>/dev/null || true

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 SOURCE_DIR MESSAGES [UNRLE16]" >&2
  exit 2
fi
source_dir=$1
messages_program=$2
unrle16=${3:-}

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

# --- Reading the tables ------------------------------------------------------

# An extended regular expression for one whole line of that text, each printf
# conversion matching anything.
line_pattern() {
  local text re
  text=$(printf '%s' "$1" | sed -E 's/%%/\x02/g; s/%[-+ #0-9.]*[hljzt]*[diouxXscpf]/\x01/g')
  re=$(printf '%s' "$text" | sed -E 's/[][\.*^$(){}+?|]/\\&/g; s/\x01/.*/g; s/\x02/%/g')
  printf '^%s$' "$re"
}

# The texts of PROGRAM's messages of kind WHERE, one a line.
texts_of() {
  awk -F '\t' -v program="$1" -v where="$2" '$1 == program && $2 == where { print $3 }' <<<"$messages"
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
img2rle16_page=$source_dir/man/img2rle16.1
for page in "$rle16_page" "$unrle16_page" "$img2rle16_page"; do
  if [ ! -f "$page" ]; then
    fail "$page is missing"
    continue
  fi
  check_renders_cleanly "$page"
done
[ "$failures" -eq 0 ] || exit 1

rle16_text=$(render_wide "$rle16_page")
unrle16_text=$(render_wide "$unrle16_page")
img2rle16_text=$(render_wide "$img2rle16_page")
rle16_diagnostics=$(section "$rle16_text" DIAGNOSTICS)
unrle16_diagnostics=$(section "$unrle16_text" DIAGNOSTICS)
img2rle16_diagnostics=$(section "$img2rle16_text" DIAGNOSTICS)
[ -n "$rle16_diagnostics" ] || fail "$rle16_page has no DIAGNOSTICS section"
[ -n "$unrle16_diagnostics" ] || fail "$unrle16_page has no DIAGNOSTICS section"
[ -n "$img2rle16_diagnostics" ] || fail "$img2rle16_page has no DIAGNOSTICS section"

if ! messages=$("$messages_program"); then
  fail "$messages_program failed"
  exit 1
fi

# rle16: every message goes to standard output, and all are in DIAGNOSTICS.
texts_of rle16 DIAGNOSTIC |
  expect_lines "$rle16_diagnostics" "DIAGNOSTICS of $rle16_page" "rle16's table"

# unrle16: standard error is DIAGNOSTICS; what it prints on success (the -t
# line, --version) may be anywhere in the page.
texts_of unrle16 DIAGNOSTIC |
  expect_lines "$unrle16_diagnostics" "DIAGNOSTICS of $unrle16_page" "unrle16's table"
texts_of unrle16 OUTPUT | expect_lines "$unrle16_text" "$unrle16_page" "unrle16's table, output"

# img2rle16: standard error is DIAGNOSTICS, each reason for refusing a
# picture after "img2rle16: FILE: "; the summary and --version anywhere.
texts_of img2rle16 DIAGNOSTIC |
  expect_lines "$img2rle16_diagnostics" "DIAGNOSTICS of $img2rle16_page" "img2rle16's table"
texts_of img2rle16 REASON | sed 's/^/img2rle16: %s: /' |
  expect_lines "$img2rle16_diagnostics" "DIAGNOSTICS of $img2rle16_page" "img2rle16's table, reasons"
texts_of img2rle16 OUTPUT | expect_lines "$img2rle16_text" "$img2rle16_page" "img2rle16's table, output"
# Each reason a name cannot name a picture stands in DIAGNOSTICS, in words.
texts_of img2rle16 NAME_REASON | while IFS= read -r text; do
  grep -qF -- "$text" <<<"$img2rle16_diagnostics" ||
    fail "DIAGNOSTICS of $img2rle16_page lacks the reason \"$text\" (img2rle16's table, names)"
done

# img2rle16's options: the table's and the items of the page's Options, the
# same both ways.
table_options=$(texts_of img2rle16 OPTION | sort)
page_options=$(sed -n '/^Options$/,/^OUTPUT$/p' <<<"$img2rle16_text" | grep -E '^-' | sort)
[ -n "$table_options" ] || fail "no options in img2rle16's table: has the source changed shape?"
while IFS= read -r option; do
  [ -n "$option" ] && fail "Options of $img2rle16_page lacks \"$option\" (img2rle16's option table)"
done < <(comm -23 <(printf '%s\n' "$table_options") <(printf '%s\n' "$page_options"))
while IFS= read -r option; do
  [ -n "$option" ] && fail "Options of $img2rle16_page lists \"$option\", which img2rle16's option table lacks"
done < <(comm -13 <(printf '%s\n' "$table_options") <(printf '%s\n' "$page_options"))

# The decoder's error texts, as unrle16 reports them: the line must fit the
# format that prints rle_error_text (BAD_STREAM) and hold the text.
error_format=$(awk -F '\t' '$1 == "unrle16" && $2 == "DIAGNOSTIC" && $3 ~ /: %s: %s at byte / { print $3 }' \
                 <<<"$messages" | head -n 1)
error_texts=$(texts_of unrle16 DECODER_ERROR)
if [ -z "$error_format" ] || [ -z "$error_texts" ]; then
  fail "no format for the decoder's errors or no error texts in the tables"
else
  error_lines=$(grep -E "$(line_pattern "$error_format")" <<<"$unrle16_diagnostics")
  while IFS= read -r text; do
    if ! grep -qF -- "$text" <<<"$error_lines"; then
      fail "DIAGNOSTICS of $unrle16_page lacks the line \"$error_format\" for \"$text\""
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
  for page in "$rle16_page" "$unrle16_page" "$img2rle16_page"; do
    grep -qE "^\.TH .*\"rle16 ${version//./\\.}\"" "$page" ||
      fail "$page: .TH does not name the version \"rle16 $version\""
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "man_test: $failures problem(s)" >&2
  exit 1
fi
echo "man_test: every page renders cleanly and lists every message"
