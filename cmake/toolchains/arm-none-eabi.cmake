# SPDX-License-Identifier: MIT
# Bare-metal 32-bit ARM (Cortex-M), no operating system and no C library:
#   cmake -S firmware -B build-firmware -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-none-eabi.cmake -DRLE16_PROGRAM=build/rle16
# Needs Debian's gcc-arm-none-eabi (which brings binutils-arm-none-eabi).
# C and assembly only. The core is not chosen here: each firmware target
# adds its own -mcpu and floating-point flags, so one build tree holds
# programs for several cores.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(RLE16_ARM_NONE_EABI arm-none-eabi)
set(CMAKE_C_COMPILER ${RLE16_ARM_NONE_EABI}-gcc)
set(CMAKE_ASM_COMPILER ${RLE16_ARM_NONE_EABI}-gcc)
find_program(CMAKE_OBJCOPY ${RLE16_ARM_NONE_EABI}-objcopy)
find_program(CMAKE_SIZE ${RLE16_ARM_NONE_EABI}-size)

# Nothing can be linked without a linker script and start-up code, so the
# compiler checks only compile.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Programs (the build's own tools) come from the host; there is no target
# tree to look for headers, libraries or packages in.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
