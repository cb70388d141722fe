# Each room includes only what it may use, by the table of cmake/rooms.cmake: with "", the
# headers of its own room and of the rooms it may reach; with <>, the C++ standard library
# and the system headers its entry names. Run as a test: cmake -DSOURCE_DIR=<the project>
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
