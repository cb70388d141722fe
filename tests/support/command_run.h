// A command run in the test's own process over string streams, as the program runs it: its
// exit status and what it wrote on standard output and standard error.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/environment.h"
#include "commands/streams.h"
#include "studentfile/file_options.h"

namespace support {

struct Outcome {
  int status = -1;
  std::string out, err;
};

// For failure messages: the status, then both streams.
std::ostream& operator<<(std::ostream& os, const Outcome& r);

// What runs, given standard input, output and error; returns the exit status.
using StreamsRun = std::function<int(cmd::Input& in, cmd::Output& out, cmd::Output& err)>;

// Runs `run` with `in` (or the text `input`) as standard input.
Outcome run_on_strings(const StreamsRun& run, cmd::Input& in);
Outcome run_on_strings(const StreamsRun& run, const std::string& input = "");

// The command on `file` in `env` (or with the file's options alone) and `args`, `in` (or
// the text `input`) as standard input.
Outcome run_command(cmd::CommandFunction command, const std::string& file,
                    const cmd::Environment& env, const std::vector<std::string>& args,
                    cmd::Input& in);
Outcome run_command(cmd::CommandFunction command, const std::string& file,
                    const cmd::Environment& env, const std::vector<std::string>& args = {},
                    const std::string& input = "");

}  // namespace support
