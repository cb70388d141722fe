// The character set of a list given to import, and the list turned into UTF-8.
//
// A list is UTF-8 unless --encoding names another set: windows-1252 (what spreadsheets on
// Windows save as CSV by default), iso-8859-1, iso-8859-15, cp850 (the old program's code
// page) or ascii, named as the terminal's codeset is (text::charset_from_codeset). A
// UTF-16 list (what spreadsheets save as "Unicode text") is told by its byte order mark,
// little- or big-endian, whatever --encoding says, and decoded; so is a UTF-8 list with its
// byte order mark, which is kept for the CSV reader to skip.
#pragma once

#include <string>
#include <string_view>

#include "text/charset.h"

namespace cmd {

// The set named by an --encoding value, read by text::charset_from_codeset ("utf-8",
// "windows-1252", "cp1252", "iso-8859-15", "latin9", "cp850"...; letter case, '-' and '_'
// do not matter). False for any other name.
bool encoding_from_option(std::string_view name, text::Charset& encoding);

// The names an --encoding value may take, for a message: "utf-8, windows-1252, ...".
extern const char* const kEncodingNames;

struct DecodedList {
  bool ok = true;
  std::string text;   // when ok: the list in UTF-8
  long line = 0;      // when not: the line of the first byte that cannot be read
  std::string error;  // and why, in Spanish
};

// The list `bytes` in UTF-8, read in `encoding` (UTF-16 when its byte order mark says so).
// A list read as UTF-8 that is not valid UTF-8 is refused with a message pointing at
// --encoding; so is a byte the set has no character for (the unassigned ones of
// windows-1252, every byte from 0x80 in ascii), and a broken UTF-16 list.
DecodedList decode_list(std::string_view bytes, text::Charset encoding);

}  // namespace cmd
