// `alumnos export [--format=csv|jsonl] [--all]`: the records, in slot order, on stdout.
//
// CSV follows RFC 4180 (CRLF line ends, a field quoted when it holds a comma, a quote, a
// line end or any other control byte, quotes doubled); JSON Lines is one object a line.
// Names come out as valid UTF-8 whatever the file holds: a name is its bytes up to the
// first NUL (all 20 when there is none), valid UTF-8 is kept as it is, every other byte of
// 0x80 and above becomes its code page 850 character (as the screens show it), and control
// bytes are kept (quoted in CSV, \u-escaped in JSON), so nothing of a name is lost.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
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

void append_csv_field(std::string& out, std::string_view text) {
  bool quote = false;
  for (const char c : text) {
    if (c == ',' || c == '"' || is_control(static_cast<unsigned char>(c))) quote = true;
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

enum class ExportFormat { kCsv, kJsonl };

std::string name_text(const char (&name)[20]) {
  std::string_view bytes(name, sizeof name);
  const auto nul = bytes.find('\0');
  if (nul != std::string_view::npos) bytes = bytes.substr(0, nul);
  return text::to_utf8(bytes);
}

bool exported(const alumno& reg, bool all) {
  if (reg.borrado == 1) return true;
  return all && !never_used(reg);
}

void append_header(std::string& out, ExportFormat format, bool all) {
  if (format == ExportFormat::kCsv) {
    out += all ? "slot,ci,nombre,appat,apmat,borrado\r\n" : "ci,nombre,appat,apmat\r\n";
  }
}

void append_record(std::string& out, ExportFormat format, bool all, int slot, const alumno& reg) {
  const std::string nombre = name_text(reg.nombre);
  const std::string appat = name_text(reg.appat);
  const std::string apmat = name_text(reg.apmat);
  if (format == ExportFormat::kCsv) {
    if (all) {
      append_number(out, slot);
      out += ',';
    }
    append_number(out, reg.ci);
    out += ',';
    append_csv_field(out, nombre);
    out += ',';
    append_csv_field(out, appat);
    out += ',';
    append_csv_field(out, apmat);
    if (all) {
      out += ',';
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

int export_command(const std::string& file, const FileOptions& options,
                   const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  enum { kFormat = 256, kAll };
  const ParsedArguments parsed =
      parse_options(args, {{"format", 0, true, kFormat}, {"all", 0, false, kAll}}, false);
  if (!parsed.ok) return usage_error(err, parsed.error);
  if (!parsed.operands.empty()) {
    return usage_error(err, "export no admite operandos: '" + parsed.operands.front() + "'");
  }
  ExportFormat format = ExportFormat::kCsv;
  bool all = false;
  for (const ParsedOption& o : parsed.options) {
    if (o.id == kAll) {
      all = true;
    } else if (o.value == "csv") {
      format = ExportFormat::kCsv;
    } else if (o.value == "jsonl") {
      format = ExportFormat::kJsonl;
    } else {
      return usage_error(err, "formato desconocido: '" + o.value + "' (csv o jsonl)");
    }
  }

  // The whole table is read under one shared lock, and written out only after the lock is
  // gone, so a slow reader of the output never holds up the screens.
  Table table;
  if (!read_table(file, options, table, err)) return kFailure;
  std::string text;
  text.reserve(128 + max * 96);
  append_header(text, format, all);
  for (int slot = 0; slot < max; ++slot) {
    if (exported(table.slots[slot], all)) append_record(text, format, all, slot, table.slots[slot]);
  }
  out.write(text);
  return finish_output(out, err);
}

}  // namespace cmd
