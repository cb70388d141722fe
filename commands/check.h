// What `alumnos check` finds in one register, before it is reported: every problem, with
// nothing left out (the report lists only the first few).
#pragma once

#include <string>
#include <vector>

#include "commands/read_table.h"

namespace cmd {

struct Findings {
  // In order: the whole file's ("tiene N bytes; ..."), then slot by slot ("slot N: ...").
  std::vector<std::string> problems;
  int damaged_slots = 0;  // slots with at least one problem
  int live = 0, deleted = 0, unused = 0;
};

Findings check_table(const Table& table);

// The report check prints for `file`: a file with more than half of its slots damaged is
// first said to be no register at all; then at most 20 problems, one line counting the
// rest, and the summary.
std::string check_report(const std::string& file, const Findings& found);

}  // namespace cmd
