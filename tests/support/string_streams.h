// Command streams over strings, for the tests: what a command wrote is read back with
// str(); what it reads is given whole. Either may be made to fail, as a full disk or a
// broken pipe fails standard output, or a failing device fails a read.
#pragma once

#include <cerrno>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "commands/streams.h"

namespace support {

class StringOutput final : public cmd::Output {
 public:
  StringOutput() = default;
  // Every write fails.
  static StringOutput failing();

  void write(std::string_view bytes) override;
  bool flush() override { return !failed_; }

  const std::string& str() const { return text_; }

 private:
  std::string text_;
  bool fails_ = false;
  bool failed_ = false;
};

class StringInput final : public cmd::Input {
 public:
  explicit StringInput(std::string text = "") : text_(std::move(text)) {}
  // Yields the first `good` bytes of `text`, then fails with `error`.
  static StringInput failing_after(std::string text, std::size_t good, int error = EIO);

  std::size_t read(char* buffer, std::size_t size) override;
  bool failed() const override { return failed_; }
  int error() const override { return failed_ ? error_ : 0; }

 private:
  std::string text_;
  std::size_t at_ = 0;
  std::size_t fail_at_ = std::string::npos;  // where reading fails; npos: never
  bool failed_ = false;
  int error_ = 0;
};

}  // namespace support
