// The commands over students in process, on prepared student files: show, find, list,
// add, delete, edit and undelete; their main paths, their refusals, their wrong command
// lines, and their failures through the storage seam; the list table at 19-byte names.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "e2e/records.h"
#include "platform/posix/file_system.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/real_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"
#include "support/string_streams.h"
#include "text/text.h"

namespace {

using support::file_image;
using support::FsCall;
using support::Stored;

// Names as their bytes in the file: UTF-8 as it stands here, code page 850 as escapes.
const std::vector<Stored> kClass = {
    {0, 127, "Jos\x82", "Mu\xA4oz", "Peña"},         // code page 850 é and ñ
    {1, 254, "Borrado", "Uno", "Dos", 0},            // deleted, away from home (0)
    {5, 5, "ABCDEFGHIJKLMNOPQRS", "Nuñez", "Pena"},  // 19 bytes
    {6, 6, "Eva", "Nunez", "Ozuna"},
    {7, 7, "eva", "NÚÑEZ", "Alba"},
    {15, 4294967295u, "a\tb", "Control", "\x7F"},  // control bytes; home 15
    {111, 1000, std::string("Ana\0zz", 6), "Pérez", std::string("López\0\x01\x02", 9)},
};

using support::Outcome;

// Common ground for the command tests: a scratch directory with one alumno.dat, and helpers to put
// an image there, read it back and run a command on it. Changes, Usage and Faults derive from it
// to run the same steps over tables of cases.
class StudentCommands : public ::testing::Test {
 protected:
  // When the directory cannot be made, this fatal failure keeps the test body from running.
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  // A fatal assertion in a helper returns from the helper alone: the failure is recorded, and the
  // test that called it goes on to its next line.
  void write(const std::string& bytes) { ASSERT_TRUE(scratch_.write("alumno.dat", bytes)); }
  std::string read() { return scratch_.read("alumno.dat"); }

  // The command by its row of the table, as the program runs it, over `fs` (the real file
  // system unless given).
  Outcome run(const std::vector<std::string>& words,
              platform::FileSystem& fs = support::posix_file_system()) {
    // The first word picks the row of the command table and the others become its arguments, so a
    // test writes a command line as a user would, without the program name or -f.
    const cmd::Command* c = cmd::find_command(words.at(0));
    EXPECT_NE(c, nullptr) << words.at(0);
    // EXPECT records the failure without leaving, and ASSERT cannot be used in a function that
    // returns a value, so this return is what keeps the null pointer from being used below.
    if (c == nullptr) return Outcome{};
    return support::run_command(c->run, file_, support::file_options(fs),
                                {words.begin() + 1, words.end()});
  }

  // Builds the whole of stderr for a failure about the file. Tests compare it for equality, so an
  // extra line or a missing newline fails them too.
  std::string failure(const std::string& why) { return "alumnos: " + file_ + ": " + why + "\n"; }

  support::ScratchDir scratch_;
  // Must stay below scratch_: members are initialised in the order of their declaration, and this
  // one calls path() on the directory object.
  std::string file_ = scratch_.path("alumno.dat");
};

// ---- show ----

TEST_F(StudentCommands, ShowGivesTheFieldsAsTheQueryScreenAndExportsLines) {
  write(file_image(kClass));
  struct Case {
    std::vector<std::string> words;
    std::string out;
  };
  // Leading zeros are accepted, so 0001000 is CI 1000. Its nombre is stored as "Ana", a NUL and
  // "zz", and a name ends at its NUL in each format.
  const Case cases[] = {
      {{"show", "1000"},
       "Numero CI        : 1000\nNombre           : Ana\nApellido Paterno : Pérez\n"
       "Apellido Materno : López\n"},
      {{"show", "0001000", "--format=text"},
       "Numero CI        : 1000\nNombre           : Ana\nApellido Paterno : Pérez\n"
       "Apellido Materno : López\n"},
      // Code page 850 shown as its letters; control bytes as the placeholder, never sent.
      {{"show", "127"},
       "Numero CI        : 127\nNombre           : José\nApellido Paterno : Muñoz\n"
       "Apellido Materno : Peña\n"},
      {{"show", "4294967295"},
       "Numero CI        : 4294967295\nNombre           : a\uFFFDb\n"
       "Apellido Paterno : Control\nApellido Materno : \uFFFD\n"},
      {{"show", "127", "--format=csv"}, "ci,nombre,appat,apmat\r\n127,José,Muñoz,Peña\r\n"},
      {{"show", "--format=jsonl", "1000"},
       R"({"ci":1000,"nombre":"Ana","appat":"Pérez","apmat":"López"})"
       "\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.words);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, c.out) << r;
    EXPECT_EQ(r.err, "");
  }
  // Checked once after all the cases: show must leave the file as it was to the last byte, those
  // after the NULs included.
  EXPECT_EQ(read(), file_image(kClass));
}

TEST_F(StudentCommands, ShowsCsvAndJsonlAreExactlyExportsHeaderAndLine) {
  write(file_image(kClass));
  for (const std::string format : {"csv", "jsonl"}) {
    // One export of the whole file serves as the reference; the line of each live record is then
    // cut out of it and compared with what show prints for that CI.
    const std::string exported = run({"export", "--format=" + format}).out;
    for (const Stored& s : kClass) {
      // The plain export leaves out deleted records, so there is no line of theirs to compare.
      if (s.borrado != 1) continue;
      const std::string ci = std::to_string(s.ci);
      const std::string start = format == "csv" ? ci + "," : "{\"ci\":" + ci + ",";
      // In CSV the newline is part of the search so that the CI has to open a line. Without it
      // "5," would also be found at the end of "4294967295,". In JSON the key before the number
      // and the comma after it do the same work.
      const auto at = exported.find((format == "csv" ? "\n" : "") + start);
      // The CSV match begins at the newline before the record, so the line itself starts one byte
      // later. There is such a newline even for the first record, because the header comes before
      // it.
      const std::size_t begin = format == "csv" ? at + 1 : (at == std::string::npos ? 0 : at);
      ASSERT_TRUE(at != std::string::npos || exported.rfind(start, 0) == 0) << exported;
      // The +1 keeps the newline in the line, and in CSV the carriage return before it as well, so
      // line endings are compared too.
      const std::string line = exported.substr(begin, exported.find('\n', begin) + 1 - begin);
      const std::string header = format == "csv" ? "ci,nombre,appat,apmat\r\n" : "";
      EXPECT_EQ(run({"show", ci, "--format=" + format}).out, header + line) << ci;
    }
  }
}

// Every CSV a command writes puts an apostrophe before a name a spreadsheet would take for a
// formula, as export does.
TEST_F(StudentCommands, CsvOfShowFindAndListGuardsNamesLikeFormulas) {
  write(file_image({{1, 1, "=1+1", "@A", "-x"}}));
  const std::string csv = "ci,nombre,appat,apmat\r\n1,'=1+1,'@A,'-x\r\n";
  EXPECT_EQ(run({"show", "1", "--format=csv"}).out, csv);
  EXPECT_EQ(run({"find", "1+1", "--format=csv"}).out, csv);
  EXPECT_EQ(run({"list", "--format=csv"}).out, csv);
  // The apostrophe belongs to CSV alone; JSON lines carry the name as it is stored.
  EXPECT_EQ(run({"list", "--format=jsonl"}).out,
            "{\"ci\":1,\"nombre\":\"=1+1\",\"appat\":\"@A\",\"apmat\":\"-x\"}\n");
}

TEST_F(StudentCommands, ShowOfACiNotLiveIsNotFound) {
  write(file_image(kClass));
  // Three ways of not being live. 254 is in slot 1 but deleted. 999 leaves 110 by 127 and passes
  // CI 1000 in slot 111 to a never-used 112. 128 has home 1, where it meets the deleted 254 and
  // then a never-used slot 2.
  for (const char* ci : {"254", "999", "128"}) {
    const Outcome r = run({"show", ci});
    EXPECT_EQ(r.status, 1) << r;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, failure(std::string("CI ") + ci + " no existe"));
  }
}

// ---- find and list ----

TEST_F(StudentCommands, FindMatchesEveryTextInSomeNameIgnoringCaseAndAccents) {
  write(file_image(kClass));
  struct Case {
    std::vector<std::string> texts;
    std::vector<std::string> cis;  // in list order; none: exit 1
  };
  // The texts have to match names in both encodings: "munoz" finds an ñ stored as the code page
  // 850 byte A4, and "nunez" finds the UTF-8 ones.
  const Case cases[] = {
      {{"munoz"}, {"127"}},
      {{"PENA"}, {"127", "5"}},      // Peña and Pena, in Spanish order of their appat
      {{"nunez"}, {"6", "7", "5"}},  // Nunez, then Núñez and Nuñez by their apmat
      {{"eva", "ozuna"}, {"6"}},     // every text, each in some field
      {{"eva", "pena"}, {}},         // no record has both
      {{"jose", "pena", "mu"}, {"127"}},
      {{"borrado"}, {}},  // deleted records are not looked in
      {{"zz"}, {}},       // bytes after the NUL are not part of a name
      {{"lopez"}, {"1000"}},
  };
  for (const Case& c : cases) {
    // CSV is asked for because the CI is then the first field of each line and easy to cut out.
    std::vector<std::string> words = {"find", "--format=csv"};
    words.insert(words.end(), c.texts.begin(), c.texts.end());
    const Outcome r = run(words);
    // No match is told by status 1 and a message, with stdout left empty: not even the CSV header
    // is printed.
    if (c.cis.empty()) {
      EXPECT_EQ(r.status, 1) << r;
      EXPECT_EQ(r.out, "") << r;
      EXPECT_EQ(r.err, failure("ningun alumno coincide"));
      continue;
    }
    EXPECT_EQ(r.status, 0) << r;
    std::vector<std::string> cis;
    std::istringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    // getline takes off the newline but leaves the carriage return that CSV lines end with.
    EXPECT_EQ(line, "ci,nombre,appat,apmat\r");
    while (std::getline(lines, line)) cis.push_back(line.substr(0, line.find(',')));
    // Comparing the lists as vectors checks the order as well as the members: 6, 7, 5 for "nunez"
    // would fail as 5, 6, 7.
    EXPECT_EQ(cis, c.cis) << r;
  }
}

TEST_F(StudentCommands, ListSortsInSpanishOrderByTheChosenFields) {
  write(file_image(kClass));
  struct Case {
    std::vector<std::string> words;
    std::string out;
  };
  // In sorting, unlike in find, ñ is a letter of its own after n, so Nunez comes before NÚÑEZ and
  // Nuñez. Those two differ only in case and in the accent on the u, which do not count, so the
  // apmat decides: Alba before Pena. Sorting by ci is by number, where 5 comes before 1000; as
  // text it would come after.
  const Case cases[] = {
      {{"list", "--format=csv"},
       "ci,nombre,appat,apmat\r\n4294967295,\"a\tb\",Control,\"\x7F\"\r\n"
       "127,José,Muñoz,Peña\r\n6,Eva,Nunez,Ozuna\r\n7,eva,NÚÑEZ,Alba\r\n"
       "5,ABCDEFGHIJKLMNOPQRS,Nuñez,Pena\r\n1000,Ana,Pérez,López\r\n"},
      // Eva and eva are equal names: their appat decides, Nunez before NÚÑEZ.
      {{"list", "--sort=nombre", "--format=jsonl"},
       R"({"ci":5,"nombre":"ABCDEFGHIJKLMNOPQRS","appat":"Nuñez","apmat":"Pena"})"
       "\n"
       R"({"ci":1000,"nombre":"Ana","appat":"Pérez","apmat":"López"})"
       "\n"
       "{\"ci\":4294967295,\"nombre\":\"a\\u0009b\",\"appat\":\"Control\",\"apmat\":\"\\u007f\"}\n"
       R"({"ci":6,"nombre":"Eva","appat":"Nunez","apmat":"Ozuna"})"
       "\n"
       R"({"ci":7,"nombre":"eva","appat":"NÚÑEZ","apmat":"Alba"})"
       "\n"
       R"({"ci":127,"nombre":"José","appat":"Muñoz","apmat":"Peña"})"
       "\n"},
      {{"list", "--sort=ci", "--all", "--format=csv"},
       "slot,ci,nombre,appat,apmat,borrado\r\n5,5,ABCDEFGHIJKLMNOPQRS,Nuñez,Pena,1\r\n"
       "6,6,Eva,Nunez,Ozuna,1\r\n7,7,eva,NÚÑEZ,Alba,1\r\n0,127,José,Muñoz,Peña,1\r\n"
       "1,254,Borrado,Uno,Dos,0\r\n111,1000,Ana,Pérez,López,1\r\n"
       "15,4294967295,\"a\tb\",Control,\"\x7F\",1\r\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = run(c.words);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.out, c.out) << r;
  }
}

TEST_F(StudentCommands, ListTableHasAHeaderAlignedColumnsAndACount) {
  write(file_image(kClass));
  // Not const, because the same variable takes the result of each later list in this test.
  Outcome r = run({"list", "--sort=ci"});
  EXPECT_EQ(r.status, 0) << r;
  // The CI column is as wide as the longest CI, ten digits here, and is aligned to the right.
  // Names are padded by characters, not bytes: the placeholder U+FFFD takes three bytes in UTF-8
  // but one column.
  EXPECT_EQ(r.out,
            "        CI  Apellido paterno  Apellido materno  Nombre\n"
            "         5  Nuñez             Pena              ABCDEFGHIJKLMNOPQRS\n"
            "         6  Nunez             Ozuna             Eva\n"
            "         7  NÚÑEZ             Alba              eva\n"
            "       127  Muñoz             Peña              José\n"
            "      1000  Pérez             López             Ana\n"
            "4294967295  Control           \uFFFD                 a\uFFFDb\n"
            "6 alumnos\n");
  // The deleted record has the lower slot but is listed second, because the order is by appat and
  // B comes before Uno.
  write(file_image({{1, 254, "Borrado", "Uno", "Dos", 0}, {2, 2, "Ana", "B", "C"}}));
  r = run({"list", "--all"});
  // Two columns in front of the CI hold the mark. The count line gives live and deleted records
  // apart, each with its own singular or plural.
  EXPECT_EQ(r.out,
            "   CI  Apellido paterno  Apellido materno  Nombre\n"
            "    2  B                 C                 Ana\n"
            "* 254  Uno               Dos               Borrado\n"
            "1 alumno, 1 borrado (marcados con *)\n");
  // Nothing marked, nothing said of marks.
  write(file_image({{2, 2, "Ana", "B", "C"}}));
  r = run({"list", "--all"});
  // The columns for the mark are there with --all even when no record is marked, so the header
  // starts with two blanks that a plain list does not have.
  EXPECT_EQ(r.out,
            "  CI  Apellido paterno  Apellido materno  Nombre\n"
            "   2  B                 C                 Ana\n"
            "1 alumno, 0 borrados\n");
  write(file_image({}));
  r = run({"list"});
  // An empty list is a success with its header and a count of zero, whereas a find without matches
  // gives status 1.
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "CI  Apellido paterno  Apellido materno  Nombre\n0 alumnos\n");
}

// Columns as seen on a terminal: characters, not bytes.
std::size_t columns(const std::string& line) { return text::decode_text(line).size(); }

TEST_F(StudentCommands, ListTableOfNineteenByteNamesFitsEightyColumnsAndCutsNothing) {
  // The longest names a field holds: 19 ASCII bytes, and 19 bytes of UTF-8 (9 two-byte
  // letters and one more byte), and code page 850 (19 one-byte letters).
  const std::vector<Stored> longest = {
      {1, 4294967295u, "NNNNNNNNNNNNNNNNNNN", "AAAAAAAAAAAAAAAAAAA", "BBBBBBBBBBBBBBBBBBB"},
      {2, 2, "ñññññññññx", "éééééééééx", "ÑÑÑÑÑÑÑÑÑy"},
      {3, 3, std::string(19, '\xA4'), std::string(19, '\x82'), std::string(19, '\xA5')},
      {4, 4, "A", "B", "C", 0},
  };
  write(file_image(longest));
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"list"}, {"list", "--all"}, {"list", "--sort=nombre"}}) {
    const Outcome r = run(words);
    ASSERT_EQ(r.status, 0) << r;
    std::istringstream lines(r.out);
    std::vector<std::string> rows;
    for (std::string line; std::getline(lines, line);) {
      // The widest row has a CI of 10 digits and three names of 19 with two blanks between
      // columns: 10 + 3 * (2 + 19) = 73 columns, or 75 with the mark that --all puts in front.
      EXPECT_LE(columns(line), 80u) << line;
      rows.push_back(line);
    }
    const bool all = words.back() == "--all";
    // The header, the records and the count line: three live records make five rows, and with
    // --all the deleted one makes six.
    ASSERT_EQ(rows.size(), all ? 6u : 5u) << r;
    // Every name whole, in the column of its header.
    const std::string& head = rows[0];
    // find gives an offset in bytes, while the rows are compared by characters, so the text before
    // each title is measured with columns(). The titles then say where the names must start, and
    // no width is written into the test.
    const std::size_t appat = columns(head.substr(0, head.find("Apellido paterno")));
    const std::size_t apmat = columns(head.substr(0, head.find("Apellido materno")));
    const std::size_t nombre = columns(head.substr(0, head.find("Nombre")));
    for (const Stored& s : longest) {
      if (s.borrado != 1 && !all) continue;
      const std::string ci = std::to_string(s.ci);
      const std::string* row = nullptr;
      for (const std::string& line : rows) {
        const std::size_t digits = line.find_first_not_of(" *");
        // A row is known by its CI, after blanks and the mark, followed by two blanks. A longer
        // number with the same first digits does not match, nor does the last line, "3 alumnos",
        // which has a single blank after its 3.
        if (line.compare(digits, ci.size() + 2, ci + "  ") == 0) row = &line;
      }
      ASSERT_NE(row, nullptr) << ci << "\n" << r.out;
      const std::u32string chars = text::decode_text(*row);
      const auto at = [&](std::size_t col, const std::string& name) {
        // The stored name is cut at its NUL, if it has one, and decoded the same way as the row.
        // Nineteen bytes A4 become nineteen ñ, so names in code page 850 are compared as letters
        // too.
        const std::u32string want = text::decode_text(name.substr(0, name.find('\0')));
        return chars.substr(col, want.size()) == want;
      };
      EXPECT_TRUE(at(appat, s.appat)) << *row;
      EXPECT_TRUE(at(apmat, s.apmat)) << *row;
      EXPECT_TRUE(at(nombre, s.nombre)) << *row;
    }
  }
}

// ---- add, delete, edit, undelete ----

struct ChangeCase {
  const char* name;
  std::vector<Stored> before;
  std::vector<std::string> words;
  // 0 for a change made or 1 for a refusal; wrong command lines, which give 2, have a table of
  // their own in Usage.
  int status;
  std::string why;            // after "alumnos: FILE: ", for status 1
  std::vector<Stored> after;  // the file after it; for a refusal, `before`
};

// GoogleTest finds this by its name and the argument type and uses it to print the parameter.
// Without it a failure would show the struct as raw bytes.
void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

// StudentCommands is already a GoogleTest fixture, so the parameter comes from WithParamInterface.
// TestWithParam would bring in a second Test base.
class Changes : public StudentCommands, public ::testing::WithParamInterface<ChangeCase> {};

// Runs one command on a prepared file and compares the whole file afterwards, so a change in
// another slot, or in a byte after a NUL, fails as surely as a missing one.
TEST_P(Changes, WriteExactlyTheExpectedSlotsOrRefuseWritingNothing) {
  const ChangeCase& c = GetParam();
  write(file_image(c.before));
  const Outcome r = run(c.words);
  EXPECT_EQ(r.status, c.status) << r;
  EXPECT_EQ(r.out, "");
  // A change that succeeds says nothing on either output; a refusal gives exactly one line.
  EXPECT_EQ(r.err, c.status == 0 ? "" : failure(c.why));
  // Refusing rows leave `after` as {}, which does not mean an empty file here: for them the file
  // is compared with `before`.
  const std::string expected = file_image(c.status == 0 ? c.after : c.before);
  // A plain true or false check, so that a failure prints the differing places from
  // describe_differences and not two whole binary files.
  EXPECT_TRUE(read() == expected) << e2e::describe_differences(read(), expected);
}

// The lengths 6 and 7 keep the bytes after the NULs, which a plain literal would lose. Deleting,
// or editing another field, has to carry those bytes over; the field that is edited is expected
// without them.
const Stored kAna = {111, 1000, std::string("Ana\0zz", 6), "Perez", std::string("Lopez\0\x01", 7)};

std::vector<Stored> full_table() {
  std::vector<Stored> all;
  for (int slot = 0; slot < 125; ++slot) {
    // The CI equals the slot, so each record is at its home. Slot 0 takes 127 instead, which also
    // homes there, because a CI of 0 would mark the slot as unused.
    all.push_back({slot, slot == 0 ? 127u : static_cast<std::uint32_t>(slot), "N", "P", "M"});
  }
  return all;
}

// The CIs are chosen by their homes: 1000 and 1127 both leave 111 by 127, 239 leaves 112, 251
// leaves 124 and 254 leaves 0. So 1127 moves on to 112 or 113, and 251 wraps from 124 to 0.
// Undelete follows the same path and stops at a never-used slot after the home: with 112 empty, a
// deleted 1127 in slot 113 is not reached. In AddStoresNamesComposed the nombre is 20 bytes as
// typed, 17 letters plus three bytes, and fits as 19 once composed.
INSTANTIATE_TEST_SUITE_P(
    StudentCommands, Changes,
    ::testing::Values(
        ChangeCase{"AddStoresAtHome",
                   {},
                   {"add", "1000", "Ana", "Peña", "Lopez"},
                   0,
                   "",
                   {{111, 1000, "Ana", "Peña", "Lopez"}}},
        ChangeCase{"AddProbesPastAnOccupiedHome",
                   {{111, 1000, "Ana", "B", "C"}},
                   {"add", "0001127", "Eva", "D", "E"},
                   0,
                   "",
                   {{111, 1000, "Ana", "B", "C"}, {112, 1127, "Eva", "D", "E"}}},
        ChangeCase{"AddReplacesItsDeletedRecordMetWhileProbing",
                   {{111, 1000, "Ana", "B", "C"},
                    {112, 239, "F", "G", "H"},
                    {113, 1127, "Old", "X", "Y", 0}},
                   {"add", "1127", "Eva", "D", "E"},
                   0,
                   "",
                   {{111, 1000, "Ana", "B", "C"},
                    {112, 239, "F", "G", "H"},
                    {113, 1127, "Eva", "D", "E"}}},
        // As `add --help` says: a name that begins with '-' comes after '--'.
        ChangeCase{"AddTakesANameBeginningWithADashAfterTheDoubleDash",
                   {},
                   {"add", "--", "5", "-Ana", "B", "C"},
                   0,
                   "",
                   {{5, 5, "-Ana", "B", "C"}}},
        ChangeCase{"AddTakesNineteenBytes",
                   {},
                   {"add", "5", "ABCDEFGHIJKLMNOPQRS", "ñññññññññx", "B"},
                   0,
                   "",
                   {{5, 5, "ABCDEFGHIJKLMNOPQRS", "ñññññññññx", "B"}}},
        // "Peña" and "Gómez" typed with a combining accent (n + U+0303, o + U+0301) are
        // stored composed, as import stores them: the 19 bytes count the composed form.
        ChangeCase{"AddStoresNamesComposed",
                   {},
                   {"add", "5", "ABCDEFGHIJKLMNOPQ\x6F\xCC\x81",
                    "Pen\xCC\x83"
                    "a",
                    "B"},
                   0,
                   "",
                   {{5, 5, "ABCDEFGHIJKLMNOPQ\xC3\xB3",
                     "Pe\xC3\xB1"
                     "a",
                     "B"}}},
        ChangeCase{"AddOfALiveCiIsRefused",
                   {kAna},
                   {"add", "1000", "Otra", "B", "C"},
                   1,
                   "CI 1000 ya existe",
                   {}},
        ChangeCase{"AddToAFullTableIsRefused",
                   full_table(),
                   {"add", "500", "A", "B", "C"},
                   1,
                   "archivo lleno",
                   {}},
        ChangeCase{
            "DeleteClearsBorradoAloneKeepingEveryOtherByte",
            {kAna, {112, 1127, "Eva", "D", "E"}},
            {"delete", "1000"},
            0,
            "",
            {{111, 1000, std::string("Ana\0zz", 6), "Perez", std::string("Lopez\0\x01", 7), 0},
             {112, 1127, "Eva", "D", "E"}}},
        ChangeCase{"DeleteFindsARecordAwayFromHome",
                   {{111, 1000, "Ana", "B", "C"}, {112, 1127, "Eva", "D", "E"}},
                   {"delete", "1127"},
                   0,
                   "",
                   {{111, 1000, "Ana", "B", "C"}, {112, 1127, "Eva", "D", "E", 0}}},
        ChangeCase{"DeleteOfADeletedRecordSaysItIsDeletedAlready",
                   {{111, 1000, "Ana", "B", "C", 0}},
                   {"delete", "1000"},
                   1,
                   "CI 1000 ya esta borrado",
                   {}},
        ChangeCase{"DeleteOfADeletedRecordAwayFromHomeSaysSoToo",
                   {{111, 1127, "Eva", "D", "E"}, {112, 1000, "Ana", "B", "C", 0}},
                   {"delete", "1000"},
                   1,
                   "CI 1000 ya esta borrado",
                   {}},
        ChangeCase{"DeleteOfANeverStoredCiIsNotFound",
                   {{111, 1000, "Ana", "B", "C", 0}},
                   {"delete", "1127"},
                   1,
                   "CI 1127 no existe",
                   {}},
        ChangeCase{
            "EditRewritesTheNamedFieldOnly",
            {kAna},
            {"edit", "1000", "--appat=Gómez"},
            0,
            "",
            {{111, 1000, std::string("Ana\0zz", 6), "Gómez", std::string("Lopez\0\x01", 7)}}},
        ChangeCase{"EditStoresNamesComposed",
                   {kAna},
                   {"edit", "1000", "--appat=Go\xCC\x81mez"},
                   0,
                   "",
                   {{111, 1000, std::string("Ana\0zz", 6), "G\xC3\xB3mez",
                     std::string("Lopez\0\x01", 7)}}},
        ChangeCase{"EditRewritesEachNamedFieldTheLastGivenWins",
                   {kAna},
                   {"edit", "--apmat=X", "1000", "--nombre=ABCDEFGHIJKLMNOPQRS", "--apmat=Ruiz"},
                   0,
                   "",
                   {{111, 1000, "ABCDEFGHIJKLMNOPQRS", "Perez", "Ruiz"}}},
        ChangeCase{"AddAndEditTakeAnEmptyApmat",
                   {kAna},
                   {"edit", "1000", "--apmat="},
                   0,
                   "",
                   {{111, 1000, std::string("Ana\0zz", 6), "Perez", ""}}},
        ChangeCase{"EditOfACiNotLiveIsNotFound",
                   {{111, 1000, "Ana", "B", "C", 0}},
                   {"edit", "1000", "--nombre=Eva"},
                   1,
                   "CI 1000 no existe",
                   {}},
        ChangeCase{"UndeleteMakesTheDeletedRecordLiveInItsSlot",
                   {{0, 127, "A", "B", "C"}, {1, 254, std::string("Old\0q", 5), "X", "Y", 0}},
                   {"undelete", "254"},
                   0,
                   "",
                   {{0, 127, "A", "B", "C"}, {1, 254, std::string("Old\0q", 5), "X", "Y"}}},
        ChangeCase{"UndeleteTakesTheDeletedRecordMetFirstFromHome",
                   {{111, 1000, "First", "X", "Y", 0}, {112, 1000, "Second", "X", "Y", 0}},
                   {"undelete", "1000"},
                   0,
                   "",
                   {{111, 1000, "First", "X", "Y"}, {112, 1000, "Second", "X", "Y", 0}}},
        ChangeCase{"UndeleteWrapsPastSlot124",
                   {{124, 124, "A", "B", "C"}, {0, 251, "Wrapped", "X", "Y", 0}},
                   {"undelete", "251"},
                   0,
                   "",
                   {{124, 124, "A", "B", "C"}, {0, 251, "Wrapped", "X", "Y"}}},
        ChangeCase{"UndeleteStopsAtANeverUsedSlotAsTheLookUp",
                   {{111, 1000, "Ana", "B", "C"}, {113, 1127, "Beyond", "X", "Y", 0}},
                   {"undelete", "1127"},
                   1,
                   "CI 1127 no tiene registro borrado que recuperar",
                   {}},
        ChangeCase{"UndeleteWhileTheCiIsLiveIsRefused",
                   {{111, 1000, "Old", "X", "Y", 0}, {112, 1000, "Now", "X", "Y"}},
                   {"undelete", "1000"},
                   1,
                   "CI 1000 ya esta vivo (slot 112)",
                   {}},
        ChangeCase{"UndeleteOfACiNeverStoredIsRefused",
                   {kAna},
                   {"undelete", "5"},
                   1,
                   "CI 5 no tiene registro borrado que recuperar",
                   {}}));

TEST_F(StudentCommands, AddCreatesAMissingFileAsTheAddScreenDoesTheOthersDoNot) {
  // Nothing has been written in this test yet, so file_ names a missing file. Each of these
  // commands has to say so and leave it missing for the next one; add comes after the loop because
  // it creates the file.
  for (const std::vector<std::string>& words : {std::vector<std::string>{"show", "5"},
                                                {"find", "a"},
                                                {"list"},
                                                {"delete", "5"},
                                                {"edit", "5", "--nombre=A"},
                                                {"undelete", "5"}}) {
    const Outcome r = run(words);
    EXPECT_EQ(r.status, 1) << words[0];
    EXPECT_EQ(r.err, failure("no existe el archivo")) << words[0];
    // access with F_OK asks just whether the path exists, so a result other than 0 means that the
    // command did not create it.
    EXPECT_NE(access(file_.c_str(), F_OK), 0) << words[0];
  }
  const Outcome r = run({"add", "5", "Ana", "B", "C"});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(read(), file_image({{5, 5, "Ana", "B", "C"}}));
}

// ---- Wrong command lines: status 2, nothing read or written ----

struct UsageCase {
  std::vector<std::string> words;
  std::string message;  // the first line, after "alumnos: "
};

// These cases have no name, so the words of the command line are printed in its place when one
// fails.
void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const std::string& w : c.words) *os << w << " ";
}

// The same base and parameter scheme as Changes, but a separate suite, since these rows share one
// starting file and differ just in their words and message.
class Usage : public StudentCommands, public ::testing::WithParamInterface<UsageCase> {};

// The command tells what is wrong; the line pointing at its help follows from the program
// that ran it (tests/command_line_test.cc).
TEST_P(Usage, IsToldAndChangesNothing) {
  // A live CI 1000 is in the file so that rows such as "edit 1000 --nombre=" are refused for their
  // words, not for lack of a file or a record.
  write(file_image({kAna}));
  const Outcome r = run(GetParam().words);
  EXPECT_EQ(r.status, 2) << r;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "alumnos: " + GetParam().message + "\n");
  // Status 2 promises that nothing was done, so the file is compared as well as the message.
  EXPECT_EQ(read(), file_image({kAna}));
}

// A CI is decimal digits alone, with no sign, blank or hex prefix, from 1 to 4294967295; zeros
// alone make 0, which marks an unused slot. "--" lets "-1" reach that check instead of being read
// as an option. Names are limited by bytes, not letters: ten ñ are 20 bytes, one more than the 19
// that fit. C2 9B is U+009B, a control character although neither byte is below 0x20. nombre and
// appat may not be empty, while apmat may.
INSTANTIATE_TEST_SUITE_P(
    StudentCommands, Usage,
    ::testing::Values(
        UsageCase{{"show"}, "show necesita un CI"},
        UsageCase{{"show", "1", "2"}, "show admite un solo CI: sobra '2'"},
        UsageCase{{"show", "abc"}, "CI \"abc\" no valido: no es un numero decimal"},
        UsageCase{{"show", "--", "-1"}, "CI \"-1\" no valido: no es un numero decimal"},
        UsageCase{{"show", "+1000"}, "CI \"+1000\" no valido: no es un numero decimal"},
        UsageCase{{"show", " 1000"}, "CI \" 1000\" no valido: no es un numero decimal"},
        UsageCase{{"show", "0x3e8"}, "CI \"0x3e8\" no valido: no es un numero decimal"},
        UsageCase{{"show", ""}, "CI \"\" no valido: no es un numero decimal"},
        UsageCase{{"show", "1\x1b"}, "CI \"1\\x1b\" no valido: no es un numero decimal"},
        UsageCase{{"show", "4294967296"},
                  "CI \"4294967296\" no valido: demasiado grande (4294967295 como maximo)"},
        UsageCase{{"show", "000"}, "CI \"000\" no valido: el CI 0 marca un slot sin usar"},
        UsageCase{{"show", "1000", "--format=table"},
                  "formato desconocido: 'table' (text, csv o jsonl)"},
        UsageCase{{"find"}, "find necesita al menos un TEXTO"},
        UsageCase{{"find", "a", "--format=text"},
                  "formato desconocido: 'text' (table, csv, jsonl o xlsx)"},
        UsageCase{{"list", "x"}, "list no admite operandos: 'x'"},
        UsageCase{{"list", "--sort=apellido"},
                  "criterio de orden desconocido: 'apellido' (appat, apmat, nombre o ci)"},
        UsageCase{{"list", "--sort"}, "la opcion '--sort' requiere un argumento"},
        UsageCase{{"add", "5", "A", "B"}, "add necesita CI NOMBRE APPAT APMAT (3 dados)"},
        UsageCase{{"add", "0", "A", "B", "C"},
                  "CI \"0\" no valido: el CI 0 marca un slot sin usar"},
        UsageCase{{"add", "5", "ABCDEFGHIJKLMNOPQRST", "B", "C"},
                  "nombre de 20 bytes (19 como maximo)"},
        UsageCase{{"add", "5", "A", "ññññññññññ", "C"}, "appat de 20 bytes (19 como maximo)"},
        UsageCase{{"add", "5", "A", "B", "C\tD"}, "apmat con bytes de control"},
        UsageCase{{"add", "5", "A\x7F", "B", "C"}, "nombre con bytes de control"},
        UsageCase{{"add", "5", "A\xC2\x9B", "B", "C"}, "nombre con bytes de control"},  // C1
        UsageCase{{"add", "5", "Jos\x82", "B", "C"}, "nombre no es UTF-8 valido"},
        UsageCase{{"add", "5", "A\u202Ena", "B", "C"}, "nombre con el caracter invisible U+202E"},
        UsageCase{{"add", "5", "A", "B\u200B", "C"}, "appat con el caracter invisible U+200B"},
        UsageCase{{"add", "5", "A", "B", "\uFEFFC"}, "apmat con el caracter invisible U+FEFF"},
        UsageCase{{"add", "5", "A\u2028na", "B", "C"}, "nombre con el caracter invisible U+2028"},
        UsageCase{{"add", "9010", "", "B", ""}, "nombre vacio"},
        UsageCase{{"add", "9010", "Ana", "", ""}, "appat vacio"},
        UsageCase{{"edit", "1000", "--nombre="}, "nombre vacio"},
        UsageCase{{"edit", "1000", "--appat=", "--nombre=Eva"}, "appat vacio"},
        UsageCase{{"edit", "1000", "--apmat=A\u2029"}, "apmat con el caracter invisible U+2029"},
        UsageCase{{"delete"}, "delete necesita un CI"},
        UsageCase{{"delete", "1000", "1000"}, "delete admite un solo CI: sobra '1000'"},
        UsageCase{{"delete", "--all", "1000"}, "opcion no reconocida: '--all'"},
        UsageCase{{"edit", "1000"}, "edit necesita al menos una de --nombre, --appat, --apmat"},
        UsageCase{{"edit", "--appat=ABCDEFGHIJKLMNOPQRST", "1000"},
                  "appat de 20 bytes (19 como maximo)"},
        UsageCase{{"edit", "--ci=5", "1000"}, "opcion no reconocida: '--ci'"},
        UsageCase{{"undelete"}, "undelete necesita un CI"},
        UsageCase{{"undelete", "x"}, "CI \"x\" no valido: no es un numero decimal"}));

TEST_F(StudentCommands, AddsHelpTellsHowANameBeginningWithADashIsGiven) {
  const Outcome r = run({"add", "--help"});
  // The example in the help has the same form as the case above that stores "-Ana" after the
  // double dash, so what the help tells the user is also tested.
  EXPECT_NE(r.out.find("alumnos add -- 5 -Ana Perez Lopez"), std::string::npos) << r.out;
}

TEST_F(StudentCommands, EveryCommandHasItsOwnHelpOnStdout) {
  // Goes over the program's own command table, so a command added there is checked here with no
  // change to the test.
  for (const cmd::Command& c : cmd::commands()) {
    for (const char* option : {"--help", "-h"}) {
      const Outcome r = run({c.name, option});
      EXPECT_EQ(r.status, 0) << c.name;
      EXPECT_EQ(r.err, "") << c.name;
      // A command that only reads takes -f more than once, and says so.
      const std::string usage = std::string("Uso: alumnos [-f ARCHIVO]") +
                                (c.run_registers != nullptr ? "... " : " ") + c.name;
      // rfind with position 0 can match only at the start of the text, so the usage line has to
      // come first.
      EXPECT_EQ(r.out.rfind(usage, 0), 0u) << r.out;
      EXPECT_NE(r.out.find(c.arguments), std::string::npos) << r.out;
      EXPECT_NE(r.out.find(c.details), std::string::npos) << r.out;
      std::istringstream lines(r.out);
      // size() counts bytes, so a line with accented letters in UTF-8 reaches the limit of 79
      // before it takes up 79 columns.
      for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
    }
  }
}

// ---- Failures through the storage seam ----

struct FaultCase {
  const char* name;
  std::vector<std::string> words;
  // The kind of storage call that fails; the other kinds work on the real file.
  FsCall call;
  // Counted from 1. The rows all use 1, so the first call of that kind already fails.
  int nth;
  int error;
  // True in the sync rows alone: by then the record has been written, so the file may hold the new
  // contents although the command reports a failure.
  bool may_change;  // the failing call came after the write began
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class Faults : public StudentCommands, public ::testing::WithParamInterface<FaultCase> {};

// Runs a command that would otherwise succeed while one kind of storage call fails, and expects
// the text of that error, so that an unreadable file is not taken for a missing student.
TEST_P(Faults, AreToldAsTheFailureNeverAsNotFound) {
  const FaultCase& c = GetParam();
  // Gives the commands of the table something to work on: CI 1000 is live for show, find, delete
  // and edit, 254 is deleted for undelete, and the home of the CI 5 that add stores is free.
  const std::string image = file_image({kAna, {1, 254, "Borrado", "Uno", "Dos", 0}});
  write(image);
  support::FaultyFileSystem fs;
  fs.fail_from(c.call, c.nth, c.error);
  const Outcome r = run(c.words, fs);
  EXPECT_EQ(r.status, 1) << r;
  EXPECT_EQ(r.out, "") << r;
  EXPECT_EQ(r.err, failure(cmd::error_text(c.error))) << r;
  // Makes sure that the fault was really met; otherwise a command that no longer makes this call
  // could fail for another reason.
  EXPECT_GT(fs.injected(), 0);
  // A call that fails before the write, or the write itself, has to leave the old image whole, so
  // those rows compare the file to the last byte.
  if (!c.may_change) {
    EXPECT_TRUE(read() == image) << e2e::describe_differences(read(), image);
  }
}

// Commands that only read take the lock too, so show and list have a row where it fails. Each of
// the four commands that change the file has a row for the lock, the read, the write and the sync,
// and add has one for the open as well.
INSTANTIATE_TEST_SUITE_P(
    StudentCommands, Faults,
    ::testing::Values(
        FaultCase{"ShowRead", {"show", "1000"}, FsCall::kPread, 1, EIO, false},
        FaultCase{"ShowLock", {"show", "1000"}, FsCall::kTryLock, 1, ENOLCK, false},
        FaultCase{"FindRead", {"find", "ana"}, FsCall::kPread, 1, EIO, false},
        FaultCase{"ListLock", {"list"}, FsCall::kTryLock, 1, ENOLCK, false},
        FaultCase{"ListRead", {"list", "--all"}, FsCall::kPread, 1, EIO, false},
        FaultCase{"AddOpen", {"add", "5", "A", "B", "C"}, FsCall::kOpen, 1, EACCES, false},
        FaultCase{"AddLock", {"add", "5", "A", "B", "C"}, FsCall::kTryLock, 1, ENOLCK, false},
        FaultCase{"AddRead", {"add", "5", "A", "B", "C"}, FsCall::kPread, 1, EIO, false},
        FaultCase{"AddWrite", {"add", "5", "A", "B", "C"}, FsCall::kPwrite, 1, ENOSPC, false},
        FaultCase{"AddSync", {"add", "5", "A", "B", "C"}, FsCall::kSync, 1, EIO, true},
        FaultCase{"DeleteLock", {"delete", "1000"}, FsCall::kTryLock, 1, ENOLCK, false},
        FaultCase{"DeleteRead", {"delete", "1000"}, FsCall::kPread, 1, EIO, false},
        FaultCase{"DeleteWrite", {"delete", "1000"}, FsCall::kPwrite, 1, ENOSPC, false},
        FaultCase{"DeleteSync", {"delete", "1000"}, FsCall::kSync, 1, EIO, true},
        FaultCase{"EditRead", {"edit", "1000", "--nombre=Eva"}, FsCall::kPread, 1, EIO, false},
        FaultCase{"EditLock", {"edit", "1000", "--nombre=Eva"}, FsCall::kTryLock, 1, ENOLCK, false},
        FaultCase{"EditWrite", {"edit", "1000", "--nombre=Eva"}, FsCall::kPwrite, 1, ENOSPC, false},
        FaultCase{"EditSync", {"edit", "1000", "--nombre=Eva"}, FsCall::kSync, 1, EIO, true},
        FaultCase{"UndeleteRead", {"undelete", "254"}, FsCall::kPread, 1, EIO, false},
        FaultCase{"UndeleteLock", {"undelete", "254"}, FsCall::kTryLock, 1, ENOLCK, false},
        FaultCase{"UndeleteWrite", {"undelete", "254"}, FsCall::kPwrite, 1, ENOSPC, false},
        FaultCase{"UndeleteSync", {"undelete", "254"}, FsCall::kSync, 1, EIO, true}));

TEST_F(StudentCommands, OutputThatCannotBeWrittenFails) {
  // The file is good and has a record for each command to print, so the output is the one thing
  // that can fail.
  write(file_image({kAna}));
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"show", "1000"}, {"find", "ana"}, {"list"}}) {
    support::StringInput in;
    // Refuses what is written to it, as a closed pipe or a full disk would for the real stdout,
    // while errors go to a stream that works.
    support::StringOutput out = support::StringOutput::failing();
    support::StringOutput err;
    // Calls the command directly and not through the fixture's run(), which takes no streams from
    // the test and so could not be given a failing one.
    EXPECT_EQ(cmd::find_command(words[0])->run(file_, support::real_file_options(),
                                               {words.begin() + 1, words.end()}, in, out, err),
              1)
        << words[0];
    // The message does not name the student file, since that was read without trouble and the
    // output is what failed.
    EXPECT_EQ(err.str(), "alumnos: no se pudo escribir la salida\n") << words[0];
  }
}

}  // namespace
