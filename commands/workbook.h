// Records as a spreadsheet workbook (--format=xlsx): one sheet, a bold header row, the CI
// and the other numbers as numbers, the names as text (never read as numbers or formulas),
// every column wide enough for what it holds. For every command that writes records
// (export, and list and find).
#pragma once

#include <string>
#include <vector>

#include "commands/streams.h"
#include "platform/workbook.h"
#include "studentfile/alumno.h"
#include "studentfile/file_options.h"

namespace cmd {

// A record and the slot it stands in.
struct SlotRecord {
  int slot = 0;
  alumno reg{};
  std::string archivo;  // the register it was read from, when several were read at once
};

// The sheet "alumnos" of `records`, in their order: the columns ci, nombre, appat, apmat,
// with `all` also slot first and borrado last, as export's CSV has them; with `registers`
// the column archivo first (every register in the one sheet).
platform::Sheet students_sheet(const std::vector<SlotRecord>& records, bool all,
                               bool registers = false);

// Writes students_sheet(records, all) as the workbook `path` with `writer` (nullptr: this
// program cannot write workbooks), a new file no more readable than the student file
// `data_file`. Returns kSuccess, or kFailure after telling why on err.
int write_students_workbook(const platform::WorkbookWriter* writer, const std::string& path,
                            const std::string& data_file, const std::vector<SlotRecord>& records,
                            bool all, Output& err, bool registers = false);

// The register a workbook of several takes its permission bits from: the one whose bits
// are within every other's, so the workbook is no more readable than any of them; "" when
// there is none such (or one cannot be looked at), and the workbook is then not written.
std::string strictest_register(const std::vector<std::string>& files, const FileOptions& options);

// Checks the pairing of --format=xlsx and --output: a workbook needs a file to go to, and
// the other formats go to standard output. Returns -1 when the pair is right, else the
// usage error's status (told on err).
int check_workbook_output(bool xlsx, const std::string& output, Output& err);

}  // namespace cmd
