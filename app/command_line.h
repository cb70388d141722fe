// The command line: `alumnos [-f FILE] [COMMAND [ARGS...]]`, `--help`, `--version`.
//
// run_command_line parses the options before the command, then either starts the screens
// (no command), prints the help or the version, or runs the command's row of the table
// with the rest of the words. It never touches the terminal itself: the screens are
// started through `screens`, which the program's entry wires to the real terminal.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

namespace app {

// Starts the interactive program on the student file `file`; returns its exit status.
using ScreensFunction = std::function<int(const std::string& file)>;

// Runs the program for argv[0..argc) (argv[0] the program's name, as main gets it).
// Returns the exit status.
int run_command_line(int argc, char** argv, std::istream& in, std::ostream& out,
                     std::ostream& err, const ScreensFunction& screens);

// The help, as `alumnos --help` prints it.
void print_usage(std::ostream& out);

}  // namespace app
