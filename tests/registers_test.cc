// Several registers at once (`-f` more than once), in process through the command line as
// the program parses it: show, find, list, export and check over two registers and one that
// is missing; each row naming its register; list sorting across them; the same file given
// twice; and the workbook of several, in one sheet, no more readable than any of them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "commands/commands.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"

using studentfile::FileOptions;

namespace {

using support::file_image;
using support::Outcome;

// Each CI in its home slot (CI mod 127), so that show finds it.
const std::vector<support::Stored> kClassA = {
    {0, 127, "José", "Muñoz", "Peña"},
    {111, 1000, "Ana", "Perez", "Lopez"},
    {1, 128, "Viejo", "Borrado", "Zeta", 0},
};
// Both CIs are below 127, so each is its own home slot. The surnames fall between those of kClassA
// (Alvarez, Muñoz, Nuñez, Perez), so a listing that merely joined the two files would come out in
// the wrong order.
const std::vector<support::Stored> kClassB = {
    {5, 5, "Beto", "Alvarez", "Zapata"},
    {6, 6, "Ana", "Nuñez", "Arce"},
};

// Keeps what it is asked to write.
struct RecordingWriter final : platform::WorkbookWriter {
  // Touches no disk: it keeps copies for the test to look at and reports success, so a run that
  // exports a workbook ends as if the file had been made.
  platform::WorkbookOutcome write(const platform::WorkbookFile& file,
                                  const platform::Sheet& sheet) const override {
    sheets.push_back(sheet);
    files.push_back(file);
    return {true, 0, {}};
  }
  // Pushes an empty WorkbookFile beside the sheet, so that sheets[i] and files[i] still belong to
  // the same call.
  platform::WorkbookOutcome stream(const platform::Sheet& sheet,
                                   platform::WorkbookSink& /*sink*/) const override {
    sheets.push_back(sheet);
    files.emplace_back();
    return {true, 0, {}};
  }
  // Mutable because write and stream are const in the interface and still have to record.
  mutable std::vector<platform::Sheet> sheets;
  mutable std::vector<platform::WorkbookFile> files;
};

// Gives each test a fresh folder with both registers and makes it the working directory. That
// directory belongs to the whole process, so it has to be put back after the test.
class Registers : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running, so no test works on half-prepared files
  // or in the wrong folder.
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    ASSERT_TRUE(scratch_.write("a.dat", file_image(kClassA)));
    ASSERT_TRUE(scratch_.write("b.dat", file_image(kClassB)));
    ASSERT_EQ(::chdir(scratch_.dir().c_str()), 0);  // the names as a user gives them
  }
  // Without this the next test would take this scratch folder as its home_.
  void TearDown() override { std::filesystem::current_path(home_); }

  // `alumnos WORDS...` in the scratch folder.
  Outcome run(std::vector<std::string> words) {
    // The program name goes in first, as argv[0]; words is taken by value so that it can be
    // changed here.
    words.insert(words.begin(), "alumnos");
    std::vector<char*> argv;
    // argv points into the strings of words, so words must not grow or shrink from here until the
    // command line has run.
    for (std::string& w : words) argv.push_back(w.data());
    // argv ends in a null pointer, as main's does; the count passed below is words.size(), which
    // leaves it out.
    argv.push_back(nullptr);
    cmd::Environment options(support::real_file_options());
    // Workbooks go to the recorder, which lives as long as the fixture, so its sheets add up over
    // the runs of one test.
    options.workbooks = &writer_;
    return support::run_on_strings([&](cmd::Input& in, cmd::Output& out, cmd::Output& err) {
      return app::run_command_line(static_cast<int>(words.size()), argv.data(), options, in, out,
                                   err, [](const std::string&, const FileOptions&) { return 0; });
    });
  }

  support::ScratchDir scratch_;
  // Read while the fixture is being constructed, before SetUp changes the directory.
  std::filesystem::path home_ = std::filesystem::current_path();
  RecordingWriter writer_;
};

TEST_F(Registers, EachRowNamesItsRegisterAndListSortsAcrossThem) {
  struct Case {
    std::vector<std::string> words;
    std::string out;
  };
  // list and find sort over the registers together: Nuñez of b.dat comes before Perez of a.dat,
  // though a.dat was given first. export keeps the order of the -f options and, within a file,
  // that of the slots. With --all a deleted record is sorted among the rest; export then adds its
  // slot and the raw flag, where 0 is deleted and 1 is live.
  const Case cases[] = {
      {{"-f", "a.dat", "-f", "b.dat", "list"},
       "Archivo    CI  Apellido paterno  Apellido materno  Nombre\n"
       "b.dat       5  Alvarez           Zapata            Beto\n"
       "a.dat     127  Muñoz             Peña              José\n"
       "b.dat       6  Nuñez             Arce              Ana\n"
       "a.dat    1000  Perez             Lopez             Ana\n"
       "4 alumnos\n"},
      {{"-f", "b.dat", "--file=a.dat", "list", "--sort=apmat", "--all"},
       "  Archivo    CI  Apellido paterno  Apellido materno  Nombre\n"
       "  b.dat       6  Nuñez             Arce              Ana\n"
       "  a.dat    1000  Perez             Lopez             Ana\n"
       "  a.dat     127  Muñoz             Peña              José\n"
       "  b.dat       5  Alvarez           Zapata            Beto\n"
       "* a.dat     128  Borrado           Zeta              Viejo\n"
       "4 alumnos, 1 borrado (marcados con *)\n"},
      {{"-f", "a.dat", "-f", "b.dat", "find", "ana", "--format=csv"},
       "archivo,ci,nombre,appat,apmat\r\nb.dat,6,Ana,Nuñez,Arce\r\na.dat,1000,Ana,Perez,Lopez\r\n"},
      {{"-f", "a.dat", "-f", "b.dat", "export", "--format=jsonl"},
       R"({"archivo":"a.dat","ci":127,"nombre":"José","appat":"Muñoz","apmat":"Peña"})"
       "\n"
       R"({"archivo":"a.dat","ci":1000,"nombre":"Ana","appat":"Perez","apmat":"Lopez"})"
       "\n"
       R"({"archivo":"b.dat","ci":5,"nombre":"Beto","appat":"Alvarez","apmat":"Zapata"})"
       "\n"
       R"({"archivo":"b.dat","ci":6,"nombre":"Ana","appat":"Nuñez","apmat":"Arce"})"
       "\n"},
      {{"-f", "a.dat", "-f", "b.dat", "export", "--all", "--delimiter=;"},
       "archivo;slot;ci;nombre;appat;apmat;borrado\r\na.dat;0;127;José;Muñoz;Peña;1\r\n"
       "a.dat;1;128;Viejo;Borrado;Zeta;0\r\na.dat;111;1000;Ana;Perez;Lopez;1\r\n"
       "b.dat;5;5;Beto;Alvarez;Zapata;1\r\nb.dat;6;6;Ana;Nuñez;Arce;1\r\n"},
      {{"-f", "a.dat", "-f", "b.dat", "show", "6"},
       "Archivo          : b.dat\nNumero CI        : 6\nNombre           : Ana\n"
       "Apellido Paterno : Nuñez\nApellido Materno : Arce\n"},
      {{"-f", "a.dat", "-f", "b.dat", "show", "6", "--format=csv"},
       "archivo,ci,nombre,appat,apmat\r\nb.dat,6,Ana,Nuñez,Arce\r\n"},
      {{"-f", "a.dat", "-f", "b.dat", "check"},
       "a.dat: correcto (2 vivos, 1 borrado, 122 sin usar)\n"
       "b.dat: correcto (2 vivos, 0 borrados, 123 sin usar)\n"},
  };
  // Errors must be empty too, so a warning printed beside the right output also fails.
  for (const Case& c : cases) {
    const Outcome r = run(c.words);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, c.out) << r;
    EXPECT_EQ(r.err, "") << r;
  }
}

// Status 1 goes with complete output here: show finds CI 1000 in a.dat and still returns 1,
// because one register could not be read.
TEST_F(Registers, AMissingRegisterIsToldAndTheOthersAreStillRead) {
  const std::string missing = "alumnos: falta.dat: no existe el archivo\n";
  struct Case {
    std::vector<std::string> command;
    std::string out;
  };
  const Case cases[] = {
      {{"find", "ana"},
       "Archivo    CI  Apellido paterno  Apellido materno  Nombre\n"
       "b.dat       6  Nuñez             Arce              Ana\n"
       "a.dat    1000  Perez             Lopez             Ana\n"
       "2 alumnos\n"},
      {{"list", "--sort=ci", "--format=csv"},
       "archivo,ci,nombre,appat,apmat\r\nb.dat,5,Beto,Alvarez,Zapata\r\nb.dat,6,Ana,Nuñez,Arce\r\n"
       "a.dat,127,José,Muñoz,Peña\r\na.dat,1000,Ana,Perez,Lopez\r\n"},
      {{"export"},
       "archivo,ci,nombre,appat,apmat\r\na.dat,127,José,Muñoz,Peña\r\na.dat,1000,Ana,Perez,"
       "Lopez\r\n"
       "b.dat,5,Beto,Alvarez,Zapata\r\nb.dat,6,Ana,Nuñez,Arce\r\n"},
      {{"check"},
       "a.dat: correcto (2 vivos, 1 borrado, 122 sin usar)\n"
       "b.dat: correcto (2 vivos, 0 borrados, 123 sin usar)\n"},
      {{"show", "1000", "--format=jsonl"},
       R"({"archivo":"a.dat","ci":1000,"nombre":"Ana","appat":"Perez","apmat":"Lopez"})"
       "\n"},
  };
  for (const Case& c : cases) {
    // The missing file stands between the two good ones, so the rows of b.dat prove that reading
    // went on after the failure.
    std::vector<std::string> words = {"-f", "a.dat", "-f", "falta.dat", "-f", "b.dat"};
    words.insert(words.end(), c.command.begin(), c.command.end());
    const Outcome r = run(words);
    EXPECT_EQ(r.status, 1) << c.command[0] << "\n" << r;  // as grep with several files
    EXPECT_EQ(r.out, c.out) << r;
    // The whole of the error text is compared, so the missing file must be told exactly once.
    EXPECT_EQ(r.err, missing) << r;
  }
}

// A CI in two registers (a student who changed class): show gives both, each under the
// name of its register; check reports each register on its own and fails for either.
TEST_F(Registers, ShowGivesTheCiOfEveryRegisterAndCheckFailsForAnyOne) {
  // Slot 111 is the home of CI 1000 (1000 - 7 * 127 = 111), so the flag 3 is the only thing wrong
  // with this record.
  ASSERT_TRUE(scratch_.write("b.dat", file_image({{111, 1000, "Ana", "Perez", "Lopez", 3}})));
  // The same CI with another maternal surname, Gil for Lopez, so that the two records can be told
  // apart in the output.
  ASSERT_TRUE(scratch_.write("c.dat", file_image({{111, 1000, "Ana", "Perez", "Gil"}})));
  // b.dat is left out of this run, so nothing is wrong and the status is 0. A blank line parts the
  // two records.
  Outcome r = run({"-f", "a.dat", "-f", "c.dat", "show", "1000"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(r.out,
            "Archivo          : a.dat\nNumero CI        : 1000\nNombre           : Ana\n"
            "Apellido Paterno : Perez\nApellido Materno : Lopez\n"
            "\n"
            "Archivo          : c.dat\nNumero CI        : 1000\nNombre           : Ana\n"
            "Apellido Paterno : Perez\nApellido Materno : Gil\n");
  r = run({"-f", "a.dat", "-f", "b.dat", "-f", "c.dat", "check"});
  EXPECT_EQ(r.status, 1) << r;
  // The problem goes to standard output with the rest of the report, and c.dat is still checked
  // after it. The record flagged 3 is counted as deleted, not live: 0 + 1 + 124 gives the same 125
  // slots as the other files.
  EXPECT_EQ(r.out,
            "a.dat: correcto (2 vivos, 1 borrado, 122 sin usar)\n"
            "b.dat: slot 111: borrado vale 3 (debe ser 0 o 1)\n"
            "b.dat: 1 problema (0 vivos, 1 borrado, 124 sin usar)\n"
            "c.dat: correcto (1 vivo, 0 borrados, 124 sin usar)\n");
}

// One message stands for all the registers, instead of one for each that had no match.
TEST_F(Registers, NothingFoundInAnyRegisterIsOneLine) {
  Outcome r = run({"-f", "a.dat", "-f", "b.dat", "find", "zz"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "alumnos: ningun alumno coincide en ningun registro\n");
  r = run({"-f", "a.dat", "-f", "b.dat", "show", "999"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "alumnos: CI 999 no existe en ningun registro\n");
}

TEST_F(Registers, OneFileUnderTwoNamesIsAUsageError) {
  // The link's target is relative and is looked up from the link's own folder, which is the
  // scratch folder.
  ASSERT_EQ(::symlink("a.dat", "enlace.dat"), 0);
  // A hard link has no target to follow: only the identity of the file itself shows that otro.dat
  // is b.dat.
  ASSERT_EQ(::link("b.dat", "otro.dat"), 0);
  struct Case {
    std::vector<std::string> words;
    std::string message;
  };
  // A name repeated letter for letter has its own message; the other cases differ in spelling and
  // are the same file underneath. In the third, the matching names are not next to each other, so
  // comparing neighbours would not be enough. The message gives the names in the order of the
  // command line.
  const Case cases[] = {
      {{"-f", "a.dat", "-f", "a.dat", "list"}, "el archivo 'a.dat' se dio dos veces con -f"},
      {{"-f", "a.dat", "-f", "./a.dat", "list"}, "'a.dat' y './a.dat' son el mismo archivo"},
      {{"-f", "a.dat", "-f", "b.dat", "-f", "enlace.dat", "list"},
       "'a.dat' y 'enlace.dat' son el mismo archivo"},
      {{"-f", "otro.dat", "-f", "b.dat", "list"}, "'otro.dat' y 'b.dat' son el mismo archivo"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.words);
    // Status 2 marks a usage error, against 1 for a register that is missing or a CI that is not
    // found.
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_EQ(r.out, "") << r;
    EXPECT_EQ(r.err, "alumnos: " + c.message +
                         "\nalumnos: Pruebe 'alumnos list --help' para mas informacion.\n")
        << r;
  }
}

TEST_F(Registers, AChangingCommandTakesOneFileAndChangesNothing) {
  // The first element spells out its type so that the braced list has one to deduce; the others
  // are converted to it.
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"delete", "1000"}, {"add", "9", "A", "B", "C"}, {"purge"}}) {
    std::vector<std::string> words = {"-f", "a.dat", "-f", "b.dat"};
    words.insert(words.end(), command.begin(), command.end());
    const Outcome r = run(words);
    EXPECT_EQ(r.status, 2) << r;
    EXPECT_EQ(r.err, "alumnos: " + command[0] +
                         " cambia el registro: -f admite uno solo\nalumnos: Pruebe 'alumnos " +
                         command[0] + " --help' para mas informacion.\n");
  }
  // Compared byte for byte after all three commands. a.dat holds both CI 1000 and a deleted
  // record, so delete and purge would have had something to work on.
  EXPECT_EQ(scratch_.read("a.dat"), file_image(kClassA));
  EXPECT_EQ(scratch_.read("b.dat"), file_image(kClassB));
}

TEST_F(Registers, AWorkbookOfSeveralIsOneSheetNoMoreReadableThanAnyOfThem) {
  // The two modes differ on purpose: 0664 lets others read and 0640 does not. The workbook must
  // get 0640, the bits that both files grant.
  ASSERT_EQ(::chmod("a.dat", 0664), 0);
  ASSERT_EQ(::chmod("b.dat", 0640), 0);
  Outcome r = run({"-f", "a.dat", "-f", "b.dat", "export", "--format=xlsx", "--output=x.xlsx"});
  EXPECT_EQ(r.status, 0) << r;
  ASSERT_EQ(writer_.sheets.size(), 1u);
  // This reference points into a vector that grows with the next workbook, which may move its
  // elements: don't use it after another run.
  const platform::Sheet& sheet = writer_.sheets[0];
  // A header, two live records of a.dat and two of b.dat; the deleted record is left out.
  ASSERT_EQ(sheet.rows.size(), 5u);
  EXPECT_EQ(sheet.rows[0][0].text, "archivo");
  EXPECT_EQ(sheet.rows[0][1].text, "ci");
  EXPECT_EQ(sheet.rows[1][0].text, "a.dat");
  EXPECT_EQ(sheet.rows[4][0].text, "b.dat");
  EXPECT_EQ(sheet.rows[4][1].number, 6);
  EXPECT_EQ(writer_.files[0].mode, 0640u);
  // list writes the same sheet of its records, in its order.
  r = run({"-f", "a.dat", "-f", "b.dat", "list", "--format=xlsx", "--output=y.xlsx"});
  EXPECT_EQ(r.status, 0) << r;
  ASSERT_EQ(writer_.sheets.size(), 2u);
  EXPECT_EQ(writer_.sheets[1].rows[1][0].text, "b.dat");  // Alvarez first
  EXPECT_EQ(writer_.sheets[1].rows[1][1].number, 5);
  // Never into one of the registers.
  r = run({"-f", "a.dat", "-f", "b.dat", "export", "--format=xlsx", "--output=b.dat"});
  EXPECT_EQ(r.status, 1) << r;
  // The recorder never writes to disk, so an unchanged b.dat would prove little alone; the count
  // still at 2 shows that the writer was not called.
  EXPECT_EQ(writer_.sheets.size(), 2u);
  EXPECT_EQ(scratch_.read("b.dat"), file_image(kClassB));
}

TEST_F(Registers, TheHelpOfAReadingCommandSaysItTakesSeveral) {
  const Outcome r = run({"list", "--help"});
  // rfind with position 0 can match only at the start, so this tests a prefix. The dots after [-f
  // ARCHIVO] say that the option repeats; the usage line of delete, below, has none.
  EXPECT_EQ(r.out.rfind("Uso: alumnos [-f ARCHIVO]... list ", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("Con -f dado varias veces"), std::string::npos) << r.out;
  const Outcome d = run({"delete", "--help"});
  EXPECT_EQ(d.out.rfind("Uso: alumnos [-f ARCHIVO] delete ", 0), 0u) << d.out;
}

}  // namespace
