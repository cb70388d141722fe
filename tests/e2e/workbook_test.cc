// The workbook journey as processes: the real program writes the register as a workbook,
// a real spreadsheet program (LibreOffice, where installed) converts it back to CSV, and
// that CSV is the register as export writes it and imports back unchanged.
#include <gtest/gtest.h>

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

class WorkbookJourney : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.dir();
    const std::string image = file_image({{0, 127, "Jos\xC3\xA9", "Mu\xC3\xB1oz", "Pe\xC3\xB1" "a"},
                                          {1, 254, "Borrado", "Uno", "Dos", 0},
                                          {111, 1000, "Ana", "De la Cruz", "0012"},
                                          {124, 4294967295u, "\xC3\x91" "and\xC3\xBA", "L\xC3\xB3pez", "Zo\xC3\xAB"}});
    ASSERT_TRUE(scratch_.write("alumno.dat", image));
  }

  std::string read(const fs::path& p) const {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  support::ScratchDir scratch_;
  fs::path dir_;
};

// Lines without their CR, for text a spreadsheet program wrote with other line ends.
std::string without_cr(std::string s) {
  std::erase(s, '\r');
  return s;
}

TEST_F(WorkbookJourney, ASpreadsheetProgramReadsTheWorkbookBackAsTheRegister) {
  const e2e::CommandResult made =
      e2e::run_command(dir_, {"export", "--format=xlsx", "--output=alumnos.xlsx"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.err, "");
  ASSERT_EQ(read(dir_ / "alumnos.xlsx").substr(0, 2), "PK");  // a zip archive: a workbook

  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "soffice is not installed (Debian/Ubuntu: apt-get install "
                    "libreoffice-calc-nogui): the workbook is not opened by a spreadsheet "
                    "program here; its contents are checked by workbook_test";
  }
  // Comma-separated, text quoted when needed, UTF-8 (76), the first line included.
  const fs::path profile = dir_ / "profile";
  const e2e::CommandResult converted = e2e::run_process(
      {"soffice", "-env:UserInstallation=file://" + profile.string(), "--headless",
       "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76,1", "--outdir", dir_.string(),
       (dir_ / "alumnos.xlsx").string()},
      dir_);
  ASSERT_EQ(converted.status, 0) << converted.err;
  const std::string csv = read(dir_ / "alumnos.csv");
  const e2e::CommandResult exported = e2e::run_command(dir_, {"export"});
  ASSERT_EQ(exported.status, 0);
  EXPECT_EQ(without_cr(csv), without_cr(exported.out));

  // And the spreadsheet's CSV imports back into the register unchanged.
  const std::string before = read(dir_ / "alumno.dat");
  const e2e::CommandResult imported =
      e2e::run_command(dir_, {"import", "alumnos.csv"});
  EXPECT_EQ(imported.status, 0) << imported.err;
  EXPECT_EQ(imported.err, "alumnos: alumno.dat: agregados 0, sin cambios 3\n");
  EXPECT_EQ(read(dir_ / "alumno.dat"), before);
}

}  // namespace
