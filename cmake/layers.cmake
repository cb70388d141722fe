# The rooms link only downward, as cmake/rooms.cmake lists them: a library links only the
# libraries of its own room and of the rooms its room uses. Checked when configuring, so a
# link that crosses the picture in the README fails the build at once. Only the entry (and
# the tests) may link the POSIX side.
include(${CMAKE_CURRENT_LIST_DIR}/rooms.cmake)

foreach(room IN LISTS alumnos_rooms)
  set(allowed ${alumnos_room_${room}_targets})
  foreach(used IN LISTS alumnos_room_${room}_uses)
    if(NOT used IN_LIST alumnos_rooms)
      message(FATAL_ERROR "cmake/rooms.cmake: room ${room} uses ${used}, which is no room")
    endif()
    list(APPEND allowed ${alumnos_room_${used}_targets})
  endforeach()
  foreach(target IN LISTS alumnos_room_${room}_targets)
    if(NOT TARGET ${target})
      continue()  # the test support, when the tests are left out
    endif()
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links)
      set(links "")
    endif()
    get_target_property(interface_links ${target} INTERFACE_LINK_LIBRARIES)
    if(interface_links)
      list(APPEND links ${interface_links})
    endif()
    foreach(link IN LISTS links)
      if(link MATCHES "^alumnos" AND NOT link IN_LIST allowed)
        message(FATAL_ERROR "${target} must not link ${link}: the rooms link only downward")
      endif()
    endforeach()
  endforeach()
endforeach()
