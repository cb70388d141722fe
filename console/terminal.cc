// The terminal backend.
//
// Escape sequences this file sends (CSI = ESC [), besides the frames built by render():
//   CSI ?1049h   enter the alternate screen (at start and on return from a suspend)
//   CSI 0m       after entering: the terminal's own colours, no other attributes
//   CSI ?1049l   leave the alternate screen, so the shell's screen comes back
//   CSI 0m       reset colours to the terminal's own
//   CSI ?25h     show the cursor
//   CSI H        cursor to the top-left corner (window-too-small notice)
//   CSI 2J       clear the screen (window-too-small notice)
//   BEL (0x07)   the bell, at the end of the frame that rings it
//
// All terminal state lives in this file's globals rather than in the object: the signal
// handlers need it, and there is one terminal.
#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>

#include "platform/posix/printer.h"
#include "console/render.h"

namespace con {

namespace {

// The alternate screen, with the colours and attributes reset once: frames change only the
// text colour afterwards.
constexpr char kEnterSequence[] = "\x1b[?1049h\x1b[0m";
constexpr char kLeaveSequence[] = "\x1b[0m\x1b[?25h\x1b[?1049l";

// How long the rest of an escape sequence may take to arrive after its first bytes.
constexpr int kSequenceWaitMs = 100;

// Every signal this file handles, blocked while any of its handlers runs.
constexpr int kHandledSignals[] = {SIGINT, SIGTERM, SIGHUP,  SIGQUIT,  SIGSEGV, SIGABRT,
                                   SIGBUS, SIGFPE,  SIGTSTP, SIGWINCH, SIGCONT};
constexpr int kHandledCount = sizeof(kHandledSignals) / sizeof(kHandledSignals[0]);

// --- State shared with the signal handlers ----------------------------------------------

termios g_saved;                          // the terminal's settings before the program
termios g_raw;                            // the settings the program runs with
volatile sig_atomic_t g_active = 0;       // raw mode and the alternate screen are on
volatile sig_atomic_t g_redraw = 0;       // what the terminal shows is unknown: draw it all
int g_wake_read = -1, g_wake_write = -1;  // self-pipe: a handler wakes the key wait

// --- State of the normal flow -----------------------------------------------------------

struct sigaction g_previous[kHandledCount];
bool g_installed[kHandledCount] = {};
Screen g_shown;  // what the terminal shows, when g_shown_valid
bool g_shown_valid = false;
bool g_notice_shown = false;  // the window-too-small notice stands, for this size:
unsigned g_notice_cols = 0, g_notice_rows = 0;
std::string g_input;         // bytes read from the terminal and not yet decoded
bool g_input_gone = false;   // end of input, or the terminal hung up
bool g_output_gone = false;  // writing to the terminal failed: it is gone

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

template <std::size_t N>
bool write_literal(const char (&text)[N]) {
  return write_all(STDOUT_FILENO, text, N - 1);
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
void restore_terminal() {
  if (!g_active) return;
  g_active = 0;
  sigset_t ttou, old;
  sigemptyset(&ttou);
  sigaddset(&ttou, SIGTTOU);
  ::sigprocmask(SIG_BLOCK, &ttou, &old);
  write_literal(kLeaveSequence);
  pid_t owner = ::tcgetpgrp(STDIN_FILENO);
  if (owner <= 0 || owner == ::getpgrp()) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved);
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Raw mode and the alternate screen again, on return from a suspend; async-signal-safe.
// The flag goes up first, so a signal arriving half-way still restores.
void reenter_terminal() {
  g_active = 1;
  ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_raw);  // if it fails, the terminal is gone
  write_literal(kEnterSequence);
}

void wake_key_wait() {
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

void install(int sig, void (*handler)(int)) {
  struct sigaction action = {};
  action.sa_handler = handler;
  handled_set(action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(sig, &action, nullptr);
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
  g_redraw = 1;
  wake_key_wait();
  errno = saved_errno;
}

void on_continue(int) {
  int saved_errno = errno;
  // Stopped by a signal this file does not see (SIGSTOP), the shell may have set its own
  // modes meanwhile: raw mode again.
  if (g_active) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_raw);
  g_redraw = 1;
  wake_key_wait();
  errno = saved_errno;
}

void on_resize(int) {
  int saved_errno = errno;
  g_redraw = 1;
  wake_key_wait();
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
void install_handlers() {
  for (int i = 0; i < kHandledCount; ++i) {
    int sig = kHandledSignals[i];
    if (::sigaction(sig, nullptr, &g_previous[i]) != 0) continue;
    bool may_ignore = sig != SIGWINCH && sig != SIGCONT;
    if (may_ignore && g_previous[i].sa_handler == SIG_IGN) continue;
    install(sig, handler_for(sig));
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

void restore_at_exit() { restore_now(); }

bool open_wake_pipe() {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  for (int fd : fds) {
    // Non-blocking: a handler must never wait on it. Close-on-exec: the print command
    // must not inherit it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  g_wake_read = fds[0];
  g_wake_write = fds[1];
  return true;
}

void close_wake_pipe() {
  int r = g_wake_read, w = g_wake_write;
  g_wake_read = g_wake_write = -1;
  if (r >= 0) ::close(r);
  if (w >= 0) ::close(w);
}

void drain_wake_pipe() {
  char buf[64];
  while (g_wake_read >= 0 && ::read(g_wake_read, buf, sizeof buf) > 0) {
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

// --- Reading keys -----------------------------------------------------------------------

// Reads what the terminal has into g_input. A read of 0 or an error other than EINTR and
// EAGAIN means the input is gone for good (EIO: hung up).
void read_input() {
  char buf[256];
  ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
  if (n > 0) {
    g_input.append(buf, static_cast<std::size_t>(n));
  } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
    g_input_gone = true;
  }
}

// Reads whatever input is there without waiting (bytes the terminal had already passed on).
void read_pending_input() {
  for (;;) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 0) != 1 || g_input_gone) return;
    const std::size_t before = g_input.size();
    read_input();
    if (g_input.size() == before) return;
  }
}

// Waits up to kSequenceWaitMs for more bytes of a sequence begun in g_input. True when
// some came.
bool wait_for_rest_of_sequence() {
  using Clock = std::chrono::steady_clock;
  auto deadline = Clock::now() + std::chrono::milliseconds(kSequenceWaitMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 || g_input_gone) return false;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    int r = ::poll(&in, 1, static_cast<int>(left.count()) + 1);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    std::size_t before = g_input.size();
    read_input();
    if (g_input.size() > before) return true;
  }
}

// The next key, or false when a signal handler asked for a look at the window first.
bool next_key(Key& key) {
  for (;;) {
    if (!g_input.empty()) {
      Decoded d = decode_key(g_input, g_input_gone);
      if (d.status == Decoded::NeedMore) {
        if (wait_for_rest_of_sequence()) continue;
        d = decode_key(g_input, true);
      }
      // A decoder that takes nothing would leave these bytes here for ever: drop one.
      std::size_t used = std::clamp<std::size_t>(d.consumed, 1, g_input.size());
      g_input.erase(0, used);
      if (d.status == Decoded::Done) {
        key = d.key;
        return true;
      }
      continue;
    }
    if (g_input_gone) {
      key = Key{Key::End, 0};
      return true;
    }
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {g_wake_read, POLLIN, 0}};
    int r = ::poll(fds, 2, -1);
    if (r < 0) {
      if (errno == EINTR || errno == EAGAIN) return false;
      g_input_gone = true;  // poll itself failing: no way left to wait for a key
      continue;
    }
    if (fds[1].revents) return false;
    if (fds[0].revents) read_input();
  }
}

// --- Drawing ----------------------------------------------------------------------------

bool send(const std::string& bytes) {
  if (!write_all(STDOUT_FILENO, bytes.data(), bytes.size())) g_output_gone = true;
  return !g_output_gone;
}

// The window's size in columns and rows; false when the terminal does not say.
bool window_size(unsigned& cols, unsigned& rows) {
  winsize ws{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) != 0 || ws.ws_col == 0 || ws.ws_row == 0) {
    return false;
  }
  cols = ws.ws_col;
  rows = ws.ws_row;
  return true;
}

// One line at the top of a cleared window, cut to the window's width so it stays one line.
bool show_small_window_notice(unsigned cols, unsigned rows) {
  std::string text = "Agrande la ventana a 80x25 como minimo (ahora " + std::to_string(cols) + "x" +
                     std::to_string(rows) + ")";
  if (text.size() > cols) text.resize(cols);
  return send("\x1b[0m\x1b[H\x1b[2J" + text);
}

}  // namespace

TerminalBackend::TerminalBackend() {
  if (!::isatty(STDIN_FILENO)) {
    error_ = "la entrada no es una terminal";
    return;
  }
  if (!::isatty(STDOUT_FILENO)) {
    error_ = "la salida no es una terminal";
    return;
  }
  if (::tcgetattr(STDIN_FILENO, &g_saved) != 0) {
    error_ = "no se pueden leer los modos de la terminal";
    return;
  }
  g_raw = raw_mode(g_saved);
  if (!open_wake_pipe()) {
    error_ = "no se pudo preparar la espera de teclas";
    return;
  }
  static bool at_exit_registered = false;
  if (!at_exit_registered) at_exit_registered = std::atexit(restore_at_exit) == 0;

  g_shown_valid = g_notice_shown = g_input_gone = g_output_gone = false;
  g_input.clear();
  g_redraw = 0;

  sigset_t block, old;
  handled_set(block);
  ::sigprocmask(SIG_BLOCK, &block, &old);
  install_handlers();
  g_active = 1;  // the handled signals are blocked until the outcome is known
  bool entered = ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_raw) == 0 && raw_mode_in_effect();
  if (entered) {
    write_literal(kEnterSequence);
  } else {
    g_active = 0;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &g_saved);  // undo whatever part did change
  }
  ::sigprocmask(SIG_SETMASK, &old, nullptr);
  if (!entered) {
    remove_handlers();
    close_wake_pipe();
    error_ = "no se pudo poner la terminal en modo directo";
    return;
  }
  ok_ = true;
}

TerminalBackend::~TerminalBackend() {
  if (!ok_) return;
  restore_now();
  remove_handlers();
  close_wake_pipe();
}

namespace {

// Brings the terminal up to date with `screen` in one write, or shows the notice while the
// window is too small (then `small` is set). False when the terminal is gone.
bool present(Screen& screen, bool& small) {
  // Drain before reading the flag: a signal after this point leaves a byte in the pipe,
  // and the key wait wakes at once.
  drain_wake_pipe();
  if (g_redraw) {
    g_redraw = 0;
    g_shown_valid = false;
    g_notice_shown = false;
  }
  unsigned cols = kCols, rows = kRows;
  const bool known = window_size(cols, rows);
  small = known && (cols < static_cast<unsigned>(kCols) || rows < static_cast<unsigned>(kRows));
  if (small) {
    if (!g_notice_shown || cols != g_notice_cols || rows != g_notice_rows) {
      if (!show_small_window_notice(cols, rows)) return false;
      g_notice_shown = true;
      g_notice_cols = cols;
      g_notice_rows = rows;
    }
    g_shown_valid = false;  // once large enough, everything is drawn again
    return true;
  }
  g_notice_shown = false;
  const bool bell = screen.take_bell();
  if (!g_shown_valid || !(g_shown == screen) || bell) {
    std::string frame = render(screen, g_shown_valid ? &g_shown : nullptr);
    if (bell) frame += '\a';
    if (!send(frame)) return false;
    g_shown = screen;
    g_shown_valid = true;
  }
  return true;
}

}  // namespace

Key TerminalBackend::wait_key(Screen& screen) {
  for (;;) {
    if (g_output_gone) return Key{Key::End, 0};
    bool small = false;
    if (!present(screen, small)) return Key{Key::End, 0};
    Key key;
    if (!next_key(key)) continue;  // a signal came: look at the window again
    if (key.kind == Key::End) return key;
    if (small) continue;  // keys typed while the notice stands are dropped
    return key;
  }
}

void TerminalBackend::refresh(Screen& screen) {
  bool small = false;
  present(screen, small);
}

void TerminalBackend::discard_input() {
  // Bytes the terminal holds, then what was read from it but not yet taken as keys.
  ::tcflush(STDIN_FILENO, TCIFLUSH);
  read_pending_input();
  g_input.clear();
}

bool TerminalBackend::print(std::string_view bytes) {
  // What the screen says about the job stands on the terminal before the job goes out.
  bool small = false;
  present(con::screen(), small);
  return run_print_command(print_command(), bytes);
}

void TerminalBackend::exit_program(int status) {
  restore_now();
  std::exit(status);
}

}  // namespace con
