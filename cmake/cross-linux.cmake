# SPDX-License-Identifier: MIT
# Shared body of the cross toolchain files in toolchains/: Debian's cross
# compiler for RLE16_TARGET_TRIPLE, its sysroot under /usr/TRIPLE, and
# qemu-user to run what is built (CTest, test discovery, the end-to-end
# tests' runs of the program). qemu gets the sysroot with -L, so nothing
# relies on the kernel running foreign binaries by itself (binfmt_misc).
#
# Expects RLE16_TARGET_TRIPLE, RLE16_TARGET_PROCESSOR and RLE16_QEMU to be set.

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${RLE16_TARGET_PROCESSOR})

set(CMAKE_C_COMPILER ${RLE16_TARGET_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${RLE16_TARGET_TRIPLE}-g++)

set(RLE16_SYSROOT /usr/${RLE16_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH ${RLE16_SYSROOT})
# Programs (the build's own tools) come from the host; headers, libraries
# and packages only from the target's tree, so a host library is never
# picked up by mistake.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# An absolute path: the end-to-end tests exec it, with no PATH search.
# -DCMAKE_CROSSCOMPILING_EMULATOR=... chooses another runner.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(RLE16_QEMU_PATH ${RLE16_QEMU} PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
  if(NOT RLE16_QEMU_PATH)
    message(WARNING "${RLE16_QEMU} not found (Debian package qemu-user): "
                    "the target's programs can be built but not run here")
    set(RLE16_QEMU_PATH /usr/bin/${RLE16_QEMU})
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR ${RLE16_QEMU_PATH} -L ${RLE16_SYSROOT})
endif()

# List the tests inside a test binary when CTest runs, not as a build step,
# so building needs no emulator.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
