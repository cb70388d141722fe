// Single-byte character sets: our own tables for the few a terminal in a Spanish office
// may use, so the console converts without the C library's locale machinery.
#include "text/charset.h"

#include <array>

#include "base/start_code.h"
#include "text/letter_case.h"
#include "text/text.h"

namespace text {

namespace {

// ISO-8859-15 differs from ISO-8859-1 in eight bytes.
struct Replaced {
  unsigned char byte;
  char32_t ch;
};
constexpr Replaced kLatin9[] = {{0xA4, 0x20AC}, {0xA6, 0x0160}, {0xA8, 0x0161}, {0xB4, 0x017D},
                                {0xB8, 0x017E}, {0xBC, 0x0152}, {0xBD, 0x0153}, {0xBE, 0x0178}};

// Windows-1252, bytes 0x80 to 0x9F (0: unassigned); from 0xA0 on it is ISO-8859-1.
constexpr std::array<char32_t, 32> kCp1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,       // 88
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,  // 98
};

// The name with case, '-' and '_' taken out: "ISO-8859-1" and "iso88591" are one name.
std::string folded(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    // ASCII only, as the names are: the C library's tolower would read its locale tables
    // (one more page of them at every start of the screens).
    out += ascii_lower(c);
  }
  return out;
}

// The byte of `c` in a single-byte charset; 0 when it has none.
unsigned char byte_of(Charset charset, char32_t c) {
  if (c < 0x80) return static_cast<unsigned char>(c);
  if (charset == Charset::kLatin1 && c >= 0xA0 && c <= 0xFF) return static_cast<unsigned char>(c);
  // Few characters are not ASCII; a walk over the 128 high bytes is cheap enough for them.
  for (int b = 0xA0; b <= 0xFF; ++b) {
    if (charset_byte_to_unicode(charset, static_cast<unsigned char>(b)) == c)
      return static_cast<unsigned char>(b);
  }
  // C1 controls never stand in a cell, so the bytes below 0xA0 are looked at only for the
  // sets that have printable characters there.
  if (charset == Charset::kCp850 || charset == Charset::kCp1252) {
    for (int b = 0x80; b < 0xA0; ++b) {
      if (charset_byte_to_unicode(charset, static_cast<unsigned char>(b)) == c)
        return static_cast<unsigned char>(b);
    }
  }
  return 0;
}

}  // namespace

ALUMNOS_START_CODE std::optional<Charset> charset_from_codeset(std::string_view name) {
  const std::string n = folded(name);
  if (n == "utf8") return Charset::kUtf8;
  if (n == "ansix3.41968" || n == "ascii" || n == "usascii") return Charset::kAscii;
  if (n == "iso88591" || n == "latin1") return Charset::kLatin1;
  if (n == "iso885915" || n == "latin9") return Charset::kLatin9;
  if (n == "cp850" || n == "ibm850" || n == "850") return Charset::kCp850;
  if (n == "cp1252" || n == "windows1252") return Charset::kCp1252;
  return std::nullopt;
}

ALUMNOS_START_CODE bool codeset_is_utf8(std::string_view name) {
  return charset_from_codeset(name) == Charset::kUtf8;
}

char32_t charset_byte_to_unicode(Charset charset, unsigned char byte) {
  if (byte < 0x80) return byte;
  switch (charset) {
    case Charset::kUtf8:
    case Charset::kAscii:
      return 0;
    case Charset::kLatin1:
      return byte;
    case Charset::kLatin9:
      for (const Replaced& r : kLatin9) {
        if (r.byte == byte) return r.ch;
      }
      return byte;
    case Charset::kCp850:
      return text::cp850_to_unicode(byte);
    case Charset::kCp1252:
      return byte < 0xA0 ? kCp1252[byte - 0x80] : byte;
  }
  return 0;
}

ALUMNOS_START_CODE void append_in_charset(Charset charset, char32_t c, std::string& out) {
  // ASCII is itself in every charset here, and nearly all a screen shows.
  if (c > 0 && c < 0x80) {
    out += static_cast<char>(c);
    return;
  }
  if (charset == Charset::kUtf8) {
    out += text::utf8_encode(c);
    return;
  }
  const unsigned char b = byte_of(charset, c);
  out += b != 0 ? static_cast<char>(b) : '?';
}

ALUMNOS_START_CODE std::size_t size_in_charset(Charset charset, char32_t c) {
  return charset == Charset::kUtf8 ? text::utf8_size(c) : 1;
}

}  // namespace text
