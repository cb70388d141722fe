// The add screen: students entered one after another.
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
using studentfile::insertar;
using studentfile::InsertResult;
using studentfile::StudentFile;

namespace screens {

void altas(const std::string& path, const FileOptions& options) {
  constexpr char kOpenError[] = "ERROR:: Apertura de Archivo !!!";
  alumno reg = empty_alumno();
  StudentFile fp;
  BusyNotice busy(options.observer);
  int opcion;

  // Only this screen creates the file: at full size, before anything is shown.
  if (!fp.open_or_create(path, busy.watching(options))) open_failure_exit(kOpenError, path, fp);

  do {
    reg = empty_alumno();
    con::clrscr();
    con::_txt(10, 3, "   A D I C I O N A N D O     R E G I S T R O   ");
    con::_txt(10, 5, "Introduzca Nro. CI      : ");
    ask_ci(reg.ci, /*refuse_zero=*/true);
    con::_txt(10, 7, "Introduzca  Nombre      : ");
    con::gets(reg.nombre, sizeof reg.nombre - 1);
    con::_txt(10, 8, "Introduzca  AP. Paterno : ");
    con::gets(reg.appat, sizeof reg.appat - 1);
    con::_txt(10, 9, "Introduzca  AP. Materno : ");
    con::gets(reg.apmat, sizeof reg.apmat - 1);
    reg.borrado = 1;

    const InsertResult outcome = insertar(fp, reg);
    // The file's name went and it could not be made again: as when it cannot be opened.
    if (fp.lost()) open_failure_exit(kOpenError, path, fp);
    // Stored: nothing is shown. Anything else is told, and waits for a key.
    const char* message = nullptr;
    switch (outcome) {
      case InsertResult::kStored:
        break;
      case InsertResult::kDuplicate:
        message = "ERROR::  Registro Repetido";
        break;
      case InsertResult::kFull:
        message = "ERROR::  Archivo Lleno";
        break;
      case InsertResult::kReadError:
        message = "ERROR::  Lectura de Archivo";
        break;
      case InsertResult::kWriteError:
        message = "ERROR::  Escritura de Archivo";
        break;
    }
    if (message != nullptr) {
      con::_txt(22, 22, message);
      con::getch();
    }

    con::_txt(22, 22, "Desea Adicionar mas registro (S/N) :  ");
    opcion = con::getche();
  } while (con::toupper(opcion) == 'S');

  fp.close();
}

}  // namespace screens
