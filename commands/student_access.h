// What the commands over one student (show, add, delete, edit, undelete) share: the CI
// operand, and the student file opened and locked for the whole command, its failures
// told in one way.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "commands/streams.h"
#include "studentfile/student_file.h"

namespace cmd {

// Reads a CI operand (parse_decimal_ci). On a wrong one reports the usage error, saying
// why, and returns false.
bool ci_operand(std::string_view text, std::uint32_t& ci, Output& err);

enum class Access {
  kRead,    // read only, under the shared lock
  kWrite,   // read and write an existing file, under the exclusive lock
  kCreate,  // as kWrite, the file created first when it does not exist (the add screen's open)
};

// Opens `file` with `options` for `access`, takes its lock and runs body under it, then closes the
// file. A failure to open or lock is reported ("alumnos: FILE: why") and gives kFailure; else the
// status body returns.
int with_student_file(const std::string& file, const studentfile::FileOptions& options,
                      Access access, Output& err,
                      const std::function<int(studentfile::StudentFile&)>& body);

// "alumnos: FILE: WHY" for a record refused or not found. Returns kFailure.
int record_refusal(Output& err, std::string_view file, std::string_view why);

}  // namespace cmd
