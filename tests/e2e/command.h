// Programs run as command-line tools from the journeys: no terminal, their output kept.
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

struct CommandResult {
  int status = -1;  // exit status; -1 when it did not run or did not exit normally
  std::string out, err;
};

struct RunOptions {
  std::string input;   // standard input from this path; "/dev/null" when empty
  std::string output;  // standard output to this file (then not read back); kept when empty
  std::vector<std::pair<std::string, std::string>> env;  // added to the environment
};

// Runs argv (argv[0] found on PATH unless it names a path) in `dir`, in a session of its
// own (no controlling terminal), standard error kept and standard output kept or sent to
// `options.output`. What they wrote stays in `dir`, as .stdout and .stderr.
CommandResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                          const RunOptions& options = {});

// The program itself with `args`, as run_process runs it.
CommandResult run_command(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::string& input = "", const std::string& output = "");

}  // namespace e2e
