// The in-process test backend.
#include "support/test_backend.h"

#include "text/text.h"

namespace con {

// Backends nest: each puts back the one it replaced, so they must be destroyed in the reverse
// order of their making.
TestBackend::TestBackend() : previous_(set_backend(this)) {}

TestBackend::~TestBackend() { set_backend(previous_); }

namespace {

// The keys of typed text: each UTF-8 character is one key; '\n' and '\r' are Enter, '\b'
// is Backspace.
void keys_of(std::string_view text, std::deque<Key>& out) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = static_cast<unsigned char>(text[i]);
    std::size_t len = 1;
    // A byte that does not decode becomes a key of its own value, and the loop moves on by one.
    if (const text::Utf8Char u = text::utf8_decode(text.substr(i));
        u.status == text::Utf8Char::kValid) {
      c = u.ch;
      len = u.length;
    }
    if (c == '\n' || c == '\r') c = kEnter;
    if (c == '\b') c = kBackspace;
    out.push_back(Key{Key::kChar, c});
    i += len;
  }
}

}  // namespace

void TestBackend::type(std::string_view text) { keys_of(text, keys_); }

void TestBackend::then(std::function<void()> happening) {
  // With 2 keys taken and 3 queued the mark is 5: it runs in the first wait after the fifth key is
  // taken, before the sixth is given. Keys typed while busy do not count.
  happenings_.emplace_back(keys_taken_ + keys_.size(), std::move(happening));
}

void TestBackend::type_while_busy(std::string_view text) { keys_of(text, busy_keys_); }

void TestBackend::refresh(Screen& screen) {
  refreshes_.push_back(screen);
  for (const Key& k : busy_keys_) arrived_.push_back(k);
  busy_keys_.clear();
}

void TestBackend::discard_input() {
  discarded_ += arrived_.size();
  arrived_.clear();
}

Key TestBackend::wait_key(Screen& screen) {
  if (screen.take_bell()) ++bells_;
  if (keep_frames_) frames_.push_back(screen);
  while (!happenings_.empty() && happenings_.front().first <= keys_taken_) {
    const auto happening = std::move(happenings_.front().second);
    // Popped before it runs, so a happening may itself call then().
    happenings_.pop_front();
    happening();
  }
  // Keys in arrived_ go first and leave keys_taken_ alone, or the marks set by then() would come
  // due early.
  const bool typed = arrived_.empty();
  std::deque<Key>& from = typed ? keys_ : arrived_;
  if (from.empty()) return Key{Key::kEnd, 0};
  const Key next = from.front();
  from.pop_front();
  if (typed) ++keys_taken_;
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
