/*
 * Turns student records into a one-sheet workbook and sends it to a file or to standard output. A
 * command first settles its options with output_named and check_workbook_output, then has the
 * destination checked before it reads records, and last calls write_students_workbook with the
 * WorkbookDestination that check filled. The checks return kGoOn to continue, or a status after
 * telling why on err.
 */
#include "commands/workbook.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/output_target.h"
#include "commands/record_lines.h"
#include "text/text.h"

namespace cmd {
namespace {

// A cell's width as a spreadsheet measures it: characters, not bytes; a number's digits.
double width(const platform::SheetCell& cell) {
  // Counts the digits of the whole part, and a minus sign if there is one: 1234567 is 7 wide.
  if (cell.is_number)
    return static_cast<double>(std::to_string(static_cast<long long>(cell.number)).size());
  double n = 0;
  // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so "Ñu", three
  // bytes long, is 2 wide.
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

// Cells are matched to columns by position alone, so each optional cell must be pushed under the
// same flag and in the same place as its header. Both flags give seven columns, neither gives
// four.
platform::Sheet students_sheet(const std::vector<SlotRecord>& records, bool all, bool registers) {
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
    // The outer text is the helper above; before :: the name can only mean the namespace, so the
    // two do not clash.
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
  // The header is measured too, so an empty list still gets usable widths: "appat" gives 5 + 2 =
  // 7. Rows must not be longer than the header, which sized widths.
  for (const auto& row : sheet.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      sheet.widths[c] = std::max(sheet.widths[c], width(row[c]) + 2);
    }
  }
  return sheet;
}

EarlyExit workbook_destination(const std::string& output, const std::vector<std::string>& registers,
                               const Environment& env, WorkbookDestination& to, Output& err) {
  if (output != "-") {
    to.standard_output = false;
    if (!workbook_file_for(output, registers, env, to.file, err)) return kFailure;
    return kGoOn;
  }
  // A zip archive on a terminal is only noise, as gzip holds.
  if (standard_output_is_terminal(env)) {
    err << "alumnos: -: la salida estandar es una terminal: un libro xlsx no se escribe en "
           "ella (redirijala a un archivo o use --output=ARCHIVO)\n";
    return kFailure;
  }
  // standard_output is set only once both refusals are past, so a failed check does not mark
  // standard output as the destination.
  if (refuse_standard_output(registers, env, err)) return kFailure;
  to.standard_output = true;
  return kGoOn;
}

EarlyExit output_destination(bool xlsx, const std::string& output,
                             const std::vector<std::string>& registers, const Environment& env,
                             WorkbookDestination& to, Output& err) {
  // Without xlsx, to is left untouched and output is not looked at; check_workbook_output is what
  // refuses a name given with another format.
  if (xlsx) return workbook_destination(output, registers, env, to, err);
  if (refuse_standard_output(registers, env, err)) return kFailure;
  return kGoOn;
}

namespace {

// The workbook's bytes onto a command's standard output.
class OutputSink final : public platform::WorkbookSink {
 public:
  explicit OutputSink(Output& out) : out_(out) {}
  // Output::write returns nothing, so the writer carries on to the end even if out has failed.
  bool write(std::string_view bytes) override {
    out_.write(bytes);
    return true;  // a failure shows at the flush
  }

 private:
  Output& out_;
};

}  // namespace

int write_students_workbook(const Environment& env, const std::string& output,
                            const WorkbookDestination& to, const std::vector<SlotRecord>& records,
                            bool all, Output& out, Output& err, bool registers) {
  const platform::WorkbookWriter* writer = env.workbooks;
  if (writer == nullptr) {
    err << "alumnos: " << output << ": este programa no escribe xlsx\n";
    return kFailure;
  }
  const platform::Sheet sheet = students_sheet(records, all, registers);
  OutputSink sink(out);
  const platform::WorkbookOutcome outcome =
      to.standard_output ? writer->stream(sheet, sink) : writer->write(to.file, sheet);
  // A streamed workbook may still sit in out's buffer, so success there depends on the flush; a
  // file needs none. On failure a nonzero errno value is preferred, and detail serves when there
  // is none.
  if (outcome.written) return to.standard_output ? finish_output(out, err) : kSuccess;
  if (outcome.error != 0) return file_failure(err, output, outcome.error);
  err << "alumnos: " << output << ": " << outcome.detail << "\n";
  return kFailure;
}

// Refusing an empty name lets check_workbook_output read an empty output as --output not given.
EarlyExit output_named(const std::string& value, std::string& output, Output& err) {
  if (value.empty()) return usage_error(err, "el nombre de --output esta vacio");
  output = value;
  return kGoOn;
}

EarlyExit check_workbook_output(bool xlsx, const std::string& output, Output& err) {
  if (xlsx && output.empty()) {
    return usage_error(err,
                       "--format=xlsx necesita --output=ARCHIVO (o --output=- para la "
                       "salida estandar)");
  }
  if (!xlsx && !output.empty()) {
    return usage_error(err, "--output es del formato xlsx; los demas van a la salida estandar");
  }
  return kGoOn;
}

}  // namespace cmd
