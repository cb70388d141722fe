// Fuzz target: a workbook's sheet from any bytes. The first byte picks what the rest is: an
// Office Open XML worksheet, an OpenDocument content.xml, or a whole workbook (a zip
// archive); the XML goes through the program's own parser (expat), the zip through libzip.
// Checked: the rows come in the order of their numbers, each number at least 1; no row has
// more cells than a list may use or more refusals than cells, and none is empty; and the
// rows as a sheet's list give only storable students (CI not 0, each CI once, live).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "commands/import.h"
#include "commands/sheet_list.h"
#include "platform/posix/workbook_reader.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "sheet fuzz: %s\n", what);
  std::abort();
}

void check(const std::vector<cmd::ListRow>& rows) {
  long last = 0;
  for (const cmd::ListRow& row : rows) {
    if (row.line <= last) fail("rows out of the order of their numbers");
    last = row.line;
    if (row.fields.empty()) fail("an empty row was made");
    if (row.fields.size() > 1024) fail("a row wider than any list");
    if (row.refusals.size() > row.fields.size()) fail("more refusals than cells");
  }
  const cmd::ImportList list = cmd::read_import_rows(rows, true);
  std::set<std::uint32_t> cis;
  for (const cmd::ImportRow& r : list.rows) {
    if (r.reg.ci == 0) fail("the sheet gave CI 0");
    if (r.reg.borrado != 1) fail("a row of the sheet is not live");
    if (!cis.insert(r.reg.ci).second) fail("the sheet gave one CI twice");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const platform::ZipXmlReader reader;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<cmd::ListRow> rows;
  switch (data[0] % 3) {
    case 0: {
      const std::vector<std::string> shared = {"ci", "nombre", "appat", "apmat", "Ana", ""};
      if (cmd::xlsx_sheet_rows(reader, bytes, shared, rows).ok) check(rows);
      break;
    }
    case 1:
      if (cmd::ods_sheet_rows(reader, bytes, rows).ok) check(rows);
      break;
    default: {
      const cmd::SheetList sheet = cmd::read_sheet_list(bytes, reader);
      if (sheet.ok) check(sheet.rows);
      if (!sheet.ok && sheet.error.empty()) fail("a workbook refused without a reason");
      break;
    }
  }
  return 0;
}
