// The program as a terminal citizen, in tmux: an 80x24 window, Ctrl-L, NO_COLOR, and the
// exit under GNU screen without an alternate screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>

#include "e2e/records.h"
#include "e2e/tmux.h"

namespace {

using e2e::kDefault;
using e2e::Screen;

class TerminalJourney : public e2e::SessionTest {};

// Writes `bytes` to the pane's terminal, as another program sharing it would.
bool write_to_pane(const e2e::Session& s, const std::string& bytes) {
  const std::string command =
      "tmux -L '" + s.socket() + "' -f /dev/null display-message -p -t e2e '#{pane_tty}'";
  FILE* f = ::popen(command.c_str(), "r");
  if (f == nullptr) return false;
  char tty[256] = {};
  const bool got = std::fgets(tty, sizeof tty, f) != nullptr;
  ::pclose(f);
  if (!got) return false;
  std::string path = tty;
  while (!path.empty() && path.back() == '\n') path.pop_back();
  const int fd = ::open(path.c_str(), O_WRONLY | O_NOCTTY);
  if (fd < 0) return false;
  const bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  ::close(fd);
  return ok;
}

// The rows of `image` that fit a window of s.height() rows, and the cursor.
bool shows_top_of(const Screen& s, const e2e::ScreenImage& image, int cursor_x, int cursor_y) {
  for (int y = 1; y <= s.height(); ++y)
    if (s.row(y) != image.row(y)) return false;
  return s.cursor_x == cursor_x && s.cursor_y == cursor_y;
}

TEST_F(TerminalJourney, AnEightyByTwentyFourWindowShowsTheScreens) {
  auto& s = session();
  ASSERT_TRUE(s.resize(80, 24)) << s.error();
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(s.wait_for(
      [](const Screen& sc) {
        return sc.height() == 24 && shows_top_of(sc, e2e::menu_screen(), 46, 21);
      },
      "the main menu on 24 rows"));
  // Keys are taken: A opens the add screen.
  ASSERT_TRUE(s.send_text("A"));
  ASSERT_TRUE(s.wait_for(
      [](const Screen& sc) {
        return sc.contains(texts::kAltasTitle) && sc.contains(e2e::kAddPrompts[0]);
      },
      "the add screen"));
  ASSERT_TRUE(s.send_text("0\n"));  // refused: the error line at row 22 still shows
  ASSERT_TRUE(s.wait_for_text(22, 22, texts::kCiNoValido));
  EXPECT_FALSE(s.exit_status().has_value());
}

TEST_F(TerminalJourney, AWindowShorterThan22RowsShowsTheNoticeUntilItGrows) {
  auto& s = session();
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(e2e::wait_screen(s, e2e::menu_screen(), "the main menu"));
  ASSERT_TRUE(s.resize(80, 21)) << s.error();
  ASSERT_TRUE(s.wait_for_text(1, 1, "Agrande la ventana a 80x22 como minimo (ahora 80x21)"));
  ASSERT_TRUE(s.send_text("S"));  // not taken while the notice stands
  ASSERT_TRUE(s.resize(80, 22)) << s.error();
  ASSERT_TRUE(s.wait_for(
      [](const Screen& sc) {
        return sc.height() == 22 && shows_top_of(sc, e2e::menu_screen(), 46, 21);
      },
      "the main menu on 22 rows"));
  EXPECT_FALSE(s.exit_status().has_value()) << "the S typed under the notice was taken";
  ASSERT_TRUE(s.send_text("S"));
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(TerminalJourney, CtrlLDrawsTheScreenAgainAndIsNoKey) {
  auto& s = session();
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(e2e::wait_screen(s, e2e::menu_screen(), "the main menu"));
  // Something else on the terminal: Ctrl-L brings the screen back.
  ASSERT_TRUE(write_to_pane(s, "\x1b[2J\x1b[Hotro programa"));
  ASSERT_TRUE(s.wait_for_text(1, 1, "otro programa"));
  ASSERT_TRUE(s.send_key("C-l"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::menu_screen(), "the main menu drawn again"));
  ASSERT_TRUE(s.send_text("S"));
  EXPECT_EQ(s.wait_exit(), 0);
}

TEST_F(TerminalJourney, NoColorDrawsTheCreditsInTheTerminalsOwnColours) {
  auto& s = session();
  e2e::Program p;
  p.env = {{"NO_COLOR", "1"}};
  ASSERT_TRUE(s.start(p)) << s.error();
  ASSERT_TRUE(e2e::wait_screen(s, e2e::menu_screen(), "the main menu"));
  ASSERT_TRUE(s.send_text("D"));
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return sc.contains("@"); }, "the About screen"));
  const Screen about = s.capture();
  for (int y = 20; y <= 22; ++y)
    for (int x = 55; x < 55 + 23; ++x) {
      EXPECT_EQ(about.colour(x, y), kDefault) << x << "," << y;
      EXPECT_EQ(about.background(x, y), kDefault) << x << "," << y;
    }
  ASSERT_TRUE(s.send_text("xS"));
  EXPECT_EQ(s.wait_exit(), 0);
}

// GNU screen with `altscreen off` (Debian's stock setting) ignores the alternate screen:
// what the program leaves on the screen stays in front of the shell, unless it clears.
struct ScreenWayOut {
  const char* name;
  int signal;  // 0: the key S at the menu
  const char* end;
};

void PrintTo(const ScreenWayOut& w, std::ostream* os) { *os << w.name; }

class GnuScreenExit : public e2e::SessionTest,
                      public ::testing::WithParamInterface<ScreenWayOut> {};

TEST_P(GnuScreenExit, LeavesTheScreenClearWithoutAnAlternateScreen) {
  // Found on PATH, as the shell below finds it.
  if (std::system("command -v screen >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "GNU screen is not installed (Debian/Ubuntu: apt-get install screen)";
  }
  const ScreenWayOut& way = GetParam();
  auto& s = session();
  const std::string rc = s.aux_dir() + "/screenrc";
  const std::string sockets = s.aux_dir() + "/screens";
  const std::string pid_file = s.aux_dir() + "/inner.pid";
  ASSERT_TRUE(s.write_file(rc, "altscreen off\nstartup_message off\nhardstatus off\n"));
  // The program's pid is the inner shell's, which writes it and becomes the program.
  ASSERT_TRUE(s.write_file(s.aux_dir() + "/inner.sh",
                           "sh -c 'echo $$ > \"$PID_FILE\"; exec \"$ALUMNOS\"'\n"
                           "echo \"fin $?\"\nexec sleep 60\n"));
  e2e::Program p = e2e::shell("mkdir -m 700 -p '" + sockets + "' && exec screen -c '" + rc +
                              "' -S e2e sh '" + s.aux_dir() + "/inner.sh'");
  p.env = {{"SCREENDIR", sockets},
           {"ALUMNOS", e2e::kProgram},
           {"PID_FILE", pid_file},
           {"TERM", "xterm-256color"}};
  ASSERT_TRUE(s.start(p)) << s.error();
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return sc.contains(texts::kMenuPrompt); },
                         "the main menu inside screen"));
  if (way.signal == 0) {
    ASSERT_TRUE(s.send_text("S"));
  } else {
    const auto pid = s.read_file(pid_file);
    ASSERT_TRUE(pid.has_value());
    ASSERT_EQ(::kill(static_cast<pid_t>(std::stol(*pid)), way.signal), 0);
  }
  ASSERT_TRUE(s.wait_for([&](const Screen& sc) { return sc.contains(way.end); },
                         std::string("the program's end inside screen: ") + way.end));
  // Nothing of the program stays: the shell's lines start at the top of a clear screen (a
  // shell says "Terminated" or "Hangup" for a program a signal ended).
  const Screen after = s.capture();
  const auto end = after.find(way.end);
  ASSERT_TRUE(end.has_value());
  EXPECT_LE(end->second, way.signal == 0 ? 1 : 2) << after.dump();
  EXPECT_FALSE(after.contains("M E N U")) << after.dump();
  EXPECT_FALSE(after.contains(texts::kMenuPrompt)) << after.dump();
  for (int y = end->second + 1; y <= after.height(); ++y)
    EXPECT_EQ(after.row(y).find_first_not_of(' '), std::string::npos) << after.dump();
}

INSTANTIATE_TEST_SUITE_P(Ways, GnuScreenExit,
                         ::testing::Values(ScreenWayOut{"S", 0, "fin 0"},
                                           ScreenWayOut{"Sigterm", SIGTERM, "fin 143"},
                                           ScreenWayOut{"Sighup", SIGHUP, "fin 129"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A terminal whose locale is ISO-8859-1, as luit makes one inside the UTF-8 pane: luit
// turns what is typed into ISO-8859-1 bytes for the program and the program's bytes back
// into UTF-8 for the pane. A typed ñ (0xF1 for the program) is stored as UTF-8; a stored
// name shows as ISO-8859-1 (an ñ in the pane proves 0xF1 was sent: UTF-8 would read "Ã±"),
// a character the set lacks as '?'.
TEST_F(TerminalJourney, AnIso88591TerminalTypesAndShowsItsOwnBytes) {
  if (::access("/usr/bin/luit", X_OK) != 0)
    GTEST_SKIP() << "luit is not installed (Debian: x11-utils)";
  auto& s = session();
  const std::string locales = s.aux_dir() + "/locale";
  const std::string make_locale = "mkdir -p '" + locales +
                                  "' && localedef -i es_ES -f ISO-8859-1 '" + locales +
                                  "/es_ES.ISO-8859-1' >/dev/null 2>&1";
  if (std::system(make_locale.c_str()) != 0)
    GTEST_SKIP() << "localedef cannot make an es_ES ISO-8859-1 locale (Debian: locales)";
  ASSERT_TRUE(s.write_file("alumno.dat", support::file_image({{0, 254, "José", "Łaski", "Peña"}})));
  e2e::Program p;
  p.path = "/usr/bin/luit";
  p.args = {"-encoding", "ISO-8859-1", "--", e2e::kProgram};
  p.env = {{"LC_ALL", "es_ES.ISO-8859-1"}, {"LOCPATH", locales}};
  ASSERT_TRUE(e2e::start_at_menu(s, p));

  ASSERT_TRUE(s.send_text("C"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_entry_screen(), "the query entry"));
  ASSERT_TRUE(e2e::type_line(s, "254"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_choice_screen(), "the choice"));
  ASSERT_TRUE(s.send_text("P"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::query_record_screen("254", "José", "?aski", "Peña"),
                               "the record in ISO-8859-1"));
  ASSERT_TRUE(s.send_text("n"));
  ASSERT_TRUE(e2e::wait_menu(s));

  ASSERT_TRUE(s.send_text("A"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::add_screen({}, 0), "the add screen"));
  const e2e::Student begona{"1000", "Begoña", "Muñoz", "Ñu"};
  ASSERT_TRUE(e2e::enter_student(s, begona));
  ASSERT_TRUE(e2e::wait_add_question(s, begona));
  ASSERT_TRUE(s.send_text("n"));
  ASSERT_TRUE(e2e::wait_menu(s));
  EXPECT_TRUE(e2e::file_is(s, support::file_image({{0, 254, "José", "Łaski", "Peña"},
                                                   {111, 1000,
                                                    "Bego\xc3\xb1"
                                                    "a",
                                                    "Mu\xc3\xb1oz", "\xc3\x91u"}})));
  EXPECT_TRUE(e2e::quit_from_menu(s));
}

}  // namespace
