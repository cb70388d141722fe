// The rules for a name a command stores (import's rows, add's and edit's operands): what
// the add screen could store in a 20-byte field, NUL included.
#pragma once

#include <string>
#include <string_view>

#include "studentfile/alumno.h"

namespace cmd {

// The most bytes a stored name holds: the 20th is its NUL.
inline constexpr std::size_t kLongestName = studentfile::layout::kNameSize - 1;

// Why a name cannot be stored as given (Spanish, starting with field_name), or empty when
// it can: valid UTF-8 of at most 19 bytes (a longer name is refused, not cut) without
// control characters (C0, DEL, or C1: U+0080 to U+009F) and without the invisible
// characters that change how a name reads (text::is_format: U+200B, U+202E, U+FEFF,
// U+2028...); nombre and appat not empty (apmat may be).
std::string name_refusal(std::string_view field_name, std::string_view name);

// Text from the command line or a list, for a message: in double quotes, printable ASCII
// as it is, every other byte as \xNN, at most 40 bytes of it, so that no byte of it
// reaches a terminal as a control.
std::string quoted(std::string_view text);

// Stores a name that passed name_refusal: its bytes, a NUL, zeros to the end of the field.
void copy_name(char (&to)[studentfile::layout::kNameSize], std::string_view from);

}  // namespace cmd
