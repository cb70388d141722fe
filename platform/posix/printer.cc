// The printer: the bytes of one printed record go to the print command's standard input.
//
// The command is started with posix_spawnp, without a shell, so nothing in the command name
// or the environment is interpreted. Its standard output and error go to /dev/null: the
// spooler's "request id is ..." line or its error messages must never land on the console.
#include "platform/posix/printer.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

extern "C" {
extern char** environ;
}

namespace con {

namespace {

// Writes all of `bytes` to fd, retrying short writes and EINTR. False on any other error,
// such as EPIPE when the command exited without reading everything.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Owns the two ends of the pipe to the command, so every way out closes them.
struct Pipe {
  int fds[2] = {-1, -1};
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
  void close_end(int i) {
    if (fds[i] >= 0) ::close(fds[i]);  // nothing useful to do if close fails
    fds[i] = -1;
  }
};

// A pipe whose ends are closed on exec, so the command holds only the copy made for its
// standard input; were the write end kept open in the command, it would never see the end
// of its input.
bool open_pipe(Pipe& p) {
  if (::pipe(p.fds) != 0) return false;
  for (int fd : p.fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return false;
  }
  return true;
}

// Starts command with the read end of the pipe as its standard input and /dev/null as its
// standard output and error. The command gets the default action for SIGPIPE and SIGXFSZ
// whatever this program's dispositions are (it ignores SIGXFSZ: see screens/main.cc).
bool spawn(const char* command, int input_fd, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  // The dup2 comes first: should the pipe's read end be fd 1 or 2, the opens that follow
  // replace only the child's copies of it.
  bool ready = posix_spawn_file_actions_adddup2(&actions, input_fd, 0) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
               posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF) == 0;
  char* argv[] = {const_cast<char*>(command), nullptr};
  bool started = ready && posix_spawnp(&pid, command, &actions, &attr, argv, environ) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

// Waits for the command; true when it exited normally with status 0.
bool exited_ok(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

const char* print_command() { return ALUMNOS_PRINT_COMMAND; }

bool run_print_command(const char* command, std::string_view bytes) {
  Pipe p;
  if (!open_pipe(p)) return false;
  pid_t pid = 0;
  if (!spawn(command, p.fds[0], pid)) return false;
  p.close_end(0);

  // A command that exits before reading all its input makes the write fail with EPIPE; the
  // SIGPIPE that comes with it would kill this program, so it is ignored for the length of
  // the write only, and the program's own disposition comes back afterwards.
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  bool ignoring = ::sigaction(SIGPIPE, &ignore, &previous) == 0;
  bool written = ignoring && write_all(p.fds[1], bytes);
  if (ignoring) ::sigaction(SIGPIPE, &previous, nullptr);
  p.close_end(1);  // the command's end of input

  bool ok = exited_ok(pid);
  return written && ok;
}

}  // namespace con
