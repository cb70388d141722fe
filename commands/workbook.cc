#include "commands/workbook.h"

#include <algorithm>
#include <string>

#include "commands/commands.h"
#include "commands/record_lines.h"
#include "text/text.h"

namespace cmd {
namespace {

// A cell's width as a spreadsheet measures it: characters, not bytes; a number's digits.
double width(const platform::SheetCell& cell) {
  if (cell.is_number) return static_cast<double>(std::to_string(static_cast<long long>(cell.number)).size());
  double n = 0;
  for (const char c : cell.text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

platform::SheetCell text(std::string s) {
  platform::SheetCell cell;
  cell.text = std::move(s);
  return cell;
}

platform::SheetCell number(double n) {
  platform::SheetCell cell;
  cell.is_number = true;
  cell.number = n;
  return cell;
}

}  // namespace

platform::Sheet students_sheet(const std::vector<SlotRecord>& records, bool all,
                               bool registers) {
  platform::Sheet sheet;
  sheet.name = "alumnos";
  std::vector<platform::SheetCell> header;
  if (registers) header.push_back(text("archivo"));
  if (all) header.push_back(text("slot"));
  for (const char* column : {"ci", "nombre", "appat", "apmat"}) header.push_back(text(column));
  if (all) header.push_back(text("borrado"));
  sheet.rows.push_back(std::move(header));
  for (const SlotRecord& r : records) {
    std::vector<platform::SheetCell> row;
    if (registers) row.push_back(text(text::to_utf8(r.archivo)));
    if (all) row.push_back(number(r.slot));
    row.push_back(number(r.reg.ci));
    row.push_back(text(name_text(r.reg.nombre)));
    row.push_back(text(name_text(r.reg.appat)));
    row.push_back(text(name_text(r.reg.apmat)));
    if (all) row.push_back(number(r.reg.borrado));
    sheet.rows.push_back(std::move(row));
  }
  // Each column as wide as its widest cell and two more (a bold header is a little wider).
  sheet.widths.assign(sheet.rows.front().size(), 0);
  for (const auto& row : sheet.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      sheet.widths[c] = std::max(sheet.widths[c], width(row[c]) + 2);
    }
  }
  return sheet;
}

int write_students_workbook(const platform::WorkbookWriter* writer, const std::string& path,
                            const std::string& data_file, const std::vector<SlotRecord>& records,
                            bool all, Output& err, bool registers) {
  if (writer == nullptr) {
    err << "alumnos: " << path << ": este programa no escribe xlsx\n";
    return kFailure;
  }
  if (data_file.empty()) {  // several registers, none of them the strictest
    err << "alumnos: " << path
        << ": ningun registro es el menos legible de todos; el libro no se escribe\n";
    return kFailure;
  }
  const platform::WorkbookOutcome outcome =
      writer->write(path, students_sheet(records, all, registers), data_file);
  if (outcome.written) return kSuccess;
  if (outcome.error != 0) return file_failure(err, path, outcome.error);
  err << "alumnos: " << path << ": " << outcome.detail << "\n";
  return kFailure;
}

std::string strictest_register(const std::vector<std::string>& files, const FileOptions& options) {
  std::vector<unsigned> modes;
  for (const std::string& file : files) {
    platform::FileInfo info;
    if (options.fs == nullptr || !options.fs->stat(file, info).ok()) return "";
    modes.push_back(info.mode & 0666U);
  }
  for (std::size_t i = 0; i < files.size(); ++i) {
    const bool within_all = std::all_of(modes.begin(), modes.end(),
                                        [&](unsigned other) { return (modes[i] & ~other) == 0; });
    if (within_all) return files[i];
  }
  return "";
}

int check_workbook_output(bool xlsx, const std::string& output, Output& err) {
  if (xlsx && output.empty()) {
    return usage_error(err, "--format=xlsx necesita --output=ARCHIVO: un libro no va a la salida "
                            "estandar");
  }
  if (!xlsx && !output.empty()) {
    return usage_error(err, "--output es del formato xlsx; los demas van a la salida estandar");
  }
  return -1;
}

}  // namespace cmd
