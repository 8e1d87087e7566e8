# SPDX-License-Identifier: MIT
# WebAssembly, built with Debian's emscripten (package emscripten) and run
# by node:
#   cmake -S . -B build-web/wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/emscripten.cmake \
#     -DCMAKE_FIND_ROOT_PATH=PREFIX
# where PREFIX holds the picture libraries built for WebAssembly
# (scripts/picture-libraries wasm PREFIX). Everything is built small (-Oz).

# What CMake runs to learn about the target (try_run): node, without the
# flag emscripten's own wrapper adds, which newer node refuses, and without
# fetch(), which the generated loader would try on a file path.
find_program(RLE16_NODE node PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)
if(NOT RLE16_NODE)
  message(FATAL_ERROR "node not found (Debian package nodejs): emscripten runs on it")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${RLE16_NODE} --no-experimental-fetch)

include(/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake)

# Emscripten's optimiser, which the link runs, loads Debian's node modules.
set(CMAKE_C_LINKER_LAUNCHER /usr/bin/env NODE_PATH=/usr/share/nodejs)
set(CMAKE_CXX_LINKER_LAUNCHER /usr/bin/env NODE_PATH=/usr/share/nodejs)

set(CMAKE_C_FLAGS_RELEASE_INIT "-Oz -DNDEBUG")
set(CMAKE_CXX_FLAGS_RELEASE_INIT "-Oz -DNDEBUG")
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT -Oz)

# Headers and libraries come from the trees given as -DCMAKE_FIND_ROOT_PATH
# and emscripten's system root only (Emscripten.cmake's rules).
