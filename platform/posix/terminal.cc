// The terminal device on a POSIX terminal.
//
// The terminal's state lives in this file's globals rather than in the object: the signal
// handlers reach it, and there is one terminal. What the normal flow keeps beside it (the
// size read at the start, the handlers it replaced) is kept there too; the object holds
// only whether it started the terminal.
#include "platform/posix/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/start_code.h"

namespace platform {

namespace {

// Every signal this file handles, blocked while any of its handlers runs.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT,  SIGSEGV, SIGABRT,
                                   SIGBUS, SIGFPE,  SIGTSTP, SIGWINCH, SIGCONT};
constexpr int kHandledCount = sizeof(kHandledSignals) / sizeof(kHandledSignals[0]);

// The bytes written on entering and leaving, kept where a signal handler can reach them.
struct Bytes {
  char data[128];
  std::size_t size = 0;
  void set(std::string_view b) {
    size = b.size() < sizeof data ? b.size() : sizeof data;
    std::memcpy(data, b.data(), size);
  }
};

// --- State shared with the signal handlers ----------------------------------------------

termios g_saved;  // the terminal's settings before the program
termios g_raw;    // the settings the program runs with
Bytes g_enter, g_leave;
volatile sig_atomic_t g_active = 0;  // raw mode is on
// `enter` has gone out (or is going out): until then a way out leaves the screen alone, as
// nothing was drawn on it. It goes out at the head of the first write, in the same call.
volatile sig_atomic_t g_entered = 0;
volatile sig_atomic_t g_resized = 0;  // SIGWINCH came
volatile sig_atomic_t g_resumed = 0;  // continued after a stop
// The self-pipe by which a handler wakes the wait, made at the first wait (nothing needs it
// before, and the first frame goes out without waiting for it); -1 until then.
volatile sig_atomic_t g_wake_read = -1, g_wake_write = -1;

// --- State of the normal flow -----------------------------------------------------------

// The window's size as read when the terminal started (that read is the test that the
// output is a terminal), given once to the first window_size() instead of a second read.
winsize g_start_size{};
bool g_start_size_unread = false;

struct sigaction g_previous[kHandledCount];
bool g_installed[kHandledCount] = {};

// Writes every byte, retrying short writes and EINTR; async-signal-safe. False on any other
// error: EIO means the terminal hung up.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // Someone made the shared descriptor non-blocking: wait until it takes more.
        pollfd out{fd, POLLOUT, 0};
        if (::poll(&out, 1, -1) < 0 && errno != EINTR) return false;
        continue;
      }
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Puts the terminal back as it was. Safe to call twice, and async-signal-safe: only
// write, tcsetattr and the process-group and signal-mask calls. Errors are ignored on
// purpose: a terminal that is gone cannot be restored, and there is nothing else to try.
//
// When the program runs under a parent in its process group (make, a script), Ctrl-Z stops
// the parent at once and the shell takes the terminal back, often before this runs. From
// the background, writing (with tostop) and setting the modes raise SIGTTOU, which would
// stop the program inside its own suspend and leave it stopped after "fg". So SIGTTOU is
// blocked here, and the modes are left to the process group that owns the terminal by
// then: the shell has already set its own.
ALUMNOS_START_CODE void restore_terminal() {
  if (!g_active) return;
  g_active = 0;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &old);
  if (g_entered) write_all(STDOUT_FILENO, g_leave.data, g_leave.size);
  pid_t owner = ::tcgetpgrp(STDIN_FILENO);
  if (owner <= 0 || owner == ::getpgrp()) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Raw mode and `enter` again, on return from a suspend; async-signal-safe. The flag goes
// up first, so a signal arriving half-way still restores.
void reenter_terminal() {
  g_active = 1;
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_raw);  // if it fails, the terminal is gone
  g_entered = 1;
  write_all(STDOUT_FILENO, g_enter.data, g_enter.size);
}

void wake_wait() {
  if (g_wake_write >= 0) {
    char byte = 0;
    // A full pipe already holds a wake-up; nothing to do when this write fails.
    [[maybe_unused]] ssize_t n = ::write(g_wake_write, &byte, 1);
  }
}

void handled_set(sigset_t& set) {
  sigemptyset(&set);
  for (int sig : kHandledSignals) sigaddset(&set, sig);
}

void unblock(int sig) {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void set_default(int sig) {
  struct sigaction dfl = {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  ::sigaction(sig, &dfl, nullptr);
}

bool install(int sig, void (*handler)(int), struct sigaction* previous = nullptr) {
  struct sigaction action = {};
  action.sa_handler = handler;
  handled_set(action.sa_mask);
  action.sa_flags = SA_RESTART;
  return ::sigaction(sig, &action, previous) == 0;
}

// --- Signal handlers: only flags, write, tcsetattr and the signal calls -------------------

// SIGINT, SIGTERM, SIGHUP, SIGQUIT and the crash signals: the terminal is restored and the
// signal raised again with its default action, so the parent sees the program end by it.
void on_fatal_signal(int sig) {
  restore_terminal();
  set_default(sig);
  unblock(sig);
  ::raise(sig);
  ::_exit(128 + sig);  // not reached: the default action of every fatal signal ends us
}

void on_suspend(int sig) {
  int saved_errno = errno;
  bool was_active = g_active;
  restore_terminal();
  set_default(sig);
  unblock(sig);
  ::raise(sig);  // stops here until continued
  install(sig, on_suspend);
  if (was_active) reenter_terminal();
  g_resumed = 1;
  wake_wait();
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  // Stopped by a signal this file does not see (SIGSTOP), the shell may have set its own
  // modes meanwhile: raw mode again.
  if (g_active) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_raw);
  g_resumed = 1;
  wake_wait();
  errno = saved_errno;
}

void on_resize(int) {
  int saved_errno = errno;
  g_resized = 1;
  wake_wait();
  errno = saved_errno;
}

void (*handler_for(int sig))(int) {
  switch (sig) {
    case SIGTSTP:
      return on_suspend;
    case SIGCONT:
      return on_continue;
    case SIGWINCH:
      return on_resize;
    default:
      return on_fatal_signal;
  }
}

// Installs every handler. A terminating signal that was ignored when the program started
// (nohup, a background job of a script) stays ignored, as a Unix program is expected to.
// One call per signal: the handler goes in and the one before comes back in the same call;
// an ignored signal is put back at once, which no signal can see, as they are all blocked
// while the terminal starts.
void install_handlers() {
  for (int i = 0; i < kHandledCount; ++i) {
    int sig = kHandledSignals[i];
    if (!install(sig, handler_for(sig), &g_previous[i])) continue;
    bool may_ignore = sig != SIGWINCH && sig != SIGCONT;
    if (may_ignore && g_previous[i].sa_handler == SIG_IGN) {
      ::sigaction(sig, &g_previous[i], nullptr);
      continue;
    }
    g_installed[i] = true;
  }
}

void remove_handlers() {
  for (int i = 0; i < kHandledCount; ++i) {
    if (g_installed[i]) ::sigaction(kHandledSignals[i], &g_previous[i], nullptr);
    g_installed[i] = false;
  }
}

// restore_terminal from the normal flow: with the handled signals blocked, so a signal
// cannot find it half done.
void restore_now() {
  sigset_t block, old;
  handled_set(block);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  restore_terminal();
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

ALUMNOS_START_CODE void restore_at_exit() { restore_now(); }

constexpr int kNoPipeWaitMs = 100;

bool open_wake_pipe() {
  int fds[2];
  // Non-blocking: a handler must never wait on it. Close-on-exec: the print command must
  // not inherit it.
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  g_wake_read = fds[0];
  g_wake_write = fds[1];
  return true;
}

void close_wake_pipe() {
  int r = g_wake_read, w = g_wake_write;
  g_wake_write = -1;  // first: a handler never writes to a descriptor being closed
  g_wake_read = -1;
  if (r >= 0) ::close(r);
  if (w >= 0) ::close(w);
}

// Empties the pipe; called only once poll has found it readable, so the read that finds it
// empty is the one that ends the loop and no read is made on an empty pipe otherwise.
void drain_wake_pipe() {
  char buf[64];
  while (::read(g_wake_read, buf, sizeof buf) == static_cast<ssize_t>(sizeof buf)) {
  }
}

// cfmakeraw, spelled out since it is not POSIX, but keeping ISIG: Ctrl-C, Ctrl-\ and Ctrl-Z
// still raise their signals. One byte is enough for a read; no timer.
termios raw_mode(const termios& from) {
  termios t = from;
  t.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  t.c_lflag |= ISIG;
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  t.c_cflag |= CS8;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return t;
}

// tcsetattr succeeds when any of the changes worked, so the result is read back.
bool raw_mode_in_effect() {
  termios now;
  if (::tcgetattr(STDIN_FILENO, &now) != 0) return false;
  return (now.c_lflag & (ICANON | ECHO | ISIG)) == ISIG && !(now.c_iflag & ICRNL) &&
         !(now.c_oflag & OPOST) && now.c_cc[VMIN] == 1 && now.c_cc[VTIME] == 0;
}

}  // namespace

ALUMNOS_START_CODE const char* PosixTerminal::start(std::string_view enter,
                                                    std::string_view leave) {
  if (started_) return nullptr;
  // Reading the modes is the test that the input is a terminal (isatty is that same read).
  if (::tcgetattr(STDIN_FILENO, &g_saved) != 0) return "la entrada no es una terminal";
  // The window's size is the test that the output is a terminal: isatty would be one more
  // call for the same answer, and the size is needed for the first frame anyway.
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &g_start_size) != 0) return "la salida no es una terminal";
  g_start_size_unread = true;
  g_raw = raw_mode(g_saved);
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(restore_at_exit) == 0;

  g_resized = 0;
  g_resumed = 0;
  sigset_t block, old;
  handled_set(block);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  g_enter.set(enter);
  g_leave.set(leave);
  install_handlers();
  g_active = 1;   // the handled signals are blocked until the outcome is known
  g_entered = 0;  // `enter` goes out with the first frame (see write)
  // The read-back stays: tcsetattr succeeds when any one of the changes took, and a
  // terminal left half raw (echo on, or lines still cooked) would look broken.
  bool entered = ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_raw) == 0 && raw_mode_in_effect();
  if (!entered) {
    g_active = 0;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved);  // undo whatever part did change
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!entered) {
    remove_handlers();
    return "no se pudo poner la terminal en modo directo";
  }
  started_ = true;
  return nullptr;
}

ALUMNOS_START_CODE void PosixTerminal::restore() {
  if (started_) restore_now();
}

ALUMNOS_START_CODE PosixTerminal::~PosixTerminal() {
  if (!started_) return;
  restore_now();
  remove_handlers();
  close_wake_pipe();
}

ALUMNOS_START_CODE unsigned PosixTerminal::wait(int timeout_ms) {
  if (g_wake_read < 0) {
    // The first wait makes the pipe. A handler that ran before it was there only raised its
    // flag: with a flag up the wait does not block. Without a pipe (no descriptor left)
    // the wait looks at the flags every 100 ms instead.
    if (!open_wake_pipe() && (timeout_ms < 0 || timeout_ms > kNoPipeWaitMs))
      timeout_ms = kNoPipeWaitMs;
    if (g_resized || g_resumed) timeout_ms = 0;
  }
  // A descriptor of -1 is left out by poll.
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake_read, POLLIN, 0}};
  const int r = ::poll(fds, 2, timeout_ms < 0 ? -1 : timeout_ms);
  unsigned ready = kNothing;
  if (r < 0) {
    // EINTR: a handler ran, its flags are read below. Any other failure leaves no way to
    // wait for a key: report input, and the read then finds the input gone or empty.
    if (errno != EINTR && errno != EAGAIN) ready |= kInput;
  } else if (r > 0) {
    if (fds[0].revents) ready |= kInput;
    // Drained before the flags are read: a signal after this leaves a byte in the pipe,
    // and the next wait wakes at once.
    if (fds[1].revents) drain_wake_pipe();
  }
  if (g_resized) {
    g_resized = 0;
    ready |= kResized;
  }
  if (g_resumed) {
    g_resumed = 0;
    ready |= kResumed;
  }
  return ready;
}

// A read of 0 or an error other than EINTR and EAGAIN means the input is gone for good
// (EIO: hung up).
ALUMNOS_START_CODE bool PosixTerminal::read(std::string& into) {
  char buf[4096];
  const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) {
    into.append(buf, static_cast<std::size_t>(n));
    return true;
  }
  return n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK);
}

void PosixTerminal::discard_input() { ::tcflush(STDIN_FILENO, TCIFLUSH); }

// The first write after start carries `enter` in front of its bytes: one write for the
// set-up and the first frame. The flag goes up before the write, so that a signal from
// then on writes `leave` (at worst clearing a screen that `enter` had not yet left).
ALUMNOS_START_CODE bool PosixTerminal::write(std::string_view bytes) {
  if (started_ && g_active && !g_entered) {
    std::string both;
    both.reserve(g_enter.size + bytes.size());
    both.append(g_enter.data, g_enter.size).append(bytes);
    g_entered = 1;
    return write_all(STDOUT_FILENO, both.data(), both.size());
  }
  return write_all(STDOUT_FILENO, bytes.data(), bytes.size());
}

ALUMNOS_START_CODE bool PosixTerminal::window_size(int& cols, int& rows) {
  winsize ws = g_start_size;
  const bool read_at_start = g_start_size_unread;
  g_start_size_unread = false;
  if ((!read_at_start && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0) || ws.ws_col == 0 ||
      ws.ws_row == 0) {
    return false;
  }
  cols = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

ALUMNOS_START_CODE std::int64_t PosixTerminal::now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ALUMNOS_START_CODE void ignore_file_size_signal() { ::signal(SIGXFSZ, SIG_IGN); }

}  // namespace platform
