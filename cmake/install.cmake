# SPDX-License-Identifier: MIT
# Installation and packaging.
#
#   cmake --install build --prefix P
#     P/bin/rle16, unrle16, img2rle16       the programs         (tools)
#     P/share/man/man1/{rle16,unrle16,img2rle16}.1.gz
#                                           their manual pages   (tools)
#     P/share/doc/rle16/copyright, changelog.gz
#                                           the licence, the versions (tools;
#                                           rle16-dev has its own)
#     P/share/doc/rle16/README.md, docs/{firmware,hacking,web}.md,
#     docs/web-converter.png, bench/README.md
#                                           the guides           (tools)
#     P/include/rle/rle.h, P/LIB/librle16.a, librle16-decoder.a (development)
#     P/LIB/cmake/rle16/                    find_package(rle16) -> rle16::rle,
#                                           rle16::decoder
#     P/LIB/pkgconfig/rle16.pc, rle16-decoder.pc
#   LIB is lib/<multiarch> where the compiler has one (lib/x86_64-linux-gnu
#   on Debian), as Debian keeps libraries; else CMAKE_INSTALL_LIBDIR.
#
#   cpack -G DEB   (in the build directory; a Windows build makes a zip:
#                   cmake/windows-zip.cmake)
#     rle16_VERSION_ARCH.deb       the tools component
#     rle16-dev_VERSION_ARCH.deb   the development component
# A Windows build is packaged as a zip of its programs instead.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/windows-zip.cmake)
  return()
endif()

include(CMakePackageConfigHelpers)

if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib")
  set(RLE16_LIBDIR lib/${CMAKE_LIBRARY_ARCHITECTURE})
else()
  set(RLE16_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()
set(RLE16_CMAKE_DIR ${RLE16_LIBDIR}/cmake/rle16)

# Manual pages and changelogs compressed as Debian keeps them (gzip -9n:
# the same bytes on every build), where gzip is.
find_program(RLE16_GZIP gzip)
set(rle16_compressed "")
function(rle16_gzip source output)
  get_filename_component(folder ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output} COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND ${RLE16_GZIP} -9nc ${source} > ${output} DEPENDS ${source} VERBATIM)
  set(rle16_compressed ${rle16_compressed} ${output} PARENT_SCOPE)
endfunction()

set(manual_pages man/rle16.1 man/unrle16.1)
if(TARGET img2rle16)
  list(APPEND manual_pages man/img2rle16.1)
endif()
foreach(page IN LISTS manual_pages)
  if(RLE16_GZIP)
    get_filename_component(page_name ${page} NAME)
    rle16_gzip(${PROJECT_SOURCE_DIR}/${page} ${PROJECT_BINARY_DIR}/man/${page_name}.gz)
    install(FILES ${PROJECT_BINARY_DIR}/man/${page_name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
      COMPONENT tools)
  else()
    install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
  endif()
endforeach()
if(TARGET rle16)
  install(TARGETS rle16 unrle16 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
if(TARGET img2rle16)
  install(TARGETS img2rle16 RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()
# The README as installed: its links go to what is installed (the licence
# is the copyright file beside it, the header is where rle16-dev puts it).
file(READ ${PROJECT_SOURCE_DIR}/README.md readme)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/README.md)
string(REPLACE "](LICENSE)" "](copyright)" readme "${readme}")
file(RELATIVE_PATH docdir_to_include "/${CMAKE_INSTALL_DOCDIR}" "/${CMAKE_INSTALL_INCLUDEDIR}")
string(REPLACE "](rle/rle.h)" "](${docdir_to_include}/rle/rle.h)" readme "${readme}")
file(WRITE ${PROJECT_BINARY_DIR}/README.md "${readme}")
install(FILES ${PROJECT_BINARY_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT tools)
# The guides the README links to, where its links find them.
install(FILES docs/firmware.md docs/hacking.md docs/web.md docs/web-converter.png
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs COMPONENT tools)
install(FILES bench/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/bench COMPONENT tools)

# The licence, as Debian keeps it: share/doc/PACKAGE/copyright in each
# package, in the machine-readable copyright format, made from LICENSE.
file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${licence}")
set(licence_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^.*Copyright[^\n]*\n\n" "" licence_terms "${licence}")
string(STRIP "${licence_terms}" licence_terms)
string(REPLACE "\n\n" "\n.\n" licence_terms "${licence_terms}")
string(REPLACE "\n" "\n " licence_terms "${licence_terms}")
file(WRITE ${PROJECT_BINARY_DIR}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: rle16

Files: *
Copyright: ${licence_holder}
License: MIT
 ${licence_terms}
")
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/rle16
  COMPONENT tools)
install(FILES ${PROJECT_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/rle16-dev
  COMPONENT development)

# The changelog, in Debian's format, in each package. Its date is the
# build's (SOURCE_DATE_EPOCH when set, for builds that must match).
set(RLE16_MAINTAINER "rle16 developers <rle16@users.noreply.invalid>"
  CACHE STRING "Maintainer field of the Debian packages")
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
foreach(package rle16 rle16-dev)
  file(WRITE ${PROJECT_BINARY_DIR}/changelog/${package}/changelog
"${package} (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- ${RLE16_MAINTAINER}  ${changelog_date}
")
  if(package STREQUAL "rle16")
    set(component tools)
  else()
    set(component development)
  endif()
  if(RLE16_GZIP)
    rle16_gzip(${PROJECT_BINARY_DIR}/changelog/${package}/changelog ${PROJECT_BINARY_DIR}/changelog/${package}/changelog.gz)
    install(FILES ${PROJECT_BINARY_DIR}/changelog/${package}/changelog.gz
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endif()
endforeach()
if(rle16_compressed)
  add_custom_target(rle16_compressed_docs ALL DEPENDS ${rle16_compressed})
endif()

install(TARGETS rle16_rle rle16_decoder EXPORT rle16Targets
  ARCHIVE DESTINATION ${RLE16_LIBDIR} COMPONENT development)
# pkg-config: rle16 (the encoder needs the C++ runtime when linked
# statically into a C program) and rle16-decoder. The prefix is the one
# installed into, written in when installing (cmake --install --prefix P,
# or /usr in the packages).
foreach(pc rle16 rle16-decoder)
  if(pc STREQUAL "rle16")
    set(PC_NAME rle16)
    set(PC_DESCRIPTION "Run-length block stream codec for 16-bit pixels: encoder and decoders")
    set(PC_LIBRARY rle16)
    set(PC_PRIVATE -lstdc++)
  else()
    set(PC_NAME rle16-decoder)
    set(PC_DESCRIPTION "Run-length block stream decoders for 16-bit pixels, in C")
    set(PC_LIBRARY rle16-decoder)
    set(PC_PRIVATE "")
  endif()
  configure_file(cmake/rle16.pc.in ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in @ONLY)
  set(template ${PROJECT_BINARY_DIR}/pkgconfig/${pc}.pc.in)
  set(made ${PROJECT_BINARY_DIR}/pkgconfig/installed/${pc}.pc)
  install(CODE "
    file(READ \"${template}\" pc)
    string(REPLACE \"%PREFIX%\" \"\${CMAKE_INSTALL_PREFIX}\" pc \"\${pc}\")
    file(WRITE \"${made}\" \"\${pc}\")
    file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${RLE16_LIBDIR}/pkgconfig\" TYPE FILE FILES \"${made}\")"
    COMPONENT development)
endforeach()
install(FILES rle/rle.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/rle COMPONENT development)
install(EXPORT rle16Targets NAMESPACE rle16:: DESTINATION ${RLE16_CMAKE_DIR}
  COMPONENT development)
configure_package_config_file(cmake/rle16Config.cmake.in
  ${PROJECT_BINARY_DIR}/rle16Config.cmake INSTALL_DESTINATION ${RLE16_CMAKE_DIR})
# Before 1.0 a new minor version may change the interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/rle16ConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/rle16Config.cmake ${PROJECT_BINARY_DIR}/rle16ConfigVersion.cmake
  DESTINATION ${RLE16_CMAKE_DIR} COMPONENT development)

# Debian packages. The maintainer can be set at configure time:
# -DRLE16_MAINTAINER="Name <address>" (above).
set(CPACK_PACKAGE_NAME rle16)
set(CPACK_PACKAGE_VENDOR "rle16 developers")
set(CPACK_PACKAGE_CONTACT "${RLE16_MAINTAINER}")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description is its synopsis line, then the extended text;
# project() has no DESCRIPTION, which CPack would put before both as a
# common synopsis.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL tools development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME rle16)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION
"compress 16-bit pixel images into a run-length block stream
rle16 compresses a picture of 16-bit pixels (an RGB565 framebuffer dump, a
16-bit BMP) into a compact run-length block stream that firmware on a small
device decodes with a few bytes of state and no tables. The stream is the
same byte for byte on every processor and byte order.
.
unrle16 checks a block stream and decodes it back into pixels.")
if(TARGET img2rle16)
  string(APPEND CPACK_COMPONENT_TOOLS_DESCRIPTION "
.
img2rle16 turns PNG, JPEG, BMP, GIF and WebP pictures into firmware
assets: a C source and header holding the stream and its width and height.")
endif()

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME rle16-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
# The encoder in librle16.a is C++: a program that links it needs the C++
# library's development files, those of the compiler that built it or any.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  string(REGEX MATCH "^[0-9]+" gcc_major "${CMAKE_CXX_COMPILER_VERSION}")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-${gcc_major}-dev | libstdc++-dev")
else()
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "libstdc++-dev")
endif()
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
"run-length block stream codec for 16-bit pixels - development files
The encoder and strict decoders of the rle16 block stream as a static
library (no I/O, no allocation; the decoder is C99 and the functions have C
linkage), its header for C and C++, and a CMake package:
find_package(rle16) gives the targets rle16::rle and rle16::decoder (the
decoder alone, in C); pkg-config knows rle16 and rle16-decoder.")

if(CMAKE_CROSSCOMPILING)
  # dpkg names the target's architecture; the dependencies cannot be read
  # from the target's binaries with the host's dpkg-shlibdeps, so they are
  # named here: the C and C++ runtimes the programs link.
  find_program(RLE16_DPKG_ARCHITECTURE dpkg-architecture)
  if(RLE16_DPKG_ARCHITECTURE AND RLE16_TARGET_TRIPLE)
    execute_process(COMMAND ${RLE16_DPKG_ARCHITECTURE} -t ${RLE16_TARGET_TRIPLE} -qDEB_HOST_ARCH
      OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
      ERROR_QUIET)
  endif()
  if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(WARNING "The Debian architecture of this cross build is unknown (dpkg-architecture, "
                    "package dpkg-dev): packages made with cpack would be labelled for the host")
  endif()
  set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
else()
  set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
endif()

# The packages are the project's own: a project that takes rle16 in gets
# no CPackConfig.cmake of ours.
if(RLE16_TOP_LEVEL)
  include(CPack)
endif()
