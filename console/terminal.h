// The terminal backend: the console on a VT/xterm-compatible terminal.
#pragma once

#include <string_view>

#include "console/backend.h"

namespace con {

// Raw mode on the terminal of standard input, the alternate screen, one write per frame,
// keys decoded from the terminal's sequences. Restores the terminal on every way out:
// destruction, exit_program, exit(), and fatal signals (SIGINT, SIGTERM, SIGHUP, SIGQUIT
// and the crash signals, which then end the program as they would have). Ctrl-Z suspends
// with the terminal restored and redraws on return. A window smaller than 80x25 shows a
// notice until it is large enough.
class TerminalBackend : public Backend {
 public:
  TerminalBackend();  // check ok() before use
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // False when standard input or output is not a terminal or raw mode could not be set;
  // error() then says why, and nothing was changed.
  bool ok() const { return ok_; }
  const char* error() const { return error_; }

  Key wait_key(Screen& screen) override;
  void refresh(Screen& screen) override;
  void discard_input() override;
  bool print(std::string_view bytes) override;
  [[noreturn]] void exit_program(int status) override;

 private:
  bool ok_ = false;
  const char* error_ = "";
};

}  // namespace con
