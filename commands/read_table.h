// Reading the whole student file for a command that only reads it.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "commands/streams.h"
#include "studentfile/alumno.h"
#include "studentfile/file_options.h"

namespace cmd {

struct Table {
  std::array<alumno, max> slots;  // slot i at index i; past the file's end, zero bytes
  long long size = 0;             // the file's size in bytes when it was read
  std::vector<std::string> journals_set_aside;  // "F.journal: diario no aplicado: why"
};

// Opens `file` read-only with `options` and, under one shared lock, reads its size and its 125
// slots. On failure reports it on err ("alumnos: FILE: why") and returns false. A journal set aside
// is told on err and noted in the table.
bool read_table(const std::string& file, const FileOptions& options, Table& table, Output& err);

}  // namespace cmd
