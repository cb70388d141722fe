// The program's entry: the console on the terminal, then the main menu.
#include <csignal>
#include <cstdio>

#include "console/backend.h"
#include "console/terminal.h"
#include "screens/screens.h"

int main() {
  // A write past the file-size limit (ulimit -f) would otherwise kill the program with the
  // terminal left raw. Ignored, the write fails with EFBIG and the screen reports it.
  std::signal(SIGXFSZ, SIG_IGN);
  con::TerminalBackend terminal;
  if (!terminal.ok()) {
    std::fprintf(stderr, "alumnos: %s\n", terminal.error());
    return 1;
  }
  con::set_backend(&terminal);
  menu();
  con::set_backend(nullptr);
  return 0;  // the terminal is restored as `terminal` goes
}
