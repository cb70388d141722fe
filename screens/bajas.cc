// The delete screen: students deleted logically, one at a time by CI.
#include <cstdint>

#include "console/conio.h"
#include "screens/screens.h"
#include "studentfile/alumno.h"
#include "studentfile/archivo.h"
#include "studentfile/data_path.h"
#include "studentfile/direccion.h"

void bajas() {
  archivo fp;
  alumno reg = alumno_vacio();
  std::uint32_t baja = 0;
  std::int16_t direccion = 0;
  bool encontrado;
  int resp, opcion;

  if (!abrir(fp, data_path(), "rb+")) {
    con::_txt(22, 22, "ERROR::  Apertura de Archivo");
    con::getch();
    con::exit(0);
  }

  do {
    con::clrscr();
    con::_txt(5, 2, "   B A J A S   ");
    con::_txt(5, 5, "Registro a dar de Baja, CI : ");
    pedir_ci(baja, /*rechazar_cero=*/false);

    encontrado = localizar(fp, baja, reg, direccion);
    if (encontrado) {
      leer_slot(fp, direccion, reg);
      con::gotoxy(10, 7);
      con::printf("Numero CI         : %ld", ci_con_signo(reg.ci));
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
        switch (dar_de_baja(fp, direccion, reg)) {
          case resultado_baja::eliminado:
            con::_txt(10, 20, "Registro Eliminado (Logico)");
            break;
          case resultado_baja::no_existe:
            con::_txt(10, 13, "El Registro No Existe");
            break;
          case resultado_baja::error_escritura:
            con::_txt(10, 20, "ERROR::  Escritura de Archivo");
            break;
        }
      }
    } else {
      con::_txt(10, 13, "El Registro No Existe");
    }

    con::_txt(10, 22, "Desea Eliminar Otro Registro (S/N)? :");
    opcion = con::getch();
  } while (con::toupper(opcion) != 'N');

  cerrar(fp);
}
