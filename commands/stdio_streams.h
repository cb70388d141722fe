// The command streams over the C standard library's FILE: standard input, output and
// error for the program, and a list file opened by name.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

#include "commands/streams.h"

namespace cmd {

// Writes to a FILE*, kept in a buffer of its own until it is full or flushed (so a message
// made of many pieces goes out in one write). A failed write or flush fails the stream.
class StdioOutput final : public Output {
 public:
  explicit StdioOutput(std::FILE* file) : file_(file) {}
  ~StdioOutput() { flush(); }
  StdioOutput(const StdioOutput&) = delete;
  StdioOutput& operator=(const StdioOutput&) = delete;

  void write(std::string_view bytes) override;
  bool flush() override;
  int error() const override { return error_; }

 private:
  void drain();
  void fail();

  std::FILE* file_;
  bool failed_ = false;
  int error_ = 0;
  std::size_t used_ = 0;
  char buffer_[16384];
};

// Reads from a FILE*; a read error fails the stream.
class StdioInput final : public Input {
 public:
  explicit StdioInput(std::FILE* file) : file_(file) {}
  StdioInput(const StdioInput&) = delete;
  StdioInput& operator=(const StdioInput&) = delete;

  std::size_t read(char* buffer, std::size_t size) override;
  bool failed() const override { return std::ferror(file_) != 0; }
  int error() const override { return error_; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

// A file opened by name to read in binary, closed when this goes. ok() false when it could
// not be opened; error() then holds the errno value, as it does after a failed read.
class FileInput final : public Input {
 public:
  explicit FileInput(const char* path);
  ~FileInput();
  FileInput(const FileInput&) = delete;
  FileInput& operator=(const FileInput&) = delete;

  bool ok() const { return file_ != nullptr; }
  int error() const override { return error_; }
  std::size_t read(char* buffer, std::size_t size) override;
  bool failed() const override { return file_ == nullptr || std::ferror(file_) != 0; }

 private:
  std::FILE* file_;
  int error_ = 0;
};

}  // namespace cmd
