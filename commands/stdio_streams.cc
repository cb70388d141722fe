#include "commands/stdio_streams.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace cmd {

void StdioOutput::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), sizeof buffer_ - used_);
    std::memcpy(buffer_ + used_, bytes.data(), n);
    used_ += n;
    bytes.remove_prefix(n);
    if (used_ == sizeof buffer_) drain();
  }
}

bool StdioOutput::flush() {
  drain();
  errno = 0;
  if (std::fflush(file_) != 0) fail();
  return !failed_;
}

void StdioOutput::drain() {
  // After a failure what is left is dropped: the stream has already failed.
  errno = 0;
  if (!failed_ && used_ > 0 && std::fwrite(buffer_, 1, used_, file_) != used_) fail();
  used_ = 0;
}

void StdioOutput::fail() {
  if (!failed_) error_ = errno;
  failed_ = true;
}

namespace {

// fread, noting the errno of a read that failed (a short count alone is the end).
std::size_t read_noting_error(std::FILE* file, char* buffer, std::size_t size, int& error) {
  errno = 0;
  const std::size_t n = std::fread(buffer, 1, size, file);
  if (n < size && std::ferror(file) != 0 && error == 0) error = errno != 0 ? errno : EIO;
  return n;
}

}  // namespace

std::size_t StdioInput::read(char* buffer, std::size_t size) {
  return read_noting_error(file_, buffer, size, error_);
}

FileInput::FileInput(const char* path) : file_(std::fopen(path, "rb")) {
  if (file_ == nullptr) error_ = errno != 0 ? errno : ENOENT;
}

FileInput::~FileInput() {
  if (file_ != nullptr) std::fclose(file_);
}

std::size_t FileInput::read(char* buffer, std::size_t size) {
  return file_ == nullptr ? 0 : read_noting_error(file_, buffer, size, error_);
}

}  // namespace cmd
