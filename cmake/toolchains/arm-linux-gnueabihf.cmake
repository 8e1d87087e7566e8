# SPDX-License-Identifier: MIT
# 32-bit ARM Linux, hard float (armhf), the tool's home:
#   cmake -S . -B build-arm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
# Needs Debian's g++-arm-linux-gnueabihf, and qemu-user to run the results.
set(RLE16_TARGET_TRIPLE arm-linux-gnueabihf)
set(RLE16_TARGET_PROCESSOR arm)
set(RLE16_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/../cross-linux.cmake)
