// A backend for in-process tests: scripted keys in, the screen model and printed bytes out.
#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "console/backend.h"

namespace con {

// Thrown by TestBackend::exit_program, so a test can catch the program ending itself.
struct ProgramExit {
  int status;
};

class TestBackend : public Backend {
 public:
  // Installs itself as the backend, with a fresh screen; uninstalls on destruction.
  TestBackend();
  ~TestBackend() override;

  // Queues typed text: each UTF-8 character is one key; '\n' and '\r' are Enter, '\b'
  // is Backspace.
  void type(std::string_view text);
  void key(char32_t ch) { keys_.push_back(Key{Key::Char, ch}); }
  void extended(char32_t scan_code) { keys_.push_back(Key{Key::Extended, scan_code}); }
  std::size_t pending() const { return keys_.size(); }

  // Snapshot of the screen at each key wait, and the printed jobs.
  const std::vector<Screen>& frames() const { return frames_; }
  const std::vector<std::string>& jobs() const { return jobs_; }
  // Bells rung (a refused key in line input) up to the last key wait.
  int bells() const { return bells_; }
  // Whether print() reports the job as handed over.
  void set_print_ok(bool ok) { print_ok_ = ok; }
  // Keep a copy of the screen at every key wait (off by default: the load test waits
  // millions of times).
  void keep_frames(bool keep) { keep_frames_ = keep; }

  Key wait_key(Screen& screen) override;  // Key::End once the script is used up
  void refresh(Screen&) override {}
  void discard_input() override { keys_.clear(); }
  bool print(std::string_view bytes) override;
  [[noreturn]] void exit_program(int status) override;  // throws ProgramExit

 private:
  Backend* previous_;
  std::deque<Key> keys_;
  std::vector<Screen> frames_;
  std::vector<std::string> jobs_;
  bool print_ok_ = true;
  bool keep_frames_ = false;
  int bells_ = 0;
};

}  // namespace con
