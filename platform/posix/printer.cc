// The printer: the bytes of one printed record go to the print command's standard input.
//
// The command is started with posix_spawnp, without a shell, so nothing in the command's
// arguments, the job's title or the environment is interpreted. Its standard output goes to
// /dev/null and its standard error to a pipe of ours: the spooler's "request id is ..."
// line or its error messages must never land on the console, but its first error line is
// the reason the screen shows when a job is refused.
//
// One loop feeds the input, reads the error output and watches for the command's end, with
// both pipe ends non-blocking, so that a command that never reads, never ends, or leaves a
// child holding its error output cannot hold the program past the time limit.
#include "platform/posix/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <optional>

#include "build_print_settings.h"

extern "C" {
extern char** environ;
}

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How much of the first error line is kept; the screen shows far less.
constexpr std::size_t kErrorLineMax = 512;
// How often the loop looks whether the command has ended while its pipes are quiet.
constexpr milliseconds kExitCheck{10};
// How long a command has after SIGTERM at the time limit before SIGKILL.
constexpr milliseconds kTermGrace{2000};

// Owns one descriptor, so every way out closes it.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);  // nothing useful to do if close fails
    fd = -1;
  }
};

// A pipe whose ends are closed on exec, so the command holds only the copies made for its
// standard input and error; were our write end of its input kept open in the command, it
// would never see the end of that input.
bool open_pipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  read_end.fd = fds[0];
  write_end.fd = fds[1];
  for (int fd : fds) {
    if (::fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) return false;
  }
  return true;
}

bool set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Starts argv[0] with input_fd as its standard input, /dev/null as its standard output and
// error_fd as its standard error, in a new process group, with the default action for
// SIGPIPE and SIGXFSZ (this program ignores SIGXFSZ: see app/main.cc) and no signal
// blocked.
bool spawn(const std::vector<std::string>& arguments, int input_fd, int error_fd, pid_t& pid) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  if (posix_spawnattr_init(&attr) != 0) {
    posix_spawn_file_actions_destroy(&actions);
    return false;
  }
  sigset_t defaults, none;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  sigemptyset(&none);
  // The dup2s come first: should a pipe end be fd 0, 1 or 2, what follows replaces only
  // the child's copies of it.
  bool ready = posix_spawn_file_actions_adddup2(&actions, input_fd, 0) == 0 &&
               posix_spawn_file_actions_adddup2(&actions, error_fd, 2) == 0 &&
               posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0) == 0 &&
               posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
               posix_spawnattr_setsigmask(&attr, &none) == 0 &&
               posix_spawnattr_setpgroup(&attr, 0) == 0 &&
               posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                                   POSIX_SPAWN_SETPGROUP) == 0;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  bool started = ready && posix_spawnp(&pid, argv[0], &actions, &attr, argv.data(), environ) == 0;
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

// One signal's disposition set while the object lives, and the program's own back
// afterwards. Two are needed while a command runs: SIGPIPE ignored, since a command that
// ends before reading all its input makes our write fail with EPIPE, and the signal that
// comes with it would otherwise end this program; and SIGCHLD at its default, since with
// SIGCHLD ignored (as a parent may leave it) the command would be reaped unseen and its
// exit status lost.
class ScopedDisposition {
 public:
  ScopedDisposition(int sig, void (*handler)(int)) : sig_(sig) {
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    active_ = ::sigaction(sig, &action, &previous_) == 0;
  }
  ~ScopedDisposition() {
    if (active_) ::sigaction(sig_, &previous_, nullptr);
  }
  ScopedDisposition(const ScopedDisposition&) = delete;
  ScopedDisposition& operator=(const ScopedDisposition&) = delete;
  bool active() const { return active_; }

 private:
  int sig_;
  struct sigaction previous_ = {};
  bool active_ = false;
};

// The first line of the command's error output, kept as it comes; the rest is read and
// dropped so the command never waits on a full pipe.
class ErrorLine {
 public:
  void take(const char* data, std::size_t n) {
    if (done_) return;
    const std::string_view chunk(data, n);
    const std::size_t end = chunk.find('\n');
    line_.append(chunk.substr(0, std::min(end, kErrorLineMax - line_.size())));
    if (end != std::string_view::npos || line_.size() >= kErrorLineMax) done_ = true;
  }
  std::string line() const {
    std::string l = line_;
    if (!l.empty() && l.back() == '\r') l.pop_back();
    return l;
  }

 private:
  std::string line_;
  bool done_ = false;
};

// Reads what is there on the non-blocking fd into `error`. False at the end of the output
// or on an error; true while it may say more.
bool read_errors(int fd, ErrorLine& error) {
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      error.take(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
}

// Writes as much of `bytes` as the pipe takes now. False when the command will take no more
// (EPIPE, or any other error): the rest of the job is dropped and its status decides.
bool write_some(int fd, std::string_view& bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  return true;
}

// True once `pid` has ended; its wait status in `status`.
bool ended(pid_t pid, int& status) {
  for (;;) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {  // not our child any more (cannot happen unless SIGCHLD is ignored)
      status = -1;
      return true;
    }
    return false;
  }
}

// Ends the command's process group at the time limit: SIGTERM, so lp can withdraw a job
// it had begun, then SIGKILL if the command has not ended after the grace period.
void end_group(pid_t pid) {
  ::kill(-pid, SIGTERM);
  const auto deadline = Clock::now() + kTermGrace;
  int status = 0;
  while (!ended(pid, status)) {
    if (Clock::now() >= deadline) {
      ::kill(-pid, SIGKILL);
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return;
    }
    ::poll(nullptr, 0, static_cast<int>(kExitCheck.count()));
  }
}

// One wait of `wait` at most on the command's pipes: what its input takes of `left` is
// written (the input closed once all is written, or writing fails), and what it says on
// its standard error read (closed at its end).
void serve_pipes(Fd& input, Fd& errors, std::string_view& left, ErrorLine& error,
                 milliseconds wait) {
  pollfd fds[2];
  nfds_t count = 0;
  if (input.fd >= 0) fds[count++] = {input.fd, POLLOUT, 0};
  if (errors.fd >= 0) fds[count++] = {errors.fd, POLLIN, 0};
  // A failed poll (EINTR, or no memory for it) only means looking again.
  if (::poll(fds, count, static_cast<int>(wait.count())) <= 0) return;
  for (nfds_t i = 0; i < count; ++i) {
    if (fds[i].revents == 0) continue;
    if (fds[i].fd == input.fd) {
      if (!write_some(input.fd, left) || left.empty()) input.reset();
    } else if (!read_errors(errors.fd, error)) {
      errors.reset();
    }
  }
}

}  // namespace

std::chrono::milliseconds print_time_limit(const char* seconds) {
  constexpr milliseconds kDefault{std::chrono::seconds(30)};
  if (seconds == nullptr || *seconds == '\0') return kDefault;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(seconds, &end);
  // Written so that NaN and infinity fail too, without the maths library (which would
  // cost the program a quarter of its resident memory).
  if (errno != 0 || *end != '\0' || !(value > 0 && value <= 86400)) return kDefault;
  // Rounded by + 0.5 and truncation, right for a positive value; llround is the maths library.
  // NOLINTNEXTLINE(bugprone-incorrect-roundings)
  return milliseconds(std::max<long long>(1, static_cast<long long>(value * 1000 + 0.5)));
}

PrintSettings print_settings_from_environment() {
  PrintSettings s;
  s.command = {ALUMNOS_PRINT_COMMAND_LIST};
  s.destination_option = ALUMNOS_PRINT_DESTINATION_OPTION;
  s.title_option = ALUMNOS_PRINT_TITLE_OPTION;
  if (const char* printer = std::getenv("ALUMNOS_PRINTER")) s.destination = printer;
  s.time_limit = print_time_limit(std::getenv("ALUMNOS_PRINT_TIMEOUT"));
  return s;
}

std::vector<std::string> print_arguments(const PrintSettings& settings, std::string_view title) {
  std::vector<std::string> arguments = settings.command;
  if (!settings.destination_option.empty() && !settings.destination.empty()) {
    arguments.push_back(settings.destination_option);
    arguments.push_back(settings.destination);
  }
  if (!settings.title_option.empty() && !title.empty()) {
    arguments.push_back(settings.title_option);
    arguments.emplace_back(title);
  }
  return arguments;
}

PrintOutcome ProcessPrinter::print(const PrintJob& job) {
  const std::vector<std::string> arguments = print_arguments(settings_, job.title);
  if (arguments.empty() || arguments[0].empty()) return {};
  const auto deadline = Clock::now() + settings_.time_limit;

  Fd input_read, input_write, error_read, error_write;
  if (!open_pipe(input_read, input_write) || !open_pipe(error_read, error_write)) return {};
  if (!set_nonblocking(input_write.fd) || !set_nonblocking(error_read.fd)) return {};
  ScopedDisposition sigpipe(SIGPIPE, SIG_IGN);
  ScopedDisposition sigchld(SIGCHLD, SIG_DFL);
  if (!sigpipe.active() || !sigchld.active()) return {};
  pid_t pid = 0;
  if (!spawn(arguments, input_read.fd, error_write.fd, pid)) return {};
  input_read.reset();
  error_write.reset();

  std::string_view left = job.bytes;
  if (left.empty()) input_write.reset();
  ErrorLine error;
  int status = 0;
  bool timed_out = false;
  for (;;) {
    if (ended(pid, status)) break;
    const auto now = Clock::now();
    if (now >= deadline) {
      timed_out = true;
      break;
    }
    // Quiet pipes (or none left open) do not say when the command ends: look again soon.
    const auto wait = std::min(
        std::chrono::duration_cast<milliseconds>(deadline - now) + milliseconds(1), kExitCheck);
    serve_pipes(input_write, error_read, left, error, wait);
  }
  if (timed_out) end_group(pid);
  if (error_read.fd >= 0) read_errors(error_read.fd, error);  // what it said before the end

  PrintOutcome outcome;
  outcome.printed = !timed_out && status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!outcome.printed) outcome.error_line = error.line();
  return outcome;
}

PrintOutcome SystemPrinter::print(const PrintJob& job) {
  if (!printer_) printer_.emplace(print_settings_from_environment());
  return printer_->print(job);
}

}  // namespace platform
