// How bytes of text become the characters shown in the cells of the screen.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace text {

// Shown in place of a byte or character the screen cannot show as itself.
inline constexpr char32_t kPlaceholder = U'\uFFFD';

// The Unicode character of a code page 850 byte (0x80 to 0xFF; ASCII below that).
char32_t cp850_to_unicode(unsigned char byte);

// Decodes text as it is shown: a valid UTF-8 sequence as its character; any other byte of
// 0x80 and above as its code page 850 character; a base letter followed by combining
// accents as the one composed character (NFC) where Unicode has one; control bytes (below
// 0x20, and 0x7F), and characters a terminal would not draw in exactly one column (wide,
// combining marks left over, zero-width and other non-printing ones), as kPlaceholder.
std::u32string decode_text(std::string_view bytes);

// True when c is drawn in exactly one column and is not a control character.
bool is_single_column(char32_t c);

// UTF-8 text in Unicode's composed form (NFC): "e" followed by U+0301 becomes "é". Text that
// is not valid UTF-8 comes back as it is.
std::string to_nfc(std::string_view utf8);
// True when c is a combining mark (Unicode categories Mn, Mc and Me), which a terminal draws
// over or beside the character before it rather than in a column of its own.
bool is_combining(char32_t c);

// True for a control character: C0 (below U+0020), DEL and C1 (U+0080 to U+009F).
bool is_control(char32_t c);

// Whether text, read as it is shown, holds a control character: a byte below 0x20, 0x7F,
// or a C1 control written as valid UTF-8 (C2 80 to C2 9F). A byte of 0x80 and above that
// is not part of valid UTF-8 is a code page 850 character, never a control.
bool has_control(std::string_view bytes);

// True for a character that is never drawn and changes how the text around it is read or
// shown: a Unicode format character (category Cf: zero-width spaces and joiners, the
// direction marks and overrides, the byte order mark U+FEFF, the soft hyphen) or the line
// and paragraph separators U+2028 and U+2029, which end a line for some readers.
bool is_format(char32_t c);

// The first such character of the valid UTF-8 in bytes, or 0 when there is none. Bytes that
// are not part of valid UTF-8 (code page 850 characters) are never one.
char32_t first_format(std::string_view bytes);

// A character's code point as Unicode writes it, for a message: "U+202E".
std::string code_point(char32_t c);

// Bytes of text as valid UTF-8, as they are shown: valid UTF-8 sequences and bytes below
// 0x80 as they are (control bytes included), every other byte as the UTF-8 of its code
// page 850 character. What export writes for a name, and what import compares with.
std::string to_utf8(std::string_view bytes);

// UTF-8 encoding of one character (of kPlaceholder for a surrogate or a value past
// U+10FFFF, which have none).
std::string utf8_encode(char32_t c);
// utf8_encode(c).size(), counted without encoding.
std::size_t utf8_size(char32_t c);

// Number of bytes of the UTF-8 sequence whose lead byte is `lead` (1 for ASCII and for
// bytes that cannot lead a sequence).
std::size_t utf8_length(unsigned char lead);

// The multi-byte UTF-8 character at the start of `bytes`. Valid: `length` bytes (2 to 4) of
// shortest form, no surrogate, at most U+10FFFF, make `ch`. Incomplete: all `length` bytes
// there are begin such a sequence, which goes on past them. Invalid: the first byte does
// not begin one (an ASCII byte included: it needs no decoding).
struct Utf8Char {
  enum Status { kValid, kIncomplete, kInvalid } status = kInvalid;
  std::size_t length = 0;
  char32_t ch = 0;
};
Utf8Char utf8_decode(std::string_view bytes);

}  // namespace text
