// A terminal device for in-process tests: scripted input arriving at given times on a
// clock of its own, a window size that can change, and everything written played through
// the strict VT model.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/terminal.h"
#include "support/vt_model.h"

namespace con {

class FakeTerminal : public platform::TerminalDevice {
 public:
  explicit FakeTerminal(int cols = kCols, int rows = kRows)
      : cols_(cols), rows_(rows), vt_(cols, rows) {}

  // Bytes that arrive `after_ms` milliseconds after the ones queued before them (or after
  // now, for the first). A wait with no limit and nothing left to arrive finds the input
  // gone.
  void arrive(std::string bytes, int after_ms = 0);
  // Something that happens `after_ms` milliseconds after what was queued before it.
  void then(int after_ms, std::function<void()> happening);
  // The window takes a new size, and the resize is reported at the next wait.
  void resize(int cols, int rows);
  // A stop and continue is reported at the next wait.
  void resume() { events_ |= kResumed; }
  // Whether starting fails, with this reason.
  void fail_start(const char* why) { start_error_ = why; }

  const char* start(std::string_view enter, std::string_view leave) override;
  void restore() override;
  unsigned wait(int timeout_ms) override;
  bool read(std::string& into) override;
  void discard_input() override;
  bool write(std::string_view bytes) override;
  bool window_size(int& cols, int& rows) override;
  std::int64_t now_ms() override { return now_; }

  // What was written, one element per write, the entering and leaving included.
  const std::vector<std::string>& writes() const { return writes_; }
  // The writes after the entering sequence (the frames, bells and notices), leaving
  // excluded.
  std::vector<std::string> frames() const;
  const VtModel& vt() const { return vt_; }
  int waits() const { return waits_; }
  int reads() const { return reads_; }
  int size_queries() const { return size_queries_; }
  bool active() const { return active_; }
  void advance(int ms) { now_ += ms; }

 private:
  struct Chunk {
    std::int64_t at;
    std::string bytes;
    std::function<void()> happening;  // instead of bytes, when set
  };
  void happen_due();
  int cols_, rows_;
  VtModel vt_;
  std::deque<Chunk> input_;
  std::int64_t now_ = 1000;
  std::int64_t last_arrival_ = 1000;
  unsigned events_ = 0;
  std::string leave_;
  const char* start_error_ = nullptr;
  bool active_ = false;
  std::vector<std::string> writes_;
  int waits_ = 0, reads_ = 0, size_queries_ = 0;
};

}  // namespace con
