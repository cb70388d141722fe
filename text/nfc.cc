// What text needs of Unicode's tables, through utf8proc: names in composed form (NFC),
// combining marks and format characters.
#include <utf8proc.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "text/text.h"

namespace text {

std::string to_nfc(std::string_view utf8) {
  // Plain ASCII is its own NFC, and most names are: no allocation for them.
  bool ascii = true;
  for (char c : utf8) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return std::string(utf8);
  utf8proc_uint8_t* mapped = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(utf8.data()),
                   static_cast<utf8proc_ssize_t>(utf8.size()), &mapped,
                   static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
  if (n < 0) return std::string(utf8);  // not valid UTF-8: nothing to compose
  std::string out(reinterpret_cast<const char*>(mapped), static_cast<std::size_t>(n));
  std::free(mapped);
  return out;
}

bool is_combining(char32_t c) {
  if (c > 0x10FFFF) return false;
  switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
    case UTF8PROC_CATEGORY_MN:
    case UTF8PROC_CATEGORY_MC:
    case UTF8PROC_CATEGORY_ME:
      return true;
    default:
      return false;
  }
}

bool is_format(char32_t c) {
  if (c == 0x2028 || c == 0x2029) return true;
  if (c > 0x10FFFF) return false;
  return utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_CF;
}

char32_t first_format(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char u = utf8_decode(bytes.substr(i));
    if (u.status != Utf8Char::kValid) {
      ++i;  // ASCII, or a code page 850 character
      continue;
    }
    if (is_format(u.ch)) return u.ch;
    i += u.length;
  }
  return 0;
}

std::string code_point(char32_t c) {
  char code[16];
  std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(c));
  return code;
}

}  // namespace text
