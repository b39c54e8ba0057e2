# Installation and packages.
#
#   cmake --install build [--prefix DIR]    bin/morvelan, share/man/man1/morvelan.1,
#                                           share/doc/morvelan/{README.md,README.fr.md,examples/}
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
# The manual page takes the version and the release month from the project, as the credit
# line does: in English for its header, in French (roff escapes) for the credit it shows.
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
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/morvelan.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md README.fr.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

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
