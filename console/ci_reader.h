// The CI reader: how typed characters become the 32-bit CI.
//
// It keeps its own buffer of console input, a whole line at a time. A read skips white
// space (blank, tab, line feed, vertical tab, form feed, carriage return; empty lines
// included), takes an optional "+" or "-" directly before the number, and chooses the base
// from the first characters: 0x or 0X hexadecimal, 0 then 0-7 octal, 0 then anything else
// the number 0 with that character left unread, other digits decimal. Digits accumulate
// modulo 2^32; after "-" the value is negated modulo 2^32. The number ends at the first
// character that is not a digit of its base, which stays in the buffer for the next read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace con {

struct CiScan {
  enum Status {
    Number,   // value read; `consumed` bytes used
    Failed,   // no digit where one was needed; `consumed` bytes (white space, sign) used
    NeedMore  // only white space so far: `consumed` bytes of it used, another line needed
  } status;
  std::uint32_t value = 0;
  std::size_t consumed = 0;
};

// Scans one CI from the start of text. The text is whole lines, each ended by '\n'.
CiScan scan_ci(std::string_view text);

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
