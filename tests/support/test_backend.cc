// The in-process test backend.
#include "support/test_backend.h"

#include "text/text.h"

namespace con {

TestBackend::TestBackend() : previous_(set_backend(this)) {}

TestBackend::~TestBackend() { set_backend(previous_); }

void TestBackend::type(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    if (const Utf8Char u = utf8_decode(text.substr(i)); u.status == Utf8Char::Valid) {
      c = u.ch;
      len = u.length;
    }
    if (c == '\n' || c == '\r') c = kEnter;
    if (c == '\b') c = kBackspace;
    key(c);
    i += len;
  }
}

Key TestBackend::wait_key(Screen& screen) {
  if (screen.take_bell()) ++bells_;
  if (keep_frames_) frames_.push_back(screen);
  if (keys_.empty()) return Key{Key::End, 0};
  const Key next = keys_.front();
  keys_.pop_front();
  return next;
}

PrintOutcome TestBackend::print(Screen& screen, const PrintJob& job) {
  jobs_.emplace_back(job.bytes);
  job_titles_.emplace_back(job.title);
  job_screens_.push_back(screen);
  return print_outcome_;
}

void TestBackend::exit_program(int status) { throw ProgramExit{status}; }

}  // namespace con
