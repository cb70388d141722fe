// The program's screens. Each runs until the operator leaves it and then returns to the
// menu; a screen that cannot open the student file ends the program.
#pragma once

#include <cstdint>
#include <string>

#include "studentfile/file_options.h"

namespace screens {

// The screens that use the student file work on the file `path`, opened with `options`
// (the program's entry passes the real file system; tests pass their own). Each adds its
// own observer, the busy notice, in front of the one `options` names.

// The main menu loop; returns when the operator chooses S.
void menu(const std::string& path, const studentfile::FileOptions& options);
// The About screen.
void AcercaD();
// The add screen: students entered one after another.
void altas(const std::string& path, const studentfile::FileOptions& options);
// The delete screen: students deleted (logically) one at a time by CI.
void bajas(const std::string& path, const studentfile::FileOptions& options);
// The query screen: one student looked up by CI, shown on the screen or printed.
void consultas(const std::string& path, const studentfile::FileOptions& options);

// Shared by the add, query and delete screens.
// Reads a CI just after its prompt (the cursor stands there). When no number was typed, or
// when the add screen gets 0 (which marks a never-used slot), the entry is erased, the
// error "ERROR::  CI no valido" is shown, and the CI is asked again at the same place.
void ask_ci(std::uint32_t& target, bool refuse_zero);
// The CI as the screens and the printer show it: its 32 bits as a signed number.
long signed_ci(std::uint32_t ci);

}  // namespace screens
