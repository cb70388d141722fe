// The query screen: one student looked up by CI, shown on the screen or printed.
#include <cstdint>

#include "console/conio.h"
#include "screens/file_failures.h"
#include "screens/screens.h"
#include "studentfile/alumno.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"

void consultas() {
  constexpr char kOpenError[] = "ERROR::  Apertura de Archivo";
  StudentFile fp;
  BusyNotice busy;
  alumno reg = empty_alumno();
  std::uint32_t buscar = 0;
  std::int16_t direccion = 0;
  bool mostrar;
  int opcion2, opcion;

  if (!open_file(fp, data_path(), "rb")) open_failure_exit(kOpenError, fp);

  do {
    con::clrscr();
    con::_txt(10, 5, "   C O N S U L T A   ");
    con::_txt(10, 7, "Introduzca Nro. ci: ");
    pedir_ci(buscar, /*rechazar_cero=*/false);

    const LookupResult outcome = localizar(fp, buscar, reg, direccion);
    // The file's name went and no file stands under it now: as when it cannot be opened.
    if (fp.lost) open_failure_exit(kOpenError, fp);
    mostrar = outcome == LookupResult::found;
    if (mostrar) {
      con::clrscr();
      con::_txt(35, 5, "   C O N S U L T A S   ");
      con::_txt(27, 7, "(P) Consulta a Pantalla");
      con::_txt(27, 8, "(I) Consulta a Impresora");
      con::_txt(32, 21, "Registro encontrado, y tu opcion : ");
      opcion2 = con::toupper(con::getche());

      if (opcion2 == 'I') {
        con::clrscr();
        con::_txt(10, 2, "  C O N S U L T A S  ");
        con::_txt(10, 15, "Mandando Registro a la cola de Impresion  !!!");
        con::prn_printf("* Registro *\n\r");
        con::prn_printf("Numero CI        : %ld\n\r", ci_con_signo(reg.ci));
        con::prn_printf("Nombre           : %.20s\n\r", reg.nombre);
        con::prn_printf("Apellido Paterno : %.20s\n\r", reg.appat);
        con::prn_printf("Apellido Materno : %.20s\n\r", reg.apmat);
        if (!con::prn_flush()) con::_txt(10, 17, "ERROR::  No se pudo imprimir");
      }
      if (opcion2 == 'P') {
        con::clrscr();
        con::_txt(15, 2, "   C O N S U L T A S   ");
        con::gotoxy(10, 5);
        con::printf("Numero CI        : %ld", ci_con_signo(reg.ci));
        con::gotoxy(10, 7);
        con::printf("Nombre           : %.20s", reg.nombre);
        con::gotoxy(10, 8);
        con::printf("Apellido Paterno : %.20s", reg.appat);
        con::gotoxy(10, 9);
        con::printf("Apellido Materno : %.20s", reg.apmat);
      }
      // Any other key: the choice screen stays as it is.
    } else if (outcome == LookupResult::read_error) {
      con::_txt(10, 14, "ERROR::  Lectura de Archivo");
    } else {
      con::_txt(10, 14, "No se encuentra el registro");
    }

    con::_txt(10, 22, "Deseas consultar otro registro (S/N) : ");
    opcion = con::getche();
  } while (con::toupper(opcion) == 'S');

  close_file(fp);
}
