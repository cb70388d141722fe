/*
 * Runs a program as a child process with its input, output and errors tied to files, waits for it
 * to end, and hands back its exit status and what it wrote. run_command puts the program under
 * test in front of the arguments and leaves the rest to run_process. The captured text passes
 * through fixed file names in the working directory, so runs at the same time need a directory
 * each.
 */
#include "e2e/command.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "e2e/tmux.h"

namespace e2e {
namespace {

// A file that cannot be opened reads as empty.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

CommandResult run_process(const std::vector<std::string>& argv, const std::filesystem::path& dir,
                          const RunOptions& options) {
  const std::filesystem::path out_file =
      options.output.empty() ? dir / ".stdout" : std::filesystem::path(options.output);
  const std::filesystem::path err_file = dir / ".stderr";
  const std::string in_path = options.input.empty() ? "/dev/null" : options.input;
  CommandResult result;
  // Everything the child needs is made before the fork: tests run processes from several
  // threads at once, and a child of a threaded process may make only async-signal-safe calls
  // until its exec (a malloc there can wait for good on a lock another thread held).
  std::vector<char*> words;
  for (const std::string& a : argv) words.push_back(const_cast<char*>(a.c_str()));
  words.push_back(nullptr);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& [n, v] : options.env) replaced = replaced || n == name;
    // An overridden name is left out here and added below, so the child sees only the new value.
    if (!replaced) env_strings.push_back(entry);
  }
  for (const auto& [name, value] : options.env) env_strings.push_back(name + "=" + value);
  std::vector<char*> env;
  // Pointers are taken only once env_strings is complete, as its growth could move the strings.
  for (std::string& e : env_strings) env.push_back(e.data());
  env.push_back(nullptr);
  const std::string out_path = out_file.string(), err_path = err_file.string(),
                    dir_path = dir.string();
  const pid_t child = ::fork();
  if (child < 0) return result;
  if (child == 0) {
    ::setsid();
    const int in = ::open(in_path.c_str(), O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The files are opened before the chdir, so relative paths start from the caller's directory.
    if (in < 0 || out < 0 || err < 0 || ::chdir(dir_path.c_str()) != 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::execvpe(words[0], words.data(), env.data());
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.status = WEXITSTATUS(status);
  // Output sent to a file of the caller's choosing is not read back; `out` stays as it was.
  if (options.output.empty()) result.out = read_file(out_file);
  result.err = read_file(err_file);
  return result;
}

CommandResult run_command(const std::filesystem::path& dir, const std::vector<std::string>& args,
                          const std::string& input, const std::string& output) {
  std::vector<std::string> argv = {kProgram};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_process(argv, dir, RunOptions{input, output, {}});
}

}  // namespace e2e
