# Run by cpack on the staged files of the Debian package, before it is made: what debhelper
# does for a package built with it. The manual pages are compressed with gzip -9n (no name
# or time stamp, so the same sources give the same bytes), the program loses the sections a
# stripped Debian binary goes without (.comment, .note), and the Debian changelog, the
# machine-readable copyright file and the lintian overrides go in their places.
#
# CPack passes the CPACK_* settings of cmake/install.cmake; the staged tree is
# CPACK_TEMPORARY_DIRECTORY, which holds the package's files under their installed paths.
set(root "${CPACK_TEMPORARY_DIRECTORY}")
set(prefix "${root}${CPACK_PACKAGING_INSTALL_PREFIX}")
if(NOT IS_DIRECTORY "${prefix}")
  message(FATAL_ERROR "debian_package.cmake: no staged files in ${prefix}")
endif()

function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(REPLACE ";" " " line "${ARGN}")
    message(FATAL_ERROR "debian_package.cmake: `${line}` failed: ${status}")
  endif()
endfunction()

# Compresses `source` into `target` (gzip -9n).
function(compress source target)
  run("${CPACK_ALUMNOS_GZIP}" -9n -c "${source}" OUTPUT_FILE "${target}")
endfunction()

file(GLOB_RECURSE pages "${prefix}/share/man/*.[1-9]")
foreach(page IN LISTS pages)
  compress("${page}" "${page}.gz")
  file(REMOVE "${page}")
endforeach()

file(GLOB programs "${prefix}/bin/*")
foreach(program IN LISTS programs)
  run("${CPACK_ALUMNOS_STRIP}" --remove-section=.comment --remove-section=.note "${program}")
endforeach()

set(doc "${prefix}/share/doc/${CPACK_PACKAGE_NAME}")
file(MAKE_DIRECTORY "${doc}" "${prefix}/share/lintian/overrides")
compress("${CPACK_ALUMNOS_DEBIAN_DIR}/changelog" "${doc}/changelog.Debian.gz")
file(COPY_FILE "${CPACK_ALUMNOS_DEBIAN_DIR}/copyright" "${doc}/copyright")
file(COPY_FILE "${CPACK_ALUMNOS_DEBIAN_DIR}/${CPACK_PACKAGE_NAME}.lintian-overrides"
     "${prefix}/share/lintian/overrides/${CPACK_PACKAGE_NAME}")

# Files and folders as dpkg expects them whatever the umask of whoever runs cpack:
# rw-r--r-- and rwxr-xr-x.
file(GLOB_RECURSE data_files "${prefix}/share/*")
file(CHMOD ${data_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB_RECURSE folders LIST_DIRECTORIES true "${root}/*")
foreach(folder IN LISTS folders)
  if(IS_DIRECTORY "${folder}")
    file(CHMOD "${folder}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
