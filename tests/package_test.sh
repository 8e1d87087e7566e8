#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Makes the Debian packages with `cpack -G DEB`, as a packager would in the
# build directory, and checks what a user gets: the metadata apt shows, the
# files in each package, and the packaged programs working once unpacked.
#
#   package_test.sh BUILD SOURCE WORK VERSION
#
# RLE16_EMULATOR (a command line) runs the target's programs in a cross build.
set -euo pipefail

build=$1 source=$2 work=$3 version=$4
name=package_test
source "$(dirname "${BASH_SOURCE[0]}")/installed_programs.sh"

rm -rf "$work"
mkdir -p "$work"
if ! log=$(cd "$build" && cpack -G DEB -B "$work" 2>&1); then
  echo "$log" >&2
  fail "cpack -G DEB failed"
fi

shopt -s nullglob
tools=("$work"/rle16_"$version"_*.deb)
dev=("$work"/rle16-dev_"$version"_*.deb)
[ ${#tools[@]} -eq 1 ] && [ ${#dev[@]} -eq 1 ] ||
  fail "expected rle16_${version}_ARCH.deb and rle16-dev_${version}_ARCH.deb, got: $(ls "$work")"

field() { dpkg-deb -f "$1" "$2"; }
for deb in "${tools[0]}" "${dev[0]}"; do
  package=$(basename "$deb")
  [ "$(field "$deb" Version)" = "$version" ] || fail "$package: Version is '$(field "$deb" Version)'"
  [[ "$(field "$deb" Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] ||
    fail "$package: Maintainer is '$(field "$deb" Maintainer)', not 'Name <address>'"
  # A one-line synopsis, then an extended description.
  description=$(field "$deb" Description)
  [ "$(wc -l <<<"$description")" -ge 3 ] || fail "$package: Description is only '$description'"
  [ -n "$(field "$deb" Section)" ] || fail "$package: no Section"
  arch=$(field "$deb" Architecture)
  [[ "$package" == *_"$arch".deb ]] || fail "$package: Architecture is '$arch'"
done

# Each package has a synopsis of its own.
[ "$(field "${tools[0]}" Description | head -n 1)" != "$(field "${dev[0]}" Description | head -n 1)" ] ||
  fail "both packages have the synopsis '$(field "${dev[0]}" Description | head -n 1)'"

# The programs link the C and C++ runtimes, and the dependencies say so, with
# the least versions dpkg-shlibdeps reads from the symbols they use (natively).
depends=$(field "${tools[0]}" Depends)
for library in libc6 libstdc++6; do
  [[ "$depends" == *"$library"* ]] || fail "rle16: Depends '$depends' lacks $library"
done
if [ ${#emulator[@]} -eq 0 ]; then
  [[ "$depends" =~ libc6\ \(\>=\ [0-9] ]] || fail "rle16: Depends '$depends' has no version for libc6"
  [ "$arch" = "$(dpkg --print-architecture)" ] || fail "packages built for '$arch' on $(dpkg --print-architecture)"
else
  # A cross build's packages are for the target, not for this machine.
  [ "$arch" != "$(dpkg --print-architecture)" ] || fail "a cross build's packages are labelled '$arch'"
fi

contents() { dpkg-deb -c "$1" | awk '{ print $NF }'; }
expect_files() {
  local deb=$1 listing file
  shift
  listing=$(contents "$deb")
  for file in "$@"; do
    grep -Eq "^\./usr/$file\$" <<<"$listing" || fail "$(basename "$deb") lacks /usr/$file:"$'\n'"$listing"
  done
}
expect_files "${tools[0]}" bin/rle16 bin/unrle16 share/man/man1/rle16.1.gz share/man/man1/unrle16.1.gz \
  share/doc/rle16/changelog.gz
if [ "${RLE16_WITH_IMG2RLE16:-0}" = 1 ]; then
  expect_files "${tools[0]}" bin/img2rle16 share/man/man1/img2rle16.1.gz
  # Its picture libraries, read from the program by dpkg-shlibdeps.
  for library in libpng16-16 libjpeg62-turbo; do
    [[ "$depends" == *"$library"* ]] || fail "rle16: Depends '$depends' lacks $library"
  done
fi
# The library in the multiarch folder, as Debian keeps libraries.
expect_files "${dev[0]}" include/rle/rle.h 'lib/[a-z0-9_]+-linux-gnu[a-z]*/librle16\.a' \
  'lib/[a-z0-9_]+-linux-gnu[a-z]*/cmake/rle16/rle16Config\.cmake' \
  'lib/[a-z0-9_]+-linux-gnu[a-z]*/cmake/rle16/rle16Targets\.cmake' \
  'lib/[a-z0-9_]+-linux-gnu[a-z]*/pkgconfig/rle16\.pc' share/doc/rle16-dev/changelog.gz
# The pkg-config file gives the packages' own prefix.
pc=$(dpkg-deb --fsys-tarfile "${dev[0]}" | tar -xOf - --wildcards './usr/lib/*/pkgconfig/rle16.pc')
grep -qx 'prefix=/usr' <<<"$pc" || fail "rle16.pc in rle16-dev does not say prefix=/usr:"$'\n'"$pc"
# The licence in each package, where Debian keeps it.
for deb in "${tools[0]}" "${dev[0]}"; do
  package=$(field "$deb" Package)
  copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xOf - "./usr/share/doc/$package/copyright") ||
    fail "$package lacks /usr/share/doc/$package/copyright"
  grep -q '^License: MIT$' <<<"$copyright" && grep -q '^Copyright: .* the rle16 authors$' <<<"$copyright" ||
    fail "$package: the copyright file does not give the MIT licence:"$'\n'"$copyright"
done
# Each file in one package only, so both can be installed side by side.
if contents "${dev[0]}" | grep -Eq '/bin/|/man/'; then fail "rle16-dev holds programs or manual pages"; fi
if contents "${tools[0]}" | grep -Eq '/include/|\.a$'; then fail "rle16 holds development files"; fi

# What Debian's own checker says of each package: no error and no warning
# (where lintian is installed: scripts/test installs it).
if command -v lintian >/dev/null; then
  for deb in "${tools[0]}" "${dev[0]}"; do
    said=$(lintian "$deb" 2>&1 | grep -E '^[EW]: ' || true)
    [ -z "$said" ] || fail "lintian on $(basename "$deb"):"$'\n'"$said"
  done
fi

# Unpacked, the programs run.
dpkg-deb -x "${tools[0]}" "$work/root"
check_programs "$work/root/usr/bin" "$work/run" "$version" packaged
echo "package_test: $(basename "${tools[0]}") and $(basename "${dev[0]}") ($depends)"
