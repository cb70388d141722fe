// The typed form of a CI: a scanner over text, with no state of its own.
#include "text/ci_text.h"

namespace text {
namespace {

// Value of c as a digit of `base`, or -1.
int digit_value(char c, unsigned base) {
  int d = -1;
  if (c >= '0' && c <= '9')
    d = c - '0';
  else if (c >= 'a' && c <= 'f')
    d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    d = c - 'A' + 10;
  return (d >= 0 && static_cast<unsigned>(d) < base) ? d : -1;
}

}  // namespace

bool is_ci_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

CiScan scan_ci(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_ci_space(text[i])) ++i;
  if (i == text.size()) return {CiScan::kNeedMore, 0, i};

  bool negative = false;
  if (text[i] == '+' || text[i] == '-') {
    negative = text[i] == '-';
    ++i;
  }
  if (i == text.size() || digit_value(text[i], 10) < 0) return {CiScan::kFailed, 0, i};

  unsigned base = 10;
  if (text[i] == '0') {
    ++i;
    if (i < text.size() && (text[i] == 'x' || text[i] == 'X')) {
      ++i;
      if (i == text.size() || digit_value(text[i], 16) < 0) return {CiScan::kFailed, 0, i};
      base = 16;
    } else if (i < text.size() && digit_value(text[i], 8) >= 0) {
      base = 8;
    } else {
      // A lone 0: the number is 0 and the character after it stays unread.
      return {CiScan::kNumber, 0, i};
    }
  }

  // Unsigned arithmetic wraps, which is the modulo 2^32 accumulation wanted here.
  std::uint32_t value = 0;
  for (int d; i < text.size() && (d = digit_value(text[i], base)) >= 0; ++i) {
    value = value * base + static_cast<std::uint32_t>(d);
  }
  if (negative) value = 0u - value;
  return {CiScan::kNumber, value, i};
}

DecimalCi parse_decimal_ci(std::string_view text, std::uint32_t& value) {
  if (text.empty()) return DecimalCi::kNotDecimal;
  for (const char c : text) {
    if (c < '0' || c > '9') return DecimalCi::kNotDecimal;
  }
  // Accumulated in 64 bits, stopping as soon as the value passes 32: any length of
  // leading zeros reads, and no length of digits overflows.
  std::uint64_t n = 0;
  for (const char c : text) {
    n = n * 10 + static_cast<std::uint64_t>(c - '0');
    if (n > 0xFFFFFFFFu) return DecimalCi::kTooLarge;
  }
  if (n == 0) return DecimalCi::kZero;
  value = static_cast<std::uint32_t>(n);
  return DecimalCi::kOk;
}

}  // namespace text
