// The streams a command reads and writes: standard input, output and error, or strings in
// a test.
//
// Deliberately small, and not the C++ standard streams: those bring the locale machinery
// of the C++ runtime into the program (which links its runtime in), with its start-up
// work and its pages, and cost resident memory at the menu even when no command runs.
#pragma once

#include <charconv>
#include <concepts>
#include <cstddef>
#include <string_view>

namespace cmd {

// Where a command writes. A write that fails makes the stream failed for good; later
// writes may be dropped.
class Output {
 public:
  // Writes `bytes` (or keeps them to write later).
  virtual void write(std::string_view bytes) = 0;
  // Pushes out whatever is kept. False when anything written on the stream so far did not
  // go out (now or earlier).
  virtual bool flush() = 0;
  // The errno value of the first failure, once there was one and it is known; else 0.
  virtual int error() const { return 0; }

 protected:
  Output() = default;
  Output(const Output&) = default;
  Output& operator=(const Output&) = default;
  ~Output() = default;
};

// Where a command reads: a list given as `-`, or a named file.
class Input {
 public:
  // Reads up to `size` bytes into `buffer`; returns how many. 0 means the end, or a
  // failure when failed() then says so.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // Whether reading failed (not merely reached the end).
  virtual bool failed() const = 0;
  // The errno value of the failure once failed(): EISDIR for a folder, EBADF for a closed
  // standard input.
  virtual int error() const = 0;

 protected:
  Input() = default;
  Input(const Input&) = default;
  Input& operator=(const Input&) = default;
  ~Input() = default;
};

// Text and numbers in a row on an Output: out << "alumnos: " << file << ": " << n << "\n".
inline Output& operator<<(Output& out, std::string_view text) {
  out.write(text);
  return out;
}

inline Output& operator<<(Output& out, char c) {
  out.write(std::string_view(&c, 1));
  return out;
}

// An integer in decimal, as printf's %d writes it.
template <std::integral Number>
requires(!std::same_as<Number, char> && !std::same_as<Number, bool>) Output& operator<<(Output& out,
                                                                                        Number n) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.write(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  return out;
}

}  // namespace cmd
