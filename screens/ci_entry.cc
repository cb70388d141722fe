// The CI entry shared by the add, query and delete screens.
#include <cstdint>

#include "console/conio.h"
#include "screens/screens.h"

namespace screens {

void ask_ci(std::uint32_t& target, bool refuse_zero) {
  const int x = con::wherex(), y = con::wherey();
  bool refused_before = false;
  for (;;) {
    std::uint32_t value = target;
    const bool got_number = con::read_ci(value);
    if (got_number && !(refuse_zero && value == 0)) {
      target = value;
      break;
    }
    // A 0 was read whole: what follows it on that line goes too, so the next try starts
    // on a new line, as after any other refused entry.
    if (got_number) con::drop_ci_line();
    con::gotoxy(x, y);
    con::clreol();
    con::_txt(22, 22, "ERROR::  CI no valido");
    con::gotoxy(x, y);
    refused_before = true;
  }
  if (refused_before) {
    // The CI is good now: the message about the earlier try no longer applies.
    const int cx = con::wherex(), cy = con::wherey();
    con::gotoxy(22, 22);
    con::clreol();
    con::gotoxy(cx, cy);
  }
}

long signed_ci(std::uint32_t ci) { return static_cast<long>(static_cast<std::int32_t>(ci)); }

}  // namespace screens
