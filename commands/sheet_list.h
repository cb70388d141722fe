// Lists kept as workbooks: the first sheet of an .xlsx (Office Open XML) or .ods
// (OpenDocument) workbook as the rows of a list, for import to read as it reads a CSV.
//
// A workbook is known by its content, never by its name: a zip archive that holds an
// OpenDocument spreadsheet (its member mimetype says so) or an Office Open XML workbook (its
// package relationships name one). Its members are read through the platform's
// WorkbookReader (libzip and expat), each at most kLargestMember bytes unpacked; this file
// only says what their elements mean.
//
// The sheet is the first one in the workbook's own order. Each row keeps the number the
// spreadsheet shows for it; empty cells and rows, also those a workbook writes once with a
// count of repetitions, move the count on and are never made (a row that repeats cells is
// made twice at most: a second copy is already a CI given twice). A text cell gives its
// text whatever its storage (shared strings, inline strings, runs of formatted text; ODS's
// runs of spaces and tabs), without phonetic guides or comments. A number cell that is an
// integer gives its digits ("12345678" also from "1.2345678E7" or "12345678.0"); any other
// number, a boolean, an error and a date are refused, by the cell's ListRow refusal, so
// that only the columns import reads can make a row bad. A formula cell gives the value
// last stored for it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "commands/import.h"
#include "platform/workbook_reader.h"

namespace cmd {

// The largest a workbook's member may be once unpacked.
inline constexpr std::size_t kLargestMember = std::size_t{64} << 20;

// What the first bytes of a list say it is.
enum class ListKind {
  kText,          // a CSV (or any text): not a workbook
  kZip,           // a zip archive: perhaps an .xlsx or .ods workbook
  kCompoundFile,  // a legacy .xls, or a workbook with a password (D0 CF 11 E0 ...)
};
ListKind list_kind(std::string_view bytes);

struct SheetList {
  bool ok = false;
  std::vector<ListRow> rows;  // when ok: the sheet's rows that are not empty, in order
  std::string error;          // when not: why, in Spanish
};

// The first sheet of the workbook `bytes` (list_kind kZip), or why it cannot be read.
SheetList read_sheet_list(std::string_view bytes, const platform::WorkbookReader& reader);

// What a number cell's stored value gives: its digits when it is an integer ("-12" for
// "-1.2E1"; no leading zeros, "0" for zero).
enum class NumberCell { kInteger, kNotInteger, kTooLarge, kNotANumber };
NumberCell integer_digits(std::string_view number, std::string& digits);

// The builders of rows from a sheet's XML, for the tests to give XML of their own: the
// first sheet's rows of an Office Open XML worksheet (with the workbook's shared strings)
// and of an OpenDocument content.xml.
platform::ReadOutcome xlsx_sheet_rows(const platform::WorkbookReader& reader,
                                      std::string_view worksheet,
                                      const std::vector<std::string>& shared_strings,
                                      std::vector<ListRow>& rows);
platform::ReadOutcome ods_sheet_rows(const platform::WorkbookReader& reader,
                                     std::string_view content, std::vector<ListRow>& rows);

}  // namespace cmd
