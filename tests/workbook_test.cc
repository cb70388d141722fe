// export --format=xlsx in process: the sheet it hands to the writer (a recording writer),
// the command lines it refuses, its failures as the writer reports them; then the real
// writer over libxlsxwriter, the workbook read back from its zip members.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/workbook.h"
#include "support/records.h"
#include "platform/posix/workbook.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::file_image;
using support::Stored;

const std::vector<Stored> kRecords = {
    {0, 127, "Jos\xC3\xA9", "Mu\xC3\xB1oz", "0012"},  // a name that looks like a number
    {1, 254, "Borrado", "Uno", "Dos", 0},
    {111, 1000, "Ana", "=1+1", ""},  // one that looks like a formula; an empty one
    {124, 4294967295u, "\xC3\x91" "and\xC3\xBA", "Pe\xC3\xB1" "a", "Zo\xC3\xAB"},
};

// Keeps what it is asked to write, and answers as told.
struct RecordingWriter final : platform::WorkbookWriter {
  platform::WorkbookOutcome write(const std::string& path, const platform::Sheet& sheet,
                                  const std::string& like) const override {
    calls.push_back({path, sheet, like});
    return outcome;
  }
  struct Call {
    std::string path;
    platform::Sheet sheet;
    std::string like;
  };
  mutable std::vector<Call> calls;
  platform::WorkbookOutcome outcome{true, 0, {}};
};

using support::Outcome;

class Workbook : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ASSERT_TRUE(scratch_.write("alumno.dat", file_image(kRecords)));
  }
  std::string path(const std::string& name) const { return scratch_.path(name); }
  // export with `args`, writing workbooks with `writer` (none when null).
  Outcome export_with(const std::vector<std::string>& args,
                      const platform::WorkbookWriter* writer) {
    FileOptions options = support::real_file_options();
    options.workbooks = writer;
    return support::run_command(cmd::export_command, path("alumno.dat"), options, args);
  }

  support::ScratchDir scratch_;
};

std::string text_of(const platform::SheetCell& c) {
  if (!c.is_number) return c.text;
  std::string shown(1, '#');  // not "#" + ...: GCC 12's Release build warns of a false overlap
  shown += std::to_string(static_cast<long long>(c.number));
  return shown;
}

std::vector<std::vector<std::string>> cells_of(const platform::Sheet& sheet) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : sheet.rows) {
    rows.emplace_back();
    for (const auto& c : row) rows.back().push_back(text_of(c));
  }
  return rows;
}

TEST_F(Workbook, TheSheetHasTheHeaderTheCiAsANumberAndTheNamesAsText) {
  RecordingWriter writer;
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "--all" : "live only");
    writer.calls.clear();
    std::vector<std::string> args = {"--format=xlsx", "--output=" + path("a.xlsx")};
    if (all) args.push_back("--all");
    const Outcome r = export_with(args, &writer);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(writer.calls.size(), 1u);
    const auto& call = writer.calls[0];
    EXPECT_EQ(call.path, path("a.xlsx"));
    EXPECT_EQ(call.like, path("alumno.dat"));  // its permission bits for the new file
    EXPECT_EQ(call.sheet.name, "alumnos");
    using Rows = std::vector<std::vector<std::string>>;
    const Rows live = {{"ci", "nombre", "appat", "apmat"},
                       {"#127", "Jos\xC3\xA9", "Mu\xC3\xB1oz", "0012"},
                       {"#1000", "Ana", "=1+1", ""},
                       {"#4294967295", "\xC3\x91" "and\xC3\xBA", "Pe\xC3\xB1" "a", "Zo\xC3\xAB"}};
    const Rows every = {{"slot", "ci", "nombre", "appat", "apmat", "borrado"},
                        {"#0", "#127", "Jos\xC3\xA9", "Mu\xC3\xB1oz", "0012", "#1"},
                        {"#1", "#254", "Borrado", "Uno", "Dos", "#0"},
                        {"#111", "#1000", "Ana", "=1+1", "", "#1"},
                        {"#124", "#4294967295", "\xC3\x91" "and\xC3\xBA", "Pe\xC3\xB1" "a",
                         "Zo\xC3\xAB", "#1"}};
    EXPECT_EQ(cells_of(call.sheet), all ? every : live);
    // Wide enough: the widest cell in characters (not bytes) and two more.
    const std::vector<double> widths =
        all ? std::vector<double>{6, 12, 9, 7, 7, 9} : std::vector<double>{12, 8, 7, 7};
    EXPECT_EQ(call.sheet.widths, widths);
  }
}

TEST_F(Workbook, CommandLinesItRefuses) {
  RecordingWriter writer;
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--format=xlsx"},
       "--format=xlsx necesita --output=ARCHIVO: un libro no va a la salida estandar"},
      {{"--output=a.xlsx"}, "--output es del formato xlsx; los demas van a la salida estandar"},
      {{"--format=xlsx", "--output=a.xlsx", "--format=csv"},
       "--output es del formato xlsx; los demas van a la salida estandar"},
      {{"--format=xlsx", "--output=a.xlsx", "--bom"}, "--bom y --delimiter son del formato csv"},
      {{"--format=xlsx", "--output="}, "el nombre de --output esta vacio"},
      {{"--format=xls"}, "formato desconocido: 'xls' (csv, jsonl o xlsx)"},
  };
  for (const Case& c : cases) {
    const Outcome r = export_with(c.args, &writer);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("alumnos: ") + c.message +
                         "\n");
  }
  EXPECT_TRUE(writer.calls.empty());
}

// list and find hand the writer their own records in their own order, as export's sheet
// has them; the same pairing of --format=xlsx and --output holds for them.
TEST_F(Workbook, ListAndFindWriteTheirRecordsInTheirOrder) {
  RecordingWriter writer;
  using Rows = std::vector<std::vector<std::string>>;
  struct Case {
    cmd::CommandFunction run;
    std::vector<std::string> args;
    Rows rows;
  } cases[] = {
      {cmd::list_command, {"--format=xlsx", "--output=" + path("l.xlsx")},
       {{"ci", "nombre", "appat", "apmat"},
        {"#1000", "Ana", "=1+1", ""},  // by surname: "=" before the letters
        {"#127", "Jos\xC3\xA9", "Mu\xC3\xB1oz", "0012"},
        {"#4294967295", "\xC3\x91" "and\xC3\xBA", "Pe\xC3\xB1" "a", "Zo\xC3\xAB"}}},
      {cmd::list_command, {"--sort=ci", "--all", "--format=xlsx", "--output=" + path("l.xlsx")},
       {{"slot", "ci", "nombre", "appat", "apmat", "borrado"},
        {"#0", "#127", "Jos\xC3\xA9", "Mu\xC3\xB1oz", "0012", "#1"},
        {"#1", "#254", "Borrado", "Uno", "Dos", "#0"},
        {"#111", "#1000", "Ana", "=1+1", "", "#1"},
        {"#124", "#4294967295", "\xC3\x91" "and\xC3\xBA", "Pe\xC3\xB1" "a", "Zo\xC3\xAB",
         "#1"}}},
      {cmd::find_records_command, {"pena", "--format=xlsx", "--output=" + path("l.xlsx")},
       {{"ci", "nombre", "appat", "apmat"},
        {"#4294967295", "\xC3\x91" "and\xC3\xBA", "Pe\xC3\xB1" "a", "Zo\xC3\xAB"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    writer.calls.clear();
    FileOptions options = support::real_file_options();
    options.workbooks = &writer;
    const Outcome r = support::run_command(c.run, path("alumno.dat"), options, c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(writer.calls.size(), 1u);
    EXPECT_EQ(writer.calls[0].path, path("l.xlsx"));
    EXPECT_EQ(writer.calls[0].like, path("alumno.dat"));
    EXPECT_EQ(cells_of(writer.calls[0].sheet), c.rows);
  }
  for (const cmd::CommandFunction run : {cmd::list_command, cmd::find_records_command}) {
    const std::vector<std::string> args =
        run == cmd::list_command ? std::vector<std::string>{"--format=xlsx"}
                                 : std::vector<std::string>{"ana", "--format=xlsx"};
    FileOptions options = support::real_file_options();
    options.workbooks = &writer;
    const Outcome r = support::run_command(run, path("alumno.dat"), options, args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "alumnos: --format=xlsx necesita --output=ARCHIVO: un libro no va a la salida "
              "estandar\n");
  }
}

TEST_F(Workbook, FailuresAreToldWithTheWorkbooksName) {
  const std::vector<std::string> args = {"--format=xlsx", "--output=" + path("a.xlsx")};
  EXPECT_EQ(export_with(args, nullptr).err,
            "alumnos: " + path("a.xlsx") + ": este programa no escribe xlsx\n");
  RecordingWriter writer;
  writer.outcome = {false, EACCES, {}};
  Outcome r = export_with(args, &writer);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "alumnos: " + path("a.xlsx") + ": permiso denegado\n");
  writer.outcome = {false, 0, "falta la biblioteca libx.so.1 para escribir xlsx"};
  r = export_with(args, &writer);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "alumnos: " + path("a.xlsx") + ": falta la biblioteca libx.so.1 para escribir xlsx\n");
  // The student file is read first: a missing one is told as such, and nothing is written.
  writer.calls.clear();
  ASSERT_TRUE(fs::remove(path("alumno.dat")));
  r = export_with(args, &writer);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(writer.calls.empty());
}

// ---- The real writer ----

// The member `name` of the zip archive `zip`, by unzip -p; "" when it has none.
std::string unzip_member(const std::string& zip, const std::string& name) {
  const std::string command = "unzip -p '" + zip + "' '" + name + "' 2>/dev/null";
  std::FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return "";
  std::string text;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
  ::pclose(p);
  return text;
}

bool have_unzip() { return std::system("command -v unzip >/dev/null 2>&1") == 0; }

TEST_F(Workbook, TheRealWriterMakesAWorkbookOfTheSheet) {
  if (!have_unzip()) GTEST_SKIP() << "unzip is not installed (Debian/Ubuntu: apt-get install unzip)";
  ASSERT_EQ(::chmod(path("alumno.dat").c_str(), 0640), 0);
  const std::string book = path("alumnos.xlsx");
  const Outcome r =
      export_with({"--format=xlsx", "--output=" + book}, &platform::system_workbook_writer());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The names as text, in the order the sheet first holds them, accents as they are.
  const std::string strings = unzip_member(book, "xl/sharedStrings.xml");
  std::size_t at = 0;
  for (const char* s : {"<t>ci</t>", "<t>nombre</t>", "<t>appat</t>", "<t>apmat</t>",
                        "<t>Jos\xC3\xA9</t>", "<t>Mu\xC3\xB1oz</t>", "<t>0012</t>", "<t>Ana</t>",
                        "<t>=1+1</t>", "<t>\xC3\x91" "and\xC3\xBA</t>"}) {
    const auto found = strings.find(s, at);
    EXPECT_NE(found, std::string::npos) << s << " in " << strings;
    if (found != std::string::npos) at = found;
  }
  // The CI as numbers (a cell without a type), the names as shared strings, the header
  // in the bold style (s="1"), and the header row kept in view.
  const std::string sheet = unzip_member(book, "xl/worksheets/sheet1.xml");
  for (const char* s : {"<c r=\"A1\" s=\"1\" t=\"s\">", "<c r=\"A2\"><v>127</v></c>",
                        "<c r=\"A3\"><v>1000</v></c>", "<c r=\"A4\"><v>4294967295</v></c>",
                        "<c r=\"B2\" t=\"s\">", "<c r=\"C4\" t=\"s\">", "state=\"frozen\"",
                        "<col min=\"1\" max=\"1\" width=\"12"}) {
    EXPECT_NE(sheet.find(s), std::string::npos) << s << " in " << sheet;
  }
  EXPECT_NE(unzip_member(book, "xl/styles.xml").find("<b/>"), std::string::npos);
  EXPECT_NE(unzip_member(book, "xl/workbook.xml").find("name=\"alumnos\""), std::string::npos);

  // No more readable than the student file; nothing else left beside it.
  struct stat st;
  ASSERT_EQ(::stat(book.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(scratch_.dir())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"alumno.dat", "alumnos.xlsx"}));
}

TEST_F(Workbook, TheRealWriterTellsWhatFailed) {
  const platform::Sheet sheet = cmd::students_sheet({}, false);
  // A library that is not there: named, and nothing written.
  const platform::WorkbookOutcome missing =
      platform::XlsxWriter("libalumnos-no-such-library.so.9").write(path("a.xlsx"), sheet,
                                                                    path("alumno.dat"));
  EXPECT_FALSE(missing.written);
  EXPECT_EQ(missing.error, 0);
  EXPECT_EQ(missing.detail, "falta la biblioteca libalumnos-no-such-library.so.9 para escribir xlsx");
  EXPECT_FALSE(fs::exists(path("a.xlsx")));
  // A folder that is not there: the errno of the call, and nothing left anywhere.
  const platform::WorkbookOutcome no_folder = platform::system_workbook_writer().write(
      path("no/a.xlsx"), sheet, path("alumno.dat"));
  EXPECT_FALSE(no_folder.written);
  EXPECT_EQ(no_folder.error, ENOENT);
  // A workbook in place of an old file replaces it whole.
  ASSERT_TRUE(scratch_.write("a.xlsx", "old"));
  EXPECT_TRUE(platform::system_workbook_writer().write(path("a.xlsx"), sheet, path("alumno.dat"))
                  .written);
  EXPECT_EQ(scratch_.read("a.xlsx").substr(0, 2), "PK");
}

}  // namespace
