/*
 * Turns records into CSV or JSON Lines text, appended to the caller's string. The header and the
 * records must be given the same format, all and csv, and archivo must be non-empty exactly when
 * registers is true, or the CSV columns shift. Names are cut at their NUL and converted to UTF-8
 * before either format escapes them.
 */
#include "commands/record_lines.h"

#include <cstdio>

#include "commands/csv.h"
#include "text/text.h"

using studentfile::alumno;
using studentfile::never_used;
namespace layout = studentfile::layout;

namespace cmd {

namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

// The longest long long, -9223372036854775808, takes 20 characters and a NUL, so 24 bytes always
// suffice.
void append_number(std::string& out, long long value) {
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "%lld", value);
  out.append(buf, static_cast<std::size_t>(n));
}

// Scans first, since the opening quote must precede the text. A '"' in the text forces quoting, so
// doubling happens only inside a quoted field: a"b becomes "a""b".
void append_csv_field(std::string& out, std::string_view text, char delimiter) {
  bool quote = false;
  for (const char c : text) {
    if (c == delimiter || c == '"' || is_control(static_cast<unsigned char>(c))) quote = true;
  }
  if (quote) out += '"';
  // Inside the opening quote, so that the apostrophe is part of the field's value.
  if (needs_formula_guard(text)) out += '\'';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  if (quote) out += '"';
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (const std::string_view three = text.substr(i, 3);
               three == "\xE2\x80\xA8" || three == "\xE2\x80\xA9") {
      // U+2028 and U+2029 are valid in a JSON string, but a reader that splits lines as
      // Unicode does would end the line there: escaped, the line stays one line.
      out += three == "\xE2\x80\xA8" ? "\\u2028" : "\\u2029";
      // Skips two bytes of the three; the loop's ++i skips the other.
      i += 2;
    } else if (is_control(byte)) {
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  out += '"';
}

}  // namespace

// Matches exact lower-case names; on any other, format is left untouched.
bool export_format_named(std::string_view name, ExportFormat& format) {
  if (name == "csv") {
    format = ExportFormat::kCsv;
  } else if (name == "jsonl") {
    format = ExportFormat::kJsonl;
  } else {
    return false;
  }
  return true;
}

// A name filling its whole field has no NUL and is taken entire. The view points into the record,
// which must outlive it.
std::string_view name_bytes(const char (&name)[layout::kNameSize]) {
  std::string_view bytes(name, sizeof name);
  const auto nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  return bytes;
}

std::string name_text(const char (&name)[layout::kNameSize]) {
  return text::to_utf8(name_bytes(name));
}

// Live records pass before never_used is asked, so a live one with CI 0 is still exported.
bool exported(const alumno& reg, bool all) {
  if (reg.borrado == 1) return true;
  return all && !never_used(reg);
}

void append_header(std::string& out, ExportFormat format, bool all, CsvForm csv, bool registers) {
  if (format != ExportFormat::kCsv) return;
  if (csv.bom) out += "\xEF\xBB\xBF";
  bool first = true;
  if (registers) {
    out += "archivo";
    first = false;
  }
  // This order must match the one append_record writes in. Without all it leaves
  // ci,nombre,appat,apmat.
  for (const char* column : {"slot", "ci", "nombre", "appat", "apmat", "borrado"}) {
    const std::string_view name = column;
    if (!all && (name == "slot" || name == "borrado")) continue;
    if (!first) out += csv.delimiter;
    out += name;
    first = false;
  }
  out += "\r\n";
}

void append_record(std::string& out, ExportFormat format, bool all, int slot, const alumno& reg,
                   CsvForm csv, std::string_view archivo) {
  const std::string nombre = name_text(reg.nombre);
  const std::string appat = name_text(reg.appat);
  const std::string apmat = name_text(reg.apmat);
  if (format == ExportFormat::kCsv) {
    const char d = csv.delimiter;
    if (!archivo.empty()) {
      append_csv_field(out, text::to_utf8(archivo), d);
      out += d;
    }
    if (all) {
      append_number(out, slot);
      out += d;
    }
    append_number(out, reg.ci);
    out += d;
    append_csv_field(out, nombre, d);
    out += d;
    append_csv_field(out, appat, d);
    out += d;
    append_csv_field(out, apmat, d);
    if (all) {
      out += d;
      append_number(out, reg.borrado);
    }
    out += "\r\n";
    return;
  }
  // ci is always written, so the optional keys before it end with a comma and borrado, after it,
  // begins with one.
  out += '{';
  if (!archivo.empty()) {
    out += "\"archivo\":";
    append_json_string(out, text::to_utf8(archivo));
    out += ',';
  }
  if (all) {
    out += "\"slot\":";
    append_number(out, slot);
    out += ',';
  }
  out += "\"ci\":";
  append_number(out, reg.ci);
  out += ",\"nombre\":";
  append_json_string(out, nombre);
  out += ",\"appat\":";
  append_json_string(out, appat);
  out += ",\"apmat\":";
  append_json_string(out, apmat);
  if (all) {
    out += ",\"borrado\":";
    append_number(out, reg.borrado);
  }
  out += "}\n";
}

}  // namespace cmd
