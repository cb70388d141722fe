// Workbooks imported by the real program: libzip and expat are opened only then, never
// linked, so no other start loads them.
#include <gtest/gtest.h>

#include <string>

#include "e2e/command.h"
#include "support/scratch_dir.h"

namespace {

// Checks that the built binary names neither workbook library as a dependency, then runs it as
// separate processes to import, search, preview from a pipe and refuse an old format.
const std::string kFixtures = std::string(ALUMNOS_SOURCE_DIR) + "/tests/fixtures/libreoffice-7.4/";

TEST(WorkbookImportProcess, TheProgramReadsAWorkbookItDoesNotLink) {
  support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const e2e::CommandResult needed =
      e2e::run_process({"readelf", "-d", ALUMNOS_BINARY}, scratch.dir());
  // Fatal, because empty output from a failed readelf would let both absence checks below pass.
  ASSERT_EQ(needed.status, 0) << needed.err;
  EXPECT_EQ(needed.out.find("libzip"), std::string::npos) << needed.out;
  EXPECT_EQ(needed.out.find("libexpat"), std::string::npos) << needed.out;

  for (const char* book : {"clase.xlsx", "clase.ods"}) {
    // Each book gets its own register, clase.xlsx going to clase.xlsx.dat, so the second count of
    // 4 owes nothing to the first import.
    const e2e::CommandResult r = e2e::run_command(
        scratch.dir(), {"-f", std::string(book) + ".dat", "import", kFixtures + book});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "alumnos: " + std::string(book) + ".dat: agregados 4, sin cambios 0\n");
    // A second process does the search, so the match must come from what the import stored.
    const e2e::CommandResult list =
        e2e::run_command(scratch.dir(), {"-f", std::string(book) + ".dat", "find", "munoz"});
    EXPECT_NE(list.out.find("12345678"), std::string::npos) << list.out;
  }
  // From standard input, read whole.
  const e2e::CommandResult piped = e2e::run_command(
      scratch.dir(), {"-f", "pipe.dat", "import", "--dry-run", "-"}, kFixtures + "clase.ods");
  EXPECT_EQ(piped.err,
            "alumnos: pipe.dat: se agregarian 4, sin cambios 0 (prueba: nada escrito)\n");
  const e2e::CommandResult xls =
      e2e::run_command(scratch.dir(), {"import", kFixtures + "clase.xls"});
  EXPECT_EQ(xls.status, 1);
  EXPECT_NE(xls.err.find("guardelo como .xlsx u .ods"), std::string::npos) << xls.err;
}

}  // namespace
