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
  std::array<studentfile::alumno, studentfile::max>
      slots;           // slot i at index i; past the file's end, zero bytes
  long long size = 0;  // the file's size in bytes when it was read
  std::vector<std::string> journals_set_aside;  // "F.journal: diario no aplicado: why"
};

// Opens `file` read-only with `options` and, under one shared lock, reads its size and its 125
// slots. On failure reports it on err ("alumnos: FILE: why") and returns false. A journal set aside
// is told on err and noted in the table.
bool read_table(const std::string& file, const studentfile::FileOptions& options, Table& table,
                Output& err);

// One register of several read at once: its name as given, and its table.
struct RegisterTable {
  std::string file;
  Table table;
};

// Reads each of `files` with read_table, one after another, each under its own shared lock
// (never two held at once). A file that cannot be read is told on err and left out, and
// the others are read. Returns true when every one was read.
bool read_registers(const std::vector<std::string>& files, const studentfile::FileOptions& options,
                    std::vector<RegisterTable>& registers, Output& err);

// Whether two of `files` are one file: the same device and inode, as options.fs identifies
// them (a name that cannot be identified, a missing file, is told when it is read). Returns
// the usage error's message ("'a.dat' y 'b.dat' son el mismo archivo"), or "" when none is.
std::string same_register(const std::vector<std::string>& files,
                          const studentfile::FileOptions& options);

}  // namespace cmd
