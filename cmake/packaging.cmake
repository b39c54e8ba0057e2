# Installation and packages.
#
#   cmake --install build [--prefix DIR]    bin/morvelan, share/man/man1/morvelan.1.gz,
#                                           share/man/fr/man1/morvelan.1.gz,
#                                           share/doc/morvelan/{README.md.gz,README.fr.md.gz,
#                                           copyright,changelog.gz,internals.md.gz,
#                                           internals.fr.md.gz,examples/}
#   (cd build && cpack)                     morvelan_<version>_<arch>.deb and
#                                           morvelan-<version>-<system>.tar.gz
#
# The program has no data files: the installed binary runs from any directory. The licence
# is in copyright, as Debian wants it (a LICENSE beside it would say it twice).
#
# Two builds of the same tree give the same packages: every file and folder in them is
# dated from the release (SOURCE_DATE_EPOCH, unless the builder sets one), owned by root,
# in the order of the install rules.

# The release's date, the first of its month at midnight UTC, in seconds since 1970 (days
# from the civil date, by the usual formula), for the packages' file dates: the .deb, the
# tarball and the Windows zip.
set(_y ${MORVELAN_RELEASE_YEAR})
if(MORVELAN_RELEASE_MONTH LESS_EQUAL 2)
  math(EXPR _y "${_y} - 1")
endif()
math(EXPR _era "${_y} / 400")
math(EXPR _yoe "${_y} - ${_era} * 400")
math(EXPR _mp "(${MORVELAN_RELEASE_MONTH} + 9) % 12")
math(EXPR _doy "(153 * ${_mp} + 2) / 5")
math(EXPR _doe "${_yoe} * 365 + ${_yoe} / 4 - ${_yoe} / 100 + ${_doy}")
math(EXPR MORVELAN_RELEASE_EPOCH "(${_era} * 146097 + ${_doe} - 719468) * 86400")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/CPackDates.cmake)
file(WRITE ${CPACK_PROJECT_CONFIG_FILE}
     "if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})\n"
     "  set(ENV{SOURCE_DATE_EPOCH} ${MORVELAN_RELEASE_EPOCH})\n"
     "endif()\n")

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

# Manual pages, the changelog and the READMEs go compressed, as Debian wants them; -n keeps
# the name and the time out of the archive, so that two builds give the same bytes.
find_program(MORVELAN_GZIP gzip)
configure_file(README.md ${CMAKE_CURRENT_BINARY_DIR}/README.md COPYONLY)
configure_file(README.fr.md ${CMAKE_CURRENT_BINARY_DIR}/README.fr.md COPYONLY)
configure_file(doc/internals.md ${CMAKE_CURRENT_BINARY_DIR}/doc/internals.md COPYONLY)
configure_file(doc/internals.fr.md ${CMAKE_CURRENT_BINARY_DIR}/doc/internals.fr.md COPYONLY)
set(_morvelan_docs morvelan.1 fr/morvelan.1 changelog README.md README.fr.md doc/internals.md
    doc/internals.fr.md)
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
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.md${_morvelan_suffix}
              ${CMAKE_CURRENT_BINARY_DIR}/README.fr.md${_morvelan_suffix} doc/debian/copyright
              ${CMAKE_CURRENT_BINARY_DIR}/changelog${_morvelan_suffix}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# How it works inside (doc/ in the source, which the READMEs link to), beside them.
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/doc/internals.md${_morvelan_suffix}
              ${CMAKE_CURRENT_BINARY_DIR}/doc/internals.fr.md${_morvelan_suffix}
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The linkers' and compilers' notes (.comment) are of no use in an installed program; Debian's
# own packages leave them out too. After the stripping, which runs in the install rule above.
find_program(MORVELAN_OBJCOPY NAMES ${CMAKE_OBJCOPY} objcopy)
if(MORVELAN_OBJCOPY)
  install(CODE "execute_process(COMMAND \"${MORVELAN_OBJCOPY}\" --remove-section=.comment
                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/morvelan\"
                COMMAND_ERROR_IS_FATAL ANY)")
endif()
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
    "Morvelan puts programs written on a PC onto the media of the Thomson MO
and TO computers (MO5, MO6, TO7, TO7/70, TO8, TO9): BASIC listings become
cassette images (.k7), byte for byte what the machine's cassette system
reads, so that the program loads with LOAD in an emulator or on a real
machine.

From the command line it makes tapes of several programs for either family
of machines, with accented letters in the machine's own form and the
listing checked as BASIC would read it; lists the files of a tape and takes
them out again as text; and turns a tape into a WAV sound file that a phone
or computer plays into a real machine's cassette input. Run with no
argument, it asks which files to convert.")
set(CPACK_RESOURCE_FILE_README ${CMAKE_CURRENT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Directories in the packages get the usual permissions whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${CPACK_PACKAGE_CONTACT})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The dependencies come from the binary itself: libc6 alone, the C++ runtime being linked in
# (MORVELAN_STATIC_RUNTIME).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build[^/]*/" "/out/" "\\\\.swp$")

include(CPack)
