// Letter case as the program folds it, without the C library's locale tables: the letters
// of ASCII, and those of Latin-1 where names may hold them. Every other character stands
// for itself.
#pragma once

namespace text {

// 'A' to 'Z' as 'a' to 'z'; any other byte as it is.
constexpr char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// 'a' to 'z' as 'A' to 'Z'; any other value (a key's code) as it is.
constexpr int ascii_upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The small letter of an ASCII or Latin-1 capital (U+00C0 to U+00DE, but ×, U+00D7, whose
// small letters are theirs less 0x20); any other character as it is.
constexpr char32_t latin1_lower(char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(ascii_lower(static_cast<char>(c)));
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  return c;
}

}  // namespace text
