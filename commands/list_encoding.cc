// Lists in other character sets: each single-byte set is a table from byte to character;
// UTF-16 is read code unit by code unit. The line of a fault is counted in line feeds,
// which every one of these sets writes as the same character.
#include "commands/list_encoding.h"

#include <cstdint>
#include <optional>

#include "text/text.h"

namespace cmd {
namespace {

// The unsigned parameter keeps both indexes within 0 to 15: 0xF1 gives 15 and 1, hence "0xF1". A
// signed char from 0x80 up would shift to a negative index.
std::string hex_byte(unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  return std::string("0x") + kHex[byte >> 4] + kHex[byte & 15];
}

long line_at(std::string_view bytes, std::size_t end) {
  long line = 1;
  for (std::size_t i = 0; i < end; ++i) line += bytes[i] == '\n';
  return line;
}

DecodedList refused(long line, std::string why) {
  DecodedList d;
  d.ok = false;
  d.line = line;
  d.error = std::move(why);
  return d;
}

// Only checks: the bytes are returned unchanged, a leading byte order mark included. ASCII skips
// the decoder, and the line is worked out only once a fault is found.
DecodedList from_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    const text::Utf8Char ch = text::utf8_decode(bytes.substr(i));
    if (ch.status != text::Utf8Char::kValid) {
      return refused(line_at(bytes, i),
                     "la lista no es UTF-8 valido (byte " +
                         hex_byte(static_cast<unsigned char>(bytes[i])) +
                         "): indique su codificacion con --encoding=windows-1252, iso-8859-1, "
                         "iso-8859-15 o cp850");
    }
    i += ch.length;
  }
  DecodedList d;
  d.text = std::string(bytes);
  return d;
}

DecodedList from_single_byte(std::string_view bytes, text::Charset set) {
  DecodedList d;
  d.text.reserve(bytes.size() + bytes.size() / 4);
  long line = 1;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    // Counted before the refusal below, so `line` is right at whichever byte stops the loop.
    line += c == '\n';
    if (byte < 0x80) {
      d.text += c;
      continue;
    }
    // The terminal's tables: one home for each set.
    const char32_t ch = text::charset_byte_to_unicode(set, byte);
    // Zero from the table means the set has no character here. It cannot be confused with a real
    // NUL, which is below 0x80 and already copied above.
    if (ch == 0) {
      return refused(line, "byte " + hex_byte(byte) + " sin caracter en " +
                               (set == text::Charset::kAscii ? "ascii" : "windows-1252"));
    }
    d.text += text::utf8_encode(ch);
  }
  return d;
}

DecodedList from_utf16(std::string_view bytes, bool big_endian) {
  constexpr const char* kWhat = "lista UTF-16 (por su marca de orden de bytes) ";
  DecodedList d;
  long line = 1;
  const auto unit = [&](std::size_t i) -> char16_t {
    const auto a = static_cast<unsigned char>(bytes[i]),
               b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<char16_t>(big_endian ? (a << 8 | b) : (b << 8 | a));
  };
  // An even size is what lets unit(i) read byte i + 1 in the loop below without passing the end.
  if (bytes.size() % 2 != 0) {
    return refused(line_at(bytes, 0), std::string(kWhat) + "con un numero impar de bytes");
  }
  for (std::size_t i = 2; i < bytes.size(); i += 2) {  // past the byte order mark
    char32_t ch = unit(i);
    // Compares the whole unit, since a 0x0A byte can also be half of another character, such as
    // U+010A.
    if (ch == u'\n') ++line;
    if (ch >= 0xDC00 && ch <= 0xDFFF) {
      return refused(line, std::string(kWhat) + "con un sustituto sin pareja");
    }
    if (ch >= 0xD800 && ch <= 0xDBFF) {
      // A high surrogate in the last unit has nothing after it; the 0 then fails the range test
      // and is refused like any other broken pair.
      const char32_t low = i + 3 < bytes.size() ? unit(i + 2) : 0;
      if (low < 0xDC00 || low > 0xDFFF) {
        return refused(line, std::string(kWhat) + "con un sustituto sin pareja");
      }
      // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of 2 then passes the low half.
      ch = 0x10000 + ((ch - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    d.text += text::utf8_encode(ch);
  }
  return d;
}

}  // namespace

const char* const kEncodingNames = "utf-8, windows-1252, iso-8859-1, iso-8859-15, cp850 o ascii";

bool encoding_from_option(std::string_view name, text::Charset& encoding) {
  // `encoding` is written only for a known name, so the caller's value survives a false return.
  const std::optional<text::Charset> named = text::charset_from_codeset(name);
  if (!named) return false;
  encoding = *named;
  return true;
}

DecodedList decode_list(std::string_view bytes, text::Charset encoding) {
  // The marks are tested before `encoding` so that they override it. A list shorter than a mark
  // yields a shorter view, which simply compares unequal.
  if (bytes.substr(0, 2) == "\xFF\xFE") return from_utf16(bytes, false);
  if (bytes.substr(0, 2) == "\xFE\xFF") return from_utf16(bytes, true);
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return from_utf8(bytes);
  if (encoding == text::Charset::kUtf8) return from_utf8(bytes);
  return from_single_byte(bytes, encoding);
}

}  // namespace cmd
