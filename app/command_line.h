// The command line: `alumnos [-f FILE] [COMMAND [ARGS...]]`, `--help`, `--version`.
//
// The options before the command are parsed first; then the program either starts the
// screens (no command), prints the help or the version, or runs the command's row of the
// table with the rest of the words. Nothing here touches the terminal: the screens are
// started through `screens`, which the program's entry wires to the real terminal.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "studentfile/file_options.h"

namespace app {

// Starts the interactive program on the student file `file`, opened with `options`;
// returns its exit status.
using ScreensFunction =
    std::function<int(const std::string& file, const studentfile::FileOptions& options)>;

// What the command line asks for.
struct Invocation {
  enum class Action { kScreens, kHelp, kVersion, kCommand, kUsageError };
  Action action = Action::kScreens;
  std::string file = "alumno.dat";        // -f FILE (the first, when several are given)
  std::vector<std::string> files;         // every -f FILE, in order; none: `file` alone
  const cmd::Command* command = nullptr;  // Action::kCommand: its row of the table; for a
                                          // usage error, the command it belongs to, if any
  std::vector<std::string> args;          // Action::kCommand: the words after its name
  std::string error;                      // Action::kUsageError: the one-line message
};

// Parses argv[0..argc) (argv[0] the program's name, as main gets it). Prints nothing.
// More than one -f is for a command that only reads (Command::run_registers); the screens
// and a command that changes its register take one, and one name given twice is refused.
Invocation parse_command_line(int argc, char** argv);

// Does what `invocation` asks for: the screens on invocation.file, opened with env.file, or
// the command on it (or on invocation.files, when several) in `env`. Two names of one file
// (the same device and inode, as env.file.fs identifies them) are a usage error. A usage error,
// the program's or a command's, ends with the line pointing at the help meant.
// Returns the exit status.
int run(const Invocation& invocation, const cmd::Environment& env, cmd::Input& in, cmd::Output& out,
        cmd::Output& err, const ScreensFunction& screens);

// parse_command_line, then run.
int run_command_line(int argc, char** argv, const cmd::Environment& env, cmd::Input& in,
                     cmd::Output& out, cmd::Output& err, const ScreensFunction& screens);

// The help, as `alumnos --help` prints it.
void print_usage(cmd::Output& out);

}  // namespace app
