// The typed form of a CI: how characters become the 32-bit number.
//
// A scan skips white space (blank, tab, line feed, vertical tab, form feed, carriage
// return), takes an optional "+" or "-" directly before the number, and chooses the base
// from the first characters: 0x or 0X hexadecimal, 0 then 0-7 octal, 0 then anything else
// the number 0 with that character left unread, other digits decimal. Digits accumulate
// modulo 2^32; after "-" the value is negated modulo 2^32. The number ends at the first
// character that is not a digit of its base.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace text {

struct CiScan {
  enum Status {
    kNumber,   // value read; `consumed` bytes used
    kFailed,   // no digit where one was needed; `consumed` bytes (white space, sign, and
               // the "0x" of a hexadecimal number without digits) used
    kNeedMore  // only white space so far: `consumed` bytes of it used, another line needed
  } status;
  std::uint32_t value = 0;
  std::size_t consumed = 0;
};

// Scans one CI from the start of text. The console gives it whole lines, each ended by
// '\n'; any text will do.
CiScan scan_ci(std::string_view text);

// True for the white space a scan skips.
bool is_ci_space(char c);

// A CI given to a command, as an operand or in a list: decimal digits only (leading zeros allowed,
// and meaning nothing), at most 4294967295, not 0. No sign, no white space, no other base.
enum class DecimalCi {
  kOk,          // value holds it
  kNotDecimal,  // empty, or a byte that is not 0-9
  kTooLarge,    // more than 4294967295
  kZero,        // 0 marks a never-used slot
};
DecimalCi parse_decimal_ci(std::string_view text, std::uint32_t& value);

}  // namespace text
