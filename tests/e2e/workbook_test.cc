// The spreadsheet journey as processes: the real program writes the register as workbooks
// (export, list and find), and two readers that share no code with it read their cells
// back: openpyxl, and LibreOffice, whose own CSV of each workbook is read as cells and then
// imported back into the register, which it leaves as it was. And what LibreOffice makes of
// a CSV export: a name that looks like a formula stays text, shown with the apostrophe that
// guards it, while a zero-padded name becomes a number (which is why a workbook is what a
// spreadsheet should be given).
//
// Cells are compared as values, one JSON array a row (numbers as numbers, text as strings,
// a formula as {"formula": ...}), never as the bytes of a file another program wrote.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/command.h"
#include "e2e/records.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::file_image;

// Debian's own interpreter, whose modules (python3-openpyxl) the packages install: a python3
// found first on PATH may be another one.
constexpr const char* kPython = "/usr/bin/python3";

// Prints the cells of a workbook's first sheet (openpyxl) or of a CSV (Python's csv module:
// a quoted field is text, an unquoted one a number, as LibreOffice writes them), a row a
// line.
constexpr const char* kCells = R"py(
import csv, json, sys
kind, path = sys.argv[1], sys.argv[2]
if kind == "xlsx":
    import openpyxl
    sheet = openpyxl.load_workbook(path).worksheets[0]
    rows = [[{"formula": c.value} if c.data_type == "f" else c.value for c in row]
            for row in sheet.iter_rows()]
else:
    with open(path, newline="", encoding="utf-8") as f:
        rows = [[int(v) if isinstance(v, float) and v.is_integer() else v for v in row]
                for row in csv.reader(f, quoting=csv.QUOTE_NONNUMERIC)]
for row in rows:
    print(json.dumps(row, ensure_ascii=False))
)py";

// Every record where a lookup from its home slot reaches it (check finds nothing), among
// them one deleted on the way of another; accents, the largest CI, a zero-padded name, and
// names a spreadsheet would take for formulas.
const std::vector<support::Stored> kRegister = {
    {0, 127, "Jos\xC3\xA9", "Mu\xC3\xB1oz",
     "Pe\xC3\xB1"
     "a"},
    {1, 254, "Borrado", "Uno", "Dos", 0},
    {2, 381, "=1+1", "@SUMA(A1)", "-x"},  // home slot 0, past the deleted record
    {15, 4294967295u,
     "\xC3\x91"
     "and\xC3\xBA",
     "L\xC3\xB3pez", "Zo\xC3\xAB"},  // home 15
    {111, 1000, "Ana", "De la Cruz", "0012"},
};

const std::string kHeader = R"j(["ci", "nombre", "appat", "apmat"])j";
const std::string kJose = R"j([127, "José", "Muñoz", "Peña"])j";
const std::string kFormulas = R"j([381, "=1+1", "@SUMA(A1)", "-x"])j";
const std::string kNandu = R"j([4294967295, "Ñandú", "López", "Zoë"])j";
const std::string kAna = R"j([1000, "Ana", "De la Cruz", "0012"])j";

std::string rows(const std::vector<std::string>& each) {
  std::string out;
  for (const std::string& row : each) out += row + "\n";
  return out;
}

struct Book {
  std::vector<std::string> args;  // the command line, --output=BOOK added
  std::string cells;              // the sheet's cells, a row a line
};

// export in slot order; list and find in Spanish order by surname.
const Book kBooks[] = {
    {{"export", "--format=xlsx"}, rows({kHeader, kJose, kFormulas, kNandu, kAna})},
    {{"list", "--format=xlsx"}, rows({kHeader, kFormulas, kAna, kNandu, kJose})},
    {{"find", "o", "--format=xlsx"}, rows({kHeader, kNandu, kJose})},
};

class WorkbookJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.dir();
    ASSERT_TRUE(scratch_.write("alumno.dat", file_image(kRegister)));
    const e2e::CommandResult checked = e2e::run_command(dir_, {"check"});
    ASSERT_EQ(checked.status, 0) << checked.out;  // every record can be looked up
  }

  std::string read(const fs::path& p) const {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // The cells of a workbook or of a CSV LibreOffice wrote, as kCells prints them.
  std::string cells(const char* kind, const fs::path& file) const {
    const e2e::CommandResult r = e2e::run_process({kPython, "-c", kCells, kind, file}, dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
  }

  // Writes the workbook of `book` as BOOK.xlsx.
  fs::path write_book(const Book& book, const std::string& name) const {
    std::vector<std::string> args = book.args;
    args.push_back("--output=" + name + ".xlsx");
    const e2e::CommandResult made = e2e::run_command(dir_, args);
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.out, "");
    EXPECT_EQ(made.err, "");
    return dir_ / (name + ".xlsx");
  }

  // LibreOffice converts `from` to `filter` ("csv" or "xlsx") in the folder `to`: a CSV
  // written comma-separated, text quoted, UTF-8 (76); a CSV read as UTF-8 the same way.
  void convert(const fs::path& from, const std::string& filter, const fs::path& to) const {
    const std::string csv = "Text - txt - csv (StarCalc):44,34,76,1";
    std::vector<std::string> argv = {
        "soffice", "-env:UserInstallation=file://" + (dir_ / "profile").string(), "--headless"};
    if (from.extension() == ".csv") argv.push_back("--infilter=CSV:44,34,76");
    argv.insert(argv.end(), {"--convert-to", filter == "csv" ? "csv:" + csv : filter, "--outdir",
                             to.string(), from.string()});
    const e2e::CommandResult r = e2e::run_process(argv, dir_);
    ASSERT_EQ(r.status, 0) << r.err;
  }

  support::ScratchDir scratch_;
  fs::path dir_;
};

bool openpyxl_installed() {
  return std::system("/usr/bin/python3 -c 'import openpyxl' >/dev/null 2>&1") == 0;
}

bool soffice_installed() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

TEST_F(WorkbookJourney, OpenpyxlReadsEveryWorkbookAsTheRegister) {
  if (!openpyxl_installed()) {
    GTEST_SKIP() << "openpyxl is not installed (Debian/Ubuntu: apt-get install "
                    "python3-openpyxl): no second reader of the workbooks here";
  }
  int n = 0;
  for (const Book& book : kBooks) {
    SCOPED_TRACE(book.args.front());
    const fs::path file = write_book(book, "libro" + std::to_string(n++));
    EXPECT_EQ(cells("xlsx", file), book.cells);
  }
}

TEST_F(WorkbookJourney, LibreOfficeReadsEveryWorkbookAsTheRegisterAndItsCsvImportsBack) {
  if (!soffice_installed()) {
    GTEST_SKIP() << "soffice is not installed (Debian/Ubuntu: apt-get install "
                    "libreoffice-calc-nogui): the workbooks are not opened by a spreadsheet "
                    "program here";
  }
  const std::string before = read(dir_ / "alumno.dat");
  int n = 0;
  for (const Book& book : kBooks) {
    SCOPED_TRACE(book.args.front());
    const std::string name = "libro" + std::to_string(n++);
    const fs::path file = write_book(book, name);
    convert(file, "csv", dir_);
    const fs::path csv = dir_ / (name + ".csv");
    EXPECT_EQ(cells("csv", csv), book.cells);

    // The spreadsheet's CSV imports back into the register and changes nothing.
    const e2e::CommandResult imported = e2e::run_command(dir_, {"import", csv.string()});
    EXPECT_EQ(imported.status, 0) << imported.err;
    const auto records = std::count(book.cells.begin(), book.cells.end(), '\n') - 1;
    EXPECT_EQ(imported.err,
              "alumnos: alumno.dat: agregados 0, sin cambios " + std::to_string(records) + "\n");
    EXPECT_EQ(read(dir_ / "alumno.dat"), before);
  }
}

// What LibreOffice 7.4 shows of a CSV export read as UTF-8: every name that looks like a
// formula is text with the apostrophe in front of it, nothing is run; "0012" is a number.
TEST_F(WorkbookJourney, LibreOfficeShowsAGuardedCsvNameWithItsApostrophe) {
  if (!soffice_installed()) {
    GTEST_SKIP() << "soffice is not installed (Debian/Ubuntu: apt-get install "
                    "libreoffice-calc-nogui): no spreadsheet program reads the CSV here";
  }
  const e2e::CommandResult exported =
      e2e::run_command(dir_, {"export"}, "", (dir_ / "lista.csv").string());
  ASSERT_EQ(exported.status, 0) << exported.err;
  ASSERT_NE(read(dir_ / "lista.csv").find("381,'=1+1,'@SUMA(A1),'-x\r\n"), std::string::npos);
  fs::create_directory(dir_ / "hoja");
  convert(dir_ / "lista.csv", "csv", dir_ / "hoja");
  EXPECT_EQ(cells("csv", dir_ / "hoja" / "lista.csv"),
            rows({kHeader, kJose, R"j([381, "'=1+1", "'@SUMA(A1)", "'-x"])j", kNandu,
                  R"j([1000, "Ana", "De la Cruz", 12])j"}));
}

}  // namespace
