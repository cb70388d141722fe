// The scripted terminal device.
#include "support/fake_terminal.h"

#include <algorithm>

#include "support/test_backend.h"

namespace con {

void FakeTerminal::arrive(std::string bytes, int after_ms) {
  // Counting from the later of the last arrival and now keeps the queue in time order. At 1000,
  // arrive("a", 50) lands at 1050 and a following arrive("b", 20) at 1070; once the clock has
  // passed 1070, the next delay counts from now.
  last_arrival_ = std::max(last_arrival_, now_) + after_ms;
  input_.push_back(Chunk{last_arrival_, std::move(bytes), nullptr});
}

void FakeTerminal::then(int after_ms, std::function<void()> happening) {
  last_arrival_ = std::max(last_arrival_, now_) + after_ms;
  input_.push_back(Chunk{last_arrival_, "", std::move(happening)});
}

// Runs due happenings from the front and stops at the first chunk of bytes, so a happening queued
// behind unread bytes waits for them to be read or discarded.
void FakeTerminal::happen_due() {
  while (!input_.empty() && input_.front().happening && input_.front().at <= now_) {
    // Moved out and popped before the call, because the happening may itself queue input.
    auto h = std::move(input_.front().happening);
    input_.pop_front();
    h();
  }
}

void FakeTerminal::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  events_ |= kResized;
}

const char* FakeTerminal::start(std::string_view enter, std::string_view leave) {
  // A failed start writes nothing and leaves active_ false, so a later restore does nothing
  // either.
  if (start_error_ != nullptr) return start_error_;
  leave_ = leave;
  active_ = true;
  write(enter);
  return nullptr;
}

void FakeTerminal::restore() {
  if (!active_) return;
  active_ = false;
  write(leave_);
}

unsigned FakeTerminal::wait(int timeout_ms) {
  ++waits_;
  happen_due();
  // With an event already pending the clock stays put, and the wait reports the event at once.
  if (events_ == 0 && !input_.empty() && input_.front().happening) {
    // Time passes up to the next happening when the wait lasts that long.
    const std::int64_t at = input_.front().at;
    if (timeout_ms < 0 || at <= now_ + timeout_ms) {
      now_ = std::max(now_, at);
      happen_due();
    }
  }
  unsigned ready = events_;
  // Each event is reported by one wait; input already due is reported along with it.
  events_ = 0;
  if (!input_.empty() && input_.front().at <= now_) return ready | kInput;
  if (ready != 0) return ready;
  if (input_.empty()) {
    if (timeout_ms < 0) return kInput;  // nothing more will come: the read finds it gone
    now_ += timeout_ms;
    return kNothing;
  }
  const std::int64_t next = input_.front().at;
  // At 1000 with bytes due at 1050, a wait of 20 ends at 1020 with nothing, and a wait of 100 ends
  // at 1050 with input.
  if (timeout_ms >= 0 && next > now_ + timeout_ms) {
    now_ += timeout_ms;
    return kNothing;
  }
  now_ = next;
  return kInput;
}

// Joins the bytes already due into one read, up to the next happening. False means the queue is
// empty, the input gone; true with nothing added means nothing was due.
bool FakeTerminal::read(std::string& into) {
  ++reads_;
  if (input_.empty()) return false;
  while (!input_.empty() && input_.front().at <= now_ && !input_.front().happening) {
    into += input_.front().bytes;
    input_.pop_front();
  }
  return true;
}

void FakeTerminal::discard_input() {
  while (!input_.empty() && input_.front().at <= now_ && !input_.front().happening)
    input_.pop_front();
}

bool FakeTerminal::write(std::string_view bytes) {
  writes_.emplace_back(bytes);
  vt_.feed(bytes);
  return true;
}

bool FakeTerminal::window_size(int& cols, int& rows) {
  ++size_queries_;
  cols = cols_;
  rows = rows_;
  return true;
}

std::vector<std::string> FakeTerminal::frames() const {
  std::vector<std::string> f;
  for (std::size_t i = 1; i < writes_.size(); ++i) {
    // After restore the last write is the leaving sequence: enter, A, B, leave gives A, B.
    if (!active_ && i + 1 == writes_.size()) break;  // the leaving sequence
    f.push_back(writes_[i]);
  }
  return f;
}

}  // namespace con
