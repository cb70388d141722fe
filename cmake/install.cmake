# Installing and packaging: the program, its two manual pages and its bash completion, and
# a Debian package of them. The version is PROJECT_VERSION, from project() in the top CMakeLists.txt.
include(GNUInstallDirs)

# The pages state the program's version in their title lines. The repository's copies name
# the program alone there ("alumnos"), so that a reader of them sees no placeholder; the
# built copies, which are installed, add the version.
foreach(page alumnos.1 alumnos.es.1)
  set(source ${PROJECT_SOURCE_DIR}/man/${page})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "\n\\.TH ALUMNOS 1 ([^ \n]+) \"alumnos\""
         "\n.TH ALUMNOS 1 \\1 \"alumnos ${PROJECT_VERSION}\"" text "${text}")
  if(NOT text MATCHES "\n\\.TH ALUMNOS 1 [^ \n]+ \"alumnos ${PROJECT_VERSION}\"")
    message(FATAL_ERROR "man/${page}: no title line .TH ALUMNOS 1 DATE \"alumnos\" to put the version in")
  endif()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/man/${page} CONTENT "${text}")
endforeach()

install(TARGETS alumnos RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# English for whoever installs the program, Spanish for the operator: both are alumnos(1).
install(FILES ${PROJECT_BINARY_DIR}/man/alumnos.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/man/alumnos.es.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/es/man1
        RENAME alumnos.1)
# Where bash-completion loads a command's completion from when the command is first typed.
install(FILES ${PROJECT_SOURCE_DIR}/completion/alumnos
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The Debian revision of this packaging of PROJECT_VERSION.
set(ALUMNOS_DEBIAN_RELEASE 1)

# The install test checks what was installed and packaged against the build's own version
# and runs the same cmake and cpack that configured the build.
if(TARGET e2e_install_test)
  target_compile_definitions(e2e_install_test PRIVATE
    ALUMNOS_VERSION="${PROJECT_VERSION}"
    ALUMNOS_DEBIAN_RELEASE="${ALUMNOS_DEBIAN_RELEASE}"
    ALUMNOS_CMAKE="${CMAKE_COMMAND}"
    ALUMNOS_CPACK="${CMAKE_CPACK_COMMAND}")
endif()

# Debian package, made by `cpack -G DEB` in the build folder (`make package`).
set(ALUMNOS_MAINTAINER "alumnos maintainers <alumnos@example.org>" CACHE STRING
    "Maintainer named in the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME alumnos)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${ALUMNOS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "register of students on a full-screen text console")
set(CPACK_PACKAGE_DESCRIPTION "\
Keeps a register of students, keyed by their identity card number, in one
fixed binary file, alumno.dat, in the current directory. The operator adds,
deletes, looks up and prints students from a keyboard-only, full-screen
console in Spanish.")
set(CPACK_STRIP_FILES ON)

# debian/changelog's latest entry names the package's version, so a release that forgets
# one of the two stops here.
set(CPACK_DEBIAN_PACKAGE_RELEASE ${ALUMNOS_DEBIAN_RELEASE})
file(STRINGS ${PROJECT_SOURCE_DIR}/debian/changelog alumnos_changelog_top LIMIT_COUNT 1)
set(alumnos_debian_version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
if(NOT alumnos_changelog_top MATCHES "^alumnos \\(${alumnos_debian_version}\\) ")
  message(FATAL_ERROR "debian/changelog's latest entry is not version ${alumnos_debian_version}:"
                      " ${alumnos_changelog_top}")
endif()
# What debhelper would add to the staged files: compressed manual pages, the program without
# its .comment and .note sections, the changelog, copyright and lintian overrides.
find_program(ALUMNOS_GZIP gzip REQUIRED)
set(CPACK_ALUMNOS_GZIP "${ALUMNOS_GZIP}")
set(CPACK_ALUMNOS_STRIP "${CMAKE_STRIP}")
set(CPACK_ALUMNOS_DEBIAN_DIR "${PROJECT_SOURCE_DIR}/debian")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/debian_package.cmake")

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${ALUMNOS_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
# Printing goes through lp, which the program runs but does not need to start.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client")
# The completion it installs is loaded by bash-completion, which a bash on Debian may lack.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS "bash-completion")
# The shared libraries the program links, as dpkg-shlibdeps finds them; without it, the C
# library (the C++ runtime and utf8proc are linked into the program). Besides them,
# libxlsxwriter, which the program opens with dlopen when it writes a workbook, where
# dpkg-shlibdeps cannot see it: its package as the build found it (platform/posix), at
# least the version built against.
find_program(ALUMNOS_DPKG_SHLIBDEPS dpkg-shlibdeps)
set(alumnos_depends "")
if(ALUMNOS_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  list(APPEND alumnos_depends "libc6")
endif()
if(ALUMNOS_XLSXWRITER_DEBIAN_PACKAGE)
  set(alumnos_xlsxwriter_depends "${ALUMNOS_XLSXWRITER_DEBIAN_PACKAGE}")
  if(ALUMNOS_XLSXWRITER_DEBIAN_VERSION)
    string(APPEND alumnos_xlsxwriter_depends " (>= ${ALUMNOS_XLSXWRITER_DEBIAN_VERSION})")
  endif()
  list(APPEND alumnos_depends "${alumnos_xlsxwriter_depends}")
endif()
# So are libzip and expat, opened when a workbook is read (import).
foreach(library IN ITEMS ALUMNOS_LIBZIP ALUMNOS_EXPAT)
  if(${library}_DEBIAN_PACKAGE)
    set(depends "${${library}_DEBIAN_PACKAGE}")
    if(${library}_DEBIAN_VERSION)
      string(APPEND depends " (>= ${${library}_DEBIAN_VERSION})")
    endif()
    list(APPEND alumnos_depends "${depends}")
  endif()
endforeach()
if(alumnos_depends)
  string(REPLACE ";" ", " CPACK_DEBIAN_PACKAGE_DEPENDS "${alumnos_depends}")
endif()

include(CPack)

# The package as a packager checks it (`make package` runs these; so does `make test`):
# lintian, and readelf on the packaged program. Neither needs GoogleTest.
if(ALUMNOS_TESTS)
  foreach(check lintian hardening)
    add_test(NAME package_${check}
             COMMAND sh ${PROJECT_SOURCE_DIR}/tests/package/check_package.sh ${check}
                     ${CMAKE_CPACK_COMMAND} ${PROJECT_BINARY_DIR} ${ALUMNOS_SANITIZE})
    set_tests_properties(package_${check} PROPERTIES
      LABELS package SKIP_REGULAR_EXPRESSION "SKIPPED: " TIMEOUT 300)
  endforeach()
endif()
