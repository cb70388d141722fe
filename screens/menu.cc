// The main menu.
#include <string>

#include "base/start_code.h"
#include "console/conio.h"
#include "screens/screens.h"

using studentfile::FileOptions;

namespace screens {

// Draws the choices, reads one key and runs the chosen screen to its end before drawing again. The
// menu itself holds no student file: it only hands on path and options.
ALUMNOS_START_CODE void menu(const std::string& path, const FileOptions& options) {
  int opcion;
  for (;;) {
    con::clrscr();
    con::_txt(20, 3, "   M E N U     P R I N C I P A L   ");
    con::_txt(27, 7, "(A) Alta de registros");
    con::_txt(27, 8, "(B) Baja de registros");
    con::_txt(27, 9, "(C) Consulta individual");
    con::_txt(27, 10, "(D) Acerca De");
    con::_txt(27, 11, "(S) Salir");
    con::_txt(27, 21, "Elige una opcion : ");
    // Folded to upper case, so 's' and 'S' reach the same case.
    opcion = con::toupper(con::getche());
    switch (opcion) {
      case 'A':
        altas(path, options);
        break;
      case 'B':
        bajas(path, options);
        break;
      case 'C':
        consultas(path, options);
        break;
      case 'D':
        AcercaD();
        break;
      case 'S':
        con::clrscr();
        // A break would leave only the switch and draw the menu again.
        return;
      default:
        break;  // any other key draws the menu again
    }
  }
}

}  // namespace screens
