# The portable console holds no system call: run as a test (cmake -P) with
#   -DSOURCE_DIR=<the project> -DLIBRARY=<libalumnos_console.a> -DNM=<nm>
# It fails when a file in console/ includes a header that is neither the C++ standard
# library's nor the project's portable rooms' (text/, console/, the platform interfaces), or
# when the built library calls a POSIX function.

cmake_minimum_required(VERSION 3.25)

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

set(problems "")
file(GLOB sources ${SOURCE_DIR}/console/*.h ${SOURCE_DIR}/console/*.cc)
if(NOT sources)
  message(FATAL_ERROR "no console sources under ${SOURCE_DIR}/console")
endif()
foreach(src IN LISTS sources)
  file(STRINGS ${src} includes REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS includes)
    if(line MATCHES "<([^>]+)>")
      if(NOT CMAKE_MATCH_1 IN_LIST standard_headers)
        string(APPEND problems "${src}: includes <${CMAKE_MATCH_1}>\n")
      endif()
    elseif(line MATCHES "\"([^\"]+)\"")
      set(header ${CMAKE_MATCH_1})
      if(NOT header MATCHES "^(console|text)/" AND NOT header MATCHES "^platform/[^/]+\\.h$")
        string(APPEND problems "${src}: includes \"${header}\"\n")
      endif()
    endif()
  endforeach()
endforeach()

# Functions the system offers beyond the C++ standard library, any of which in the console
# would be a system call made past the platform interfaces.
set(posix_functions
  read write pread pwrite readv writev open openat close dup dup2 dup3 pipe pipe2 fcntl ioctl
  poll ppoll select pselect isatty tcgetattr tcsetattr tcflush tcdrain tcgetpgrp tcsetpgrp
  cfmakeraw sigaction sigprocmask pthread_sigmask signal raise kill killpg sigemptyset
  sigaddset fork vfork execve execv execvp execlp posix_spawn posix_spawnp waitpid wait
  _exit getpid getpgrp setpgid flock lockf fsync fdatasync lseek ftruncate mmap munmap unlink
  link rename stat fstat lstat access chdir getcwd nanosleep usleep sleep alarm)
execute_process(COMMAND ${NM} -u ${LIBRARY} OUTPUT_VARIABLE undefined RESULT_VARIABLE nm_result)
if(NOT nm_result EQUAL 0)
  message(FATAL_ERROR "${NM} -u ${LIBRARY} failed")
endif()
string(REGEX MATCHALL "[ \t]U [^\n]+" symbols "${undefined}")
foreach(entry IN LISTS symbols)
  string(REGEX REPLACE "^[ \t]U ([^@]+).*$" "\\1" name "${entry}")
  if(name IN_LIST posix_functions)
    string(APPEND problems "${LIBRARY}: calls ${name}\n")
  endif()
endforeach()

if(problems)
  message(FATAL_ERROR "The console must stay portable:\n${problems}")
endif()
list(LENGTH sources files)
message(STATUS "console: ${files} files, no system call")
