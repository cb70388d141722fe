// The delete screen: students deleted logically, one at a time by CI.
#include <cstdint>
#include <string>

#include "console/conio.h"
#include "screens/file_failures.h"
#include "screens/screens.h"
#include "studentfile/alumno.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"

using studentfile::alumno;
using studentfile::delete_record;
using studentfile::DeleteResult;
using studentfile::empty_alumno;
using studentfile::FileOptions;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::StudentFile;

namespace screens {

void bajas(const std::string& path, const FileOptions& options) {
  constexpr char kOpenError[] = "ERROR::  Apertura de Archivo";
  StudentFile fp;
  BusyNotice busy(options.observer);
  alumno reg = empty_alumno();
  std::uint32_t baja = 0;
  std::int16_t direccion = 0;
  bool encontrado;
  int resp, opcion;

  if (!fp.open(path, "rb+", busy.watching(options))) open_failure_exit(kOpenError, path, fp);

  do {
    con::clrscr();
    con::_txt(5, 2, "   B A J A S   ");
    con::_txt(5, 5, "Registro a dar de Baja, CI : ");
    ask_ci(baja, /*refuse_zero=*/false);

    const LookupResult outcome = localizar(fp, baja, reg, direccion);
    // The file's name went and no file stands under it now: as when it cannot be opened.
    if (fp.lost()) open_failure_exit(kOpenError, path, fp);
    encontrado = outcome == LookupResult::kFound;
    // The slot is read again before it is shown; a failure there is a failed read too.
    if (encontrado && !fp.read_slot(direccion, reg)) {
      if (fp.lost()) open_failure_exit(kOpenError, path, fp);
      con::_txt(10, 13, "ERROR::  Lectura de Archivo");
    } else if (encontrado) {
      con::gotoxy(10, 7);
      con::printf("Numero CI         : %ld", signed_ci(reg.ci));
      con::gotoxy(10, 9);
      con::printf("Nombre            : %.20s", reg.nombre);
      con::gotoxy(10, 10);
      con::printf("Apellido Paterno  : %.20s", reg.appat);
      con::gotoxy(10, 11);
      con::printf("Apellido Materno  : %.20s", reg.apmat);

      con::_txt(10, 17, "Ok, Desea Eliminarlo ? (S/N) : ");
      resp = con::getch();
      if (con::toupper(resp) == 'S') {
        // The slot is read again under the lock: only the record shown is deleted. If
        // another copy of the program changed the slot meanwhile, nothing is written.
        const DeleteResult deleted = delete_record(fp, direccion, reg);
        if (fp.lost()) open_failure_exit(kOpenError, path, fp);
        switch (deleted) {
          case DeleteResult::kDeleted:
            con::_txt(10, 20, "Registro Eliminado (Logico)");
            break;
          case DeleteResult::kNotFound:
            con::_txt(10, 13, "El Registro No Existe");
            break;
          case DeleteResult::kChanged:  // what was confirmed is not what stands there now
            con::_txt(10, 20, "ERROR::  Registro Modificado");
            con::getch();
            break;
          case DeleteResult::kReadError:
            con::_txt(10, 13, "ERROR::  Lectura de Archivo");
            break;
          case DeleteResult::kWriteError:
            con::_txt(10, 20, "ERROR::  Escritura de Archivo");
            break;
        }
      }
    } else if (outcome == LookupResult::kReadError) {
      con::_txt(10, 13, "ERROR::  Lectura de Archivo");
    } else {
      con::_txt(10, 13, "El Registro No Existe");
    }

    con::_txt(10, 22, "Desea Eliminar Otro Registro (S/N)? :");
    opcion = con::getch();
  } while (con::toupper(opcion) != 'N');

  fp.close();
}

}  // namespace screens
