// The add screen of the real program in tmux at 80x25, as the operator sees it, and the
// bytes it leaves in alumno.dat.
#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/records.h"
#include "e2e/tmux.h"

namespace {

namespace fs = std::filesystem;
using e2e::add_screen;
using e2e::Student;
using support::file_image;
using support::Stored;

class AltasJourney : public e2e::SessionTest {};

// ---- First use ----

TEST_F(AltasJourney, FirstUseCreatesTheWholeFileBeforeTheEntryScreenIsDrawn) {
  auto& s = session();
  ASSERT_TRUE(e2e::start_at_menu(s));
  EXPECT_EQ(s.files(), std::vector<std::string>{});
  ASSERT_TRUE(s.send_text("A"));
  ASSERT_TRUE(e2e::wait_screen(s, add_screen({}, 0), "the empty entry screen"));
  // The moment the entry screen stands, the file is there at full size, all zero bytes,
  // and nothing else was left beside it.
  EXPECT_EQ(s.read_file("alumno.dat"), std::string(support::kFileBytes, '\0'));
  EXPECT_EQ(s.files(), std::vector<std::string>{"alumno.dat"});

  // The first student lands in its home slot (1000 mod 127 = 111), names as typed, UTF-8
  // bytes included.
  const Student ana{"1000", "Ana", "Peña", "Muñoz"};
  ASSERT_TRUE(e2e::enter_student(s, ana));
  ASSERT_TRUE(e2e::wait_add_question(s, ana));
  ASSERT_TRUE(s.send_text("n"));
  ASSERT_TRUE(e2e::wait_menu(s));
  EXPECT_TRUE(e2e::file_is(s, file_image({{111, 1000, "Ana", "Peña", "Muñoz"}})));
  EXPECT_TRUE(e2e::quit_from_menu(s));
}

// A fast typist (or a paste) gets ahead of the prompts: every line still goes to its own
// entry, the CI reader taking its line only and the names theirs.
TEST_F(AltasJourney, LinesTypedAheadOfThePromptsEachReachTheirEntry) {
  auto& s = session();
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(s.send_text("A"));
  ASSERT_TRUE(e2e::wait_screen(s, add_screen({}, 0), "the empty entry screen"));
  ASSERT_TRUE(s.send_text("1000\rAna\rPeña\rMuñoz\rs1127\rJuan\rMar\rSol\rn"));
  ASSERT_TRUE(e2e::wait_menu(s));
  EXPECT_TRUE(e2e::file_is(
      s, file_image({{111, 1000, "Ana", "Peña", "Muñoz"}, {112, 1127, "Juan", "Mar", "Sol"}})));
  EXPECT_TRUE(e2e::quit_from_menu(s));
}

// ---- Students who share a home slot ----

struct SharedHome {
  const char* name;
  Stored first, second;  // in the order they are added, in the slots they must take
};

void PrintTo(const SharedHome& c, std::ostream* os) { *os << c.name; }

class SharedHomeJourney : public AltasJourney, public ::testing::WithParamInterface<SharedHome> {};

TEST_P(SharedHomeJourney, TwoStudentsAddedInOneVisitLandInTheirSlots) {
  const SharedHome& c = GetParam();
  auto& s = session();
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(e2e::add_students(s, {e2e::typed_as(c.first), e2e::typed_as(c.second)}));
  EXPECT_TRUE(e2e::file_is(s, file_image({c.first, c.second})));
  EXPECT_TRUE(e2e::quit_from_menu(s));
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, SharedHomeJourney,
    ::testing::Values(
        // 127 and 254 are both 0 mod 127: the second goes to slot 1.
        SharedHome{"HomeZero", {0, 127, "Uno", "Alfa", "Beta"}, {1, 254, "Dos", "Gama", "Delta"}},
        // 1000 and 1127 are both 111 mod 127.
        SharedHome{
            "HomeEleven", {111, 1000, "Ana", "Perez", "Gomez"}, {112, 1127, "Juan", "Mar", "Sol"}},
        // 251 and 378 are both 124 mod 127, the last slot: the second wraps to slot 0.
        SharedHome{"LastSlotWraps", {124, 251, "Ultimo", "X", "Y"}, {0, 378, "Vuelta", "Z", "W"}}),
    [](const auto& p) { return std::string(p.param.name); });

// ---- A duplicate CI ----

TEST_F(AltasJourney, DuplicateIsShownAfterTheNamesThenOneKeyThenTheQuestionOverIt) {
  auto& s = session();
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(s.send_text("A"));
  const Student ana{"1000", "Ana", "Perez", "Gomez"};
  ASSERT_TRUE(e2e::enter_student(s, ana));
  ASSERT_TRUE(e2e::wait_add_question(s, ana));
  ASSERT_TRUE(s.send_text("S"));

  // The same CI again: each prompt comes as before (enter_student checks the whole screen
  // before every entry, so no message shows while the names are typed) ...
  const Student again{"1000", "Otra", "Persona", "Distinta"};
  ASSERT_TRUE(e2e::enter_student(s, again));
  // ... and only after the last name the message stands at column 22 of row 22.
  ASSERT_TRUE(e2e::wait_screen(s, add_screen(again, 4).put(22, 22, texts::kRepetido).cursor(48, 22),
                               "the duplicate message"));
  EXPECT_FALSE(s.exit_status().has_value());

  // One key, and the closing question covers the message whole.
  ASSERT_TRUE(s.send_text("x"));
  ASSERT_TRUE(e2e::wait_add_question(s, again));
  // The key after the message was taken by it, not as the answer: S still repeats.
  ASSERT_TRUE(s.send_text("S"));
  const Student luis{"2000", "Luis", "Rojas", "Vera"};  // 2000 mod 127 = 95
  ASSERT_TRUE(e2e::enter_student(s, luis));
  ASSERT_TRUE(e2e::wait_add_question(s, luis));
  ASSERT_TRUE(s.send_text("n"));
  ASSERT_TRUE(e2e::wait_menu(s));

  // The duplicate wrote nothing.
  EXPECT_TRUE(e2e::file_is(
      s, file_image({{111, 1000, "Ana", "Perez", "Gomez"}, {95, 2000, "Luis", "Rojas", "Vera"}})));
  EXPECT_TRUE(e2e::quit_from_menu(s));
}

// ---- A CI that is refused ----

struct RefusedCi {
  const char* name;
  const char* typed;
};

void PrintTo(const RefusedCi& c, std::ostream* os) { *os << c.name; }

class RefusedCiJourney : public AltasJourney, public ::testing::WithParamInterface<RefusedCi> {};

TEST_P(RefusedCiJourney, EntryErasedMessageShownAndTheCiAskedAgainAtTheSamePlace) {
  auto& s = session();
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(s.send_text("A"));
  ASSERT_TRUE(e2e::wait_screen(s, add_screen({}, 0), "the empty entry screen"));
  ASSERT_TRUE(e2e::type_line(s, GetParam().typed));
  // The typed entry is gone back to the end of the prompt, the cursor waits there again.
  ASSERT_TRUE(e2e::wait_screen(s, add_screen({}, 0).put(22, 22, texts::kCiNoValido),
                               "the refused entry erased and the message shown"));

  // The second try is taken, and the message goes as soon as it is: the name's prompt
  // follows on a screen without it.
  const Student ana{"1000", "Ana", "Perez", "Gomez"};
  ASSERT_TRUE(e2e::type_line(s, ana.ci));
  ASSERT_TRUE(e2e::enter_student(s, ana, 1));
  ASSERT_TRUE(e2e::wait_add_question(s, ana));
  ASSERT_TRUE(s.send_text("n"));
  ASSERT_TRUE(e2e::wait_menu(s));

  // Only the accepted student is stored: nothing with CI 0, nothing from the rest of a
  // refused line.
  EXPECT_TRUE(e2e::file_is(s, file_image({{111, 1000, "Ana", "Perez", "Gomez"}})));
  EXPECT_TRUE(e2e::quit_from_menu(s));
}

INSTANTIATE_TEST_SUITE_P(Entries, RefusedCiJourney,
                         ::testing::Values(RefusedCi{"Letters", "abc"},
                                           RefusedCi{"SignThenBlank", "- 5"},
                                           RefusedCi{"Zero", "0"}, RefusedCi{"DoubleZero", "00"},
                                           RefusedCi{"WrapsToZero", "4294967296"},
                                           RefusedCi{"ZeroThenANumber", "0 12"}),
                         [](const auto& p) { return std::string(p.param.name); });

// ---- The file cannot be used ----

TEST_F(AltasJourney, FileThatIsADirectoryEndsTheProgramAfterOneKey) {
  auto& s = session();
  ASSERT_TRUE(fs::create_directory(s.path("alumno.dat")));
  ASSERT_TRUE(e2e::start_at_menu(s));
  // The message stands on the menu, which is not cleared first.
  ASSERT_TRUE(
      e2e::open_failure_ends_the_program(s, "A", texts::kAltasOpenError, "es un directorio"));
  // Nothing left behind: the directory as it was, no half-made file beside it.
  EXPECT_EQ(s.files(), std::vector<std::string>{"alumno.dat"});
  EXPECT_TRUE(fs::is_directory(s.path("alumno.dat")));
  EXPECT_TRUE(fs::is_empty(s.path("alumno.dat")));
}

}  // namespace
