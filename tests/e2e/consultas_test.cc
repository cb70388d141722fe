// The query screen of the real program in tmux at 80x25: the record on the screen, and on
// the printer through a stand-in `lp` found first on PATH.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/records.h"
#include "e2e/tmux.h"

namespace {

using support::file_image;

// The file the journeys look students up in. 4294967295 is 15 mod 127 and shows as -1;
// 3000000000 is 31 mod 127 and shows as -1294967296.
const std::string kStudents = file_image({
    {111, 1000, "Ana", "Perez", "Gomez"},
    {15, 4294967295u, "José", "Peña", "Muñoz"},
    {31, 3000000000u, "Iñaki", "Ibáñez", "Echeverría"},
});

// What the printer must receive for the record of CI 4294967295: five lines, each ended by
// 0x0A then 0x0D, nothing before, between or after them.
const std::string kPrintedMinusOne =
    "* Registro *\n\r"
    "Numero CI        : -1\n\r"
    "Nombre           : José\n\r"
    "Apellido Paterno : Peña\n\r"
    "Apellido Materno : Muñoz\n\r";

class ConsultasJourney : public e2e::SessionTest {
 protected:
  void SetUp() override {
    e2e::SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(session().write_file("alumno.dat", kStudents));
  }

  std::string aux(const std::string& name) { return session().aux_dir() + "/" + name; }

  // From the menu: C, the CI, and the choice screen waiting for its key.
  void find(const std::string& typed) {
    auto& s = session();
    ASSERT_TRUE(s.send_text("C"));
    ASSERT_TRUE(e2e::wait_screen(s, e2e::query_entry_screen(), "the query screen's CI entry"));
    ASSERT_TRUE(e2e::type_line(s, typed));
    ASSERT_TRUE(e2e::wait_screen(s, e2e::query_choice_screen(), "the choice screen"));
  }

  // With `script` as the stand-in lp: from the menu, CI 1000 found, I.
  void print_through(const std::string& script, const e2e::Program& program = {}) {
    auto& s = session();
    ASSERT_TRUE(s.install_program("lp", script));
    ASSERT_TRUE(e2e::start_at_menu(s, program));
    ASSERT_NO_FATAL_FAILURE(find("1000"));
    ASSERT_TRUE(s.send_text("I"));
  }

  // N at the closing question, back at the menu; S there ends the program cleanly, and the
  // student file is as it was.
  void leave_program() {
    auto& s = session();
    ASSERT_TRUE(s.send_text("N"));
    ASSERT_TRUE(e2e::wait_menu(s));
    EXPECT_TRUE(e2e::quit_from_menu(s));
    EXPECT_EQ(s.read_file("alumno.dat"), kStudents) << "the query screen never writes";
  }
};

// Opens the writing end of a named pipe once its reader is there, writes a line and closes
// it. False if no reader came within the time limit.
bool release_gate(const std::string& fifo) {
  const auto deadline = std::chrono::steady_clock::now() + e2e::kDefaultTimeout;
  for (;;) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) {
      const bool written = ::write(fd, "go\n", 3) == 3;
      ::close(fd);
      return written;
    }
    if (errno != ENXIO || std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// ---- On the screen ----

TEST_F(ConsultasJourney, RecordShownAtItsRowsAndColumns) {
  auto& s = session();
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_NO_FATAL_FAILURE(find("3000000000"));
  ASSERT_TRUE(s.send_text("P"));
  ASSERT_TRUE(
      e2e::wait_screen(s, e2e::query_record_screen("-1294967296", "Iñaki", "Ibáñez", "Echeverría"),
                       "the record on the screen"));
  ASSERT_NO_FATAL_FAILURE(leave_program());
}

// ---- On the printer ----

TEST_F(ConsultasJourney, PrinterGetsTheFiveLinesExactlyAsOneJobWhileTheScreenSaysSo) {
  auto& s = session();
  // The stand-in (in aux/bin) counts its runs and arguments, keeps what it is given, then
  // holds until the test lets it go, so the screen can be read while the record is at the
  // printer.
  ASSERT_EQ(::mkfifo(aux("gate").c_str(), 0600), 0);
  const std::string stand_in =
      "#!/bin/sh\n"
      "cd \"${0%/*}/..\" || exit 1\n"
      "{ echo \"$#\"; printf '[%s]\\n' \"$@\"; } >> runs\n"
      "cat > printed\n"
      "read line < gate\n";
  ASSERT_TRUE(s.install_program("lp", stand_in));
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_NO_FATAL_FAILURE(find("4294967295"));
  ASSERT_TRUE(s.send_text("I"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_printing_screen(), "the sending message"));
  ASSERT_TRUE(e2e::wait_file(s, aux("printed"), kPrintedMinusOne));
  // The printer has the whole record and the program waits for it: the message stands,
  // and nothing else yet.
  EXPECT_TRUE(e2e::query_printing_screen().matches(s.capture())) << s.capture().dump();

  ASSERT_TRUE(release_gate(aux("gate")));
  ASSERT_TRUE(e2e::wait_screen(s,
                               e2e::query_printing_screen()
                                   .put(10, 22, texts::kConsultaOtro)
                                   .cursor(e2e::kQueryQuestionEndX, 22),
                               "the closing question after printing"));
  // One job, titled with the CI as the screen shows it.
  EXPECT_EQ(s.read_file(aux("runs")), "2\n[-t]\n[alumno -1]\n");
  ASSERT_NO_FATAL_FAILURE(leave_program());
}

TEST_F(ConsultasJourney, WhatThePrintCommandSaysNeverReachesTheScreen) {
  auto& s = session();
  ASSERT_NO_FATAL_FAILURE(
      print_through("#!/bin/sh\n"
                    "echo 'request id is cola-7 (0 file(s))'\n"
                    "echo 'lp: aviso en la salida de errores' >&2\n"
                    "cat > /dev/null\n"
                    "printf 'mas salida\\r\\n\\033[2J\\033[1;1Hborrado' \n"
                    "printf 'mas errores\\n' >&2\n"));
  // The whole screen holds only the program's own texts.
  ASSERT_TRUE(e2e::wait_screen(s,
                               e2e::query_printing_screen()
                                   .put(10, 22, texts::kConsultaOtro)
                                   .cursor(e2e::kQueryQuestionEndX, 22),
                               "the closing question after printing, and nothing else"));
  ASSERT_NO_FATAL_FAILURE(leave_program());
}

struct FailingPrinter {
  const char* name;
  const char* script;  // nullptr: no print command on PATH at all
  const char* shown;   // the reason under the error message, at (10, 18)
};

void PrintTo(const FailingPrinter& p, std::ostream* os) { *os << p.name; }

class FailingPrinterJourney : public ConsultasJourney,
                              public ::testing::WithParamInterface<FailingPrinter> {};

TEST_P(FailingPrinterJourney, ErrorLineUnderTheSendingMessage) {
  auto& s = session();
  e2e::Program program;
  if (GetParam().script != nullptr) {
    ASSERT_TRUE(s.install_program("lp", GetParam().script));
  } else {
    program.env = {{"PATH", s.aux_dir() + "/bin"}};
  }
  ASSERT_TRUE(e2e::start_at_menu(s, program));
  ASSERT_NO_FATAL_FAILURE(find("1000"));
  ASSERT_TRUE(s.send_text("I"));
  ASSERT_TRUE(e2e::wait_screen(s,
                               e2e::query_printing_screen()
                                   .put(10, 17, texts::kNoImprimir)
                                   .put(10, 18, GetParam().shown)
                                   .put(10, 22, texts::kConsultaOtro)
                                   .cursor(e2e::kQueryQuestionEndX, 22),
                               "the printer error, then the closing question"));
  ASSERT_NO_FATAL_FAILURE(leave_program());
}

INSTANTIATE_TEST_SUITE_P(
    Printers, FailingPrinterJourney,
    ::testing::Values(
        FailingPrinter{"ExitsOne", "#!/bin/sh\ncat > /dev/null\nexit 1\n", ""},
        FailingPrinter{"Killed", "#!/bin/sh\ncat > /dev/null\nkill -9 $$\n", ""},
        FailingPrinter{"Missing", nullptr, ""},
        // The spooler's own reason, its first line only.
        FailingPrinter{"SaysWhy",
                       "#!/bin/sh\necho 'lp: Error - No default destination.' >&2\n"
                       "echo 'otra linea' >&2\nexit 1\n",
                       "lp: Error - No default destination."},
        // Control bytes left out (an escape sequence shows as its plain letters), cut at
        // the end of the row.
        FailingPrinter{"SaysTooMuch",
                       "#!/bin/sh\nprintf 'lp: \\033[2J\\007Peña \\tno' >&2\n"
                       "printf '%080d\\n' 0 >&2\nexit 1\n",
                       "lp: [2JPeña no000000000000000000000000000000000000000000000000000000000"}),
    [](const auto& p) { return std::string(p.param.name); });

// A print command that never ends is ended at ALUMNOS_PRINT_TIMEOUT, with its children,
// and the job fails as any other; the screen goes on to its closing question.
TEST_F(ConsultasJourney, PrintCommandThatNeverEndsIsEndedAtTheTimeLimit) {
  auto& s = session();
  e2e::Program program;
  program.env = {{"ALUMNOS_PRINT_TIMEOUT", "0.5"}};
  ASSERT_NO_FATAL_FAILURE(
      print_through("#!/bin/sh\n"
                    "cd \"${0%/*}/..\" || exit 1\n"
                    "sleep 1000 &\n"
                    "echo $! > child\n"
                    "wait\n",
                    program));
  ASSERT_TRUE(e2e::wait_screen(s,
                               e2e::query_printing_screen()
                                   .put(10, 17, texts::kNoImprimir)
                                   .put(10, 22, texts::kConsultaOtro)
                                   .cursor(e2e::kQueryQuestionEndX, 22),
                               "the printer error after the time limit, then the question"));
  const std::string child = s.read_file(aux("child")).value_or("");
  ASSERT_FALSE(child.empty());
  // The child is gone with its group (polled: it is reaped by whoever adopted it).
  const auto deadline = std::chrono::steady_clock::now() + e2e::kDefaultTimeout;
  while (::kill(std::stoi(child), 0) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_NE(::kill(std::stoi(child), 0), 0) << "the print command's child still runs";
  ASSERT_NO_FATAL_FAILURE(leave_program());
}

// ---- No student file ----

TEST_F(ConsultasJourney, MissingFileEndsTheProgramAfterOneKeyAndCreatesNothing) {
  auto& s = session();
  ASSERT_EQ(::unlink(s.path("alumno.dat").c_str()), 0);
  ASSERT_TRUE(e2e::start_at_menu(s));
  // The message stands on the menu, which is not cleared first.
  ASSERT_TRUE(
      e2e::open_failure_ends_the_program(s, "C", texts::kOpenError, "no existe el archivo"));
  EXPECT_EQ(s.files(), std::vector<std::string>{});
}

// A journal the query screen sets aside (here a FIFO in its place) is told once the
// terminal is restored, also when a later screen ends the program by a failed open: the
// journal's line first, then the failed open's, each alone on its row.
TEST_F(ConsultasJourney, AJournalSetAsideIsToldAfterTheEndBeforeAFailedOpen) {
  auto& s = session();
  ASSERT_EQ(::mkfifo(s.path("alumno.dat.journal").c_str(), 0600), 0);
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_NO_FATAL_FAILURE(find("1000"));
  ASSERT_TRUE(s.send_text("P"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_record_screen("1000", "Ana", "Perez", "Gomez"),
                               "the record on the screen"));
  ASSERT_TRUE(s.send_text("N"));
  ASSERT_TRUE(e2e::wait_menu(s));
  ASSERT_EQ(::unlink(s.path("alumno.dat").c_str()), 0);
  ASSERT_TRUE(s.send_text("C"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::menu_with_open_error("C", texts::kOpenError),
                               "the open error over the menu"));
  ASSERT_TRUE(s.send_text("x"));
  EXPECT_EQ(s.wait_exit(), 1);
  const e2e::Screen after = s.capture();
  EXPECT_FALSE(after.alternate);
  const auto journal = after.find("alumnos: ");
  const auto failure = after.find("alumnos: alumno.dat: no existe el archivo");
  ASSERT_TRUE(journal.has_value()) << after.dump();
  ASSERT_TRUE(failure.has_value()) << after.dump();
  EXPECT_NE(after.row(journal->second).find(".journal: diario no aplicado: "), std::string::npos)
      << after.dump();
  EXPECT_LT(journal->second, failure->second) << after.dump();
  EXPECT_EQ(after.dump().find("alumnos:", after.dump().find(".journal: diario no aplicado: ")),
            after.dump().find("alumnos: alumno.dat: no existe el archivo"))
      << "the journal told once:\n"
      << after.dump();
}

}  // namespace
