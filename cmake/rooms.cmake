# The rooms of the program and which rooms each may use: the one table behind the link check
# (cmake/layers.cmake, when configuring) and the include check (cmake/includes.cmake, a
# test). A room may link the libraries of the rooms it uses, and include their headers and
# those of the rooms they use in turn (their links are public, so their headers come along).
#
#   alumnos_room(<name> FOLDER <folder> TARGETS <library>... [USES <room>...]
#                [AS <prefix>] [HEADERS <header>... | ANY_HEADER])
#
# FOLDER holds the room's sources (not its subfolders); AS is how includes name its headers
# when that is not FOLDER. With <>, a room includes the C++ standard library only, the
# HEADERS named besides, or, with ANY_HEADER, any header of the system.
set(alumnos_rooms "")
macro(alumnos_room name)
  cmake_parse_arguments(alumnos_room_arg "ANY_HEADER" "FOLDER;AS" "TARGETS;USES;HEADERS" ${ARGN})
  list(APPEND alumnos_rooms ${name})
  set(alumnos_room_${name}_folder "${alumnos_room_arg_FOLDER}")
  if(alumnos_room_arg_AS)
    set(alumnos_room_${name}_as "${alumnos_room_arg_AS}")
  else()
    set(alumnos_room_${name}_as "${alumnos_room_arg_FOLDER}")
  endif()
  set(alumnos_room_${name}_targets "${alumnos_room_arg_TARGETS}")
  set(alumnos_room_${name}_uses "${alumnos_room_arg_USES}")
  set(alumnos_room_${name}_headers "${alumnos_room_arg_HEADERS}")
  set(alumnos_room_${name}_any_header ${alumnos_room_arg_ANY_HEADER})
endmacro()

alumnos_room(base FOLDER base TARGETS alumnos_base)
alumnos_room(text FOLDER text TARGETS alumnos_text USES base HEADERS utf8proc.h)
alumnos_room(platform FOLDER platform TARGETS alumnos_platform USES base)
alumnos_room(platform_posix FOLDER platform/posix TARGETS alumnos_platform_posix
             USES platform ANY_HEADER)
alumnos_room(console FOLDER console TARGETS alumnos_console USES text platform)
alumnos_room(studentfile FOLDER studentfile TARGETS alumnos_studentfile USES platform)
alumnos_room(commands FOLDER commands TARGETS alumnos_commands USES studentfile text
             HEADERS getopt.h)
alumnos_room(screens FOLDER screens TARGETS alumnos_screens USES console studentfile)
# The command line (alumnos_app) and the program's entry, which wires the POSIX side.
alumnos_room(app FOLDER app TARGETS alumnos_app alumnos USES commands screens platform_posix)
# The tests' fakes and helpers, over every room but the entry's.
alumnos_room(test_support FOLDER tests/support AS support
             TARGETS alumnos_test_support alumnos_test_main
             USES commands console studentfile platform_posix ANY_HEADER)

# Sets `out` to the rooms `room` may include: itself, the rooms it uses, theirs, and so on.
function(alumnos_room_reach room out)
  set(reach ${room})
  set(todo ${room})
  while(todo)
    list(POP_FRONT todo next)
    foreach(used IN LISTS alumnos_room_${next}_uses)
      if(NOT used IN_LIST reach)
        list(APPEND reach ${used})
        list(APPEND todo ${used})
      endif()
    endforeach()
  endwhile()
  set(${out} ${reach} PARENT_SCOPE)
endfunction()
