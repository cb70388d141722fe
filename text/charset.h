// The character set of the terminal the screens are shown on: what its bytes mean, and the
// bytes it shows a character with.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace text {

// UTF-8, or one of the single-byte sets an office terminal may still use.
enum class Charset { kUtf8, kAscii, kLatin1, kLatin9, kCp850, kCp1252 };

// The charset a codeset name stands for: the one reading of such names, for the terminal's
// locale and for import's --encoding alike. Spelt as nl_langinfo(CODESET), a locale name or
// a person spells it ("UTF-8", "utf8", "ISO-8859-1", "latin1", "ISO8859-15", "latin9",
// "IBM850", "cp850", "CP1252", "windows-1252", "ANSI_X3.4-1968", "ascii"; case, '-' and
// '_' do not matter). nullopt for a name it does not know.
std::optional<Charset> charset_from_codeset(std::string_view name);

// Whether a codeset name stands for UTF-8 (charset_from_codeset gives kUtf8).
bool codeset_is_utf8(std::string_view name);

// The character of `byte` (0x80 to 0xFF) in a single-byte charset: a C1 control where the
// set has controls, 0 where it has no character at all (every such byte of ascii, the
// unassigned ones of cp1252). Not for utf8.
char32_t charset_byte_to_unicode(Charset charset, unsigned char byte);

// Appends the bytes that show `c` (a character drawn in one column) on a terminal of
// `charset`: its UTF-8 for utf8, otherwise its one byte, or '?' when the set has none.
void append_in_charset(Charset charset, char32_t c, std::string& out);
// How many bytes append_in_charset appends for `c`.
std::size_t size_in_charset(Charset charset, char32_t c);

}  // namespace text
