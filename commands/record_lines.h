// The lines export writes for records, shared by every command that writes records as
// export does (show, find, list).
//
// CSV follows RFC 4180 (CRLF line ends, a field quoted when it holds the separator, a quote, a
// line end or any other control byte, quotes doubled), and a name a spreadsheet would read
// as a formula is written after one apostrophe (see needs_formula_guard in csv.h); JSON
// Lines is one object a line, U+2028 and U+2029 escaped so that no reader splits it.
// Names come out as valid UTF-8 whatever the file holds: a name is its bytes up to the
// first NUL (all 20 when there is none), valid UTF-8 is kept as it is, every other byte of
// 0x80 and above becomes its code page 850 character (as the screens show it), and control
// bytes are kept (quoted in CSV, \u-escaped in JSON), so nothing of a name is lost.
#pragma once

#include <string>
#include <string_view>

#include "studentfile/alumno.h"

namespace cmd {

enum class ExportFormat { kCsv, kJsonl };

// Reads "csv" or "jsonl"; false for anything else.
bool export_format_named(std::string_view name, ExportFormat& format);

// A stored name's bytes: up to the first NUL, all 20 when there is none.
std::string_view name_bytes(const char (&name)[studentfile::layout::kNameSize]);
// A stored name as export writes it: its bytes as valid UTF-8.
std::string name_text(const char (&name)[studentfile::layout::kNameSize]);

// Whether export writes the record in this slot: the live ones, or with `all` every one
// but the never-used.
bool exported(const studentfile::alumno& reg, bool all);

// How a CSV is written: its separator (',', or for a spreadsheet ';' or a tab; a field
// holding it is quoted), and whether a UTF-8 byte order mark comes first, which tells
// spreadsheets the text is UTF-8.
struct CsvForm {
  char delimiter = ',';
  bool bom = false;
};

// The CSV header (nothing for JSON Lines). With `all` the columns slot and borrado too;
// with `registers` (several registers read at once) the column archivo first.
void append_header(std::string& out, ExportFormat format, bool all, CsvForm csv = {},
                   bool registers = false);
// One record's line; with a non-empty `archivo`, the register it comes from first, as
// given (as valid UTF-8, as a name).
void append_record(std::string& out, ExportFormat format, bool all, int slot,
                   const studentfile::alumno& reg, CsvForm csv = {}, std::string_view archivo = {});

}  // namespace cmd
