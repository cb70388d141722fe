// The real program run as a command-line tool: no terminal, its output kept.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

struct CommandResult {
  int status = -1;  // -1 when it did not exit normally
  std::string out, err;
};

// Runs the program with `args` in `dir`, in a session of its own (no controlling
// terminal), standard input from `input` (a path; "/dev/null" when empty) and standard
// error kept. Standard output is kept too, or goes to `output` when that names a file (for
// instance /dev/full), and is then not read back.
CommandResult run_command(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::string& input = "", const std::string& output = "");

}  // namespace e2e
