# The rooms link only downward: entry -> screens / commands -> console, student file ->
# platform interfaces. Checked when configuring, so a link that crosses the picture in the
# README fails the build at once. Only the entry (and the tests) may link the POSIX side.
set(alumnos_allowed_links
  "alumnos_text:"
  "alumnos_console:alumnos_text,alumnos_platform"
  "alumnos_studentfile:alumnos_platform"
  "alumnos_commands:alumnos_studentfile,alumnos_text"
  "alumnos_screens:alumnos_console,alumnos_studentfile"
  "alumnos_platform_posix:alumnos_platform"
)
foreach(rule IN LISTS alumnos_allowed_links)
  string(REPLACE ":" ";" parts "${rule}")
  list(GET parts 0 target)
  list(LENGTH parts n)
  set(allowed "")
  if(n GREATER 1)
    list(GET parts 1 allowed)
    string(REPLACE "," ";" allowed "${allowed}")
  endif()
  get_target_property(links ${target} LINK_LIBRARIES)
  if(NOT links)
    set(links "")
  endif()
  foreach(link IN LISTS links)
    if(link MATCHES "^alumnos_" AND NOT link IN_LIST allowed)
      message(FATAL_ERROR "${target} must not link ${link}: the rooms link only downward")
    endif()
  endforeach()
endforeach()
