// `alumnos export [--format=csv|jsonl|xlsx] [--all] [--bom] [--delimiter=D] [--output=FILE]`:
// the records, in slot order, on stdout in the lines of commands/record_lines.h (a CSV in
// the form a spreadsheet asks for with --bom and --delimiter), or as a workbook in FILE.
//
// A workbook always needs --output: a file, or `-` for standard output when that is not a
// terminal (a zip archive is of no use there).
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/csv.h"
#include "commands/options.h"
#include "commands/read_table.h"
#include "commands/record_lines.h"
#include "commands/workbook.h"
#include "studentfile/alumno.h"

using studentfile::max;
namespace cmd {
namespace {

// The records of `tables` as the workbook `output` (checked as `to`); with several
// registers, every one in the one sheet, its name in the column archivo.
int write_workbook(const std::vector<RegisterTable>& tables, bool several, bool all,
                   const std::string& output, const WorkbookDestination& to, const Environment& env,
                   Output& out, Output& err) {
  std::vector<SlotRecord> records;
  for (const RegisterTable& r : tables) {
    for (int slot = 0; slot < max; ++slot) {
      if (exported(r.table.slots[slot], all))
        records.push_back({slot, r.table.slots[slot], r.file});
    }
  }
  return write_students_workbook(env, output, to, records, all, out, err, several);
}

// The records of `tables` in export's lines, slot by slot; with `several`, each line
// naming its register first.
int write_lines(const std::vector<RegisterTable>& tables, bool several, ExportFormat format,
                bool all, CsvForm csv, Output& out, Output& err) {
  std::string text;
  text.reserve(128 + tables.size() * max * 96);
  append_header(text, format, all, csv, several);
  for (const RegisterTable& r : tables) {
    const std::string_view archivo = several ? std::string_view(r.file) : std::string_view();
    for (int slot = 0; slot < max; ++slot) {
      if (exported(r.table.slots[slot], all)) {
        append_record(text, format, all, slot, r.table.slots[slot], csv, archivo);
      }
    }
  }
  out.write(text);
  return finish_output(out, err);
}

}  // namespace

int export_command(const std::string& file, const Environment& env,
                   const std::vector<std::string>& args, Input& in, Output& out, Output& err) {
  return export_registers({file}, env, args, in, out, err);
}

namespace {

// What the command line asks of export.
struct ExportRequest {
  ExportFormat format = ExportFormat::kCsv;
  bool all = false;
  bool xlsx = false;
  std::string output;  // --output=FILE
  CsvForm csv;
};

// Reads export's own words into `request`, and checks that they go together: kGoOn, or the
// status of the help written or of a usage error (told).
EarlyExit read_request(const std::vector<std::string>& args, ExportRequest& request, Output& out,
                       Output& err) {
  enum { kFormat = 256, kAll, kBom, kDelimiter, kOutput };
  ParsedArguments parsed;
  if (const EarlyExit status = parse_command("export", args,
                                             {{"format", 0, true, kFormat},
                                              {"all", 0, false, kAll},
                                              {"bom", 0, false, kBom},
                                              {"delimiter", 0, true, kDelimiter},
                                              {"output", 0, true, kOutput}},
                                             parsed, out, err)) {
    return *status;
  }
  if (!parsed.operands.empty()) {
    return usage_error(err, "export no admite operandos: '" + parsed.operands.front() + "'");
  }
  bool csv_only = false;
  for (const ParsedOption& o : parsed.options) {
    if (o.id == kAll) {
      request.all = true;
    } else if (o.id == kOutput) {
      if (const EarlyExit status = output_named(o.value, request.output, err)) return *status;
    } else if (o.id == kFormat && o.value == "xlsx") {
      request.xlsx = true;
    } else if (o.id == kBom) {
      request.csv.bom = csv_only = true;
    } else if (o.id == kDelimiter) {
      if (!delimiter_from_option(o.value, request.csv.delimiter)) {
        return usage_error(err, "separador no valido: '" + o.value + "' (',', ';' o tab)");
      }
      csv_only = true;
    } else if (export_format_named(o.value, request.format)) {
      request.xlsx = false;
    } else {
      return usage_error(err, "formato desconocido: '" + o.value + "' (csv, jsonl o xlsx)");
    }
  }
  if (csv_only && (request.xlsx || request.format != ExportFormat::kCsv)) {
    return usage_error(err, "--bom y --delimiter son del formato csv");
  }
  return check_workbook_output(request.xlsx, request.output, err);
}

}  // namespace

int export_registers(const std::vector<std::string>& files, const Environment& env,
                     const std::vector<std::string>& args, Input& /*in*/, Output& out,
                     Output& err) {
  ExportRequest request;
  if (const EarlyExit status = read_request(args, request, out, err)) return *status;
  // Nothing goes into a register nor into a file of its, whatever name reaches it.
  const std::vector<std::string>& registers = files;
  WorkbookDestination to;
  if (const EarlyExit status =
          output_destination(request.xlsx, request.output, registers, env, to, err)) {
    return *status;
  }

  // Each table is read under its own shared lock, and written out only after the lock is
  // gone, so a slow reader of the output never holds up the screens. With several
  // registers, one after another, each line naming its own.
  std::vector<RegisterTable> tables;
  const bool every = read_registers(files, env.file, tables, err);
  if (tables.empty()) return kFailure;
  const bool several = files.size() > 1;
  const int status =
      request.xlsx
          ? write_workbook(tables, several, request.all, request.output, to, env, out, err)
          : write_lines(tables, several, request.format, request.all, request.csv, out, err);
  return every ? status : kFailure;
}

}  // namespace cmd
