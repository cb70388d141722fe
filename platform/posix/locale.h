// The character set the environment's locale gives the terminal.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// The codeset of the character-type locale that LC_ALL, LC_CTYPE or LANG names (the first
// set and not empty), as nl_langinfo(CODESET) spells it; "" when none names a locale of
// its own ("C", "POSIX", nothing set). A name whose codeset part `names_utf8` takes for
// UTF-8 is taken at its word, without loading the locale; a locale that is not installed is
// known by the codeset part of its name alone. `names_utf8` is the caller's reading of
// codeset names (text::codeset_is_utf8 in the program), so there is one. Leaves the
// program's locale as it found it ("C").
std::string terminal_codeset(bool (*names_utf8)(std::string_view codeset));

}  // namespace platform
