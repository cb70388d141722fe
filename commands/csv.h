// Reading comma-separated values as RFC 4180 writes them, for lists given to import.
//
// Records end in CRLF or in LF alone; the last one may have no line end. A field is either
// plain text without quotes, CR or LF, or a quoted field: it starts with '"', holds any
// bytes (commas, CR and LF included), a quote written as two quotes, and ends with a quote
// followed by a comma, a line end or the end of the input. A UTF-8 byte order mark at the
// very start is skipped, as spreadsheets write one. Bytes are not checked for being text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cmd {

struct CsvRow {
  long line = 0;  // line of the input on which the record begins, from 1
  std::vector<std::string> fields;
};

struct CsvResult {
  std::vector<CsvRow> rows;  // every record before the first fault, in order
  bool ok = true;            // false: reading stopped at a fault
  long error_line = 0;       // where the fault is
  std::string error;         // what it is, in Spanish
};

// Reads every record of text. An empty text has no records. A record of one empty field
// (an empty line) is kept; the caller decides what it means.
CsvResult read_csv(std::string_view text);

}  // namespace cmd
