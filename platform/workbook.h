// Spreadsheet workbooks (.xlsx): one sheet of text and numbers written as a file that an
// office suite opens as it is, every character right and no import dialog.
#pragma once

#include <string>
#include <vector>

namespace platform {

// One cell: text (kept as text, whatever it looks like) or a number.
struct SheetCell {
  bool is_number = false;
  double number = 0;
  std::string text;  // UTF-8
};

// The one sheet of a workbook: its name, its rows (the first one the header, drawn bold
// and kept in view while the rest scrolls) and the width of each column, in characters.
struct Sheet {
  std::string name;
  std::vector<std::vector<SheetCell>> rows;
  std::vector<double> widths;
};

// How a write went. On failure either `error` is the errno of the call on the output file
// that failed, or it is 0 and `detail` says what else did (the library missing, its own
// failure), in Spanish.
struct WorkbookOutcome {
  bool written = false;
  int error = 0;
  std::string detail;
};

class WorkbookWriter {
 public:
  virtual ~WorkbookWriter() = default;
  // Writes `sheet` as the workbook `path`, replacing the file of that name only once the
  // workbook is whole. A new file gets the permission bits of the file `like` (no more
  // readable than the data it was made from).
  virtual WorkbookOutcome write(const std::string& path, const Sheet& sheet,
                                const std::string& like) const = 0;
};

}  // namespace platform
