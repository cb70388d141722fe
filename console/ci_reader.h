// The CI reader: the console's line buffer over the typed form of a CI (text/ci_text.h).
//
// It keeps its own buffer of console input, a whole line at a time. A read scans one CI
// from what is left of the buffer, asking for a new line while only white space is left
// (empty lines included). The character that ends the number stays in the buffer for the
// next read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "text/ci_text.h"

namespace con {

class CiReader {
 public:
  // Supplies the next typed line, without its line end.
  using LineSource = std::function<std::string()>;

  // Reads one CI into target, asking next_line for lines as needed. On failure target is
  // unchanged and the rest of the current line is dropped.
  bool read(std::uint32_t& target, const LineSource& next_line);
  // Drops what is left of the current line.
  void drop_line();
  // What is left in the buffer.
  std::string_view pending() const { return std::string_view(buffer_).substr(pos_); }

 private:
  std::string buffer_;
  std::size_t pos_ = 0;
};

}  // namespace con
