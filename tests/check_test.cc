// `alumnos check` in process: each kind of damage a student file can have, alone and
// together, reported line by line with the summary and the exit status; sound files in
// their edge cases reported sound; and the file never changed.
#include "commands/check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"
#include "support/string_streams.h"

using studentfile::alumno;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::StudentFile;

namespace {

using support::file_image;
using support::Stored;

// The image is a function, so its bytes are built only when the test runs the case. The report is
// compared whole, so it needs every line with its line end. Status 0 goes with a "correcto"
// summary and 1 with a count of problems.
struct Case {
  const char* name;
  std::function<std::string()> image;  // the file's bytes
  std::string report;                  // stdout, with F for the file's name
  int status;
};

// Puts the real path in place of the F that opens each expected line. Every "F:" in the text is
// replaced, so no report may contain that pair with another meaning.
std::string with_file(std::string text, const std::string& file) {
  for (auto at = text.find("F:"); at != std::string::npos; at = text.find("F:", at)) {
    text.replace(at, 1, file);
    // Steps past the inserted name and its colon, so a path that itself holds "F:" is not replaced
    // again. With a name of 4 characters at position 0, the search goes on from 5.
    at += file.size() + 1;
  }
  return text;
}

// A whole image with one byte changed.
std::string poke(std::string image, std::size_t offset, unsigned char byte) {
  // The index is not checked, so the offset must lie inside the image. An offset of 9 * 66 + 65 is
  // the high byte of borrado in slot 9, where a 1 reads as 256.
  image[offset] = static_cast<char>(byte);
  return image;
}

// Exactly as long as a name field, so it leaves no room for the closing NUL.
const std::string kTwentyBytes = "ABCDEFGHIJKLMNOPQRST";

// Expected lines run in slot order whatever the order of the records, after the line about the
// size and before the summary. A CI's home in these cases is its remainder by 127: 1000 is 7 * 127
// + 111, so its lookup starts at slot 111. A file of the wrong size is still counted over 125
// slots: ShortFile lacks the last 66 bytes, and that slot counts as unused.
const std::vector<Case> kCases = {
    {"EmptyTable", [] { return file_image({}); },
     "F: correcto (0 vivos, 0 borrados, 125 sin usar)\n", 0},
    {"SoundRecordsWithProbingWrapAndDeleted",
     [] {
       // Every taken slot on the way matters here. Were slot 3 never used, the lookup of CI 250
       // would stop there and slot 4 would be reported. Eight slots are taken, which leaves 125 -
       // 8 = 117 unused.
       return file_image({
           {111, 1000, "Ana", "Perez", "Lopez"},
           {0, 127, "Uno", "A", "B"},
           {1, 254, "Dos", "A", "B"},       // home 0, probed to 1
           {2, 381, "Tres", "A", "B", 0},   // deleted, home 0
           {3, 508, "Cuatro", "A", "B"},    // home 0, past the deleted one
           {124, 251, "Fin", "A", "B"},     // home 124
           {4, 250, "Envuelto", "A", "B"},  // home 123: 123, 124 and 0 to 3 all taken
           {123, 123, "Antes", "A", "B"},
       });
     },
     "F: correcto (7 vivos, 1 borrado, 117 sin usar)\n", 0},
    {"NeverUsedHomeSlotDoesNotStopTheLookup",
     [] {
       // The home of 254 is slot 0. Only a never-used slot met after the home ends a lookup, so
       // the record in slot 1 is still reached.
       return file_image({{1, 254, "Dos", "A", "B"}});
     },  // slot 0 never used
     "F: correcto (1 vivo, 0 borrados, 124 sin usar)\n", 0},
    {"NeverUsedSlotWithNamesIsNotLookedInto",
     [] {
       // CI 0 together with borrado 0 makes a slot never used, whatever its name bytes hold. The
       // missing NUL and the control byte would both be problems in a used slot.
       return file_image({{7, 0, kTwentyBytes, "\x01", "x", 0}});
     },
     "F: correcto (0 vivos, 0 borrados, 125 sin usar)\n", 0},
    {"ShortFile", [] { return file_image({}).substr(0, 8184); },
     "F: tiene 8184 bytes; debe tener 8250 (125 registros de 66 bytes)\n"
     "F: 1 problema (0 vivos, 0 borrados, 125 sin usar)\n",
     1},
    {"EmptyFile", [] { return std::string(); },
     "F: tiene 0 bytes; debe tener 8250 (125 registros de 66 bytes)\n"
     "F: 1 problema (0 vivos, 0 borrados, 125 sin usar)\n",
     1},
    {"LongFile",
     [] {
       // The extra byte is the only problem: the record in slot 111 is still read and counted as
       // live.
       return file_image({{111, 1000, "Ana", "Perez", "Lopez"}}) + "x";
     },
     "F: tiene 8251 bytes; debe tener 8250 (125 registros de 66 bytes)\n"
     "F: 1 problema (1 vivo, 0 borrados, 124 sin usar)\n",
     1},
    {"BorradoOtherThanZeroOrOne",
     [] {
       // Any borrado but 1 counts as deleted in the summary when the CI is not 0, so neither
       // record is live. The slots are given as 111 then 5 to show that the report sorts them.
       return file_image({{111, 1000, "Ana", "P", "L", 2}, {5, 5, "Eva", "P", "L", -1}});
     },
     "F: slot 5: borrado vale -1 (debe ser 0 o 1)\n"
     "F: slot 111: borrado vale 2 (debe ser 0 o 1)\n"
     "F: 2 problemas (0 vivos, 2 borrados, 123 sin usar)\n",
     1},
    {"BorradoSetWithCiZero",  // not never used: borrado 256 in a slot of CI 0
     [] { return poke(file_image({}), 9 * 66 + 65, 1); },
     "F: slot 9: borrado vale 256 (debe ser 0 o 1)\n"
     "F: slot 9: nota: nombre vacio\n"
     "F: slot 9: nota: appat vacio\n"
     "F: 1 problema (0 vivos, 1 borrado, 124 sin usar)\n",
     1},
    // Invisible characters that change how a name reads are problems; an empty nombre or
    // appat, which the add screen takes, only a note, and the status stays 0.
    {"InvisibleCharactersInNames",
     [] {
       // Each of the three names is checked by itself, so slot 0 gives three lines. Its apmat
       // holds nothing but U+FEFF, yet it is not an empty name.
       return file_image(
           {{0, 127, "A\u200Bna", "Pe\u202Erez", "\uFEFF"}, {1, 128, "Luis", "Rey", "Di\u2028az"}});
     },
     "F: slot 0: nombre contiene el caracter invisible U+200B\n"
     "F: slot 0: appat contiene el caracter invisible U+202E\n"
     "F: slot 0: apmat contiene el caracter invisible U+FEFF\n"
     "F: slot 1: apmat contiene el caracter invisible U+2028\n"
     "F: 4 problemas (2 vivos, 0 borrados, 123 sin usar)\n",
     1},
    {"EmptyNamesAreANoteOnly",
     [] {
       // The empty apmat in both records gets no note, as only nombre and appat are expected to be
       // filled in.
       return file_image({{0, 127, "", "", ""}, {1, 128, "Ana", "", ""}});
     },
     "F: slot 0: nota: nombre vacio\n"
     "F: slot 0: nota: appat vacio\n"
     "F: slot 1: nota: appat vacio\n"
     "F: correcto (2 vivos, 0 borrados, 123 sin usar)\n",
     0},
    {"LiveRecordPastANeverUsedSlot",
     [] {
       // The lookup of 254 passes its taken home, slot 0, and ends at slot 1, one short of the
       // record. The same layout with a deleted record in slot 1 is sound, as
       // DeletedRecordsDoNotStopTheLookup shows.
       return file_image({{0, 127, "Uno", "A", "B"}, {2, 254, "Dos", "A", "B"}});
     },
     "F: slot 2: la busqueda del CI 254 desde su slot 0 se detiene en el slot 1, sin usar, "
     "y no llega a este registro\n"
     "F: 1 problema (2 vivos, 0 borrados, 123 sin usar)\n",
     1},
    {"LiveRecordPastANeverUsedSlotAfterTheWrap",
     [] {
       // The lookup starts at 123, which is taken, and ends at 124, so it never wraps round to
       // slot 0 where the record stands.
       return file_image({{123, 123, "A", "A", "B"}, {0, 250, "Envuelto", "A", "B"}});
     },
     "F: slot 0: la busqueda del CI 250 desde su slot 123 se detiene en el slot 124, sin "
     "usar, y no llega a este registro\n"
     "F: 1 problema (2 vivos, 0 borrados, 123 sin usar)\n",
     1},
    {"DeletedRecordsDoNotStopTheLookup",
     [] {
       // A deleted record keeps its CI, which tells its slot from a never-used one, so the lookup
       // goes on through slots 0 and 1 to the live record in 2.
       return file_image({{0, 127, "Uno", "A", "B", 0},
                          {1, 381, "Tres", "A", "B", 0},
                          {2, 254, "Dos", "A", "B"}});
     },
     "F: correcto (1 vivo, 2 borrados, 122 sin usar)\n", 0},
    {"TwoLiveRecordsOfOneCi",
     [] {
       // The later slot gets the line and names the earlier one. Both still count as live in the
       // summary.
       return file_image({{111, 1000, "Ana", "P", "L"}, {112, 1000, "Eva", "P", "L"}});
     },
     "F: slot 112: el CI 1000 ya esta vivo en el slot 111\n"
     "F: 1 problema (2 vivos, 0 borrados, 123 sin usar)\n",
     1},
    {"ALiveAndADeletedRecordOfOneCiAreSound",
     [] {
       // A deleted record takes no part in the check for repeated CIs, and the lookup passes over
       // it from slot 111 to the live one in 112.
       return file_image({{111, 1000, "Ana", "P", "L", 0}, {112, 1000, "Eva", "P", "L"}});
     },
     "F: correcto (1 vivo, 1 borrado, 123 sin usar)\n", 0},
    {"NameWithoutNul",
     [] {
       // Both records stand in their home slots, so the names are the only thing to report.
       return file_image({{111, 1000, kTwentyBytes, "P", "L"},
                          {112, 1001, "A", "B", kTwentyBytes, 0}});  // deleted counts too
     },
     "F: slot 111: nombre sin NUL en sus 20 bytes\n"
     "F: slot 112: apmat sin NUL en sus 20 bytes\n"
     "F: 2 problemas (1 vivo, 1 borrado, 123 sin usar)\n",
     1},
    {"NameWithControlBytes",
     [] {
       // The length 5 is needed because a string made from the bare literal would end at the NUL
       // and lose the \x01 that must be ignored.
       return file_image({{111, 1000, "Ana", "Pe\trez", "L"},
                          {112, 1001, "A\x7F", "B", "C"},
                          // after the NUL is no longer the name
                          {113, 1002, std::string("Eva\0\x01", 5), "B", "C"}});
     },
     "F: slot 111: appat contiene bytes de control\n"
     "F: slot 112: nombre contiene bytes de control\n"
     "F: 2 problemas (3 vivos, 0 borrados, 122 sin usar)\n",
     1},
    {"C1ControlsWrittenAsUtf8AreControls",
     [] {
       // The literal is split after \x9B because a hex escape takes every hex digit that follows
       // and would swallow the "31". U+009B and U+0085 are C1 controls; U+00A0 is the first code
       // point past that range.
       return file_image({{111, 1000, "Ana",
                           "\xC2\x9B"
                           "31m",
                           "L"},
                          {112, 1001, "A\xC2\x85", "B", "C"},
                          {113, 1002, "\xC2\xA0No", "B", "C"}});  // no-break space: sound
     },
     "F: slot 111: appat contiene bytes de control\n"
     "F: slot 112: nombre contiene bytes de control\n"
     "F: 2 problemas (3 vivos, 0 borrados, 122 sin usar)\n",
     1},
    {"CodePage850BytesOfTheC1RangeAreLetters",
     [] {  // ø, à, Ç, ƒ of an old DOS file: single bytes, not UTF-8
       // The same 0x9B and 0x85 as in the case above, but without the 0xC2 that makes them a UTF-8
       // control. The literal is split because the letter "a" is also a hex digit.
       return file_image({{111, 1000, "\x9B\x85", "\x80\x9F",
                           "Pe\x85"
                           "a"}});
     },
     "F: correcto (1 vivo, 0 borrados, 124 sin usar)\n", 0},
    {"CodePage850AndUtf8NamesAreSound",
     [] {
       // Names need not be valid UTF-8: 0xFF never occurs in it, and here it passes.
       return file_image({{111, 1000, "Jos\x82", "Peña", "\xFF\x80"}});
     },
     "F: correcto (1 vivo, 0 borrados, 124 sin usar)\n", 0},
    {"LiveRecordWithCiZero",
     [] {
       // With borrado 1 the slot is in use, so CI 0 is a problem here, where with borrado 0 it
       // would mean a slot never used.
       return file_image({{0, 0, "Cero", "A", "B"}});
     },
     "F: slot 0: registro vivo con CI 0\n"
     "F: 1 problema (1 vivo, 0 borrados, 124 sin usar)\n",
     1},
    {"EverythingAtOnce",
     [] {
       // Seven problems: one for the size, three in slot 2, one in slot 3 and two in slot 4. Slot
       // 3 also holds CI 254 but is not live, so it is neither looked up nor called a repeat. Slot
       // 4 repeats slot 2 even though the lookup reaches neither.
       return file_image({{0, 127, "Uno", "A", "B"},
                          {2, 254, kTwentyBytes, "\x1b[31m", "B"},
                          {3, 254, "Otro", "A", "B", 3},
                          {4, 254, "Tres", "A", "B"}}) +
              "zz";
     },
     "F: tiene 8252 bytes; debe tener 8250 (125 registros de 66 bytes)\n"
     "F: slot 2: la busqueda del CI 254 desde su slot 0 se detiene en el slot 1, sin usar, "
     "y no llega a este registro\n"
     "F: slot 2: nombre sin NUL en sus 20 bytes\n"
     "F: slot 2: appat contiene bytes de control\n"
     "F: slot 3: borrado vale 3 (debe ser 0 o 1)\n"
     "F: slot 4: la busqueda del CI 254 desde su slot 0 se detiene en el slot 1, sin usar, "
     "y no llega a este registro\n"
     "F: slot 4: el CI 254 ya esta vivo en el slot 2\n"
     "F: 7 problemas (3 vivos, 1 borrado, 121 sin usar)\n",
     1},
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be shown as
// raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class Check : public ::testing::TestWithParam<Case> {};

// Problems belong to the report on stdout, so stderr must stay empty even when the status is 1.
// The file is read back at the end and compared byte for byte with what was written.
TEST_P(Check, ReportsEachProblemThenTheSummaryAndNeverWrites) {
  support::ScratchDir scratch;
  const std::string image = GetParam().image();
  ASSERT_TRUE(scratch.write("alumno.dat", image));
  const std::string file = scratch.path("alumno.dat");
  const support::Outcome r =
      support::run_command(cmd::check_command, file, support::real_file_options());
  EXPECT_EQ(r.status, GetParam().status);
  EXPECT_EQ(r.out, with_file(GetParam().report, file));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(scratch.read("alumno.dat"), image);
}

// GoogleTest accepts only letters, digits and underscores in these names and needs them unique, so
// case names are written without blanks.
INSTANTIATE_TEST_SUITE_P(Check, Check, ::testing::ValuesIn(kCases),
                         [](const auto& c) { return std::string(c.param.name); });

// `n` slots from 0 with borrado 2: one problem each.
std::vector<Stored> bad_borrado(int n) {
  std::vector<Stored> records;
  for (int slot = 0; slot < n; ++slot) {
    // The CI starts at 1 because CI 0 has rules of its own. Borrado 2 keeps the record from being
    // live, so its distance from home adds no second problem.
    records.push_back({slot, static_cast<std::uint32_t>(slot + 1), "N", "A", "B", 2});
  }
  return records;
}

// The report's lines for the first `listed` slots of bad_borrado.
std::string bad_borrado_lines(int listed) {
  std::string lines;
  for (int slot = 0; slot < listed; ++slot) {
    lines += "F: slot " + std::to_string(slot) + ": borrado vale 2 (debe ser 0 o 1)\n";
  }
  return lines;
}

// At most 20 problems are listed, then one line counts the rest; more than half of the
// slots damaged is first said to be no register at all.
TEST(CheckReport, ListsTwentyProblemsCountsTheRestAndTellsAFileThatIsNoRegister) {
  struct Cap {
    int damaged;
    std::string report;
  };
  // The sizes stand on both sides of each limit: 20 and 21 for the list, 62 and 63 for half of 125
  // slots. With 63 damaged, 20 are listed and 43 are left for the counting line. The heading is
  // not counted as a problem.
  const Cap cases[] = {
      {20, bad_borrado_lines(20) + "F: 20 problemas (0 vivos, 20 borrados, 105 sin usar)\n"},
      {21, bad_borrado_lines(20) + "F: y 1 problema mas sin listar\n" +
               "F: 21 problemas (0 vivos, 21 borrados, 104 sin usar)\n"},
      {62, bad_borrado_lines(20) + "F: y 42 problemas mas sin listar\n" +
               "F: 62 problemas (0 vivos, 62 borrados, 63 sin usar)\n"},
      {63, "F: no parece un registro de alumnos (63 de 125 posiciones danadas)\n" +
               bad_borrado_lines(20) + "F: y 43 problemas mas sin listar\n" +
               "F: 63 problemas (0 vivos, 63 borrados, 62 sin usar)\n"},
  };
  support::ScratchDir scratch;
  const std::string file = scratch.path("alumno.dat");
  for (const Cap& c : cases) {
    ASSERT_TRUE(scratch.write("alumno.dat", file_image(bad_borrado(c.damaged))));
    const support::Outcome r =
        support::run_command(cmd::check_command, file, support::real_file_options());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, with_file(c.report, file)) << c.damaged;
  }
  // Notes count among the 20 lines, and among the rest, but leave the file sound.
  std::vector<Stored> unnamed;
  for (int slot = 0; slot < 12; ++slot) {
    // The CI is slot + 127, whose home is that slot, so the two empty names give two notes and
    // nothing else.
    unnamed.push_back({slot, static_cast<std::uint32_t>(slot + 127), "", "", "M"});  // at home
  }
  unnamed.push_back({12, 139, "N", "A", "B", 2});
  ASSERT_TRUE(scratch.write("alumno.dat", file_image(unnamed)));
  std::string notes;
  // Ten slots with two notes each fill the 20 lines. Slots 10 and 11 leave 4 notes over, and the
  // one problem, in slot 12, goes unlisted too, yet it still sets the status to 1.
  for (int slot = 0; slot < 10; ++slot) {
    notes += "F: slot " + std::to_string(slot) + ": nota: nombre vacio\n" + "F: slot " +
             std::to_string(slot) + ": nota: appat vacio\n";
  }
  const support::Outcome noted =
      support::run_command(cmd::check_command, file, support::real_file_options());
  EXPECT_EQ(noted.status, 1);
  EXPECT_EQ(noted.out, with_file(notes + "F: y 1 problema y 4 notas mas sin listar\n" +
                                     "F: 1 problema (12 vivos, 1 borrado, 112 sin usar)\n",
                                 file));
  // A text file given by mistake: said first, then the first few problems only.
  std::string text;
  while (text.size() < 8250) text += "root:x:0:0:root:/root:/bin/bash\n";
  // The loop stops at 258 lines of 32 bytes, 8256 in all, so the size is wrong as well as the
  // slots.
  ASSERT_TRUE(scratch.write("alumno.dat", text));
  const support::Outcome r =
      support::run_command(cmd::check_command, file, support::real_file_options());
  EXPECT_EQ(r.status, 1);
  // A result of 0 from rfind at position 0 means that the output begins with this line.
  EXPECT_EQ(r.out.rfind(file + ": no parece un registro de alumnos (125 de 125 posiciones "
                               "danadas)\n",
                        0),
            0u)
      << r.out;
  // One heading, 20 listed lines, one line for the rest and the summary: 23 in all.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 20 + 1 + 1) << r.out;
  EXPECT_NE(r.out.find(" problemas mas sin listar\n"), std::string::npos) << r.out;
}

// On random tables of live, deleted and never-used slots, check calls a live record
// unreachable exactly when the program's own lookup does not find it in its slot.
TEST(CheckAgainstLookup, UnreachableExactlyWhenLocalizarMissesTheRecord) {
  support::ScratchDir scratch;
  const std::string file = scratch.path("alumno.dat");
  // The fixed seed gives the same tables on every run, so a failing round can be met again.
  std::mt19937 random(12);
  int reachable = 0, unreachable = 0;
  for (int round = 0; round < 200; ++round) {
    // CIs near one another so that home slots collide and probe runs form.
    std::vector<Stored> records;
    // CIs are unique within a table. With two live records of one CI, the lookup could find the
    // other one, and check would have a different complaint than the one compared here.
    std::set<std::uint32_t> used;
    // Between 20 and 119 chances in 125 that a slot is used, so tables run from sparse, with many
    // gaps to stop a lookup, to nearly full.
    const int fill = 20 + static_cast<int>(random() % 100);
    for (int slot = 0; slot < support::kSlots; ++slot) {
      if (static_cast<int>(random() % 125) >= fill) continue;
      std::uint32_t ci;
      // Draws again until the CI is new in this table. At most 125 of the 600 values are needed,
      // so the loop ends, and 0 is never drawn.
      do ci = 1 + random() % 600;
      while (!used.insert(ci).second);
      // About three records in four are live. The slot is taken without regard to the CI's home,
      // which is what leaves many records out of reach.
      records.push_back({slot, ci, "N", "A", "B", static_cast<std::int16_t>(random() % 4 != 0)});
    }
    ASSERT_TRUE(scratch.write("alumno.dat", file_image(records)));
    // Every problem, as check finds them (its report lists only the first 20).
    cmd::Table table;
    support::StringOutput err;
    ASSERT_TRUE(cmd::read_table(file, support::real_file_options(), table, err));
    std::string report;
    for (const cmd::Findings::Line& line : cmd::check_table(table).lines) {
      report += file + ": " + line.text + "\n";
    }
    StudentFile fp;
    ASSERT_TRUE(fp.open(file, "rb", support::real_file_options()));
    for (const Stored& r : records) {
      if (r.borrado != 1) continue;
      alumno reg{};
      std::int16_t direccion = -1;
      // Finding the CI is not enough: it must be found in this very slot. The starting -1 matches
      // no slot.
      const bool found =
          localizar(fp, r.ci, reg, direccion) == LookupResult::kFound && direccion == r.slot;
      // The blank after the CI keeps 25 from matching a line about 254.
      const std::string line = file + ": slot " + std::to_string(r.slot) + ": la busqueda del CI " +
                               std::to_string(r.ci) + " ";
      ++(found ? reachable : unreachable);
      // Compares two truths: the line is missing exactly when the lookup found the record, so a
      // false alarm fails as well as a missed one.
      EXPECT_EQ(report.find(line) == std::string::npos, found)
          << "round " << round << ", CI " << r.ci << " in slot " << r.slot << "\n"
          << report;
    }
    fp.close();
  }
  // Both kinds were met, so the comparison above proved something of each.
  EXPECT_GT(reachable, 200);
  EXPECT_GT(unreachable, 200) << reachable;
}

// A missing file gives status 1, the same as a file with problems; only the stream that carries
// the message tells them apart. The last check makes sure that the command did not create the
// file.
TEST(CheckFailure, MissingFileIsAFailureOnStderrNotAProblem) {
  support::ScratchDir scratch;
  const std::string file = scratch.path("alumno.dat");
  const support::Outcome r =
      support::run_command(cmd::check_command, file, support::real_file_options());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "alumnos: " + file + ": no existe el archivo\n");
  EXPECT_NE(access(file.c_str(), F_OK), 0);
}

}  // namespace
