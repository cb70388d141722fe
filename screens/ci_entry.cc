// The CI entry shared by the add, query and delete screens.
#include <cstdint>

#include "console/conio.h"
#include "screens/screens.h"

void pedir_ci(std::uint32_t& destino, bool rechazar_cero) {
  const int x = con::wherex(), y = con::wherey();
  bool hubo_error = false;
  for (;;) {
    std::uint32_t valor = destino;
    const bool leido = con::read_ci(valor);
    if (leido && !(rechazar_cero && valor == 0)) {
      destino = valor;
      break;
    }
    // A 0 was read whole: what follows it on that line goes too, so the next try starts
    // on a new line, as after any other refused entry.
    if (leido) con::drop_ci_line();
    con::gotoxy(x, y);
    con::clreol();
    con::_txt(22, 22, "ERROR::  CI no valido");
    con::gotoxy(x, y);
    hubo_error = true;
  }
  if (hubo_error) {
    // The CI is good now: the message about the earlier try no longer applies.
    const int cx = con::wherex(), cy = con::wherey();
    con::gotoxy(22, 22);
    con::clreol();
    con::gotoxy(cx, cy);
  }
}

long ci_con_signo(std::uint32_t ci) { return static_cast<long>(static_cast<std::int32_t>(ci)); }
