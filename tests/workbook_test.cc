// export --format=xlsx in process: the sheet it hands to the writer (a recording writer),
// the command lines it refuses, its failures as the writer reports them; then the real
// writer over libxlsxwriter, the workbook read back from its zip members.
#include "commands/workbook.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "platform/output_file.h"
#include "platform/posix/output_file.h"
#include "platform/posix/workbook.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/real_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::file_image;
using support::Stored;

const std::vector<Stored> kRecords = {
    {0, 127, "Jos\xC3\xA9", "Mu\xC3\xB1oz", "0012"},  // a name that looks like a number
    {1, 254, "Borrado", "Uno", "Dos", 0},
    {111, 1000, "Ana", "=1+1", ""},  // one that looks like a formula; an empty one
    {124, 4294967295u,
     "\xC3\x91"
     "and\xC3\xBA",
     "Pe\xC3\xB1"
     "a",
     "Zo\xC3\xAB"},
};

// Keeps what it is asked to write, and answers as told; a workbook for standard output
// is the bytes "PK" and the sheet's name.
struct RecordingWriter final : platform::WorkbookWriter {
  platform::WorkbookOutcome write(const platform::WorkbookFile& file,
                                  const platform::Sheet& sheet) const override {
    calls.push_back({file, sheet, false});
    return outcome;
  }
  platform::WorkbookOutcome stream(const platform::Sheet& sheet,
                                   platform::WorkbookSink& sink) const override {
    calls.push_back({{}, sheet, true});
    if (outcome.written) sink.write("PK" + sheet.name);
    return outcome;
  }
  struct Call {
    platform::WorkbookFile file;
    platform::Sheet sheet;
    bool streamed;
  };
  mutable std::vector<Call> calls;
  platform::WorkbookOutcome outcome{true, 0, {}};
};

// Standard output as a test sets it (a file of its choosing, a terminal or not), and
// folders that ignore case or not.
struct FakeOutputs final : platform::OutputFiles {
  bool standard_output(platform::FileInfo& info, bool& terminal) const override {
    if (stdout_file.empty()) return false;
    struct stat st;
    if (::stat(stdout_file.c_str(), &st) != 0) return false;
    info = {};
    info.device = st.st_dev;
    info.inode = st.st_ino;
    info.type = S_ISREG(st.st_mode) ? platform::FileType::kRegular : platform::FileType::kOther;
    terminal = stdout_terminal;
    return true;
  }
  bool ignores_case(const std::string&) const override { return blind; }
  std::string stdout_file;  // empty: closed
  bool stdout_terminal = false;
  bool blind = false;
};

using support::Outcome;

class Workbook : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ASSERT_TRUE(scratch_.write("alumno.dat", file_image(kRecords)));
  }
  std::string path(const std::string& name) const { return scratch_.path(name); }
  // The folder's real name (the temporary folder may be reached through a link).
  std::string real(const std::string& name) const {
    return fs::weakly_canonical(path(name)).string();
  }
  cmd::Environment options_with(const platform::WorkbookWriter* writer) const {
    cmd::Environment env(support::real_file_options());
    env.workbooks = writer;
    env.outputs = &outputs_;
    return env;
  }
  // export with `args`, writing workbooks with `writer` (none when null).
  Outcome export_with(const std::vector<std::string>& args,
                      const platform::WorkbookWriter* writer) {
    return support::run_command(cmd::export_command, path("alumno.dat"), options_with(writer),
                                args);
  }

  support::ScratchDir scratch_;
  FakeOutputs outputs_;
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
  ASSERT_EQ(::chmod(path("alumno.dat").c_str(), 0640), 0);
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
    EXPECT_FALSE(call.streamed);
    EXPECT_EQ(call.file.path, real("a.xlsx"));
    EXPECT_EQ(call.file.temporary, real(".a.xlsx.alumnos-tmp"));
    EXPECT_EQ(call.file.mode, 0640u);  // the student file's permission bits for a new file
    EXPECT_EQ(call.sheet.name, "alumnos");
    using Rows = std::vector<std::vector<std::string>>;
    const Rows live = {{"ci", "nombre", "appat", "apmat"},
                       {"#127", "Jos\xC3\xA9", "Mu\xC3\xB1oz", "0012"},
                       {"#1000", "Ana", "=1+1", ""},
                       {"#4294967295",
                        "\xC3\x91"
                        "and\xC3\xBA",
                        "Pe\xC3\xB1"
                        "a",
                        "Zo\xC3\xAB"}};
    const Rows every = {{"slot", "ci", "nombre", "appat", "apmat", "borrado"},
                        {"#0", "#127", "Jos\xC3\xA9", "Mu\xC3\xB1oz", "0012", "#1"},
                        {"#1", "#254", "Borrado", "Uno", "Dos", "#0"},
                        {"#111", "#1000", "Ana", "=1+1", "", "#1"},
                        {"#124", "#4294967295",
                         "\xC3\x91"
                         "and\xC3\xBA",
                         "Pe\xC3\xB1"
                         "a",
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
       "--format=xlsx necesita --output=ARCHIVO (o --output=- para la salida estandar)"},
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
    EXPECT_EQ(r.err, std::string("alumnos: ") + c.message + "\n");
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
      {cmd::list_command,
       {"--format=xlsx", "--output=" + path("l.xlsx")},
       {{"ci", "nombre", "appat", "apmat"},
        {"#1000", "Ana", "=1+1", ""},  // by surname: "=" before the letters
        {"#127", "Jos\xC3\xA9", "Mu\xC3\xB1oz", "0012"},
        {"#4294967295",
         "\xC3\x91"
         "and\xC3\xBA",
         "Pe\xC3\xB1"
         "a",
         "Zo\xC3\xAB"}}},
      {cmd::list_command,
       {"--sort=ci", "--all", "--format=xlsx", "--output=" + path("l.xlsx")},
       {{"slot", "ci", "nombre", "appat", "apmat", "borrado"},
        {"#0", "#127", "Jos\xC3\xA9", "Mu\xC3\xB1oz", "0012", "#1"},
        {"#1", "#254", "Borrado", "Uno", "Dos", "#0"},
        {"#111", "#1000", "Ana", "=1+1", "", "#1"},
        {"#124", "#4294967295",
         "\xC3\x91"
         "and\xC3\xBA",
         "Pe\xC3\xB1"
         "a",
         "Zo\xC3\xAB", "#1"}}},
      {cmd::find_records_command,
       {"pena", "--format=xlsx", "--output=" + path("l.xlsx")},
       {{"ci", "nombre", "appat", "apmat"},
        {"#4294967295",
         "\xC3\x91"
         "and\xC3\xBA",
         "Pe\xC3\xB1"
         "a",
         "Zo\xC3\xAB"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    writer.calls.clear();
    const Outcome r =
        support::run_command(c.run, path("alumno.dat"), options_with(&writer), c.args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    ASSERT_EQ(writer.calls.size(), 1u);
    EXPECT_EQ(writer.calls[0].file.path, real("l.xlsx"));
    EXPECT_EQ(cells_of(writer.calls[0].sheet), c.rows);
  }
  for (const cmd::CommandFunction run : {cmd::list_command, cmd::find_records_command}) {
    const std::vector<std::string> args = run == cmd::list_command
                                              ? std::vector<std::string>{"--format=xlsx"}
                                              : std::vector<std::string>{"ana", "--format=xlsx"};
    const Outcome r = support::run_command(run, path("alumno.dat"), options_with(&writer), args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "alumnos: --format=xlsx necesita --output=ARCHIVO (o --output=- para la salida "
              "estandar)\n");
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
  EXPECT_EQ(r.err,
            "alumnos: " + path("a.xlsx") + ": falta la biblioteca libx.so.1 para escribir xlsx\n");
  // The student file is read first: a missing one is told as such, and nothing is written.
  writer.calls.clear();
  ASSERT_TRUE(fs::remove(path("alumno.dat")));
  r = export_with(args, &writer);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(writer.calls.empty());
}

// --output never names a register nor a file of its, by whatever name; never a folder,
// FIFO, device or socket, nor a link to nothing: refused at once, the writer never called,
// every file as it was.
TEST_F(Workbook, OutputThatIsTheRegisterOrItsSideFilesOrNoRegularFileIsRefused) {
  ASSERT_TRUE(scratch_.write("alumno.dat.journal", "diario"));
  ASSERT_EQ(::symlink("alumno.dat", path("enlace").c_str()), 0);
  ASSERT_EQ(::symlink("enlace", path("enlace2").c_str()), 0);
  ASSERT_EQ(::link(path("alumno.dat").c_str(), path("otro.dat").c_str()), 0);
  ASSERT_EQ(::symlink("nada", path("roto").c_str()), 0);
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  ASSERT_TRUE(fs::create_directory(path("carpeta")));
  const std::string register_text = scratch_.read("alumno.dat");
  const std::string mine = "el archivo de alumnos " + path("alumno.dat") + ": nada escrito";
  const std::string side = "un archivo auxiliar de " + path("alumno.dat");
  struct Case {
    std::string output;
    bool ignore_case;
    std::string why;
  } cases[] = {
      {path("alumno.dat"), false, "es " + mine},
      {scratch_.dir() + "/./carpeta/../alumno.dat", false, "es " + mine},
      {path("enlace"), false, "es " + mine},    // a link, followed
      {path("enlace2"), false, "es " + mine},   // a link to a link
      {path("otro.dat"), false, "es " + mine},  // another name of the same file
      {path("alumno.dat.bak"), false, "es " + side + " (alumno.dat.bak): nada escrito"},
      {path("alumno.dat.bak.new"), false, "es " + side + " (alumno.dat.bak.new): nada escrito"},
      {path("alumno.dat.journal"), false, "es " + side + " (alumno.dat.journal): nada escrito"},
      {path(".alumno.dat.Xy12Ab"), false, "es " + mine},  // a new file's temporary
      {path(".alumno.dat.new"), false, "es " + side + " (.alumno.dat.new): nada escrito"},
      {path("ALUMNO.DAT"), true, "es " + mine},  // where the folder ignores case
      {path("Alumno.Dat.BAK"), true, "es " + side + " (alumno.dat.bak): nada escrito"},
      {path("roto"), false, "es un enlace simbolico a un archivo que no existe"},
      {path("fifo"), false, "es un FIFO, no un archivo regular (la salida estandar es --output=-)"},
      {path("carpeta"), false, "es un directorio"},
      {"/dev/null", false,
       "es un dispositivo, no un archivo regular (la salida estandar es --output=-)"},
      {path("no/hay/carpeta.xlsx"), false, "no existe el archivo"},
  };
  RecordingWriter writer;
  for (const Case& c : cases) {
    for (const cmd::CommandFunction run :
         {cmd::export_command, cmd::list_command, cmd::find_records_command}) {
      SCOPED_TRACE(c.output);
      outputs_.blind = c.ignore_case;
      std::vector<std::string> args = {"--format=xlsx", "--output=" + c.output};
      if (run == cmd::find_records_command) args.insert(args.begin(), "ana");
      const Outcome r = support::run_command(run, path("alumno.dat"), options_with(&writer), args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "alumnos: " + c.output + ": " + c.why + "\n");
    }
  }
  EXPECT_TRUE(writer.calls.empty());
  EXPECT_EQ(scratch_.read("alumno.dat"), register_text);
  EXPECT_EQ(scratch_.read("alumno.dat.journal"), "diario");
  // Where case counts, ALUMNO.DAT is another file; and a plain name beside the register is
  // no file of its.
  outputs_.blind = false;
  for (const char* name :
       {"ALUMNO.DAT", "alumno.dat.xlsx", "alumno.dat.bak.xlsx", ".alumno.dat.abc"}) {
    writer.calls.clear();
    const Outcome r = export_with({"--format=xlsx", "--output=" + path(name)}, &writer);
    EXPECT_EQ(r.status, 0) << name << ": " << r.err;
    ASSERT_EQ(writer.calls.size(), 1u);
    EXPECT_EQ(writer.calls[0].file.path, real(name));
  }
}

// The name a workbook has for a moment before its rename is held to the same rules.
TEST_F(Workbook, TheTemporaryNameIsNoRegistersEither) {
  ASSERT_TRUE(scratch_.write(".a.xlsx.alumnos-tmp", file_image(kRecords)));
  RecordingWriter writer;
  const Outcome r =
      support::run_command(cmd::export_command, path(".a.xlsx.alumnos-tmp"), options_with(&writer),
                           {"--format=xlsx", "--output=" + path("a.xlsx")});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "alumnos: " + path("a.xlsx") + ": su nombre temporal es el archivo de alumnos " +
                       path(".a.xlsx.alumnos-tmp") + ": nada escrito\n");
  EXPECT_TRUE(writer.calls.empty());
}

// A file replaced keeps its permission bits, less any the registers do not have; a new one
// gets those every register has.
TEST_F(Workbook, AReplacedFileKeepsItsBitsANewOneGetsTheRegisters) {
  ASSERT_EQ(::chmod(path("alumno.dat").c_str(), 0620), 0);
  ASSERT_TRUE(scratch_.write("viejo.xlsx", "old"));
  ASSERT_EQ(::chmod(path("viejo.xlsx").c_str(), 0604), 0);
  ASSERT_TRUE(scratch_.write("propio.xlsx", "old"));
  ASSERT_EQ(::chmod(path("propio.xlsx").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("viejo.xlsx", path("enlace.xlsx").c_str()), 0);
  RecordingWriter writer;
  struct Case {
    const char* output;
    const char* becomes;
    unsigned mode;
  } cases[] = {{"nuevo.xlsx", "nuevo.xlsx", 0620},
               {"viejo.xlsx", "viejo.xlsx", 0600},  // others may not read the register
               {"propio.xlsx", "propio.xlsx", 0600},
               {"enlace.xlsx", "viejo.xlsx", 0600}};
  for (const Case& c : cases) {
    writer.calls.clear();
    const Outcome r = export_with({"--format=xlsx", "--output=" + path(c.output)}, &writer);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(writer.calls.size(), 1u);
    EXPECT_EQ(writer.calls[0].file.path, real(c.becomes)) << c.output;
    EXPECT_EQ(writer.calls[0].file.temporary, real(std::string(".") + c.becomes + ".alumnos-tmp"));
    EXPECT_EQ(writer.calls[0].file.mode, c.mode) << c.output;
  }
}

// Standard output that is the register or a file of its (as after `export >> alumno.dat`)
// is refused for every format of every command that writes there; `-` sends a workbook
// there, but never to a terminal.
TEST_F(Workbook, StandardOutputThatIsARegisterOrATerminalIsRefused) {
  ASSERT_TRUE(scratch_.write("alumno.dat.bak", "copia"));
  RecordingWriter writer;
  struct Run {
    cmd::CommandFunction run;
    std::vector<std::string> args;
  } runs[] = {
      {cmd::export_command, {}},
      {cmd::export_command, {"--format=jsonl"}},
      {cmd::export_command, {"--format=xlsx", "--output=-"}},
      {cmd::list_command, {}},
      {cmd::list_command, {"--format=csv"}},
      {cmd::list_command, {"--format=xlsx", "--output=-"}},
      {cmd::find_records_command, {"ana"}},
      {cmd::find_records_command, {"ana", "--format=jsonl"}},
      {cmd::show_command, {"1000"}},
      {cmd::show_command, {"1000", "--format=csv"}},
      {cmd::check_command, {}},
  };
  const std::string before = scratch_.read("alumno.dat");
  for (const auto& [file, what] :
       {std::pair<std::string, std::string>{"alumno.dat",
                                            "el archivo de alumnos " + path("alumno.dat")},
        {"alumno.dat.bak", "un archivo auxiliar de " + path("alumno.dat") + " (alumno.dat.bak)"}}) {
    outputs_.stdout_file = path(file);
    for (const Run& run : runs) {
      SCOPED_TRACE(file + " " + testing::PrintToString(run.args));
      const Outcome r =
          support::run_command(run.run, path("alumno.dat"), options_with(&writer), run.args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      EXPECT_EQ(r.err, "alumnos: -: la salida estandar es " + what + ": nada escrito\n");
    }
  }
  EXPECT_TRUE(writer.calls.empty());
  EXPECT_EQ(scratch_.read("alumno.dat"), before);

  // Another file: the workbook goes out there, by the writer's stream.
  ASSERT_TRUE(scratch_.write("salida", ""));
  outputs_.stdout_file = path("salida");
  Outcome r = export_with({"--format=xlsx", "--output=-"}, &writer);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "PKalumnos");
  ASSERT_EQ(writer.calls.size(), 1u);
  EXPECT_TRUE(writer.calls[0].streamed);
  // A terminal takes every text, but no workbook.
  outputs_.stdout_terminal = true;
  writer.calls.clear();
  r = export_with({"--format=xlsx", "--output=-"}, &writer);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "alumnos: -: la salida estandar es una terminal: un libro xlsx no se escribe en ella "
            "(redirijala a un archivo o use --output=ARCHIVO)\n");
  EXPECT_TRUE(writer.calls.empty());
  r = export_with({}, &writer);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out, "");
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
  if (!have_unzip())
    GTEST_SKIP() << "unzip is not installed (Debian/Ubuntu: apt-get install unzip)";
  ASSERT_EQ(::chmod(path("alumno.dat").c_str(), 0640), 0);
  const std::string book = path("alumnos.xlsx");
  const Outcome r =
      export_with({"--format=xlsx", "--output=" + book}, &support::system_workbook_writer());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");

  // The names as text, in the order the sheet first holds them, accents as they are.
  const std::string strings = unzip_member(book, "xl/sharedStrings.xml");
  std::size_t at = 0;
  for (const char* s :
       {"<t>ci</t>", "<t>nombre</t>", "<t>appat</t>", "<t>apmat</t>", "<t>Jos\xC3\xA9</t>",
        "<t>Mu\xC3\xB1oz</t>", "<t>0012</t>", "<t>Ana</t>", "<t>=1+1</t>",
        "<t>\xC3\x91"
        "and\xC3\xBA</t>"}) {
    const auto found = strings.find(s, at);
    EXPECT_NE(found, std::string::npos) << s << " in " << strings;
    if (found != std::string::npos) at = found;
  }
  // The CI as numbers (a cell without a type), the names as shared strings, the header
  // in the bold style (s="1"), and the header row kept in view.
  const std::string sheet = unzip_member(book, "xl/worksheets/sheet1.xml");
  for (const char* s :
       {"<c r=\"A1\" s=\"1\" t=\"s\">", "<c r=\"A2\"><v>127</v></c>", "<c r=\"A3\"><v>1000</v></c>",
        "<c r=\"A4\"><v>4294967295</v></c>", "<c r=\"B2\" t=\"s\">", "<c r=\"C4\" t=\"s\">",
        "state=\"frozen\"", "<col min=\"1\" max=\"1\" width=\"12"}) {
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

// The names in the scratch folder, sorted.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(Workbook, TheRealWriterTellsWhatFailed) {
  const platform::Sheet sheet = cmd::students_sheet({}, false);
  const platform::WorkbookFile book{path("a.xlsx"), path(".a.xlsx.alumnos-tmp"), 0600};
  // A library that is not there: named, with the loader's words, and nothing written.
  const platform::WorkbookOutcome missing =
      platform::XlsxWriter("libalumnos-no-such-library.so.9").write(book, sheet);
  EXPECT_FALSE(missing.written);
  EXPECT_EQ(missing.error, 0);
  EXPECT_EQ(missing.detail.rfind("falta la biblioteca libalumnos-no-such-library.so.9 para "
                                 "escribir xlsx (libalumnos-no-such-library.so.9: cannot open "
                                 "shared object file",
                                 0),
            0u)
      << missing.detail;
  // A library without the functions: the first one missing, and the loader's words.
  const platform::WorkbookOutcome other = platform::XlsxWriter("libz.so.1").write(book, sheet);
  EXPECT_FALSE(other.written);
  EXPECT_EQ(other.detail.rfind("la biblioteca libz.so.1 no tiene la funcion workbook_new (", 0), 0u)
      << other.detail;
  EXPECT_NE(other.detail.find("undefined symbol: workbook_new"), std::string::npos) << other.detail;
  EXPECT_FALSE(fs::exists(path("a.xlsx")));
  // A folder that is not there: the errno of the call, and nothing left anywhere.
  const platform::WorkbookOutcome no_folder = support::system_workbook_writer().write(
      {path("no/a.xlsx"), path("no/.a.xlsx.alumnos-tmp"), 0600}, sheet);
  EXPECT_FALSE(no_folder.written);
  EXPECT_EQ(no_folder.error, ENOENT);
  EXPECT_EQ(names_in(scratch_.dir()), (std::vector<std::string>{"alumno.dat"}));
}

// The program's own look at standard output and at a folder's letter case.
TEST_F(Workbook, ThePosixOutputFilesSayWhatStandardOutputIsAndWhetherCaseCounts) {
  const platform::PosixOutputFiles files;
  struct stat st;
  platform::FileInfo info;
  bool terminal = true;
  ASSERT_EQ(::fstat(STDOUT_FILENO, &st), 0);
  ASSERT_TRUE(files.standard_output(info, terminal));
  EXPECT_EQ(info.device, static_cast<std::uint64_t>(st.st_dev));
  EXPECT_EQ(info.inode, static_cast<std::uint64_t>(st.st_ino));
  EXPECT_EQ(terminal, ::isatty(STDOUT_FILENO) == 1);
  // The test's folder is on a file system that keeps case (ext4, tmpfs); a folder that
  // cannot be looked at is taken as ignoring it, which keeps more names apart.
  EXPECT_FALSE(files.ignores_case(scratch_.dir()));
  EXPECT_TRUE(files.ignores_case(path("no-such-folder")));
}

// The library's version against the header's: the same major and minor, fixes at least.
TEST(WorkbookLibrary, AVersionFitsTheHeadersWhenOnlyItsFixesAreNewer) {
  EXPECT_TRUE(platform::xlsx_version_fits("1.1.4", "1.1.4"));
  EXPECT_TRUE(platform::xlsx_version_fits("1.1.7", "1.1.4"));
  EXPECT_FALSE(platform::xlsx_version_fits("1.1.3", "1.1.4"));
  EXPECT_FALSE(platform::xlsx_version_fits("1.2.0", "1.1.4"));
  EXPECT_FALSE(platform::xlsx_version_fits("2.1.4", "1.1.4"));
  EXPECT_FALSE(platform::xlsx_version_fits("", "1.1.4"));
}

TEST_F(Workbook, TheRealWriterReplacesWholeAndLeavesNothingBehind) {
  const platform::Sheet sheet = cmd::students_sheet({{0, {}, {}}}, false);
  // An old file, and a temporary left by a run killed between its link and its rename.
  ASSERT_TRUE(scratch_.write("a.xlsx", "old"));
  ASSERT_TRUE(scratch_.write(".a.xlsx.alumnos-tmp", "left"));
  const platform::WorkbookOutcome done = support::system_workbook_writer().write(
      {path("a.xlsx"), path(".a.xlsx.alumnos-tmp"), 0604}, sheet);
  EXPECT_TRUE(done.written) << done.detail << done.error;
  EXPECT_EQ(scratch_.read("a.xlsx").substr(0, 2), "PK");
  struct stat st;
  ASSERT_EQ(::stat(path("a.xlsx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
  EXPECT_EQ(names_in(scratch_.dir()), (std::vector<std::string>{"a.xlsx", "alumno.dat"}));
}

// For standard output the workbook is made in a file with no name in $TMPDIR, then copied
// out whole: the same archive, and nothing left in the folder.
TEST_F(Workbook, TheRealWriterStreamsAWholeWorkbookAndLeavesNoTemporary) {
  ASSERT_TRUE(fs::create_directory(path("tmp")));
  const char* had = std::getenv("TMPDIR");
  const std::string kept = had != nullptr ? had : "";
  ::setenv("TMPDIR", path("tmp").c_str(), 1);
  struct Sink final : platform::WorkbookSink {
    bool write(std::string_view bytes) override {
      text.append(bytes);
      return true;
    }
    std::string text;
  } sink;
  const platform::WorkbookOutcome done =
      support::system_workbook_writer().stream(cmd::students_sheet({}, false), sink);
  // A folder of temporaries that is not there is named.
  ::setenv("TMPDIR", path("no-tmp").c_str(), 1);
  const platform::WorkbookOutcome nowhere =
      support::system_workbook_writer().stream(cmd::students_sheet({}, false), sink);
  if (had != nullptr) {
    ::setenv("TMPDIR", kept.c_str(), 1);
  } else {
    ::unsetenv("TMPDIR");
  }
  EXPECT_TRUE(done.written) << done.detail << done.error;
  EXPECT_TRUE(names_in(path("tmp")).empty());
  EXPECT_FALSE(nowhere.written);
  EXPECT_EQ(nowhere.detail, path("no-tmp") + ": no existe el archivo");
  // A whole zip archive: its first member's header first, its central directory's end
  // (22 bytes, no comment) last, and the sheet in it.
  ASSERT_GT(sink.text.size(), 22u);
  EXPECT_EQ(sink.text.substr(0, 4), std::string("PK\x03\x04"));
  EXPECT_EQ(sink.text.substr(sink.text.size() - 22, 4), std::string("PK\x05\x06"));
  EXPECT_NE(sink.text.find("xl/worksheets/sheet1.xml"), std::string::npos);
}

}  // namespace
