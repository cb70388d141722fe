// Shared by the benchmark program's parts.
#pragma once

#include <string>
#include <vector>

namespace bench {

// One figure of the report, beside its target.
struct Figure {
  std::string what;
  std::string measured;
  std::string target;
  bool met;
};

// System calls made by the student file, counted by link-time wrappers.
struct SyscallCounts {
  long pread = 0, pwrite = 0, fdatasync = 0, fsync = 0, flock = 0, stat = 0;
};
SyscallCounts syscalls();

// A fresh folder under TMPDIR (or /tmp) for one measurement; removed by remove_scratch.
std::string make_scratch();
void remove_scratch(const std::string& dir);

// The bytes render() sends for each screen, from the screens run on the test backend.
// Appends a table to `details`.
std::vector<Figure> screen_figures(std::string& details);

// The real program on a pseudo-terminal: writes per draw (under strace, when installed)
// and resident memory at the menu. Appends a table to `details`.
std::vector<Figure> terminal_figures(std::string& details);

// `alumnos export` of a full table as a whole process, paired with `cat` of the same file.
// Appends its line to `details`.
std::vector<Figure> export_process_figures(std::string& details);

// The student file's operations in turn with their floors (bench/floors), beside the SQL
// shell's and the earlier revision's. Appends its lines to `details`.
std::vector<Figure> floor_figures(std::string& details);

// `alumnos show` and `find` on a full table as whole processes, beside `export` and beside
// sqlite3's point select and LIKE on the same 125 rows. Appends its line to `details`.
std::vector<Figure> lookup_process_figures(std::string& details);

// Formatting helpers.
std::string fixed(double v, int decimals);

}  // namespace bench
