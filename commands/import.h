// Import: students from a CSV list into the student file, all of them or none.
//
// The list has a header naming at least the columns ci, nombre, appat and apmat, in any
// order and in any letter case; other columns are ignored. When a column borrado is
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

// Reads and checks the list on its own, without the student file: its CSV form, the
// header, each row's number of fields, its borrado, its CI (0 is refused: it marks a
// never-used slot), its names (commands/names.h), and a CI
// given twice (the second row is the problem).
// The fields are separated by `delimiter`, or when it is 0 by the one the header line uses
// (find_delimiter).
ImportList read_import_list(std::string_view text, char delimiter = 0);

}  // namespace cmd
