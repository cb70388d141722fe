// The terminal device on a POSIX terminal: termios raw mode, the signals that concern a
// full-screen program, and a self-pipe that wakes the key wait when one of them comes.
#pragma once

#include "platform/terminal.h"

namespace platform {

// Works on the terminal of standard input and output. There is one terminal: the state
// lives in globals the signal handlers share, so one PosixTerminal is started at a time.
//
// Once started, the terminal is restored (`leave` written, the modes put back) on every way
// out: restore(), destruction, exit(), and the fatal signals SIGINT, SIGTERM, SIGHUP,
// SIGQUIT and the crash signals, which then end the program as they would have. Ctrl-Z
// (SIGTSTP) suspends with the terminal restored and enters again on return; SIGWINCH and
// SIGCONT wake the wait.
class PosixTerminal : public TerminalDevice {
 public:
  PosixTerminal() = default;
  ~PosixTerminal() override;
  PosixTerminal(const PosixTerminal&) = delete;
  PosixTerminal& operator=(const PosixTerminal&) = delete;

  const char* start(std::string_view enter, std::string_view leave) override;
  void restore() override;
  unsigned wait(int timeout_ms) override;
  bool read(std::string& into) override;
  void discard_input() override;
  bool write(std::string_view bytes) override;
  bool window_size(int& cols, int& rows) override;
  std::int64_t now_ms() override;

 private:
  bool started_ = false;
};

// A write past the file-size limit (ulimit -f) would otherwise kill the program with the
// terminal left raw. Ignored, the write fails with EFBIG and the caller reports it.
void ignore_file_size_signal();

}  // namespace platform
