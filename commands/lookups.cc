// The commands that only read: `show CI`, `find TEXT...`, `list`.
//
// show looks the CI up as the query screen does (localizar, from its home slot). find and
// list read the whole table under one shared lock, and write only after the lock is gone,
// as export does, so a slow reader of the output never holds up the screens.
//
// Each reads several registers when given several (-f more than once): one after another,
// each under its own lock, every row then naming its register in a first column; list and
// find sort the records of all of them together.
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
#include <utility>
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

using studentfile::alumno;
using studentfile::empty_alumno;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::max;
using studentfile::StudentFile;
namespace layout = studentfile::layout;

namespace cmd {
namespace {

enum class Sort { kAppat, kApmat, kNombre, kCi };
enum class ListFormat { kTable, kCsv, kJsonl, kXlsx };

// The name as the screens show it, as UTF-8: control bytes and characters a cell cannot
// hold as the placeholder, so nothing written for a person acts on the terminal.
std::string shown_text(std::string_view bytes, std::size_t& columns) {
  const std::u32string chars = text::decode_text(bytes);
  columns = chars.size();
  std::string out;
  for (const char32_t c : chars) out += text::utf8_encode(c);
  return out;
}

std::string shown_text_of(std::string_view bytes) {
  std::size_t columns = 0;
  return shown_text(bytes, columns);
}

std::string shown_name(const char (&name)[layout::kNameSize]) {
  return shown_text_of(name_bytes(name));
}

// Reads a --sort value: "appat", "apmat", "nombre" or "ci".
bool sort_named(std::string_view value, Sort& sort) {
  static constexpr std::array<std::pair<std::string_view, Sort>, 4> kSorts = {{
      {"appat", Sort::kAppat},
      {"apmat", Sort::kApmat},
      {"nombre", Sort::kNombre},
      {"ci", Sort::kCi},
  }};
  for (const auto& [name, named] : kSorts) {
    if (value == name) {
      sort = named;
      return true;
    }
  }
  return false;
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
  std::size_t source = 0;             // which register, in the order given
  const std::string* file = nullptr;  // its name, when several are listed at once
};

// The names a sort compares, in turn.
std::array<const char (*)[layout::kNameSize], 3> sort_fields(const alumno& reg, Sort sort) {
  switch (sort) {
    case Sort::kNombre:
      return {&reg.nombre, &reg.appat, &reg.apmat};
    case Sort::kApmat:
      return {&reg.apmat, &reg.appat, &reg.nombre};
    case Sort::kAppat:
    case Sort::kCi:
      break;
  }
  return {&reg.appat, &reg.apmat, &reg.nombre};
}

Entry entry_of(int slot, const alumno& reg, Sort sort) {
  const std::array<const char(*)[layout::kNameSize], 3> fields = sort_fields(reg, sort);
  Entry e{slot, &reg, {}, {}, {}, 0, nullptr};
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
    if (a.source != b.source) return a.source < b.source;
    return a.slot < b.slot;
  });
}

std::string padded(const std::string& text, std::size_t columns, std::size_t width) {
  return text + std::string(width > columns ? width - columns : 0, ' ');
}

std::string count_of(std::size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// One line of the table: its cells and how many columns each takes on a terminal.
struct Row {
  std::vector<std::string> cells;
  std::vector<std::size_t> columns;
  bool deleted = false;
};

void add_cell(Row& row, std::string text, std::size_t columns) {
  row.cells.push_back(std::move(text));
  row.columns.push_back(columns);
}

void add_shown(Row& row, std::string_view bytes) {
  std::size_t columns = 0;
  std::string shown = shown_text(bytes, columns);
  add_cell(row, std::move(shown), columns);
}

// The row of one entry, its register's name first with `several`.
Row entry_row(const Entry& e, bool several) {
  Row row;
  if (several) add_shown(row, *e.file);
  add_cell(row, std::to_string(e.reg->ci), std::to_string(e.reg->ci).size());
  add_shown(row, name_bytes(e.reg->appat));
  add_shown(row, name_bytes(e.reg->apmat));
  add_shown(row, name_bytes(e.reg->nombre));
  row.deleted = e.reg->borrado != 1;
  return row;
}

// One line of the table, columns `width` wide: the CI (column `ci_column`) to the right of
// its column, the names to the left; no blanks at the end.
void append_row(std::string& out, const Row& row, const std::vector<std::size_t>& width,
                std::size_t ci_column) {
  for (std::size_t k = 0; k < row.cells.size(); ++k) {
    if (k > 0) out += "  ";
    if (k == ci_column) {
      out.append(width[k] - row.columns[k], ' ');
      out += row.cells[k];
    } else {
      out +=
          k + 1 < row.cells.size() ? padded(row.cells[k], row.columns[k], width[k]) : row.cells[k];
    }
  }
  out += "\n";
}

void append_table(std::string& out, const std::vector<Entry>& entries, bool all, bool several) {
  std::vector<std::string_view> heads = {"CI", "Apellido paterno", "Apellido materno", "Nombre"};
  if (several) heads.insert(heads.begin(), "Archivo");
  const std::size_t ci_column = several ? 1 : 0;
  Row head;
  for (const std::string_view h : heads) add_cell(head, std::string(h), h.size());
  std::vector<Row> rows;
  std::vector<std::size_t> width = head.columns;
  std::size_t deleted = 0;
  for (const Entry& e : entries) {
    Row row = entry_row(e, several);
    if (row.deleted) ++deleted;
    for (std::size_t k = 0; k < width.size(); ++k) width[k] = std::max(width[k], row.columns[k]);
    rows.push_back(std::move(row));
  }
  if (all) out += "  ";
  append_row(out, head, width, ci_column);
  for (const Row& row : rows) {
    if (all) out += row.deleted ? "* " : "  ";
    append_row(out, row, width, ci_column);
  }
  out += count_of(entries.size() - deleted, "alumno", "alumnos");
  if (all) {
    out += ", " + count_of(deleted, "borrado", "borrados");
    if (deleted > 0) out += " (marcados con *)";
  }
  out += "\n";
}

// Where find and list write: the format, and for a workbook its file.
struct Destination {
  ListFormat format = ListFormat::kTable;
  std::string output;            // --output=FILE
  WorkbookDestination workbook;  // where output sends a workbook, once checked
};

// Checks where `to` writes before anything is read: a workbook's file or standard output,
// never a file of the registers `registers`. Returns kGoOn to go on, else the status (told
// on err).
EarlyExit check_destination(Destination& to, const std::vector<std::string>& registers,
                            const Environment& env, Output& err) {
  const bool xlsx = to.format == ListFormat::kXlsx;
  if (const EarlyExit status = check_workbook_output(xlsx, to.output, err)) return *status;
  return output_destination(xlsx, to.output, registers, env, to.workbook, err);
}

// Reads --format and --output (`format_id`, `output_id`) into `to`, then checks them.
// Returns kGoOn when they are right, else the usage error's status.
EarlyExit read_destination(const ParsedOption& o, int format_id, int output_id, Destination& to,
                           Output& err) {
  if (o.id == output_id) return output_named(o.value, to.output, err);
  if (o.id == format_id && !read_format(o.value, to.format)) {
    return usage_error(err, "formato desconocido: '" + o.value + "' (table, csv, jsonl o xlsx)");
  }
  return kGoOn;
}

// Writes the entries to `to`; `all` as export --all for csv, jsonl and xlsx; with
// `several`, each row naming its register first. A workbook goes where check_destination
// found it may.
int write_entries(const std::vector<Entry>& entries, const Destination& to, bool all, bool several,
                  const Environment& env, Output& out, Output& err) {
  const ListFormat format = to.format;
  if (format == ListFormat::kXlsx) {
    std::vector<SlotRecord> records;
    records.reserve(entries.size());
    for (const Entry& e : entries) {
      records.push_back({e.slot, *e.reg, e.file != nullptr ? *e.file : std::string()});
    }
    return write_students_workbook(env, to.output, to.workbook, records, all, out, err, several);
  }
  std::string text;
  text.reserve(128 + entries.size() * 96);
  if (format == ListFormat::kTable) {
    append_table(text, entries, all, several);
  } else {
    const ExportFormat lines =
        format == ListFormat::kCsv ? ExportFormat::kCsv : ExportFormat::kJsonl;
    append_header(text, lines, all, {}, several);
    for (const Entry& e : entries) {
      append_record(text, lines, all, e.slot, *e.reg, {},
                    e.file != nullptr ? std::string_view(*e.file) : std::string_view());
    }
  }
  out.write(text);
  return finish_output(out, err);
}

// Every record of `registers` that `take` wants, as an entry sorted by `sort`, naming its
// register when `several`.
template <typename Take>
std::vector<Entry> entries_of(const std::vector<RegisterTable>& registers, bool several, Sort sort,
                              Take take) {
  std::vector<Entry> entries;
  for (std::size_t source = 0; source < registers.size(); ++source) {
    const RegisterTable& r = registers[source];
    for (int slot = 0; slot < max; ++slot) {
      if (!take(r.table.slots[slot])) continue;
      Entry e = entry_of(slot, r.table.slots[slot], sort);
      e.source = source;
      if (several) e.file = &r.file;
      entries.push_back(std::move(e));
    }
  }
  sort_entries(entries, sort);
  return entries;
}

// One register's record of a CI, as show found it.
struct Shown {
  const std::string* file;
  std::int16_t slot;
  alumno reg;
};

// The record as show writes it: the labels of the query screen, or export's line; with
// several registers, the register first.
void append_shown(std::string& text, const Shown& s, bool text_format, ExportFormat lines,
                  bool several) {
  if (text_format) {
    if (several) {
      if (!text.empty()) text += "\n";
      text += "Archivo          : " + shown_text_of(*s.file) + "\n";
    }
    text += "Numero CI        : " + std::to_string(s.reg.ci) + "\n" +
            "Nombre           : " + shown_name(s.reg.nombre) + "\n" +
            "Apellido Paterno : " + shown_name(s.reg.appat) + "\n" +
            "Apellido Materno : " + shown_name(s.reg.apmat) + "\n";
  } else {
    append_record(text, lines, false, s.slot, s.reg, {},
                  several ? std::string_view(*s.file) : std::string_view());
  }
}

// The refusal when nothing was found: of the one register, or of all that were read.
int none_found(Output& err, const std::vector<std::string>& files, bool any_read,
               const std::string& why) {
  if (files.size() == 1) return record_refusal(err, files.front(), why);
  if (any_read) err << "alumnos: " << why << " en ningun registro\n";
  return kFailure;
}

// What the command line asks of show.
struct ShowRequest {
  bool text_format = true;  // else `lines`
  ExportFormat lines = ExportFormat::kCsv;
  std::uint32_t ci = 0;
};

// Reads show's own words into `request`: kGoOn, or the status of the help written or of a
// usage error (told).
EarlyExit read_show_request(const std::vector<std::string>& args, ShowRequest& request, Output& out,
                            Output& err) {
  enum { kFormat = 256 };
  ParsedArguments parsed;
  if (const EarlyExit status =
          parse_command("show", args, {{"format", 0, true, kFormat}}, parsed, out, err)) {
    return *status;
  }
  if (parsed.operands.size() != 1) {
    return usage_error(err, parsed.operands.empty()
                                ? "show necesita un CI"
                                : "show admite un solo CI: sobra '" + parsed.operands[1] + "'");
  }
  for (const ParsedOption& o : parsed.options) {
    request.text_format = o.value == "text";
    if (!request.text_format && !export_format_named(o.value, request.lines)) {
      return usage_error(err, "formato desconocido: '" + o.value + "' (text, csv o jsonl)");
    }
  }
  if (!ci_operand(parsed.operands[0], request.ci, err)) return kUsage;
  return kGoOn;
}

}  // namespace

int show_command(const std::string& file, const Environment& env,
                 const std::vector<std::string>& args, Input& in, Output& out, Output& err) {
  return show_registers({file}, env, args, in, out, err);
}

int show_registers(const std::vector<std::string>& files, const Environment& env,
                   const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  ShowRequest request;
  if (const EarlyExit status = read_show_request(args, request, out, err)) return *status;
  const bool text_format = request.text_format;
  const ExportFormat lines = request.lines;
  const std::uint32_t ci = request.ci;
  if (refuse_standard_output(files, env, err)) return kFailure;

  // Each register looked up under its own lock, one after another.
  std::vector<Shown> found;
  bool every = true, any_read = false;
  for (const std::string& file : files) {
    Shown s{&file, -1, empty_alumno()};
    LookupResult looked = LookupResult::kNotFound;
    const int status = with_student_file(file, env.file, Access::kRead, err, [&](StudentFile& fp) {
      looked = localizar(fp, ci, s.reg, s.slot);
      return looked == LookupResult::kReadError ? file_failure(err, file, fp.failure()) : kSuccess;
    });
    every = every && status == kSuccess;
    any_read = any_read || status == kSuccess;
    if (status == kSuccess && looked == LookupResult::kFound) found.push_back(s);
  }
  if (found.empty()) {
    if (files.size() == 1 && !every) return kFailure;  // told
    return none_found(err, files, any_read, "CI " + std::to_string(ci) + " no existe");
  }

  const bool several = files.size() > 1;
  std::string text;
  if (!text_format) append_header(text, lines, false, {}, several);
  for (const Shown& s : found) append_shown(text, s, text_format, lines, several);
  out.write(text);
  const int status = finish_output(out, err);
  return every ? status : kFailure;
}

int find_records_command(const std::string& file, const Environment& env,
                         const std::vector<std::string>& args, Input& in, Output& out,
                         Output& err) {
  return find_registers({file}, env, args, in, out, err);
}

int find_registers(const std::vector<std::string>& files, const Environment& env,
                   const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  enum { kFormat = 256, kOutput };
  ParsedArguments parsed;
  if (const EarlyExit status =
          parse_command("find", args, {{"format", 0, true, kFormat}, {"output", 0, true, kOutput}},
                        parsed, out, err)) {
    return *status;
  }
  if (parsed.operands.empty()) return usage_error(err, "find necesita al menos un TEXTO");
  Destination to;
  for (const ParsedOption& o : parsed.options) {
    if (const EarlyExit status = read_destination(o, kFormat, kOutput, to, err)) return *status;
  }
  if (const EarlyExit status = check_destination(to, files, env, err)) return *status;
  std::vector<std::u32string> needles;
  for (const std::string& text : parsed.operands) needles.push_back(text::search_fold(text));

  std::vector<RegisterTable> registers;
  const bool every = read_registers(files, env.file, registers, err);
  if (registers.empty()) return kFailure;
  const bool several = files.size() > 1;
  const std::vector<Entry> found =
      entries_of(registers, several, Sort::kAppat, [&](const alumno& reg) {
        if (reg.borrado != 1) return false;
        const std::array<std::u32string, 3> names = {text::search_fold(name_bytes(reg.nombre)),
                                                     text::search_fold(name_bytes(reg.appat)),
                                                     text::search_fold(name_bytes(reg.apmat))};
        return std::all_of(needles.begin(), needles.end(), [&](const std::u32string& n) {
          return std::any_of(names.begin(), names.end(), [&](const std::u32string& name) {
            return name.find(n) != std::u32string::npos;
          });
        });
      });
  if (found.empty()) {
    none_found(err, files, true, "ningun alumno coincide");
    return kFailure;
  }
  const int status = write_entries(found, to, false, several, env, out, err);
  return every ? status : kFailure;
}

int list_command(const std::string& file, const Environment& env,
                 const std::vector<std::string>& args, Input& in, Output& out, Output& err) {
  return list_registers({file}, env, args, in, out, err);
}

int list_registers(const std::vector<std::string>& files, const Environment& env,
                   const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  enum { kSort = 256, kFormat, kAll, kOutput };
  ParsedArguments parsed;
  if (const EarlyExit status = parse_command("list", args,
                                             {{"sort", 0, true, kSort},
                                              {"format", 0, true, kFormat},
                                              {"all", 0, false, kAll},
                                              {"output", 0, true, kOutput}},
                                             parsed, out, err)) {
    return *status;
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
      if (const EarlyExit status = read_destination(o, kFormat, kOutput, to, err)) return *status;
    } else if (!sort_named(o.value, sort)) {
      return usage_error(
          err, "criterio de orden desconocido: '" + o.value + "' (appat, apmat, nombre o ci)");
    }
  }

  if (const EarlyExit status = check_destination(to, files, env, err)) return *status;

  std::vector<RegisterTable> registers;
  const bool every = read_registers(files, env.file, registers, err);
  if (registers.empty()) return kFailure;
  const bool several = files.size() > 1;
  const std::vector<Entry> entries =
      entries_of(registers, several, sort, [all](const alumno& reg) { return exported(reg, all); });
  const int status = write_entries(entries, to, all, several, env, out, err);
  return every ? status : kFailure;
}

}  // namespace cmd
