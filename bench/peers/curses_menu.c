/* The peer of the menu: the same main menu drawn by curses (the same text at the same
 * places), up to its first key wait; a key ends it. */
#include <curses.h>

int main(void) {
  static const char* const lines[] = {"(A) Alta de registros", "(B) Baja de registros",
                                      "(C) Consulta individual", "(D) Acerca De", "(S) Salir"};
  initscr();
  cbreak();
  noecho();
  mvaddstr(2, 22, "M E N U     P R I N C I P A L");
  for (int i = 0; i < 5; ++i) mvaddstr(6 + i, 26, lines[i]);
  mvaddstr(21, 26, "Elige una opcion : ");
  refresh();
  getch();
  endwin();
  return 0;
}
