/*
 * Runs a command, or any function over the three streams, in memory and returns its exit status
 * and output text as an Outcome. Both run_command forms end in the cmd::Input form of
 * run_on_strings, which owns the output buffers; the string forms first wrap their text in a
 * StringInput that lives until the run returns.
 */
#include "support/command_run.h"

#include "support/string_streams.h"

namespace support {

std::ostream& operator<<(std::ostream& os, const Outcome& r) {
  return os << "status " << r.status << "\nstdout:\n" << r.out << "stderr:\n" << r.err;
}

Outcome run_on_strings(const StreamsRun& run, cmd::Input& in) {
  StringOutput out, err;
  Outcome r;
  r.status = run(in, out, err);
  r.out = out.str();
  r.err = err.str();
  return r;
}

Outcome run_on_strings(const StreamsRun& run, const std::string& input) {
  StringInput in(input);
  return run_on_strings(run, in);
}

Outcome run_command(cmd::CommandFunction command, const std::string& file,
                    const cmd::Environment& env, const std::vector<std::string>& args,
                    cmd::Input& in) {
  // Capturing by reference holds because run_on_strings calls the function before it returns.
  return run_on_strings([&](cmd::Input& i, cmd::Output& out,
                            cmd::Output& err) { return command(file, env, args, i, out, err); },
                        in);
}

Outcome run_command(cmd::CommandFunction command, const std::string& file,
                    const cmd::Environment& env, const std::vector<std::string>& args,
                    const std::string& input) {
  StringInput in(input);
  return run_command(command, file, env, args, in);
}

}  // namespace support
