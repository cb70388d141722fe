// Import: students from a CSV list into the student file, all of them or none.
//
// The list has a header naming at least the columns ci, nombre, appat and apmat (by the
// words offices write for them, read_import_rows), in any order and in any letter case;
// other columns are ignored. When a column borrado is
// present, a row with 0 there is skipped and a row with 1 taken, so the output of export
// and of export --all imports. Empty lines are skipped. Each row becomes one live record
// as the add screen makes it: the CI in decimal digits (leading zeros allowed, at most
// 4294967295; a list is data, not typing, so no sign, base or white space as the CI entry
// reads them), the names in composed form (NFC) copied into zeroed 20-byte fields.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "studentfile/alumno.h"

namespace cmd {

// One problem of the list, reported as "LIST:LINE: reason".
struct ImportProblem {
  long line = 0;
  std::string reason;  // Spanish
};

// One student the list asks for.
struct ImportRow {
  long line = 0;
  studentfile::alumno reg{};  // borrado 1, names NUL-padded
};

struct ImportList {
  std::vector<ImportRow> rows;          // in list order, every CI once
  std::vector<ImportProblem> problems;  // in line order
  long skipped = 0;                     // rows with borrado 0
};

// One row of a list as its reader gives it: a CSV record's fields, or a sheet's cells.
struct ListRow {
  long line = 0;  // the CSV's line, or the row number the spreadsheet shows
  std::vector<std::string> fields;
  // A sheet's: for each cell, why it holds nothing import can take (a boolean, an error, a
  // number that is not an integer), or ""; may be shorter than fields (the rest are fine).
  std::vector<std::string> refusals;
};

// Reads and checks the rows of a list on its own, without the student file: the header,
// each row's number of fields, its borrado, its CI (0 is refused: it marks a never-used
// slot), its names (commands/names.h), and a CI given twice (the second row is the
// problem).
//
// The header names each column by one of the words offices write, compared without letter
// case, accents, blanks, '_' and '.': ci, cedula, carnet or nro ci; nombre or nombres;
// appat, apellido paterno or primer apellido; apmat, apellido materno or segundo apellido;
// and borrado. Other columns are ignored; one column apellidos in place of the two is
// refused. For a CSV (`sheet` false) the header is the first line that is not empty and
// every row has its number of fields. For a sheet it is the first row that names the
// columns (title rows above it skipped; when none does, the first that names any of
// them is refused), a row may be shorter or longer than it (missing cells are empty), and
// a row of empty cells is skipped.
ImportList read_import_rows(const std::vector<ListRow>& rows, bool sheet);

// read_import_rows over a CSV list, its fields separated by `delimiter`, or when it is 0 by
// the one the header line uses (find_delimiter). A fault of the CSV form is told after the
// problems of the rows before it.
ImportList read_import_list(std::string_view text, char delimiter = 0);

}  // namespace cmd
