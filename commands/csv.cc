// The reader is one pass over the text with a small state machine; it copies each field
// once. Faults are the ones RFC 4180 rules out and that would make the fields ambiguous: a
// quote left open, text after a closing quote, a quote inside a plain field, and a CR that
// does not end a line outside quotes.
#include "commands/csv.h"

namespace cmd {

CsvResult read_csv(std::string_view text, char delimiter) {
  CsvResult result;
  std::size_t i = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  long line = 1;

  const auto fail = [&](long at, const char* what) {
    result.ok = false;
    result.error_line = at;
    result.error = what;
    return result;
  };

  while (i < text.size()) {
    CsvRow row;
    row.line = line;
    for (;;) {  // one field per pass
      std::string field;
      if (i < text.size() && text[i] == '"') {
        const long opened = line;
        ++i;
        for (;;) {
          if (i == text.size()) return fail(opened, "comillas sin cerrar");
          const char c = text[i++];
          if (c == '"') {
            if (i < text.size() && text[i] == '"') {
              field += '"';
              ++i;
              continue;
            }
            break;
          }
          if (c == '\n') ++line;
          field += c;
        }
        if (i < text.size() && text[i] != delimiter && text[i] != '\n' && text[i] != '\r') {
          return fail(line, "texto despues de las comillas de cierre de un campo");
        }
      } else {
        while (i < text.size() && text[i] != delimiter && text[i] != '\n' && text[i] != '\r') {
          if (text[i] == '"') return fail(line, "comilla dentro de un campo sin comillas");
          field += text[i++];
        }
      }
      row.fields.push_back(std::move(field));
      if (i == text.size()) break;
      if (text[i] == delimiter) {
        ++i;
        continue;
      }
      if (text[i] == '\r') {
        if (i + 1 == text.size() || text[i + 1] != '\n') {
          return fail(line, "retorno de carro sin salto de linea fuera de comillas");
        }
        ++i;
      }
      ++i;  // the '\n'
      ++line;
      break;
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
