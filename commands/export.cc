// `alumnos export [--format=csv|jsonl] [--all] [--bom] [--delimiter=D]`: the records, in
// slot order, on stdout, in the lines of commands/record_lines.h; a CSV in the form a
// spreadsheet asks for with --bom and --delimiter.
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/csv.h"
#include "commands/options.h"
#include "commands/read_table.h"
#include "commands/record_lines.h"
#include "studentfile/alumno.h"
namespace cmd {

int export_command(const std::string& file, const std::vector<std::string>& args, Input& /*in*/,
                   Output& out, Output& err) {
  enum { kFormat = 256, kAll, kBom, kDelimiter };
  ParsedArguments parsed;
  if (const int status = parse_command("export", args,
                                       {{"format", 0, true, kFormat},
                                        {"all", 0, false, kAll},
                                        {"bom", 0, false, kBom},
                                        {"delimiter", 0, true, kDelimiter}},
                                       parsed, out, err);
      status >= 0) {
    return status;
  }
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
    } else if (!export_format_named(o.value, format)) {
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
    if (exported(table.slots[slot], all)) {
      append_record(text, format, all, slot, table.slots[slot], csv);
    }
  }
  out.write(text);
  return finish_output(out, err);
}

}  // namespace cmd
