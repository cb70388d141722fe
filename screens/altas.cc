// The add screen: students entered one after another.
#include "console/conio.h"
#include "screens/screens.h"
#include "studentfile/alumno.h"
#include "studentfile/archivo.h"
#include "studentfile/data_path.h"
#include "studentfile/direccion.h"

void altas() {
  alumno reg = alumno_vacio();
  archivo fp;
  int opcion;

  // Only this screen creates the file: at full size, before anything is shown.
  if (!abrir(fp, data_path(), "rb+")) {
    if (!abrir(fp, data_path(), "wb+") || !crear_archivo(fp)) {
      con::_txt(22, 22, "ERROR:: Apertura de Archivo !!!");
      con::getch();
      con::exit(0);
    }
  }

  do {
    reg = alumno_vacio();
    con::clrscr();
    con::_txt(10, 3, "   A D I C I O N A N D O     R E G I S T R O   ");
    con::_txt(10, 5, "Introduzca Nro. CI      : ");
    pedir_ci(reg.ci, /*rechazar_cero=*/true);
    con::_txt(10, 7, "Introduzca  Nombre      : ");
    con::gets(reg.nombre, sizeof reg.nombre - 1);
    con::_txt(10, 8, "Introduzca  AP. Paterno : ");
    con::gets(reg.appat, sizeof reg.appat - 1);
    con::_txt(10, 9, "Introduzca  AP. Materno : ");
    con::gets(reg.apmat, sizeof reg.apmat - 1);
    reg.borrado = 1;

    switch (insertar(fp, reg)) {
      case resultado_insertar::almacenado:
        break;
      case resultado_insertar::repetido:
        con::_txt(22, 22, "ERROR::  Registro Repetido");
        con::getch();
        break;
      case resultado_insertar::lleno:
        break;  // the table is full: nothing is written and nothing is shown
      case resultado_insertar::error_escritura:
        con::_txt(22, 22, "ERROR::  Escritura de Archivo");
        con::getch();
        break;
    }

    con::_txt(22, 22, "Desea Adicionar mas registro (S/N) :  ");
    opcion = con::getche();
  } while (con::toupper(opcion) == 'S');

  cerrar(fp);
}
