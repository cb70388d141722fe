// Journeys of the real program where the student file stands in the way: a full table, a
// deleted student added again away from its home slot, a file that cannot be opened or is
// a FIFO, a lock held by another program, and the file removed or replaced between two
// adds. Each checks the screen and the bytes of alumno.dat.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e/records.h"
#include "e2e/tmux.h"
#include "support/screen_texts.h"

namespace {

using e2e::Student;
using e2e::typed_as;
using support::file_image;
using support::Stored;

namespace fs = std::filesystem;

class FileFaultsJourney : public e2e::SessionTest {};

TEST_F(FileFaultsJourney, AFullTableIsToldAndNothingIsWritten) {
  auto& s = session();
  std::vector<Stored> all;
  for (int i = 0; i < support::kSlots; ++i) {
    // Slot i holds CI 127 * 100 + i, whose home slot is i; every third one deleted.
    all.push_back({i, static_cast<std::uint32_t>(12700 + i), "N", "P", "M",
                   static_cast<std::int16_t>(i % 3 != 0)});
  }
  const std::string before = file_image(all);
  ASSERT_TRUE(s.write_file("alumno.dat", before));
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(s.send_text("A"));
  const Student sin{"500", "Sin", "Lugar", "Alguno"};
  ASSERT_TRUE(e2e::enter_student(s, sin));
  ASSERT_TRUE(
      e2e::wait_screen(s, e2e::add_screen(sin, 4).put(22, 22, texts::kArchivoLleno).cursor(44, 22),
                       "the full table told, waiting for a key"));
  ASSERT_TRUE(s.send_text("x"));
  ASSERT_TRUE(e2e::wait_add_question(s, sin));
  ASSERT_TRUE(s.send_text("n"));
  ASSERT_TRUE(e2e::wait_menu(s));
  EXPECT_TRUE(e2e::file_is(s, before));
  EXPECT_TRUE(e2e::quit_from_menu(s));
}

TEST_F(FileFaultsJourney, ADeletedStudentAwayFromHomeIsAddedAgainAndFound) {
  auto& s = session();
  // 254's home slot 0 is held by 127, so its record sits in slot 1; it was deleted.
  const Stored luis{0, 127, "Luis", "Rojas", "Vera"};
  const Stored maria_deleted{1, 254, "Maria", "Ibanez", "Soto", 0};
  const Stored maria_again{1, 254, "Maria", "Ibanez", "Nueva"};
  ASSERT_TRUE(s.write_file("alumno.dat", file_image({luis, maria_deleted})));
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(e2e::add_students(s, {typed_as(maria_again)}));  // no message: stored
  EXPECT_TRUE(e2e::file_is(s, file_image({luis, maria_again})));

  ASSERT_TRUE(s.send_text("C"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_entry_screen(), "the query screen's CI entry"));
  ASSERT_TRUE(e2e::type_line(s, "254"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_choice_screen(), "the choice screen"));
  ASSERT_TRUE(s.send_text("P"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_record_screen("254", "Maria", "Ibanez", "Nueva"),
                               "the record added again"));
  ASSERT_TRUE(s.send_text("N"));
  ASSERT_TRUE(e2e::wait_menu(s));
  EXPECT_TRUE(e2e::quit_from_menu(s));
  EXPECT_TRUE(e2e::file_is(s, file_image({luis, maria_again})));
}

// A FIFO named alumno.dat is reported as an open failure at once, on every screen: the
// open never waits for a writer (the harness's wait would time out if it did).
struct OpenCase {
  const char* name;
  const char* key;
  const char* message;
  bool fifo;  // else a directory
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class OpenFailureJourney : public e2e::SessionTest,
                           public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFailureJourney, IsToldEndsWithStatusOneAndNamesTheReason) {
  const OpenCase& c = GetParam();
  auto& s = session();
  if (c.fifo) {
    ASSERT_EQ(mkfifo(s.path("alumno.dat").c_str(), 0600), 0);
  } else {
    ASSERT_TRUE(fs::create_directory(s.path("alumno.dat")));
  }
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(e2e::open_failure_ends_the_program(
      s, c.key, c.message, c.fifo ? "no es un archivo regular" : "es un directorio"));
  EXPECT_EQ(s.files(), std::vector<std::string>{"alumno.dat"});
  EXPECT_EQ(fs::is_fifo(s.path("alumno.dat")), c.fifo);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, OpenFailureJourney,
    ::testing::Values(OpenCase{"FifoAdd", "A", texts::kAltasOpenError, true},
                      OpenCase{"FifoDelete", "B", texts::kOpenError, true},
                      OpenCase{"FifoQuery", "C", texts::kOpenError, true},
                      OpenCase{"DirectoryDelete", "B", texts::kOpenError, false},
                      OpenCase{"DirectoryQuery", "C", texts::kOpenError, false}),
    [](const auto& p) { return std::string(p.param.name); });

// Another program holds the file's lock (as `flock alumno.dat sleep 60` would): the screen
// says the file is in use instead of freezing blind, and goes on once the lock is free.
TEST_F(FileFaultsJourney, ALockHeldElsewhereIsShownUntilItIsFree) {
  auto& s = session();
  const Stored ana{111, 1000, "Ana", "Perez", "Gomez"};
  const std::string before = file_image({ana});
  ASSERT_TRUE(s.write_file("alumno.dat", before));
  const int holder = ::open(s.path("alumno.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(s.send_text("B"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::delete_entry_screen(), "the delete screen's CI entry"));
  ASSERT_TRUE(e2e::type_line(s, "1000"));
  ASSERT_TRUE(
      e2e::wait_screen(s, e2e::delete_entry_screen("1000").put(22, 1, texts::kBusy), "the notice"));
  ASSERT_EQ(::flock(holder, LOCK_UN), 0);
  ASSERT_TRUE(e2e::wait_screen(s,
                               e2e::delete_record_screen("1000", "1000", "Ana", "Perez", "Gomez"),
                               "the record, the notice gone"));
  ASSERT_TRUE(s.send_text("n"));
  ASSERT_TRUE(e2e::wait_screen(
      s,
      e2e::with_delete_question(e2e::delete_record_screen("1000", "1000", "Ana", "Perez", "Gomez")),
      "the closing question"));
  ASSERT_TRUE(s.send_text("N"));
  ASSERT_TRUE(e2e::wait_menu(s));
  EXPECT_TRUE(e2e::quit_from_menu(s));
  EXPECT_TRUE(e2e::file_is(s, before));
  ::close(holder);
}

// In the smallest window the screens run in, 80x22, the notice shows too: the screen never
// freezes without a word.
TEST_F(FileFaultsJourney, TheBusyNoticeShowsInAWindowOf22Rows) {
  auto& s = session();
  ASSERT_TRUE(s.write_file("alumno.dat", file_image({{111, 1000, "Ana", "Perez", "Gomez"}})));
  const int holder = ::open(s.path("alumno.dat").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  ASSERT_TRUE(s.resize(80, 22)) << s.error();
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for_text(27, 21, texts::kMenuPrompt));
  ASSERT_TRUE(s.send_text("B"));
  ASSERT_TRUE(s.wait_for_text(5, 5, texts::kBajasCi));
  ASSERT_TRUE(e2e::type_line(s, "1000"));
  ASSERT_TRUE(s.wait_for_text(22, 1, texts::kBusy));
  ASSERT_EQ(::flock(holder, LOCK_UN), 0);
  ASSERT_TRUE(s.wait_for_text(10, 17, texts::kConfirmar));
  EXPECT_FALSE(s.capture().contains(texts::kBusy));
  ::close(holder);
}

// The file removed, or replaced by another (a restore), while the add screen has it open:
// the second student goes into the file the name names, never into the lost one.
struct SwapCase {
  const char* name;
  std::function<void(e2e::Session&)> swap;
  std::vector<Stored> after;  // besides the second student
};

void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class SwapJourney : public e2e::SessionTest, public ::testing::WithParamInterface<SwapCase> {};

const Stored kCopia{20, 20, "Copia", "De", "Respaldo"};

TEST_P(SwapJourney, TheSecondAddGoesIntoTheFileTheNameNames) {
  const SwapCase& c = GetParam();
  auto& s = session();
  const Student first{"1000", "Primero", "A", "B"};
  const Stored second{5, 5, "Segundo", "C", "D"};
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(s.send_text("A"));
  ASSERT_TRUE(e2e::enter_student(s, first));
  ASSERT_TRUE(e2e::wait_add_question(s, first));
  c.swap(s);
  ASSERT_TRUE(s.send_text("S"));
  ASSERT_TRUE(e2e::enter_student(s, typed_as(second)));
  ASSERT_TRUE(e2e::wait_add_question(s, typed_as(second)));
  ASSERT_TRUE(s.send_text("N"));
  ASSERT_TRUE(e2e::wait_menu(s));
  std::vector<Stored> expected = c.after;
  expected.push_back(second);
  EXPECT_TRUE(e2e::file_is(s, file_image(expected)));
  EXPECT_EQ(s.files(), std::vector<std::string>{"alumno.dat"});
  EXPECT_TRUE(e2e::quit_from_menu(s));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SwapJourney,
    ::testing::Values(
        SwapCase{"Removed", [](e2e::Session& s) { fs::remove(s.path("alumno.dat")); }, {}},
        SwapCase{"RenamedOver",
                 [](e2e::Session& s) {
                   ASSERT_TRUE(s.write_file("restored.dat", file_image({kCopia})));
                   fs::rename(s.path("restored.dat"), s.path("alumno.dat"));
                 },
                 {kCopia}}),
    [](const auto& p) { return std::string(p.param.name); });

// Removed under the query screen: no file stands under the name, and the query screen
// never makes one, so the next lookup ends as a failed open does.
TEST_F(FileFaultsJourney, AFileRemovedUnderTheQueryScreenEndsItAsAFailedOpen) {
  auto& s = session();
  ASSERT_TRUE(s.write_file("alumno.dat", file_image({{111, 1000, "Ana", "Perez", "Gomez"}})));
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(s.send_text("C"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_entry_screen(), "the query screen's CI entry"));
  fs::remove(s.path("alumno.dat"));
  ASSERT_TRUE(e2e::type_line(s, "1000"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_entry_screen("1000").put(22, 22, texts::kOpenError),
                               "the open error"));
  ASSERT_TRUE(s.send_text("x"));
  EXPECT_EQ(s.wait_exit(), 1);
  EXPECT_EQ(s.stty_after(), s.stty_before());
  EXPECT_TRUE(s.capture().contains("alumnos: alumno.dat: no existe el archivo"));
  EXPECT_TRUE(s.files().empty());
}

}  // namespace
