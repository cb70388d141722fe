// What `alumnos check` finds in one register, before it is reported: every problem and
// note, with nothing left out (the report lists only the first few).
#pragma once

#include <string>
#include <vector>

#include "commands/read_table.h"

namespace cmd {

struct Findings {
  // One line of the report after "FILE: ": a problem ("slot N: ..." or the whole file's),
  // or a note ("slot N: nota: ..."), which is no fault of the file.
  struct Line {
    std::string text;
    bool note = false;
  };
  std::vector<Line> lines;  // in order: the whole file's, then slot by slot
  int problems = 0;         // the lines that are no note
  int damaged_slots = 0;    // slots with at least one problem
  int live = 0, deleted = 0, unused = 0;
};

Findings check_table(const Table& table);

// The report check prints for `file`: a file with more than half of its slots damaged is
// first said to be no register at all; then at most 20 lines, one line counting the rest,
// and the summary.
std::string check_report(const std::string& file, const Findings& found);

}  // namespace cmd
