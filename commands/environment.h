// What a command works with: how the student file is opened, and the seams only the
// commands use (never the student file itself). The program's entry makes it; a test makes
// its own.
#pragma once

#include "platform/output_file.h"
#include "platform/workbook.h"
#include "platform/workbook_reader.h"
#include "studentfile/file_options.h"

namespace cmd {

struct Environment {
  Environment() = default;
  // The student file's options alone: no workbooks (a command asked to write or read one
  // says this program cannot), and nothing known of standard output or of folders. Not
  // explicit: a caller that has only the file's options (a test) passes them as they are.
  Environment(const studentfile::FileOptions& file_options) : file(file_options) {}

  // How every student file a command opens is opened.
  studentfile::FileOptions file;
  // What the commands write workbooks with (export --format=xlsx): the entry passes the
  // program's, a test its own; none when null (such a command then says so).
  const platform::WorkbookWriter* workbooks = nullptr;
  // What import reads workbooks (.xlsx, .ods) with, as `workbooks` above; none when null.
  const platform::WorkbookReader* workbook_reader = nullptr;
  // What the commands learn of standard output and of a folder's letter case before they
  // write: the entry passes the program's; none when null (standard output then taken as
  // no file of the register's, and a terminal as not one).
  const platform::OutputFiles* outputs = nullptr;
};

}  // namespace cmd
