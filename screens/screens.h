// The program's screens. Each runs until the operator leaves it and then returns to the
// menu; a screen that cannot open the student file ends the program.
#pragma once

#include <cstdint>

// The main menu loop; returns when the operator chooses S.
void menu();
// The About screen.
void AcercaD();
// The add screen: students entered one after another.
void altas();
// The delete screen: students deleted (logically) one at a time by CI.
void bajas();
// The query screen: one student looked up by CI, shown on the screen or printed.
void consultas();

// Shared by the add, query and delete screens.
// Reads a CI just after its prompt (the cursor stands there). When no number was typed, or
// when the add screen gets 0 (which marks a never-used slot), the entry is erased, the
// error "ERROR::  CI no valido" is shown, and the CI is asked again at the same place.
void ask_ci(std::uint32_t& target, bool refuse_zero);
// The CI as the screens and the printer show it: its 32 bits as a signed number.
long signed_ci(std::uint32_t ci);
