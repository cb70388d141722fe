// Reading comma-separated values as RFC 4180 writes them, for lists given to import; the
// separator may be another byte than the comma (';' or a tab, as spreadsheets write them).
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

// Reads every record of text, fields separated by `delimiter`. An empty text has no
// records. A record of one empty field (an empty line) is kept; the caller decides what it
// means.
CsvResult read_csv(std::string_view text, char delimiter = ',');

// The separator of a list, found from its first line that is not empty: whichever of ',',
// ';' and tab stands there most often outside quotes (',' when none does or on a tie, then
// ';').
char find_delimiter(std::string_view text);

// The separator named by a --delimiter value: ",", ";", a tab character, or "tab" (a tab is
// hard to type in a shell). False for anything else.
bool delimiter_from_option(std::string_view value, char& delimiter);

// Guarding text against a spreadsheet that opens a CSV: a field that begins with '=', '+',
// '-' or '@' is read as a formula (and run), one that begins with a tab or a CR may be
// taken apart or trimmed, and one that begins with an apostrophe loses it. Every CSV the
// program writes puts one apostrophe before such a field, which a spreadsheet reads as
// "text as it stands"; import takes that one apostrophe off again, so that what export
// wrote imports as the same names ("'=x" is written "''=x" and read back as "'=x").
bool needs_formula_guard(std::string_view field);
// The field without the apostrophe that guards it, when it is guarded; else as it is.
std::string_view without_formula_guard(std::string_view field);

}  // namespace cmd
