# Fails when a line of the start's linker script (SCRIPT, app/start_order.ld) placed nothing:
# a renamed function or file, a mark spelt otherwise or a runtime built another way would
# otherwise only lose the placement, silently. Reads the map of the program's link (MAP, GNU
# ld's: under each output section the script makes, each line of the script, then the input
# sections it placed) and on success writes STAMP.
#
#   cmake -DSCRIPT=start_order.ld -DMAP=alumnos.map -DSTAMP=start_order.checked -P THIS
cmake_minimum_required(VERSION 3.25)

file(STRINGS ${SCRIPT} script_lines REGEX "^[ \t]*\\*[^ \t]*\\(")
set(wanted "")
foreach(line IN LISTS script_lines)
  string(STRIP "${line}" line)
  list(APPEND wanted "${line}")
endforeach()
if(NOT wanted)
  message(FATAL_ERROR "${SCRIPT}: no line places anything")
endif()
# The output sections the script makes (".text.start :").
file(STRINGS ${SCRIPT} section_lines REGEX "^[ \t]*\\.[A-Za-z0-9_.]+[ \t]*:")
set(sections "")
foreach(line IN LISTS section_lines)
  string(REGEX REPLACE "^[ \t]*(\\.[A-Za-z0-9_.]+).*" "\\1" name "${line}")
  list(APPEND sections "${name}")
endforeach()

# The map's lines that name an output section (at the margin), a line of the script or a
# fill (" *"), or an input section (" ."); the rest are addresses and symbols.
file(STRINGS ${MAP} map_lines REGEX "^[^ \t]|^ [*.]")
if(NOT map_lines MATCHES "Linker script and memory map")
  message(WARNING "${MAP}: not a map of GNU ld; the start's placement is not checked")
  file(WRITE ${STAMP} "")
  return()
endif()

set(inside OFF)
set(current "")
set(placed "")
set(seen "")
foreach(line IN LISTS map_lines)
  if(line MATCHES "^[^ \t]")
    # An output section begins: one of the script's, or another.
    string(REGEX REPLACE "[ \t].*" "" name "${line}")
    set(inside OFF)
    set(current "")
    if(name IN_LIST sections)
      set(inside ON)
    endif()
  elseif(inside)
    if(line MATCHES "^ \\*fill\\*")
      continue()
    elseif(line MATCHES "^ \\*")
      string(STRIP "${line}" current)
      list(APPEND seen "${current}")
    elseif(line MATCHES "^ \\." AND NOT current STREQUAL "")
      list(APPEND placed "${current}")
    endif()
  endif()
endforeach()

set(problems "")
foreach(line IN LISTS wanted)
  if(NOT line IN_LIST seen)
    string(APPEND problems "  ${line}: not in the map's sections ${sections}\n")
  elseif(NOT line IN_LIST placed)
    string(APPEND problems "  ${line}: matches nothing\n")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "${SCRIPT}: a line that places nothing in the program "
                      "(the start's functions are marked ALUMNOS_START_CODE, base/start_code.h; "
                      "the script names only what the code cannot mark):\n${problems}")
endif()
list(LENGTH wanted count)
message(STATUS "start order: each of the ${count} lines of ${SCRIPT} places code")
file(WRITE ${STAMP} "")
