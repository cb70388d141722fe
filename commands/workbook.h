// Records as a spreadsheet workbook (--format=xlsx): one sheet, a bold header row, the CI
// and the other numbers as numbers, the names as text (never read as numbers or formulas),
// every column wide enough for what it holds. For every command that writes records
// (export, and list and find).
#pragma once

#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/environment.h"
#include "commands/streams.h"
#include "platform/workbook.h"
#include "studentfile/alumno.h"
#include "studentfile/file_options.h"

namespace cmd {

// A record and the slot it stands in.
struct SlotRecord {
  int slot = 0;
  studentfile::alumno reg{};
  std::string archivo;  // the register it was read from, when several were read at once
};

// The sheet "alumnos" of `records`, in their order: the columns ci, nombre, appat, apmat,
// with `all` also slot first and borrado last, as export's CSV has them; with `registers`
// the column archivo first (every register in the one sheet).
platform::Sheet students_sheet(const std::vector<SlotRecord>& records, bool all,
                               bool registers = false);

// Where a workbook goes: standard output (--output=-), or a file checked by
// workbook_file_for (commands/output_target.h).
struct WorkbookDestination {
  bool standard_output = false;
  platform::WorkbookFile file;
};

// Checks where --output=`output` sends a workbook, before anything is read: `-` is standard
// output, refused when that is a terminal or a file of `registers`; any other name as
// workbook_file_for checks it. Returns kGoOn when it may go there, `to` filled; else kFailure
// after telling why on err.
EarlyExit workbook_destination(const std::string& output, const std::vector<std::string>& registers,
                               const Environment& env, WorkbookDestination& to, Output& err);

// Checks where a command's output goes, before anything is read: with `xlsx`, where
// --output=`output` sends the workbook (workbook_destination, `to` filled); else standard
// output, refused when it is a file of `registers`. kGoOn, or kFailure after telling why.
EarlyExit output_destination(bool xlsx, const std::string& output,
                             const std::vector<std::string>& registers, const Environment& env,
                             WorkbookDestination& to, Output& err);

// Writes students_sheet(records, all, registers) to `to` with env.workbooks (none: this program
// cannot write workbooks); standard output is `out`. Returns kSuccess, or kFailure after
// telling why on err, the failure named by `output` as it was given.
int write_students_workbook(const Environment& env, const std::string& output,
                            const WorkbookDestination& to, const std::vector<SlotRecord>& records,
                            bool all, Output& out, Output& err, bool registers = false);

// Reads the value of --output into `output`: kGoOn, or the usage error of an empty name
// (told on err).
EarlyExit output_named(const std::string& value, std::string& output, Output& err);

// Checks the pairing of --format=xlsx and --output: a workbook needs --output (a file, or
// `-` for standard output), and the other formats go to standard output. Returns kGoOn
// when the pair is right, else the usage error's status (told on err).
EarlyExit check_workbook_output(bool xlsx, const std::string& output, Output& err);

}  // namespace cmd
