// The command line of the real program: the screens on the file given with -f (in tmux at
// 80x25), and the commands as whole processes, with their exit statuses, standard output
// and standard error, without a terminal and beside one.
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
#include "e2e/tmux.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::file_image;

// The first number is the slot, the CI's remainder by 127 where that is free: 1000 = 7 * 127 + 111
// gives slot 111, and 127 gives slot 0. 254 also gives 0, which is taken, so it lies in slot 1.
// The final 0 is its borrado, which marks it deleted; records that leave it out are live and
// export as 1.
const std::vector<support::Stored> kStudents = {
    {111, 1000, "Ana", "Perez", "Lopez"},
    {0, 127, "Jos\x82", "Mu\xA4oz", "Peña"},  // code page 850 and UTF-8
    {1, 254, "Borrado", "Uno", "Dos", 0},
};

// ---- The screens on the file given with -f ----

class FileOptionJourney : public e2e::SessionTest {};

TEST_F(FileOptionJourney, AddScreenCreatesAndFillsTheGivenFileAndNoOther) {
  auto& s = session();
  e2e::Program p;
  p.args = {"-f", "otro.dat"};
  ASSERT_TRUE(e2e::start_at_menu(s, p));
  const support::Stored ana = {111, 1000, "Ana", "Perez", "Lopez"};
  ASSERT_TRUE(e2e::add_students(s, {e2e::typed_as(ana)}));
  ASSERT_TRUE(e2e::quit_from_menu(s));
  // The whole listing is compared, so a stray alumno.dat or any other listed leftover fails here
  // as well as a missing otro.dat.
  EXPECT_EQ(s.files(), std::vector<std::string>{"otro.dat"});
  const auto bytes = s.read_file("otro.dat");
  EXPECT_TRUE(bytes && *bytes == file_image({ana}))
      << e2e::describe_differences(bytes, file_image({ana}));
}

TEST_F(FileOptionJourney, QueryReadsTheGivenFileInAnotherFolderNotAlumnoDat) {
  auto& s = session();
  // This decoy holds the same CI under other names, so a program that read alumno.dat would still
  // find a record and fail only at the record screen below.
  ASSERT_TRUE(s.write_file("alumno.dat", file_image({{111, 1000, "Otra", "Persona", "X"}})));
  fs::create_directory(s.path("datos"));
  ASSERT_TRUE(s.write_file("datos/curso.dat", file_image(kStudents)));
  e2e::Program p;
  // The long form with an equals sign, where the other two journeys give -f and the name as
  // separate words.
  p.args = {"--file=datos/curso.dat"};
  ASSERT_TRUE(e2e::start_at_menu(s, p));
  ASSERT_TRUE(s.send_text("C"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_entry_screen(), "the query screen's CI entry"));
  ASSERT_TRUE(e2e::type_line(s, "1000"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_choice_screen(), "the choice screen"));
  ASSERT_TRUE(s.send_text("P"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_record_screen("1000", "Ana", "Perez", "Lopez"),
                               "the record of the given file"));
  ASSERT_TRUE(s.send_text("N"));
  ASSERT_TRUE(e2e::wait_menu(s));
  ASSERT_TRUE(e2e::quit_from_menu(s));
}

TEST_F(FileOptionJourney, DeleteScreenOnAMissingGivenFileEndsWithTheOpenError) {
  auto& s = session();
  // With a full alumno.dat at hand, falling back to it would open without error, so the expected
  // failure can come only from falta.dat.
  ASSERT_TRUE(s.write_file("alumno.dat", file_image(kStudents)));  // there, but not the one
  e2e::Program p;
  p.args = {"-f", "falta.dat"};
  ASSERT_TRUE(e2e::start_at_menu(s, p));
  ASSERT_TRUE(e2e::open_failure_ends_the_program(s, "B", texts::kOpenError, "no existe el archivo",
                                                 "falta.dat"));
  // falta.dat must not appear either: a failed open for deletion creates nothing.
  EXPECT_EQ(s.files(), std::vector<std::string>{"alumno.dat"});
}

// A command in the pane: it prints its output as plain lines, never takes the screen over,
// and leaves the terminal settings as they were.
TEST_F(FileOptionJourney, ACommandBesideATerminalLeavesItAlone) {
  auto& s = session();
  ASSERT_TRUE(s.write_file("alumno.dat", file_image(kStudents)));
  e2e::Program p;
  p.args = {"export"};
  ASSERT_TRUE(s.start(p));
  // The exit is awaited before the capture, so the pane already holds all the output.
  EXPECT_EQ(s.wait_exit(), 0);
  const e2e::Screen screen = s.capture();
  EXPECT_FALSE(screen.alternate);
  EXPECT_EQ(screen.text(1, 1, 21), "ci,nombre,appat,apmat") << screen.dump();
  EXPECT_EQ(screen.text(1, 2, 19), "127,José,Muñoz,Peña") << screen.dump();
  // The width is one more than the 20 characters of the row; the blank in the last cell shows that
  // nothing follows the final name.
  EXPECT_EQ(screen.text(1, 3, 21), "1000,Ana,Perez,Lopez ") << screen.dump();
  EXPECT_EQ(s.stty_after(), s.stty_before());
}

// ---- The commands as whole processes, without a terminal ----

using Result = e2e::CommandResult;

class CommandProcess : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  void write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(scratch_.write(name, bytes));
  }
  // Binary mode keeps every byte for comparison with file_image. A file that cannot be opened
  // reads as an empty string, the same as an empty file.
  static std::string read(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // The program as a command in the test's folder; standard output to `out_path` when given
  // (then not read back).
  Result run(const std::vector<std::string>& args, const std::string& out_path = "") {
    return e2e::run_command(dir_, args, "", out_path);
  }

  // Must stay declared before dir_, whose initializer calls scratch_.dir(): members are built in
  // declaration order.
  support::ScratchDir scratch_;
  const fs::path dir_ = scratch_.dir();
};

TEST_F(CommandProcess, ExportPrintsTheRecordsAndNothingElse) {
  write("alumno.dat", file_image(kStudents));
  const Result csv = run({"export"});
  EXPECT_EQ(csv.status, 0);
  // The deleted 254 is left out, each row ends in CR LF, and the name stored in code page 850
  // comes out in UTF-8 like the others.
  EXPECT_EQ(csv.out, "ci,nombre,appat,apmat\r\n127,José,Muñoz,Peña\r\n1000,Ana,Perez,Lopez\r\n");
  EXPECT_EQ(csv.err, "");

  // --all brings in the deleted record, and the slot and borrado fields tell it apart: borrado is
  // 1 for a live record and 0 for a deleted one.
  const Result json = run({"-f", "alumno.dat", "export", "--format=jsonl", "--all"});
  EXPECT_EQ(json.status, 0);
  // One object a line, each line ended by a line feed.
  EXPECT_EQ(json.out,
            R"({"slot":0,"ci":127,"nombre":"José","appat":"Muñoz","apmat":"Peña","borrado":1}
{"slot":1,"ci":254,"nombre":"Borrado","appat":"Uno","apmat":"Dos","borrado":0}
{"slot":111,"ci":1000,"nombre":"Ana","appat":"Perez","apmat":"Lopez","borrado":1}
)");
  EXPECT_EQ(json.err, "");
  // Exporting is read-only: the name in code page 850 keeps its original bytes in the file even
  // though it was printed converted.
  EXPECT_EQ(read(dir_ / "alumno.dat"), file_image(kStudents));
}

TEST_F(CommandProcess, CheckReportsOnStdoutAndItsStatusSaysWhetherTheFileIsSound) {
  write("bueno.dat", file_image(kStudents));
  const Result sound = run({"-f", "bueno.dat", "check"});
  EXPECT_EQ(sound.status, 0);
  // The three counts cover every slot: 2 + 1 + 122 = 125.
  EXPECT_EQ(sound.out, "bueno.dat: correcto (2 vivos, 1 borrado, 122 sin usar)\n");
  EXPECT_EQ(sound.err, "");

  // Two faults at once, a borrado of 7 and a short file. Slot 111 takes bytes 7326 to 7391, so the
  // cut at 8000 leaves it whole and its bad value can still be reported.
  write("malo.dat", file_image({{111, 1000, "Ana", "Perez", "Lopez", 7}}).substr(0, 8000));
  const Result damaged = run({"-f", "malo.dat", "check"});
  EXPECT_EQ(damaged.status, 1);
  // The record with borrado 7 counts as deleted, not live, and the slots lost to the cut count as
  // unused, so the total is still 125.
  EXPECT_EQ(damaged.out,
            "malo.dat: tiene 8000 bytes; debe tener 8250 (125 registros de 66 bytes)\n"
            "malo.dat: slot 111: borrado vale 7 (debe ser 0 o 1)\n"
            "malo.dat: 2 problemas (0 vivos, 1 borrado, 124 sin usar)\n");
  // A damaged file is a finding, not a failure of the command: the report stays on standard output
  // and only the status changes.
  EXPECT_EQ(damaged.err, "");
}

TEST_F(CommandProcess, HelpAndVersionOnStdoutUsageErrorsOnStderrWithStatusTwo) {
  const Result help = run({"--help"});
  EXPECT_EQ(help.status, 0);
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of the help text free to change.
  EXPECT_EQ(help.out.rfind("Uso: alumnos [-f ARCHIVO]\n", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");

  const Result version = run({"--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("alumnos ", 0), 0u);
  EXPECT_EQ(version.out.back(), '\n');
  EXPECT_NE(version.out.find("\nCopyright (C) 2026 "), std::string::npos) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 2) << version.out;
  EXPECT_EQ(version.err, "");

  // A known command with extra letters, which must be rejected rather than taken as export.
  const Result wrong = run({"exportar"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_EQ(wrong.out, "");
  EXPECT_EQ(wrong.err,
            "alumnos: orden desconocida: 'exportar'\n"
            "alumnos: Pruebe 'alumnos --help' para mas informacion.\n");
  // run_process leaves the last run's output here, so this checks on disk that the usage error
  // wrote nothing to it.
  EXPECT_TRUE(fs::is_empty(dir_ / ".stdout"));
  // Nothing was created by any of them.
  for (const auto& entry : fs::directory_iterator(dir_)) {
    // The runs' own .stdout and .stderr begin with a dot; any other name would have been made by
    // the program.
    EXPECT_EQ(entry.path().filename().string().front(), '.') << entry.path();
  }
}

TEST_F(CommandProcess, FailuresGoToStderrWithStatusOne) {
  const Result missing = run({"export"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "alumnos: alumno.dat: no existe el archivo\n");
  // Reading a missing file must not create it.
  EXPECT_FALSE(fs::exists(dir_ / "alumno.dat"));

  write("alumno.dat", file_image(kStudents));
  // On Linux every write to /dev/full fails for lack of space. An output this small may sit in a
  // buffer until the end, so the program has to notice a failed flush too, not just a failed
  // print.
  const Result full = run({"export"}, "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err,
            "alumnos: no se pudo escribir la salida: no queda espacio en el dispositivo\n");
}

}  // namespace
