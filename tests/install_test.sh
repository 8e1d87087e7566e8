#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build tree into a fresh prefix and uses it as a user and as
# another project would: the files where they belong, the installed programs
# working, and a separate project finding the library with
# find_package(rle16) and running what it built.
#
#   install_test.sh BUILD SOURCE WORK VERSION [CMAKE OPTION...]
#
# The cmake options configure the consumer project like the build under test
# (compiler, flags, toolchain), so that it can link the installed library.
# RLE16_EMULATOR (a command line) runs the target's programs in a cross build.
set -euo pipefail

build=$1 source=$2 work=$3 version=$4
shift 4
consumer_options=("$@")
name=install_test
source "$(dirname "${BASH_SOURCE[0]}")/installed_programs.sh"

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
quietly cmake --install "$build" --prefix "$prefix"

# Where each file belongs; the library directory is lib or lib/<multiarch>.
for file in bin/rle16 bin/unrle16 share/man/man1/rle16.1.gz share/man/man1/unrle16.1.gz \
            share/doc/rle16/README.md share/doc/rle16/docs/firmware.md include/rle/rle.h; do
  [ -f "$prefix/$file" ] || fail "missing $prefix/$file"
done
# The installed guides link only to what is installed.
for guide in "$prefix"/share/doc/rle16/README.md "$prefix"/share/doc/rle16/docs/*.md; do
  while IFS= read -r link; do
    target=${link%%#*}
    [ -z "$target" ] || [ -e "$(dirname "$guide")/$target" ] ||
      fail "${guide#"$prefix"/} links to $target, which is not installed"
  done < <(grep -o '](\([^)]*\))' "$guide" | sed 's/^](\(.*\))$/\1/' | grep -v '^[a-z]*:')
done
for program in rle16 unrle16; do
  [ -x "$prefix/bin/$program" ] || fail "$prefix/bin/$program is not executable"
done
if [ "${RLE16_WITH_IMG2RLE16:-0}" = 1 ]; then
  [ -f "$prefix/share/man/man1/img2rle16.1.gz" ] || fail "missing $prefix/share/man/man1/img2rle16.1.gz"
  [ -f "$prefix/share/doc/rle16/copyright" ] || fail "missing $prefix/share/doc/rle16/copyright"
fi
library=$(find "$prefix" -name librle16.a)
[ -n "$library" ] || fail "no librle16.a under $prefix"
config=$(find "$prefix" -path '*/cmake/rle16/rle16Config.cmake')
[ -n "$config" ] || fail "no .../cmake/rle16/rle16Config.cmake under $prefix"
# Only the public header: the encoder's internals stay in the source tree.
headers=$(cd "$prefix/include" && find . -type f | sort | tr '\n' ' ')
[ "$headers" = "./rle/rle.h " ] || fail "installed headers are: $headers"

[ -n "$(find "$prefix" -name librle16-decoder.a)" ] || fail "no librle16-decoder.a under $prefix"

# pkg-config, from the prefix alone (natively), with the build's C compiler
# and flags (a sanitized library needs its runtime): the decoder from C, and
# the whole library, statically, into a C program.
c_compiler=cc
c_flags=()
for option in "${consumer_options[@]}"; do
  case $option in
    -DCMAKE_C_COMPILER=*) c_compiler=${option#*=} ;;
    -DCMAKE_C_FLAGS=*) read -r -a c_flags <<<"${option#*=}" ;;
  esac
done
if [ ${#emulator[@]} -eq 0 ]; then
  pc_dir=$(dirname "$(find "$prefix" -name rle16.pc)")
  [ -f "$pc_dir/rle16-decoder.pc" ] || fail "no rle16.pc and rle16-decoder.pc under $prefix"
  for package in rle16-decoder rle16; do
    read -r -a flags <<<"$(PKG_CONFIG_PATH="$pc_dir" pkg-config --static --cflags --libs "$package")" ||
      fail "pkg-config does not know $package"
    # Plain paths, under the prefix.
    [[ " ${flags[*]}" == *" -L$prefix/"* && " ${flags[*]}" != *"/../"* ]] ||
      fail "pkg-config gives $package as: ${flags[*]}"
    quietly "$c_compiler" "${c_flags[@]}" -std=c99 "$source/tests/subproject/main.c" \
      "$source/tests/subproject/show.c" "${flags[@]}" -o "$work/pc-$package"
    "$work/pc-$package" || fail "a program built with pkg-config's flags for $package failed"
  done
fi

# The installed programs, on their own.
check_programs "$prefix/bin" "$work/run" "$version" installed

# Another project: only the installed prefix to go by. In a cross build the
# target's files are looked for under its sysroot alone, so the package's
# directory is given outright.
consumer_build="$work/consumer"
quietly cmake -S "$source/tests/consumer" -B "$consumer_build" -G Ninja \
  -DCMAKE_PREFIX_PATH="$prefix" -Drle16_DIR="$(dirname "$config")" "${consumer_options[@]}"
quietly cmake --build "$consumer_build"
"${emulator[@]}" "$consumer_build/consumer" || fail "the consumer program failed"
"${emulator[@]}" "$consumer_build/consumer_c" || fail "the consumer's C program (rle16::decoder) failed"

# The package's version file: a later minor version is not this one.
IFS=. read -r major minor _ <<<"$version"
if cmake -S "$source/tests/consumer" -B "$work/consumer-later" -G Ninja \
    -Drle16_DIR="$(dirname "$config")" -DRLE16_WANTED="$major.$((minor + 1))" \
    "${consumer_options[@]}" >"$work/later.log" 2>&1; then
  fail "find_package(rle16 $major.$((minor + 1))) accepted version $version"
fi
grep -q "version: $version" "$work/later.log" ||
  fail "the configure failed for another reason: $(cat "$work/later.log")"

# A C project, no C++ enabled, linking the whole library into the README's
# C example, which prints what the README says it prints. (Not under the
# sanitizers, whose C++ runtimes the C compiler does not link.)
if [[ " ${c_flags[*]}" == *-fsanitize* ]]; then
  echo "install_test: installed, used and found as $version (the C-only project left out under the sanitizers)"
  exit 0
fi
awk '/<!-- example:library -->/ { found = 1; next }
     found && /^```/ { if (inside) exit; inside = 1; next }
     inside' "$source/README.md" > "$work/readme_example.c"
consumer_c_build="$work/consumer-c"
quietly cmake -S "$source/tests/consumer-c" -B "$consumer_c_build" -G Ninja -DRLE16_EXAMPLE="$work/readme_example.c" \
  -DCMAKE_PREFIX_PATH="$prefix" -Drle16_DIR="$(dirname "$config")" "${consumer_options[@]}"
quietly cmake --build "$consumer_c_build"
said=$(sed -n 's/^prints `\([^`]*\)`.*/\1/p' "$source/README.md")
printed=$("${emulator[@]}" "$consumer_c_build/readme_example") || fail "the README's C example, linked from C, failed"
[ "$printed" = "$said" ] || fail "the README's C example printed '$printed', not '$said'"

echo "install_test: installed, used and found as $version"
