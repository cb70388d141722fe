/*
 * Serves text from memory and collects what is written, and on request turns a write or a read
 * into a failure that the caller learns of afterwards, through flush() or failed().
 */
#include "support/string_streams.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace support {

StringOutput StringOutput::failing() {
  StringOutput out;
  out.fails_ = true;
  return out;
}

void StringOutput::write(std::string_view bytes) {
  if (fails_) {
    failed_ = true;
    return;
  }
  text_ += bytes;
}

StringInput StringInput::failing_after(std::string text, std::size_t good, int error) {
  StringInput in(std::move(text));
  in.fail_at_ = std::min(good, in.text_.size());
  in.error_ = error;
  return in;
}

std::size_t StringInput::read(char* buffer, std::size_t size) {
  const std::size_t end = std::min(text_.size(), fail_at_);
  const std::size_t n = std::min(size, end - at_);
  std::memcpy(buffer, text_.data() + at_, n);
  at_ += n;
  // failing_after("abcdef", 4) read in threes gives 3, then 1, then 0 with failed_ set.
  if (n == 0 && at_ == fail_at_) failed_ = true;
  return n;
}

}  // namespace support
