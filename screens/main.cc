// The program's entry: the console on the terminal, then the main menu.
#include <cstdio>

#include "console/backend.h"
#include "console/terminal.h"
#include "screens/screens.h"

int main() {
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
