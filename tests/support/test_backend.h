// A backend for in-process tests: scripted keys in, the screen model and printed bytes out.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "console/backend.h"
#include "support/screen_text.h"

namespace con {

class TestBackend : public Backend {
 public:
  // Installs itself as the backend, with a fresh screen; uninstalls on destruction.
  TestBackend();
  ~TestBackend() override;

  // Queues typed text: each UTF-8 character is one key; '\n' and '\r' are Enter, '\b'
  // is Backspace.
  void type(std::string_view text);
  void key(char32_t ch) { keys_.push_back(Key{Key::kChar, ch}); }
  void extended(char32_t scan_code) { keys_.push_back(Key{Key::kExtended, scan_code}); }
  std::size_t pending() const { return keys_.size() + arrived_.size() + busy_keys_.size(); }
  // Something that happens (another copy of the program changes the file...) when the
  // program waits for the key queued next by type() or key(), before that key arrives.
  void then(std::function<void()> happening);
  // Queues keys typed while the program is busy (waiting for the student file's lock):
  // they reach the input at the next refresh, the moment the program shows it is busy,
  // ahead of every key queued by type() or key(). discard_input() drops them.
  void type_while_busy(std::string_view text);

  // Snapshot of the screen at each key wait, and the printed jobs: their bytes, their
  // titles, and the screen each was handed over with.
  const std::vector<Screen>& frames() const { return frames_; }
  const std::vector<std::string>& jobs() const { return jobs_; }
  // Snapshot of the screen at each refresh (shown without waiting for a key).
  const std::vector<Screen>& refreshes() const { return refreshes_; }
  // Keys dropped by discard_input.
  std::size_t discarded() const { return discarded_; }
  const std::vector<std::string>& job_titles() const { return job_titles_; }
  const std::vector<Screen>& job_screens() const { return job_screens_; }
  // Bells rung (a refused key in line input) up to the last key wait.
  int bells() const { return bells_; }
  // What print() reports: printed, or refused with the spooler's error line.
  void set_print_ok(bool ok) { print_outcome_ = PrintOutcome{ok, ""}; }
  void set_print_refused(std::string error_line) {
    print_outcome_ = PrintOutcome{false, std::move(error_line)};
  }
  // Keep a copy of the screen at every key wait (off by default: the load test waits
  // millions of times).
  void keep_frames(bool keep) { keep_frames_ = keep; }

  Key wait_key(Screen& screen) override;  // Key::kEnd once the script is used up
  void refresh(Screen& screen) override;
  void discard_input() override;
  PrintOutcome print(Screen& screen, const PrintJob& job) override;
  [[noreturn]] void exit_program(int status) override;  // throws ProgramExit

 private:
  Backend* previous_;
  std::deque<Key> keys_;       // typed later: each arrives when it is waited for
  std::deque<Key> busy_keys_;  // typed while busy: they arrive at the next refresh
  std::deque<Key> arrived_;    // typed and not yet read
  // Happenings, each with the number of keys_ taken before it happens.
  std::deque<std::pair<std::size_t, std::function<void()>>> happenings_;
  std::size_t keys_taken_ = 0;
  std::vector<Screen> refreshes_;
  std::size_t discarded_ = 0;
  std::vector<Screen> frames_;
  std::vector<std::string> jobs_;
  std::vector<std::string> job_titles_;
  std::vector<Screen> job_screens_;
  PrintOutcome print_outcome_{true, ""};
  bool keep_frames_ = false;
  int bells_ = 0;
};

}  // namespace con
