// The query screen: one student looked up by CI, shown on the screen or printed.
#include <cstdint>
#include <string>

#include "console/conio.h"
#include "screens/file_failures.h"
#include "screens/screens.h"
#include "studentfile/alumno.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"

using studentfile::alumno;
using studentfile::empty_alumno;
using studentfile::FileOptions;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::StudentFile;

namespace screens {

void consultas(const std::string& path, const FileOptions& options) {
  constexpr char kOpenError[] = "ERROR::  Apertura de Archivo";
  StudentFile fp;
  BusyNotice busy(options.observer);
  alumno reg = empty_alumno();
  std::uint32_t buscar = 0;
  std::int16_t direccion = 0;
  bool mostrar;
  int opcion2, opcion;

  if (!fp.open(path, "rb", busy.watching(options))) open_failure_exit(kOpenError, path, fp);

  do {
    con::clrscr();
    con::_txt(10, 5, "   C O N S U L T A   ");
    con::_txt(10, 7, "Introduzca Nro. ci: ");
    ask_ci(buscar, /*refuse_zero=*/false);

    const LookupResult outcome = localizar(fp, buscar, reg, direccion);
    // The file's name went and no file stands under it now: as when it cannot be opened.
    if (fp.lost()) open_failure_exit(kOpenError, path, fp);
    mostrar = outcome == LookupResult::kFound;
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
        con::prn_printf("Numero CI        : %ld\n\r", signed_ci(reg.ci));
        con::prn_printf("Nombre           : %.20s\n\r", reg.nombre);
        con::prn_printf("Apellido Paterno : %.20s\n\r", reg.appat);
        con::prn_printf("Apellido Materno : %.20s\n\r", reg.apmat);
        // The job is titled with the CI as the screen shows it, so the operator finds it in
        // the spooler's queue.
        const con::PrintOutcome printed =
            con::prn_flush("alumno " + std::to_string(signed_ci(reg.ci)));
        if (!printed.printed) {
          con::_txt(10, 17, "ERROR::  No se pudo imprimir");
          // The spooler's own reason under the message: "no default destination" and
          // "printer not found" need different remedies.
          con::gotoxy(10, 18);
          con::write_clipped(printed.error_line);
        }
      }
      if (opcion2 == 'P') {
        con::clrscr();
        con::_txt(15, 2, "   C O N S U L T A S   ");
        con::gotoxy(10, 5);
        con::printf("Numero CI        : %ld", signed_ci(reg.ci));
        con::gotoxy(10, 7);
        con::printf("Nombre           : %.20s", reg.nombre);
        con::gotoxy(10, 8);
        con::printf("Apellido Paterno : %.20s", reg.appat);
        con::gotoxy(10, 9);
        con::printf("Apellido Materno : %.20s", reg.apmat);
      }
      // Any other key: the choice screen stays as it is.
    } else if (outcome == LookupResult::kReadError) {
      con::_txt(10, 14, "ERROR::  Lectura de Archivo");
    } else {
      con::_txt(10, 14, "No se encuentra el registro");
    }

    con::_txt(10, 22, "Deseas consultar otro registro (S/N) : ");
    opcion = con::getche();
  } while (con::toupper(opcion) == 'S');

  fp.close();
}

}  // namespace screens
