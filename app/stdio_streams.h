// Standard C++ streams over the C standard streams, for the commands.
//
// The program does not use std::cin and std::cout: their set-up (and the locale it
// brings) would run at every start, also for the screens, and cost resident memory there.
// These are made only when a command runs.
#pragma once

#include <cstdio>
#include <streambuf>

namespace app {

// Writes through to a FILE*; a failed write or flush makes the stream bad.
class StdioOutput : public std::streambuf {
 public:
  explicit StdioOutput(std::FILE* file) : file_(file) { setp(buffer_, buffer_ + sizeof buffer_); }
  ~StdioOutput() override { sync(); }
  StdioOutput(const StdioOutput&) = delete;
  StdioOutput& operator=(const StdioOutput&) = delete;

 protected:
  int_type overflow(int_type c) override {
    if (!drain()) return traits_type::eof();
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      *pptr() = traits_type::to_char_type(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  int sync() override { return drain() && std::fflush(file_) == 0 ? 0 : -1; }

 private:
  bool drain() {
    const auto n = static_cast<std::size_t>(pptr() - pbase());
    const bool ok = n == 0 || std::fwrite(pbase(), 1, n, file_) == n;
    setp(buffer_, buffer_ + sizeof buffer_);
    return ok;
  }

  std::FILE* file_;
  char buffer_[16384];
};

// Reads from a FILE*.
class StdioInput : public std::streambuf {
 public:
  explicit StdioInput(std::FILE* file) : file_(file) { setg(buffer_, buffer_, buffer_); }
  StdioInput(const StdioInput&) = delete;
  StdioInput& operator=(const StdioInput&) = delete;

 protected:
  int_type underflow() override {
    const std::size_t n = std::fread(buffer_, 1, sizeof buffer_, file_);
    setg(buffer_, buffer_, buffer_ + n);
    return n == 0 ? traits_type::eof() : traits_type::to_int_type(buffer_[0]);
  }

 private:
  std::FILE* file_;
  char buffer_[16384];
};

}  // namespace app
