# SPDX-License-Identifier: MIT
# 64-bit Windows, built with Debian's mingw-w64 and run under wine:
#   cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake
# Needs Debian's g++-mingw-w64-x86-64-posix (the compilers with the posix
# thread model, which std::thread needs), and wine to run the results (a
# prefix of its own: WINEPREFIX=DIR wineboot -i, as scripts/test makes).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(RLE16_TARGET_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${RLE16_TARGET_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${RLE16_TARGET_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${RLE16_TARGET_TRIPLE}-windres)

# Headers and libraries are found in the mingw tree only, and in the trees
# given as -DCMAKE_FIND_ROOT_PATH=DIR (the picture libraries that
# scripts/picture-libraries mingw builds).
list(APPEND CMAKE_FIND_ROOT_PATH /usr/${RLE16_TARGET_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# zlib's static archive, not its import library (which would need zlib1.dll
# beside the program); CMake 3.24 and later.
set(ZLIB_USE_STATIC_LIBS ON)

# Every program links the C and C++ runtimes and winpthreads statically, so
# that an .exe runs alone, on Windows and under wine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# wine runs what is built (CTest, test discovery, the end-to-end tests'
# runs of the programs), quietly. An absolute path: the end-to-end tests
# exec it, with no PATH search. -DCMAKE_CROSSCOMPILING_EMULATOR=... chooses
# another runner.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  find_program(RLE16_WINE_PATH wine PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
  if(NOT RLE16_WINE_PATH)
    message(WARNING "wine not found (Debian packages wine, wine64): the programs can be built but not run here")
    set(RLE16_WINE_PATH /usr/bin/wine)
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env WINEDEBUG=-all ${RLE16_WINE_PATH})
endif()

# List the tests inside a test program when CTest runs, not as a build step:
# building needs no wine, and a first wine start outlasts the few seconds
# that discovery at build time allows.
set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
