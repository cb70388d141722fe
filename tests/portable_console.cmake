# The portable console holds no system call: run as a test (cmake -P) with
#   -DLIBRARY=<libalumnos_console.a> -DNM=<nm>
# It fails when the built library calls a POSIX function. (That its sources include only the
# standard library and the portable rooms is the include check's, cmake/includes.cmake.)

cmake_minimum_required(VERSION 3.25)

set(problems "")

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
message(STATUS "console: no system call in ${LIBRARY}")
