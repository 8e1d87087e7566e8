#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Builds the projects of tests/subproject/ from clean folders, each taking
# rle16 in as a dependency, and checks that rle16 behaves as one: it builds
# what the project links and nothing else of its own (no programs, tests,
# install rules or packages), leaves the project's build type alone, and
# what the project built runs.
#
#   subproject_test.sh SOURCE WORK c-only [CMAKE OPTION...]
#   subproject_test.sh SOURCE WORK fetch [CMAKE OPTION...]
#   subproject_test.sh SOURCE WORK firmware TOOLCHAIN_FILE
#
# c-only: a C project with add_subdirectory into a folder named rle16,
# whose program that links the decoder alone compiles no C++, and whose
# README example links the whole library from C;
# fetch: FetchContent from a git repository made here of the source tree;
# firmware: a Cortex-M4 project with the bare-metal toolchain (linked, not
# run).
set -euo pipefail

source=$1 work=$2 kind=$3
shift 3
options=("$@")
projects="$source/tests/subproject"
name="subproject_test ($kind)"
source "$(dirname "${BASH_SOURCE[0]}")/shell_support.sh"

rm -rf "$work"
mkdir -p "$work"
build="$work/build"

case $kind in
  c-only)
    awk '/<!-- example:library -->/ { found = 1; next }
         found && /^```/ { if (inside) exit; inside = 1; next }
         inside' "$source/README.md" > "$work/readme_example.c"
    quietly cmake -S "$projects/c-only" -B "$build" -G Ninja -DRLE16_SOURCE="$source" \
      -DRLE16_EXAMPLE="$work/readme_example.c" "${options[@]}"
    # What links the decoder alone builds decode.c and no C++.
    quietly cmake --build "$build" --target show
    compiled=$(find "$build" -name '*.o' | sed "s|^$build/||" | sort)
    [ -n "$compiled" ] || fail "nothing was compiled for show"
    ! grep -q '\.cpp\.o$' <<<"$compiled" || fail "building show compiled C++:"$'\n'"$compiled"
    ;;
  fetch)
    # A repository of the tree as it is, uncommitted changes included.
    repo="$work/repo"
    mkdir -p "$repo"
    tar -C "$source" --exclude='./build*' --exclude=./.git -cf - . | tar -C "$repo" -xf -
    quietly git -C "$repo" init -q
    quietly git -C "$repo" add -A
    quietly git -C "$repo" -c user.name=test -c user.email=test@invalid commit -q -m tree
    tag=$(git -C "$repo" rev-parse HEAD)
    quietly cmake -S "$projects/fetch" -B "$build" -G Ninja -DRLE16_GIT="file://$repo" -DRLE16_GIT_TAG="$tag" \
      "${options[@]}"
    ;;
  firmware)
    quietly cmake -S "$projects/firmware" -B "$build" -G Ninja -DRLE16_SOURCE="$source" \
      -DCMAKE_TOOLCHAIN_FILE="${options[0]}"
    ;;
  *)
    fail "no such project"
    ;;
esac
quietly cmake --build "$build"

# Nothing of rle16's own beyond the libraries.
for program in rle16 unrle16 img2rle16 rle16-bench rle16-encode-once; do
  found=$(find "$build" -name "$program" -type f)
  [ -z "$found" ] || fail "rle16's $program was built: $found"
done
found=$(find "$build" -name '*_tests' -type f -o -name 'fuzz_*' -type f)
[ -z "$found" ] || fail "rle16's tests were built: $found"
[ ! -e "$build/CPackConfig.cmake" ] || fail "rle16 wrote CPackConfig.cmake into the project's build folder"
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -z "$build_type" ] || fail "rle16 set the project's CMAKE_BUILD_TYPE to '$build_type'"
quietly cmake --install "$build" --prefix "$work/prefix"
installed=$(find "$work/prefix" -type f 2>/dev/null || true)
[ -z "$installed" ] || fail "the project's install put rle16's files in place:"$'\n'"$installed"

case $kind in
  c-only)
    tests=$(ctest --test-dir "$build" -N | sed -n 's/^ *Test *#[0-9]*: //p')
    [ "$tests" = $'show\nreadme_example' ] || fail "ctest lists other tests than the project's own: $tests"
    "$build/show" || fail "the project's program failed"
    said=$(sed -n 's/^prints `\([^`]*\)`.*/\1/p' "$source/README.md")
    printed=$("$build/readme_example") || fail "the README's C example, linked from C, failed"
    [ "$printed" = "$said" ] || fail "the README's C example printed '$printed', not '$said'"
    ;;
  fetch)
    "$build/round_trip" || fail "the project's program failed"
    ;;
  firmware)
    symbols=$(arm-none-eabi-nm "$build/firmware.elf")
    grep -q ' T rle_decoder_init$' <<<"$symbols" || fail "the firmware does not hold the decoder"
    # It decodes in input order only: the stream order's code is left out.
    grep -q ' rle_walk_thumb2_input_order$' <<<"$symbols" || fail "the firmware does not hold the input order's walk"
    ! grep -E ' (rle_walk_thumb2_stream_order|rle_run_thumb2_stream_order|rle_decode_stream_order|rle_decoder_init_stream_order)$' \
      <<<"$symbols" || fail "the firmware holds the stream order's code, which it never calls"
    ;;
esac
echo "$name: built and used as a dependency"
