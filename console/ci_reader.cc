// The CI reader: a scanner over whole typed lines, and the buffer that keeps what a read
// leaves for the next one.
#include "console/ci_reader.h"

namespace con {
namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Value of c as a digit of `base`, or -1.
int digit_value(char c, unsigned base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return (d >= 0 && static_cast<unsigned>(d) < base) ? d : -1;
}

}  // namespace

CiScan scan_ci(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i == text.size()) return {CiScan::NeedMore, 0, i};

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size() || digit_value(text[i], 10) < 0) return {CiScan::Failed, 0, i};

  unsigned base = 10;
  if (text[i] == '0') {
    ++i;
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
      ++i;
      if (i == text.size() || digit_value(text[i], 16) < 0) return {CiScan::Failed, 0, i};
      base = 16;
    } else if (i < text.size() && digit_value(text[i], 8) >= 0) {
      base = 8;
    } else {
      // A lone 0: the number is 0 and the character after it stays unread.
      return {CiScan::Number, 0, i};
    }
  }

  // Unsigned arithmetic wraps, which is the modulo 2^32 accumulation wanted here.
  std::uint32_t value = 0;
  for (int d; i < text.size() && (d = digit_value(text[i], base)) >= 0; ++i) {
    value = value * base + static_cast<std::uint32_t>(d);
  }
  if (negative) value = 0u - value;
  return {CiScan::Number, value, i};
}

bool CiReader::read(std::uint32_t& target, const LineSource& next_line) {
  for (;;) {
    const CiScan scan = scan_ci(pending());
    switch (scan.status) {
      case CiScan::NeedMore:
        // Only white space is left: nothing of it matters, a new line replaces it.
        buffer_ = next_line();
        buffer_ += '\n';
        pos_ = 0;
        break;
      case CiScan::Failed:
        drop_line();
        return false;
      case CiScan::Number:
        pos_ += scan.consumed;
        target = scan.value;
        return true;
    }
  }
}

// The buffer only ever holds the rest of one line, so dropping the line empties it.
void CiReader::drop_line() {
  buffer_.clear();
  pos_ = 0;
}

}  // namespace con
