// The screens' fixed texts as the operator must see them, blanks included: what the tests
// expect, written down once and apart from the program's own copies, so a changed text
// in the program fails the tests.
#pragma once

namespace texts {

// Main menu.
inline constexpr const char* kMenuTitle = "   M E N U     P R I N C I P A L   ";
// Every text in this header is ASCII, with opcion and Logico written without accents, so its
// length in bytes is also its width in columns.
inline constexpr const char* kMenuAlta = "(A) Alta de registros";
inline constexpr const char* kMenuBaja = "(B) Baja de registros";
inline constexpr const char* kMenuConsulta = "(C) Consulta individual";
inline constexpr const char* kMenuAcerca = "(D) Acerca De";
inline constexpr const char* kMenuSalir = "(S) Salir";
// The trailing blank is part of the 19 characters: written from column 27, the prompt leaves the
// cursor at column 46, where the typed option is echoed.
inline constexpr const char* kMenuPrompt = "Elige una opcion : ";

// Add screen.
inline constexpr const char* kAltasTitle = "   A D I C I O N A N D O     R E G I S T R O   ";
// The four field prompts are each 26 characters, padded before the colon, so answers line up when
// the prompts start in the same column.
inline constexpr const char* kAltasCi = "Introduzca Nro. CI      : ";
inline constexpr const char* kAltasNombre = "Introduzca  Nombre      : ";
inline constexpr const char* kAltasPaterno = "Introduzca  AP. Paterno : ";
inline constexpr const char* kAltasMaterno = "Introduzca  AP. Materno : ";
// Two blanks follow the colon here, where kConsultaOtro has one and kBajasOtro none; an exact
// comparison depends on each.
inline constexpr const char* kAltasOtro = "Desea Adicionar mas registro (S/N) :  ";
// Not interchangeable with kOpenError, which has two blanks after the colons and no exclamation
// marks.
inline constexpr const char* kAltasOpenError = "ERROR:: Apertura de Archivo !!!";
inline constexpr const char* kRepetido = "ERROR::  Registro Repetido";

// Query screen.
inline constexpr const char* kConsultaTitle = "   C O N S U L T A   ";
inline constexpr const char* kConsultaCi = "Introduzca Nro. ci: ";
inline constexpr const char* kConsultasTitle = "   C O N S U L T A S   ";
// Two blanks on each side, where kConsultasTitle has three. This text is therefore contained in
// that one, and a plain substring search for it matches both.
inline constexpr const char* kConsultasPrintTitle = "  C O N S U L T A S  ";
inline constexpr const char* kEncontrado = "Registro encontrado, y tu opcion : ";
inline constexpr const char* kNoSeEncuentra = "No se encuentra el registro";
inline constexpr const char* kConsultaOtro = "Deseas consultar otro registro (S/N) : ";
inline constexpr const char* kMandando = "Mandando Registro a la cola de Impresion  !!!";
inline constexpr const char* kNoImprimir = "ERROR::  No se pudo imprimir";

// Delete screen.
inline constexpr const char* kBajasTitle = "   B A J A S   ";
inline constexpr const char* kBajasCi = "Registro a dar de Baja, CI : ";
inline constexpr const char* kConfirmar = "Ok, Desea Eliminarlo ? (S/N) : ";
inline constexpr const char* kEliminado = "Registro Eliminado (Logico)";
inline constexpr const char* kNoExiste = "El Registro No Existe";
inline constexpr const char* kModificado = "ERROR::  Registro Modificado";
inline constexpr const char* kBajasOtro = "Desea Eliminar Otro Registro (S/N)? :";

// Messages shared by the screens.
inline constexpr const char* kOpenError = "ERROR::  Apertura de Archivo";
inline constexpr const char* kWriteError = "ERROR::  Escritura de Archivo";
inline constexpr const char* kCiNoValido = "ERROR::  CI no valido";
inline constexpr const char* kReadError = "ERROR::  Lectura de Archivo";
inline constexpr const char* kArchivoLleno = "ERROR::  Archivo Lleno";
inline constexpr const char* kBusy = "Archivo en uso por otro programa, espere...";

}  // namespace texts
