// The character set the environment's locale gives the terminal.
#pragma once

#include <string>

namespace platform {

// The codeset of the character-type locale that LC_ALL, LC_CTYPE or LANG names (the first
// set and not empty), as nl_langinfo(CODESET) spells it; "" when none names a locale of
// its own ("C", "POSIX", nothing set). A locale that is not installed is known by the
// codeset part of its name alone. Leaves the program's locale as it found it ("C").
std::string terminal_codeset();

}  // namespace platform
