// The commands that only read: `show CI`, `find TEXT...`, `list`.
//
// show looks the CI up as the query screen does (localizar, from its home slot). find and
// list read the whole table under one shared lock, and write only after the lock is gone,
// as export does, so a slow reader of the output never holds up the screens.
//
// The order of find and list is Spanish alphabetical order over the sort's fields in turn:
// first with case and accents ignored and ñ a letter after n (text::order_key), then, for
// names still equal, with the accents (text::accented_key), then by the stored bytes, then
// by CI and slot, so that one table always lists in one order.
//
// The table format: a header, one line a record, a count line. Every column is as wide as
// its longest entry: a name holds at most 19 bytes, so at most 19 characters, and the
// widest line (CI of 10 digits, three names of 19, two blanks between columns, and the
// mark of --all) is 75 columns. Nothing is ever cut.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/output_target.h"
#include "commands/read_table.h"
#include "commands/record_lines.h"
#include "commands/student_access.h"
#include "commands/workbook.h"
#include "studentfile/slot_search.h"
#include "text/fold.h"
#include "text/text.h"

namespace cmd {
namespace {

enum class Sort { kAppat, kNombre, kCi };
enum class ListFormat { kTable, kCsv, kJsonl, kXlsx };

// The name as the screens show it, as UTF-8: control bytes and characters a cell cannot
// hold as the placeholder, so nothing written for a person acts on the terminal.
std::string shown_name(const char (&name)[layout::kNameSize], std::size_t& columns) {
  const std::u32string chars = text::decode_text(name_bytes(name));
  columns = chars.size();
  std::string out;
  for (const char32_t c : chars) out += text::utf8_encode(c);
  return out;
}

std::string shown_name(const char (&name)[layout::kNameSize]) {
  std::size_t columns = 0;
  return shown_name(name, columns);
}

bool read_format(std::string_view value, ListFormat& format) {
  ExportFormat lines;
  if (value == "table") {
    format = ListFormat::kTable;
  } else if (value == "xlsx") {
    format = ListFormat::kXlsx;
  } else if (export_format_named(value, lines)) {
    format = lines == ExportFormat::kCsv ? ListFormat::kCsv : ListFormat::kJsonl;
  } else {
    return false;
  }
  return true;
}

// One record to list, with what it sorts by.
struct Entry {
  int slot;
  const alumno* reg;
  std::array<std::u32string, 3> first, second;
  std::array<std::string_view, 3> bytes;
};

Entry entry_of(int slot, const alumno& reg, Sort sort) {
  const std::array<const char(*)[layout::kNameSize], 3> fields =
      sort == Sort::kNombre ? std::array{&reg.nombre, &reg.appat, &reg.apmat}
                            : std::array{&reg.appat, &reg.apmat, &reg.nombre};
  Entry e{slot, &reg, {}, {}, {}};
  for (std::size_t k = 0; k < 3; ++k) {
    e.bytes[k] = name_bytes(*fields[k]);
    e.first[k] = text::order_key(e.bytes[k]);
    e.second[k] = text::accented_key(e.bytes[k]);
  }
  return e;
}

void sort_entries(std::vector<Entry>& entries, Sort sort) {
  std::sort(entries.begin(), entries.end(), [sort](const Entry& a, const Entry& b) {
    if (sort != Sort::kCi) {
      if (a.first != b.first) return a.first < b.first;
      if (a.second != b.second) return a.second < b.second;
      if (a.bytes != b.bytes) return a.bytes < b.bytes;
    }
    if (a.reg->ci != b.reg->ci) return a.reg->ci < b.reg->ci;
    return a.slot < b.slot;
  });
}

std::string padded(const std::string& text, std::size_t columns, std::size_t width) {
  return text + std::string(width > columns ? width - columns : 0, ' ');
}

std::string count_of(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void append_table(std::string& out, const std::vector<Entry>& entries, bool all) {
  static constexpr const char* kHeads[4] = {"CI", "Apellido paterno", "Apellido materno", "Nombre"};
  struct Row {
    std::array<std::string, 4> cells;
    std::array<std::size_t, 4> columns{};
    bool deleted = false;
  };
  std::vector<Row> rows;
  std::array<std::size_t, 4> width{};
  for (std::size_t k = 0; k < 4; ++k) width[k] = std::string_view(kHeads[k]).size();
  std::size_t deleted = 0;
  for (const Entry& e : entries) {
    Row row;
    row.cells[0] = std::to_string(e.reg->ci);
    row.columns[0] = row.cells[0].size();
    row.cells[1] = shown_name(e.reg->appat, row.columns[1]);
    row.cells[2] = shown_name(e.reg->apmat, row.columns[2]);
    row.cells[3] = shown_name(e.reg->nombre, row.columns[3]);
    row.deleted = e.reg->borrado != 1;
    if (row.deleted) ++deleted;
    for (std::size_t k = 0; k < 4; ++k) width[k] = std::max(width[k], row.columns[k]);
    rows.push_back(std::move(row));
  }
  const auto line = [&](const std::array<std::string, 4>& cells,
                        const std::array<std::size_t, 4>& columns, const char* mark) {
    if (all) out += mark;
    // The CI to the right of its column, the names to the left; no blanks at the end.
    out += std::string(width[0] - columns[0], ' ') + cells[0];
    for (std::size_t k = 1; k < 4; ++k) {
      out += "  ";
      out += k < 3 ? padded(cells[k], columns[k], width[k]) : cells[k];
    }
    out += "\n";
  };
  std::array<std::string, 4> heads;
  std::array<std::size_t, 4> head_columns{};
  for (std::size_t k = 0; k < 4; ++k) {
    heads[k] = kHeads[k];
    head_columns[k] = heads[k].size();
  }
  line(heads, head_columns, "  ");
  for (const Row& row : rows) line(row.cells, row.columns, row.deleted ? "* " : "  ");
  out += count_of(entries.size() - deleted, "alumno", "alumnos");
  if (all) out += ", " + count_of(deleted, "borrado", "borrados") + " (marcados con *)";
  out += "\n";
}

// Where find and list write: the format, and for a workbook its file.
struct Destination {
  ListFormat format = ListFormat::kTable;
  std::string output;  // --output=FILE
  WorkbookDestination workbook;  // where output sends a workbook, once checked
};

// Checks where `to` writes before anything is read: a workbook's file or standard output,
// never a file of the register `file`. Returns -1 to go on, else the status (told on err).
int check_destination(Destination& to, const std::string& file, const FileOptions& options,
                      Output& err) {
  const bool xlsx = to.format == ListFormat::kXlsx;
  if (const int status = check_workbook_output(xlsx, to.output, err); status >= 0) return status;
  const std::vector<std::string> registers = {file};
  if (xlsx) return workbook_destination(to.output, registers, options, to.workbook, err);
  return refuse_standard_output(registers, options, err) ? kFailure : -1;
}

// Reads --format and --output (`format_id`, `output_id`) into `to`, then checks them.
// Returns -1 when they are right, else the usage error's status.
int read_destination(const ParsedOption& o, int format_id, int output_id, Destination& to,
                     Output& err) {
  if (o.id == output_id) {
    if (o.value.empty()) return usage_error(err, "el nombre de --output esta vacio");
    to.output = o.value;
  } else if (o.id == format_id && !read_format(o.value, to.format)) {
    return usage_error(err, "formato desconocido: '" + o.value + "' (table, csv, jsonl o xlsx)");
  }
  return -1;
}

// Writes the entries to `to`; `all` as export --all for csv, jsonl and xlsx. A workbook
// goes where check_destination found it may.
int write_entries(const std::vector<Entry>& entries, const Destination& to, bool all,
                  const FileOptions& options, Output& out, Output& err) {
  const ListFormat format = to.format;
  if (format == ListFormat::kXlsx) {
    std::vector<SlotRecord> records;
    records.reserve(entries.size());
    for (const Entry& e : entries) records.push_back({e.slot, *e.reg});
    return write_students_workbook(options, to.output, to.workbook, records, all, out, err);
  }
  std::string text;
  text.reserve(128 + entries.size() * 96);
  if (format == ListFormat::kTable) {
    append_table(text, entries, all);
  } else {
    const ExportFormat lines =
        format == ListFormat::kCsv ? ExportFormat::kCsv : ExportFormat::kJsonl;
    append_header(text, lines, all);
    for (const Entry& e : entries) append_record(text, lines, all, e.slot, *e.reg);
  }
  out.write(text);
  return finish_output(out, err);
}

}  // namespace

int show_command(const std::string& file, const FileOptions& options,
                 const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  enum { kFormat = 256 };
  ParsedArguments parsed;
  if (const int status =
          parse_command("show", args, {{"format", 0, true, kFormat}}, parsed, out, err);
      status >= 0) {
    return status;
  }
  if (parsed.operands.size() != 1) {
    return usage_error(err, parsed.operands.empty()
                                ? "show necesita un CI"
                                : "show admite un solo CI: sobra '" + parsed.operands[1] + "'");
  }
  bool text_format = true;
  ExportFormat lines = ExportFormat::kCsv;
  for (const ParsedOption& o : parsed.options) {
    text_format = o.value == "text";
    if (!text_format && !export_format_named(o.value, lines)) {
      return usage_error(err, "formato desconocido: '" + o.value + "' (text, csv o jsonl)");
    }
  }
  std::uint32_t ci = 0;
  if (!ci_operand(parsed.operands[0], ci, err)) return kUsage;
  if (refuse_standard_output({file}, options, err)) return kFailure;

  alumno reg = empty_alumno();
  std::int16_t slot = -1;
  LookupResult looked = LookupResult::kNotFound;
  const int status = with_student_file(file, options, Access::kRead, err, [&](StudentFile& fp) {
    looked = localizar(fp, ci, reg, slot);
    return looked == LookupResult::kReadError ? file_failure(err, file, fp.failure()) : kSuccess;
  });
  if (status != kSuccess) return status;
  if (looked != LookupResult::kFound) {
    return record_refusal(err, file, "CI " + std::to_string(ci) + " no existe");
  }

  std::string text;
  if (text_format) {
    // The labels of the query screen.
    text = "Numero CI        : " + std::to_string(reg.ci) + "\n" +
           "Nombre           : " + shown_name(reg.nombre) + "\n" +
           "Apellido Paterno : " + shown_name(reg.appat) + "\n" +
           "Apellido Materno : " + shown_name(reg.apmat) + "\n";
  } else {
    append_header(text, lines, false);
    append_record(text, lines, false, slot, reg);
  }
  out.write(text);
  return finish_output(out, err);
}

int find_records_command(const std::string& file, const FileOptions& options,
                         const std::vector<std::string>& args, Input& /*in*/, Output& out,
                         Output& err) {
  enum { kFormat = 256, kOutput };
  ParsedArguments parsed;
  if (const int status =
          parse_command("find", args,
                        {{"format", 0, true, kFormat}, {"output", 0, true, kOutput}}, parsed, out,
                        err);
      status >= 0) {
    return status;
  }
  if (parsed.operands.empty()) return usage_error(err, "find necesita al menos un TEXTO");
  Destination to;
  for (const ParsedOption& o : parsed.options) {
    if (const int status = read_destination(o, kFormat, kOutput, to, err); status >= 0) {
      return status;
    }
  }
  if (const int status = check_destination(to, file, options, err); status >= 0) return status;
  std::vector<std::u32string> needles;
  for (const std::string& text : parsed.operands) needles.push_back(text::search_fold(text));

  Table table;
  if (!read_table(file, options, table, err)) return kFailure;
  std::vector<Entry> found;
  for (int slot = 0; slot < max; ++slot) {
    const alumno& reg = table.slots[slot];
    if (reg.borrado != 1) continue;
    const std::array<std::u32string, 3> names = {text::search_fold(name_bytes(reg.nombre)),
                                                 text::search_fold(name_bytes(reg.appat)),
                                                 text::search_fold(name_bytes(reg.apmat))};
    const bool every = std::all_of(needles.begin(), needles.end(), [&](const std::u32string& n) {
      return std::any_of(names.begin(), names.end(), [&](const std::u32string& name) {
        return name.find(n) != std::u32string::npos;
      });
    });
    if (every) found.push_back(entry_of(slot, reg, Sort::kAppat));
  }
  if (found.empty()) return record_refusal(err, file, "ningun alumno coincide");
  sort_entries(found, Sort::kAppat);
  return write_entries(found, to, false, options, out, err);
}

int list_command(const std::string& file, const FileOptions& options,
                 const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  enum { kSort = 256, kFormat, kAll, kOutput };
  ParsedArguments parsed;
  if (const int status = parse_command("list", args,
                                       {{"sort", 0, true, kSort},
                                        {"format", 0, true, kFormat},
                                        {"all", 0, false, kAll},
                                        {"output", 0, true, kOutput}},
                                       parsed, out, err);
      status >= 0) {
    return status;
  }
  if (!parsed.operands.empty()) {
    return usage_error(err, "list no admite operandos: '" + parsed.operands.front() + "'");
  }
  Sort sort = Sort::kAppat;
  Destination to;
  bool all = false;
  for (const ParsedOption& o : parsed.options) {
    if (o.id == kAll) {
      all = true;
    } else if (o.id == kFormat || o.id == kOutput) {
      if (const int status = read_destination(o, kFormat, kOutput, to, err); status >= 0) {
        return status;
      }
    } else if (o.value == "appat" || o.value == "nombre" || o.value == "ci") {
      sort = o.value == "appat" ? Sort::kAppat : o.value == "nombre" ? Sort::kNombre : Sort::kCi;
    } else {
      return usage_error(err, "orden desconocido: '" + o.value + "' (appat, nombre o ci)");
    }
  }

  if (const int status = check_destination(to, file, options, err); status >= 0) return status;

  Table table;
  if (!read_table(file, options, table, err)) return kFailure;
  std::vector<Entry> entries;
  for (int slot = 0; slot < max; ++slot) {
    if (exported(table.slots[slot], all))
      entries.push_back(entry_of(slot, table.slots[slot], sort));
  }
  sort_entries(entries, sort);
  return write_entries(entries, to, all, options, out, err);
}

}  // namespace cmd
