# The rooms link only downward: entry -> screens / commands -> console, student file ->
# platform interfaces. Checked when configuring, so a link that crosses the picture in the
# README fails the build at once. Only the entry (and the tests) may link the POSIX side.
function(alumnos_links_only target)
  get_target_property(links ${target} LINK_LIBRARIES)
  foreach(link IN LISTS links)
    if(link MATCHES "^alumnos_" AND NOT link IN_LIST ARGN)
      message(FATAL_ERROR "${target} must not link ${link}: the rooms link only downward")
    endif()
  endforeach()
endfunction()

alumnos_links_only(alumnos_text)
alumnos_links_only(alumnos_console alumnos_text alumnos_platform)
alumnos_links_only(alumnos_studentfile alumnos_platform)
alumnos_links_only(alumnos_commands alumnos_studentfile alumnos_text)
alumnos_links_only(alumnos_screens alumnos_console alumnos_studentfile)
alumnos_links_only(alumnos_platform_posix alumnos_platform)
