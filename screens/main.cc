// The program's entry: the console on the terminal, then the main menu.
#include <cstdio>
#include <cstdlib>

#include "console/backend.h"
#include "console/terminal.h"
#include "platform/posix/file_system.h"
#include "platform/posix/printer.h"
#include "platform/posix/terminal.h"
#include "screens/file_failures.h"
#include "screens/screens.h"
#include "studentfile/student_file.h"

int main() {
  platform::ignore_file_size_signal();
  set_file_system(&platform::posix_file_system());
  // A screen that cannot open the student file leaves a line for standard error; it is
  // printed at exit, after the terminal backend has restored the terminal.
  std::atexit(print_pending_exit_message);
  platform::PosixTerminal device;
  con::TerminalBackend terminal(
      device, platform::system_printer(), con::TerminalBackend::settings_from_environment());
  if (!terminal.ok()) {
    std::fprintf(stderr, "alumnos: %s\n", terminal.error());
    return 1;
  }
  con::set_backend(&terminal);
  menu();
  con::set_backend(nullptr);
  return 0;  // the terminal is restored as `terminal` goes
}
