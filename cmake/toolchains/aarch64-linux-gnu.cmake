# SPDX-License-Identifier: MIT
# 64-bit ARM Linux (arm64):
#   cmake -S . -B build-aarch64 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/aarch64-linux-gnu.cmake
# Needs Debian's g++-aarch64-linux-gnu, and qemu-user to run the results.
set(RLE16_TARGET_TRIPLE aarch64-linux-gnu)
set(RLE16_TARGET_PROCESSOR aarch64)
set(RLE16_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/../cross-linux.cmake)
