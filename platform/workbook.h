// Spreadsheet workbooks (.xlsx): one sheet of text and numbers written as a file that an
// office suite opens as it is, every character right and no import dialog.
#pragma once

#include <string>
#include <string_view>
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

// The file a workbook becomes, as the caller has checked it: a name the workbook may take.
struct WorkbookFile {
  // Its real name (no symbolic link on the way); a file there is replaced, by a rename,
  // only once the workbook is whole and synced.
  std::string path;
  // The name the whole workbook has for the moment between its last byte and the rename,
  // in the same folder. A file of that name (left by a run killed in that moment) is
  // removed first.
  std::string temporary;
  unsigned mode = 0600;  // the permission bits the file gets
};

// Where the bytes of a workbook made for standard output go, in order.
class WorkbookSink {
 public:
  // False when they could not go (the writing then stops).
  virtual bool write(std::string_view bytes) = 0;

 protected:
  WorkbookSink() = default;
  WorkbookSink(const WorkbookSink&) = default;
  WorkbookSink& operator=(const WorkbookSink&) = default;
  ~WorkbookSink() = default;
};

class WorkbookWriter {
 public:
  virtual ~WorkbookWriter() = default;
  // Writes `sheet` as the workbook file `file`: made without a name, synced, given
  // file.temporary, renamed to file.path, and the folder synced, before it is written.
  virtual WorkbookOutcome write(const WorkbookFile& file, const Sheet& sheet) const = 0;
  // Writes `sheet` as a workbook whose bytes go to `sink` once it is whole (made first in a
  // temporary file that has no name).
  virtual WorkbookOutcome stream(const Sheet& sheet, WorkbookSink& sink) const = 0;
};

}  // namespace platform
