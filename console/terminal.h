// The terminal backend: the console on a VT/xterm-compatible terminal, over the terminal
// device (platform/terminal.h), which alone makes the system calls.
#pragma once

#include <cstdint>
#include <string>

#include "console/backend.h"
#include "console/keys.h"
#include "console/render.h"
#include "platform/terminal.h"

namespace con {

// The alternate screen, one write per frame, keys decoded from the terminal's sequences.
//
// - Keys already waiting are taken without drawing: one frame goes out before the program
//   would wait, and at least every kProgressMs while a flood of input lasts.
// - Ctrl-L draws everything again from the model at any key wait; it is no key.
// - The window is measured at start and after a resize or a resume only. A window of at
//   least 80 columns and 22 rows shows the rows that fit; a smaller one shows a notice,
//   and a key typed meanwhile rings the bell.
// - A typed byte that is no character of the terminal's charset rings the bell.
// - An escape sequence whose bytes come apart waits settings.escape_delay_ms for the rest.
//   A terminal sends a sequence, or Alt with a key, in one piece: a key that comes in a
//   later piece after a lone Esc is a key of its own, so the long wait never swallows it.
// - Every way out clears the screen and homes the cursor before leaving the alternate
//   screen, so nothing stays behind where the terminal has no alternate screen.
class TerminalBackend : public Backend {
 public:
  struct Settings {
    bool colour = true;
    int escape_delay_ms = 1000;
    // The terminal's character set, from its locale (the system side finds it): what typed
    // bytes mean and what the cells are sent in.
    text::Charset charset = text::Charset::kUtf8;
  };
  // NO_COLOR (set and not empty) turns colour off; ESCDELAY (milliseconds) sets the wait
  // for the rest of an escape sequence.
  static Settings settings_from_environment();

  static constexpr int kProgressMs = 50;
  static constexpr int kMinRows = 22;  // no screen writes below row 22

  // Starts `device`; check ok() before use. `printer` takes the printed records.
  TerminalBackend(platform::TerminalDevice& device, platform::Printer& printer, Settings settings);
  ~TerminalBackend() override;
  TerminalBackend(const TerminalBackend&) = delete;
  TerminalBackend& operator=(const TerminalBackend&) = delete;

  // False when the terminal cannot be used; error() then says why, and nothing changed.
  bool ok() const { return ok_; }
  const char* error() const { return error_; }

  Key wait_key(Screen& screen) override;
  void refresh(Screen& screen) override;
  void discard_input() override;
  PrintOutcome print(Screen& screen, const PrintJob& job) override;
  [[noreturn]] void exit_program(int status) override;

  // What goes out on entering, and before leaving on every way out.
  static const char kEnter[];
  static const char kLeave[];

 private:
  bool present(Screen& screen);
  bool next_key(Key& key, Screen& screen);
  // The steps of next_key. A sequence begun in the input: what it decodes to, or kAgain when
  // more of it came (decode again), or kGone when the terminal is.
  enum class Sequence { kDecoded, kAgain, kGone };
  bool frame_for_progress(Screen& screen);
  Sequence complete_sequence(Screen& screen, Decoded& d);
  bool wait_for_rest_of_sequence();
  bool wait_for_input(int timeout_ms);
  void measure_window();
  bool small_window() const;

  platform::TerminalDevice& device_;
  platform::Printer& printer_;
  Settings settings_;
  Renderer renderer_;
  bool ok_ = false;
  const char* error_ = "";
  std::string input_;         // bytes read and not yet decoded
  bool input_gone_ = false;   // end of input, or the terminal hung up
  bool output_gone_ = false;  // writing failed: the terminal is gone
  int cols_ = kCols, rows_ = kRows;
  bool notice_shown_ = false;  // the small-window notice stands for cols_ x rows_
  // When the last frame went out, for the progress of a flood of keys; kNotStamped when no
  // key was waiting then: the program waited for keys next, and their arrival stamps it.
  static constexpr std::int64_t kNotStamped = -1;
  std::int64_t last_present_ms_ = kNotStamped;
};

}  // namespace con
