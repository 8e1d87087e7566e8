# SPDX-License-Identifier: MIT
# 64-bit big-endian Linux (IBM Z), where any reliance on the host's byte
# order shows:
#   cmake -S . -B build-s390x -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x-linux-gnu.cmake
# Needs Debian's g++-s390x-linux-gnu, and qemu-user to run the results.
set(RLE16_TARGET_TRIPLE s390x-linux-gnu)
set(RLE16_TARGET_PROCESSOR s390x)
set(RLE16_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/../cross-linux.cmake)
