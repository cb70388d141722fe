// The reader is one pass over the text with a small state machine; it copies each field
// once. Faults are the ones RFC 4180 rules out and that would make the fields ambiguous: a
// quote left open, text after a closing quote, a quote inside a plain field, and a CR that
// does not end a line outside quotes.
#include "commands/csv.h"

#include <utility>

namespace cmd {

namespace {

// A fault met in reading: the line it is on and what it is; no `what`, none.
struct CsvFault {
  long line = 0;
  const char* what = nullptr;
};

// The state of one pass over the text: where it is, and on which line.
class CsvReader {
 public:
  CsvReader(std::string_view text, char delimiter) : text_(text), delimiter_(delimiter) {
    if (text_.substr(0, 3) == "\xEF\xBB\xBF") i_ = 3;
  }

  bool at_end() const { return i_ == text_.size(); }

  // The record that starts here, into `row`.
  CsvFault read_row(CsvRow& row) {
    row.line = line_;
    for (;;) {  // one field per pass
      std::string field;
      const CsvFault fault = at('"') ? quoted_field(field) : plain_field(field);
      if (fault.what != nullptr) return fault;
      row.fields.push_back(std::move(field));
      if (at_end()) return {};
      if (text_[i_] == delimiter_) {
        ++i_;
        continue;
      }
      return line_end();
    }
  }

 private:
  bool at(char c) const { return i_ < text_.size() && text_[i_] == c; }
  bool at_field_end() const { return at_end() || at(delimiter_) || at('\n') || at('\r'); }

  // A field in quotes, from its opening quote to the byte after its closing one.
  CsvFault quoted_field(std::string& field) {
    const long opened = line_;
    ++i_;
    for (;;) {
      if (at_end()) return {opened, "comillas sin cerrar"};
      const char c = text_[i_++];
      if (c == '"') {
        if (!at('"')) break;
        field += '"';
        ++i_;
        continue;
      }
      if (c == '\n') ++line_;
      field += c;
    }
    if (!at_field_end()) return {line_, "texto despues de las comillas de cierre de un campo"};
    return {};
  }

  // A field without quotes, up to its separator or line end.
  CsvFault plain_field(std::string& field) {
    while (!at_field_end()) {
      if (text_[i_] == '"') return {line_, "comilla dentro de un campo sin comillas"};
      field += text_[i_++];
    }
    return {};
  }

  // The LF or CRLF that ends a record.
  CsvFault line_end() {
    if (at('\r')) {
      if (i_ + 1 == text_.size() || text_[i_ + 1] != '\n') {
        return {line_, "retorno de carro sin salto de linea fuera de comillas"};
      }
      ++i_;
    }
    ++i_;  // the '\n'
    ++line_;
    return {};
  }

  std::string_view text_;
  char delimiter_;
  std::size_t i_ = 0;
  long line_ = 1;
};

}  // namespace

CsvResult read_csv(std::string_view text, char delimiter) {
  CsvResult result;
  CsvReader reader(text, delimiter);
  while (!reader.at_end()) {
    CsvRow row;
    const CsvFault fault = reader.read_row(row);
    if (fault.what != nullptr) {
      result.ok = false;
      result.error_line = fault.line;
      result.error = fault.what;
      return result;
    }
    result.rows.push_back(std::move(row));
  }
  return result;
}

char find_delimiter(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::size_t i = 0;
  while (i < text.size() && (text[i] == '\n' || text[i] == '\r')) ++i;
  int commas = 0, semicolons = 0, tabs = 0;
  for (bool quoted = false; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') quoted = !quoted;  // a doubled quote turns it off and on again
    if (quoted) continue;
    if (c == '\n' || c == '\r') break;
    commas += c == ',';
    semicolons += c == ';';
    tabs += c == '\t';
  }
  if (tabs > commas && tabs > semicolons) return '\t';
  if (semicolons > commas) return ';';
  return ',';
}

bool delimiter_from_option(std::string_view value, char& delimiter) {
  if (value == "," || value == ";" || value == "\t") {
    delimiter = value[0];
    return true;
  }
  if (value == "tab") {
    delimiter = '\t';
    return true;
  }
  return false;
}

bool needs_formula_guard(std::string_view field) {
  if (field.empty()) return false;
  switch (field.front()) {
    case '=':
    case '+':
    case '-':
    case '@':
    case '\t':
    case '\r':
    case '\'':
      return true;
    default:
      return false;
  }
}

std::string_view without_formula_guard(std::string_view field) {
  if (field.size() >= 2 && field.front() == '\'' && needs_formula_guard(field.substr(1))) {
    field.remove_prefix(1);
  }
  return field;
}

}  // namespace cmd
