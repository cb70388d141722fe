# Each room includes only what it may use, by the table of cmake/rooms.cmake: with "", the
# headers of its own room and of the rooms it may reach; with <>, the C++ standard library
# and the system headers its entry names. And no file, of a room or of the tests, includes
# itself through others (the check at the end). Run as a test: cmake -DSOURCE_DIR=<the project>
# -P includes.cmake. A header named without a folder is the room's own (beside the file, or
# made by the build for it).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/rooms.cmake)

set(standard_headers
  algorithm any array atomic bit bitset cassert cctype cerrno cfenv cfloat charconv chrono
  cinttypes climits clocale cmath codecvt compare complex concepts condition_variable
  coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar
  cwchar cwctype deque exception execution filesystem format forward_list fstream functional
  future initializer_list iomanip ios iosfwd iostream istream iterator latch limits list
  locale map memory memory_resource mutex new numbers numeric optional ostream queue random
  ranges ratio regex scoped_allocator semaphore set shared_mutex source_location span sstream
  stack stdexcept stop_token streambuf string string_view syncstream system_error thread
  tuple type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant
  vector version)

# The room whose headers are named "<prefix>/<file>" for each room's prefix.
foreach(room IN LISTS alumnos_rooms)
  set(room_of_prefix_${alumnos_room_${room}_as} ${room})
endforeach()

set(problems "")
set(checked 0)
foreach(room IN LISTS alumnos_rooms)
  alumnos_room_reach(${room} reach)
  set(folder ${SOURCE_DIR}/${alumnos_room_${room}_folder})
  file(GLOB sources ${folder}/*.h ${folder}/*.cc)
  if(NOT sources AND NOT room STREQUAL "test_support")
    message(FATAL_ERROR "no sources of room ${room} in ${folder}")
  endif()
  foreach(src IN LISTS sources)
    math(EXPR checked "${checked} + 1")
    file(RELATIVE_PATH name ${SOURCE_DIR} ${src})
    file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line IN LISTS includes)
      if(line MATCHES "<([^>]+)>")
        set(header ${CMAKE_MATCH_1})
        if(NOT header IN_LIST standard_headers AND NOT header IN_LIST alumnos_room_${room}_headers
           AND NOT alumnos_room_${room}_any_header)
          string(APPEND problems "${name} (${room}): includes <${header}>\n")
        endif()
      elseif(line MATCHES "\"([^\"]+)\"")
        set(header ${CMAKE_MATCH_1})
        get_filename_component(prefix ${header} DIRECTORY)
        if(prefix STREQUAL "")
          set(owner ${room})
        elseif(DEFINED room_of_prefix_${prefix})
          set(owner ${room_of_prefix_${prefix}})
        else()
          string(APPEND problems "${name} (${room}): includes \"${header}\", of no room\n")
          continue()
        endif()
        if(NOT owner IN_LIST reach)
          string(APPEND problems "${name} (${room}): includes \"${header}\" of ${owner}\n")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(problems)
  message(FATAL_ERROR "Each room includes only the rooms it may use (cmake/rooms.cmake):\n"
                      "${problems}")
endif()
list(LENGTH alumnos_rooms rooms)
message(STATUS "includes: ${checked} files in ${rooms} rooms, each within its room's reach")

# No file includes itself, directly or through others: the quoted includes of the rooms' and
# the tests' sources make a graph without a cycle. "a/b.h" names a file from the project's
# top folder or from tests/ (the tests' include folder); "b.h" one beside the including
# file. A header found in neither is made by the build and includes nothing of ours.
set(graph_folders "")
foreach(room IN LISTS alumnos_rooms)
  list(APPEND graph_folders ${alumnos_room_${room}_folder})
endforeach()
list(APPEND graph_folders tests tests/e2e)
list(REMOVE_DUPLICATES graph_folders)
set(nodes "")
foreach(folder IN LISTS graph_folders)
  file(GLOB sources ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cc)
  foreach(src IN LISTS sources)
    file(RELATIVE_PATH name ${SOURCE_DIR} ${src})
    get_filename_component(beside ${name} DIRECTORY)
    list(APPEND nodes ${name})
    set(edges_${name} "")
    file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS includes)
      if(NOT line MATCHES "\"([^\"]+)\"")
        continue()
      endif()
      set(header ${CMAKE_MATCH_1})
      set(target "")
      foreach(candidate ${beside}/${header} ${header} tests/${header})
        if(EXISTS ${SOURCE_DIR}/${candidate} AND NOT IS_DIRECTORY ${SOURCE_DIR}/${candidate})
          set(target ${candidate})
          break()
        endif()
      endforeach()
      if(target)
        list(APPEND edges_${name} ${target})
      endif()
    endforeach()
  endforeach()
endforeach()

# Depth first from each file; a file met again while it is still on the path closes a cycle.
# state_<file>: 1 while on the path, 2 once every file it reaches has been seen.
set(cycles "")
foreach(start IN LISTS nodes)
  if(DEFINED state_${start})
    continue()
  endif()
  set(path ${start})
  set(state_${start} 1)
  set(next_${start} 0)
  while(path)
    list(GET path -1 top)
    list(LENGTH edges_${top} count)
    if(next_${top} LESS count)
      list(GET edges_${top} ${next_${top}} child)
      math(EXPR next_${top} "${next_${top}} + 1")
      if(NOT DEFINED state_${child})
        set(state_${child} 1)
        set(next_${child} 0)
        list(APPEND path ${child})
      elseif(state_${child} EQUAL 1)
        list(FIND path ${child} from)
        list(SUBLIST path ${from} -1 circle)
        list(APPEND circle ${child})
        list(JOIN circle " -> " circle)
        string(APPEND cycles "${circle}\n")
      endif()
    else()
      set(state_${top} 2)
      list(POP_BACK path)
    endif()
  endwhile()
endforeach()
if(cycles)
  message(FATAL_ERROR "Files that include themselves through others:\n${cycles}")
endif()
list(LENGTH nodes files)
message(STATUS "includes: ${files} files, no circle among their quoted includes")
