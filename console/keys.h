// Keys: what the screens receive, and the decoder from terminal bytes to keys.
#pragma once

#include <cstddef>
#include <string_view>

#include "text/charset.h"

namespace con {

// One key press. A character key carries its Unicode character; a key without a
// character (arrows, F1, Delete...) carries its PC scan code and reaches the screens as two
// getch() results, 0 and then the scan code.
struct Key {
  enum Kind { kChar, kExtended, kEnd } kind = kChar;  // kEnd: the input is gone for good
  char32_t code = 0;
  bool operator==(const Key&) const = default;
};

inline constexpr char32_t kEnter = 13, kBackspace = 8, kEsc = 27, kBell = 7;

// PC scan codes of the extended keys.
namespace scan {
inline constexpr char32_t kUp = 72, kDown = 80, kLeft = 75, kRight = 77, kHome = 71, kEnd = 79,
                          kPgUp = 73, kPgDn = 81, kIns = 82, kDel = 83, kF1 = 59, kF10 = 68,
                          kF11 = 133, kF12 = 134;
}

struct Decoded {
  enum Status {
    kDone,        // `consumed` bytes make `key`
    kSkipped,     // `consumed` bytes were swallowed (an unknown sequence, a control)
    kUnreadable,  // `consumed` bytes are no character of the terminal's charset: a bell
    kNeedMore,    // the bytes so far begin a longer sequence: wait for more
  } status;
  std::size_t consumed = 0;
  Key key{};
};

// Decodes the first key of `bytes` (not empty). With `no_more` set, no more bytes are
// coming soon (the short wait after an Esc ran out): an incomplete sequence is then
// decided, a lone Esc as the Esc key, anything else swallowed. Enter (CR or LF) gives 13,
// Backspace (0x7F or 0x08) gives 8. A byte from 0x80 up is read in `charset`: in UTF-8 a
// character is its whole sequence, and a byte that begins none (or a sequence cut short)
// is Unreadable (a C1 control written in UTF-8 is skipped); in a single-byte set each byte
// is its character, Unreadable where the set has none or where it is a C1 control.
Decoded decode_key(std::string_view bytes, bool no_more,
                   text::Charset charset = text::Charset::kUtf8);

}  // namespace con
