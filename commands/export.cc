// `alumnos export [--format=csv|jsonl] [--all] [--bom] [--delimiter=D]`: the records, in
// slot order, on stdout.
//
// CSV follows RFC 4180 (CRLF line ends, a field quoted when it holds the separator, a
// quote, a line end or any other control byte, quotes doubled); for a spreadsheet the
// separator may be ';' or a tab, and a UTF-8 byte order mark may come first (--bom), which
// tells spreadsheets the text is UTF-8. JSON Lines is one object a line.
// Names come out as valid UTF-8 whatever the file holds: a name is its bytes up to the
// first NUL (all 20 when there is none), valid UTF-8 is kept as it is, every other byte of
// 0x80 and above becomes its code page 850 character (as the screens show it), and control
// bytes are kept (quoted in CSV, \u-escaped in JSON), so nothing of a name is lost.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/csv.h"
#include "commands/options.h"
#include "commands/read_table.h"
#include "studentfile/alumno.h"
#include "text/text.h"

namespace cmd {

namespace {

bool is_control(unsigned char byte) { return byte < 0x20 || byte == 0x7F; }

void append_number(std::string& out, long long value) {
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "%lld", value);
  out.append(buf, static_cast<std::size_t>(n));
}

void append_csv_field(std::string& out, std::string_view text, char delimiter) {
  bool quote = false;
  for (const char c : text) {
    if (c == delimiter || c == '"' || is_control(static_cast<unsigned char>(c))) quote = true;
  }
  if (!quote) {
    out += text;
    return;
  }
  out += '"';
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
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

enum class ExportFormat { csv, jsonl };

std::string name_text(const char (&name)[20]) {
  std::string_view bytes(name, sizeof name);
  const auto nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  return con::to_utf8(bytes);
}

bool exported(const alumno& reg, bool all) {
  if (reg.borrado == 1) return true;
  const bool never_used = reg.ci == 0 && reg.borrado == 0;
  return all && !never_used;
}

// How a CSV is written: its separator, and whether a UTF-8 byte order mark comes first.
struct CsvForm {
  char delimiter = ',';
  bool bom = false;
};

void append_header(std::string& out, ExportFormat format, bool all, CsvForm csv) {
  if (format != ExportFormat::csv) return;
  if (csv.bom) out += "\xEF\xBB\xBF";
  bool first = true;
  for (const char* column : {"slot", "ci", "nombre", "appat", "apmat", "borrado"}) {
    const std::string_view name = column;
    if (!all && (name == "slot" || name == "borrado")) continue;
    if (!first) out += csv.delimiter;
    out += name;
    first = false;
  }
  out += "\r\n";
}

void append_record(std::string& out, ExportFormat format, bool all, CsvForm csv, int slot,
                   const alumno& reg) {
  const std::string nombre = name_text(reg.nombre);
  const std::string appat = name_text(reg.appat);
  const std::string apmat = name_text(reg.apmat);
  if (format == ExportFormat::csv) {
    const char d = csv.delimiter;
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
  out += '{';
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

}  // namespace

int export_command(const std::string& file, const std::vector<std::string>& args, Input& /*in*/,
                   Output& out, Output& err) {
  enum { kFormat = 256, kAll, kBom, kDelimiter };
  const ParsedArguments parsed = parse_options(args,
                                               {{"format", 0, true, kFormat},
                                                {"all", 0, false, kAll},
                                                {"bom", 0, false, kBom},
                                                {"delimiter", 0, true, kDelimiter}},
                                               false);
  if (!parsed.ok) return usage_error(err, parsed.error);
  if (!parsed.operands.empty()) {
    return usage_error(err, "export no admite operandos: '" + parsed.operands.front() + "'");
  }
  ExportFormat format = ExportFormat::csv;
  bool all = false, csv_only = false;
  CsvForm csv;
  for (const ParsedOption& o : parsed.options) {
    if (o.id == kAll) {
      all = true;
    } else if (o.id == kBom) {
      csv.bom = csv_only = true;
    } else if (o.id == kDelimiter) {
      if (!delimiter_from_option(o.value, csv.delimiter)) {
        return usage_error(err, "separador no valido: '" + o.value + "' (',', ';' o tab)");
      }
      csv_only = true;
    } else if (o.value == "csv") {
      format = ExportFormat::csv;
    } else if (o.value == "jsonl") {
      format = ExportFormat::jsonl;
    } else {
      return usage_error(err, "formato desconocido: '" + o.value + "' (csv o jsonl)");
    }
  }
  if (csv_only && format != ExportFormat::csv) {
    return usage_error(err, "--bom y --delimiter son del formato csv");
  }

  // The whole table is read under one shared lock, and written out only after the lock is
  // gone, so a slow reader of the output never holds up the screens.
  Table table;
  if (!read_table(file, table, err)) return kFailure;
  std::string text;
  text.reserve(128 + max * 96);
  append_header(text, format, all, csv);
  for (int slot = 0; slot < max; ++slot) {
    if (exported(table.slots[slot], all)) append_record(text, format, all, csv, slot, table.slots[slot]);
  }
  out.write(text);
  return finish_output(out, err);
}

}  // namespace cmd
