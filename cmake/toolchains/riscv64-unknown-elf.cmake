# SPDX-License-Identifier: MIT
# Bare-metal 32-bit RISC-V, no operating system and no C library:
#   cmake -S tests/firmware -B build-firmware/riscv -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/riscv64-unknown-elf.cmake -DRLE16_PROGRAM=build/rle16
# Needs Debian's gcc-riscv64-unknown-elf (which brings
# binutils-riscv64-unknown-elf): one compiler for 32-bit and 64-bit cores.
# C and assembly only. The core is not chosen here: each firmware target
# adds its own -march and -mabi, so one build tree holds programs for
# several cores.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR riscv)

set(RLE16_RISCV_ELF riscv64-unknown-elf)
set(CMAKE_C_COMPILER ${RLE16_RISCV_ELF}-gcc)
set(CMAKE_ASM_COMPILER ${RLE16_RISCV_ELF}-gcc)
find_program(CMAKE_OBJCOPY ${RLE16_RISCV_ELF}-objcopy)
find_program(CMAKE_SIZE ${RLE16_RISCV_ELF}-size)

# Nothing can be linked without a linker script and start-up code, so the
# compiler checks only compile (and the compiler's default, 64-bit, is not
# what the boards are).
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
