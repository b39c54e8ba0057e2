# The download for Windows users, made by the Windows build (included from packaging.cmake):
#
#   (cd build-windows && cpack)    morvelan-<version>-win64.zip
#
# One folder, morvelan-<version>-win64, holding the stripped morvelan.exe, its README for
# Windows users in both languages (doc/windows/) as text that Notepad opens (README.txt,
# README.fr.txt: UTF-8 with a byte order mark, CR LF line ends), LICENSE.txt when the
# source has a LICENSE, and the listed examples.
# No .deb: that is the Linux build's.

install(TARGETS morvelan RUNTIME DESTINATION .)

# A Markdown file as Windows text: a byte order mark, so that every version of Notepad takes
# it for UTF-8, and CR LF line ends.
function(_morvelan_windows_text source target)
  set(_from ${CMAKE_CURRENT_SOURCE_DIR}/${source})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_from})
  file(READ ${_from} _text)
  string(REPLACE "\r\n" "\n" _text "${_text}")
  string(REPLACE "\n" "\r\n" _text "${_text}")
  string(ASCII 239 187 191 _bom)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/windows-text/${target} "${_bom}${_text}")
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/windows-text/${target} DESTINATION .)
endfunction()

# The zip's own READMEs, for Windows users: the download, a double-click, cmd; the
# project's README starts from a Linux build.
_morvelan_windows_text(doc/windows/README.txt README.txt)
_morvelan_windows_text(doc/windows/README.fr.txt README.fr.txt)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
  _morvelan_windows_text(LICENSE LICENSE.txt)
endif()
# The listed examples only: running the program in examples/ leaves images there.
install(FILES examples/DEVINE.BAS examples/HELLO.BAS examples/TABLE.BAS DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME morvelan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Morvelan")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert BASIC listings into Thomson MO/TO cassette images")
set(CPACK_PACKAGE_FILE_NAME morvelan-${PROJECT_VERSION}-win64)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR ZIP)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/" "\\\\.swp$")

include(CPack)
