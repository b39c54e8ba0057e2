# Installation and packages.
#
#   cmake --install build [--prefix DIR]    bin/morvelan, share/man/man1/morvelan.1.gz,
#                                           share/man/fr/man1/morvelan.1.gz,
#                                           share/doc/morvelan/{README.md,README.fr.md,LICENSE,
#                                           copyright,changelog.gz,examples/}
#   (cd build && cpack)                     morvelan_<version>_<arch>.deb and
#                                           morvelan-<version>-<system>.tar.gz
#
# The program has no data files: the installed binary runs from any directory.

# The Windows build makes a zip of its own and no .deb.
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/packaging-windows.cmake)
  return()
endif()

include(GNUInstallDirs)

install(TARGETS morvelan RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The manual pages take the version and the release month from the project, as the credit
# line does: in English for the English page's header, in French (roff escapes) for the
# French page's header and for the credit both pages show.
set(_morvelan_months_en January February March April May June July August September
    October November December)
set(_morvelan_months_fr "janvier" "f\\('evrier" "mars" "avril" "mai" "juin" "juillet"
    "ao\\(^ut" "septembre" "octobre" "novembre" "d\\('ecembre")
math(EXPR _morvelan_month_index "${MORVELAN_RELEASE_MONTH} - 1")
list(GET _morvelan_months_en ${_morvelan_month_index} _morvelan_month_en)
list(GET _morvelan_months_fr ${_morvelan_month_index} _morvelan_month_fr)
set(MORVELAN_MAN_DATE "${_morvelan_month_en} ${MORVELAN_RELEASE_YEAR}")
set(MORVELAN_MAN_CREDIT_DATE "${_morvelan_month_fr} ${MORVELAN_RELEASE_YEAR}")
configure_file(doc/morvelan.1.in ${CMAKE_CURRENT_BINARY_DIR}/morvelan.1 @ONLY)
configure_file(doc/morvelan.fr.1.in ${CMAKE_CURRENT_BINARY_DIR}/fr/morvelan.1 @ONLY)
configure_file(doc/debian/changelog.in ${CMAKE_CURRENT_BINARY_DIR}/changelog @ONLY)

# Manual pages and the changelog go compressed, as Debian wants them; -n keeps the name and
# the time out of the archive, so that two builds give the same bytes.
find_program(MORVELAN_GZIP gzip)
set(_morvelan_docs morvelan.1 fr/morvelan.1 changelog)
if(MORVELAN_GZIP)
  set(_morvelan_gzipped)
  foreach(_doc IN LISTS _morvelan_docs)
    add_custom_command(
      OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/${_doc}.gz
      COMMAND ${MORVELAN_GZIP} -9nkf ${CMAKE_CURRENT_BINARY_DIR}/${_doc}
      DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/${_doc}
      VERBATIM)
    list(APPEND _morvelan_gzipped ${CMAKE_CURRENT_BINARY_DIR}/${_doc}.gz)
  endforeach()
  add_custom_target(morvelan_docs ALL DEPENDS ${_morvelan_gzipped})
  set(_morvelan_suffix .gz)
else()
  set(_morvelan_suffix "")
endif()
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/morvelan.1${_morvelan_suffix}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/fr/morvelan.1${_morvelan_suffix}
        DESTINATION ${CMAKE_INSTALL_MANDIR}/fr/man1)
install(FILES README.md README.fr.md LICENSE doc/debian/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/changelog${_morvelan_suffix}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The listed examples only: running the program in examples/ leaves images there.
install(FILES examples/DEVINE.BAS examples/HELLO.BAS examples/TABLE.BAS
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR "DEB;TGZ")
set(CPACK_PACKAGE_NAME morvelan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Morvelan")
set(CPACK_PACKAGE_CONTACT "Morvelan maintainers <maintainers@morvelan.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "convert BASIC listings into Thomson MO/TO cassette images")
# The long description, wrapped as a Debian control file wants it.
set(CPACK_PACKAGE_DESCRIPTION
    "Morvelan turns text files, typically BASIC listings written in a modern
editor, into .k7 cassette images for the Thomson MO/TO computers: byte for
byte what the machine's cassette system reads, so that the program loads
with LOAD.

It asks one question, a file name or a wildcard pattern, and converts every
matching file that has an extension into an image beside it, named after
the file's base name with the extension .k7. Line ends are made the ones
BASIC reads.")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Directories in the packages get the usual permissions whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies (libc6, libstdc++6, libgcc-s1) come from the binary itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/" "\\\\.swp$")

include(CPack)
