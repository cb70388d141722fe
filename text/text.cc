// Text as it is shown: bytes from the program and from the student file become characters
// that a terminal draws in exactly one column each, so a cell of the screen model is always
// one column on the terminal and no byte of text can reach the terminal as a control.
#include "text/text.h"

#include <array>

#include "base/start_code.h"

namespace text {

namespace {

// Code page 850, bytes 0x80 to 0xFF, in byte order (the unicode.org mapping of CP850).
constexpr std::array<char32_t, 128> kCp850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0,  // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE,  // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE,  // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8,  // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F8
};

struct Range {
  char32_t first, last;
};

// Characters known to take exactly one column on the terminals we support (in a non-CJK
// locale), sorted. This is an allow-list on purpose: anything outside it (controls, C1
// controls, combining marks, zero-width and format characters, soft hyphen, wide and
// fullwidth forms, emoji, unassigned code points, scripts we have not checked) is shown as
// the placeholder, because a character drawn in 0 or 2 columns would shift the rest of
// the row on the terminal away from the screen model. Every code page 850 character but
// the soft hyphen is in it.
// clang-format off
constexpr Range kSingleColumn[] = {
    {0x0020, 0x007E},  // ASCII printable
    {0x00A0, 0x00AC},  // Latin-1 punctuation and symbols (0xAD soft hyphen left out)
    {0x00AE, 0x02FF},  // Latin-1 letters, Latin Extended-A and -B, IPA, spacing modifiers
    {0x0370, 0x0377},  // Greek (combining marks 0x0300-0x036F left out)
    {0x037A, 0x037F},
    {0x0384, 0x038A},
    {0x038C, 0x038C},
    {0x038E, 0x03A1},
    {0x03A3, 0x03FF},
    {0x0400, 0x0482},  // Cyrillic (combining 0x0483-0x0489 left out)
    {0x048A, 0x052F},
    {0x1E00, 0x1EFF},  // Latin Extended Additional
    {0x2010, 0x2027},  // dashes, quotes, bullets (zero-width and bidi controls left out)
    {0x2030, 0x205E},  // per mille, primes, more punctuation
    {0x20A0, 0x20BF},  // currency signs, the euro among them
    {0x2100, 0x214F},  // letterlike symbols
    {0x2190, 0x21FF},  // arrows
    {0x2200, 0x22FF},  // mathematical operators
    {0x2500, 0x259F},  // box drawing and block elements
    {0x25A0, 0x25FC},  // geometric shapes (0x25FD-0x25FE are wide emoji)
    {0x25FF, 0x25FF},
    {0xFFFD, 0xFFFD},  // the placeholder itself
};
// clang-format on

}  // namespace

char32_t cp850_to_unicode(unsigned char byte) {
  if (byte < 0x80) return byte;
  return kCp850[byte - 0x80];
}

ALUMNOS_START_CODE bool is_single_column(char32_t c) {
  for (const Range& r : kSingleColumn) {
    if (c < r.first) return false;
    if (c <= r.last) return true;
  }
  return false;
}

ALUMNOS_START_CODE bool is_control(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0);
}

bool has_control(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    if (byte < 0x80) {
      if (is_control(byte)) return true;
      ++i;
      continue;
    }
    const Utf8Char u = utf8_decode(bytes.substr(i));
    if (u.status != Utf8Char::kValid) {
      ++i;  // a code page 850 character
      continue;
    }
    if (is_control(u.ch)) return true;
    i += u.length;
  }
  return false;
}

namespace {

// The character of text at bytes[i], moving i past it: a byte below 0x80 as itself, a valid
// UTF-8 sequence as its character, any other byte as its code page 850 character (a byte of
// text written on a DOS-era system).
char32_t next_character(std::string_view bytes, std::size_t& i) {
  const auto b = static_cast<unsigned char>(bytes[i]);
  if (b >= 0x80) {
    if (const Utf8Char u = utf8_decode(bytes.substr(i)); u.status == Utf8Char::kValid) {
      i += u.length;
      return u.ch;
    }
  }
  ++i;
  return b < 0x80 ? b : cp850_to_unicode(b);
}

}  // namespace

namespace {

// The characters of a run of UTF-8 text.
std::u32string characters_of(std::string_view utf8) {
  std::u32string out;
  for (std::size_t i = 0; i < utf8.size();) out.push_back(next_character(utf8, i));
  return out;
}

// Each character followed by combining marks, and those marks, composed (NFC) where that
// takes no more characters than they were; every other character as it was.
std::u32string composed(const std::u32string& chars) {
  std::u32string out;
  for (std::size_t i = 0; i < chars.size();) {
    std::size_t end = i + 1;
    while (end < chars.size() && is_combining(chars[end])) ++end;
    const std::u32string_view cluster = std::u32string_view(chars).substr(i, end - i);
    std::u32string nfc;
    if (cluster.size() > 1) {
      std::string utf8;
      for (char32_t c : cluster) utf8 += utf8_encode(c);
      nfc = characters_of(to_nfc(utf8));
    }
    if (cluster.size() > 1 && nfc.size() <= cluster.size()) {
      out += nfc;
    } else {
      out += cluster;
    }
    i = end;
  }
  return out;
}

}  // namespace

ALUMNOS_START_CODE std::u32string decode_text(std::string_view bytes) {
  std::u32string out;
  out.reserve(bytes.size());
  bool marks = false;
  for (std::size_t i = 0; i < bytes.size();) {
    const char32_t c = next_character(bytes, i);
    // Only a character that would be the placeholder can be a combining mark.
    if (!is_single_column(c) && is_combining(c)) marks = true;
    out.push_back(c);
  }
  if (marks) out = composed(out);
  for (char32_t& c : out) {
    if (!is_single_column(c)) c = kPlaceholder;
  }
  return out;
}

std::size_t utf8_size(char32_t c) {
  if (c < 0x80) return 1;
  if (c < 0x800) return 2;
  // A surrogate, or past U+10FFFF, is encoded as the placeholder U+FFFD: 3 bytes too.
  if (c < 0x10000 || c > 0x10FFFF) return 3;
  return 4;
}

ALUMNOS_START_CODE std::string utf8_encode(char32_t c) {
  // Nothing can encode a surrogate or a code point past U+10FFFF: show the placeholder.
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kPlaceholder;
  std::string out;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
  return out;
}

std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 1;  // ASCII, a continuation byte, or a byte that never leads (C0, C1, F5-FF)
}

Utf8Char utf8_decode(std::string_view bytes) {
  Utf8Char r;
  if (bytes.empty()) return r;
  const auto b0 = static_cast<unsigned char>(bytes[0]);
  const std::size_t len = utf8_length(b0);
  if (len == 1) return r;
  // The second byte's range excludes overlong forms (E0, F0), surrogates (ED) and code
  // points past U+10FFFF (F4); later bytes are plain continuation bytes.
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 == 0xE0) lo = 0xA0;
  if (b0 == 0xED) hi = 0x9F;
  if (b0 == 0xF0) lo = 0x90;
  if (b0 == 0xF4) hi = 0x8F;
  char32_t c = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < len; ++i) {
    if (i == bytes.size()) {
      r.status = Utf8Char::kIncomplete;
      r.length = i;
      return r;
    }
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return r;
    c = (c << 6) | (b & 0x3F);
  }
  r.status = Utf8Char::kValid;
  r.length = len;
  r.ch = c;
  return r;
}

std::string to_utf8(std::string_view bytes) {
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const char32_t c = next_character(bytes, i);
    if (c < 0x80) {
      text += static_cast<char>(c);
    } else {
      text += utf8_encode(c);  // a valid sequence encodes back to its own bytes
    }
  }
  return text;
}

}  // namespace text
