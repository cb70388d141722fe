// The About screen: three credit lines in red, yellow and green.
#include "console/conio.h"
#include "screens/screens.h"

namespace screens {

void AcercaD() {
  const int x = 55, y = 20;
  con::clrscr();
  con::textcolor(4);
  con::_txt(x, y, "  alumnos@example.com  ");
  con::textcolor(14);
  con::_txt(x, y + 1, "   Prof. Ana Ejemplo   ");
  con::textcolor(2);
  con::_txt(x, y + 2, " Ejemplo, Bolivia 1995 ");
  con::getch();
  // White stays from here on, for every screen, until the program ends.
  con::textcolor(15);
}

}  // namespace screens
