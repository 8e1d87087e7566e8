# SPDX-License-Identifier: MIT
# The Windows build's package: a zip of the programs, made by cpack in the
# build tree (CPack's ZIP generator):
#   rle16-VERSION-windows-x86_64.zip, all in rle16-VERSION-windows-x86_64\:
#     rle16.exe, unrle16.exe, img2rle16.exe   the programs, each on its own
#                                             (no DLL beside it)
#     rle16.txt, unrle16.txt, img2rle16.txt   their manual pages, as text
#     README.md, LICENSE.txt
#     licences\                               the notices of the libraries the
#                                             programs hold (the picture
#                                             libraries, the mingw-w64
#                                             runtime), and versions.txt,
#                                             which versions they are
# Included by install.cmake in a Windows build, in place of its rules.
set(rle16_programs rle16 unrle16)
if(TARGET img2rle16)
  list(APPEND rle16_programs img2rle16)
endif()
install(TARGETS ${rle16_programs} RUNTIME DESTINATION . COMPONENT tools)

# The manual pages as man shows them, in plain UTF-8 text (groff, from
# Debian's groff-base, on the build machine).
find_program(RLE16_GROFF groff)
if(NOT RLE16_GROFF)
  message(FATAL_ERROR "groff not found (Debian package groff-base): it renders the manual pages of the Windows zip")
endif()
set(manual_text "")
foreach(program IN LISTS rle16_programs)
  set(text ${PROJECT_BINARY_DIR}/manual/${program}.txt)
  add_custom_command(OUTPUT ${text}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/manual
    COMMAND ${RLE16_GROFF} -t -man -Tutf8 -P-cbu ${PROJECT_SOURCE_DIR}/man/${program}.1 > ${text}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1 VERBATIM)
  list(APPEND manual_text ${text})
endforeach()
add_custom_target(rle16_manual_text ALL DEPENDS ${manual_text})
install(FILES ${manual_text} DESTINATION . COMPONENT tools)
install(FILES README.md DESTINATION . COMPONENT tools)
install(FILES LICENSE DESTINATION . RENAME LICENSE.txt COMPONENT tools)

# What scripts/picture-libraries wrote beside the libraries img2rle16 is
# linked with: their versions and licence notices, the runtime's among them.
if(TARGET img2rle16)
  find_path(RLE16_PICTURE_LIBRARY_NOTES versions.txt PATHS / PATH_SUFFIXES share/picture-libraries)
  if(NOT RLE16_PICTURE_LIBRARY_NOTES)
    message(FATAL_ERROR "no share/picture-libraries/versions.txt in the find root: the zip must carry the "
                        "picture libraries' notices (build them with scripts/picture-libraries mingw PREFIX)")
  endif()
  install(DIRECTORY ${RLE16_PICTURE_LIBRARY_NOTES}/licences/ DESTINATION licences COMPONENT tools)
  install(FILES ${RLE16_PICTURE_LIBRARY_NOTES}/versions.txt DESTINATION licences COMPONENT tools)
endif()

if(RLE16_TOP_LEVEL)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_NAME rle16)
  set(CPACK_PACKAGE_VENDOR "rle16 developers")
  set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
  set(CPACK_PACKAGE_FILE_NAME rle16-${PROJECT_VERSION}-windows-x86_64)
  set(CPACK_STRIP_FILES ON)
  set(CPACK_COMPONENTS_ALL tools)
  # Every packing of one build gives the same zip: strip stamps the
  # programs, and cpack dates the entries, with SOURCE_DATE_EPOCH, which is
  # the one of the configure (its own, or the time it ran) unless cpack is
  # given one.
  string(TIMESTAMP source_date %s UTC)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/cpack-source-date.cmake)
  file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
    "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n  set(ENV{SOURCE_DATE_EPOCH} ${source_date})\nendif()\n")
  include(CPack)
endif()
