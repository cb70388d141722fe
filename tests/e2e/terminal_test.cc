// The program as a terminal citizen, in tmux: an 80x24 window, Ctrl-L, NO_COLOR, and the
// exit under GNU screen without an alternate screen.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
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
      [](const Screen& sc) { return sc.contains(e2e::kAddTitle) && sc.contains(e2e::kAddPrompts[0]); },
      "the add screen"));
  ASSERT_TRUE(s.send_text("0\n"));  // refused: the error line at row 22 still shows
  ASSERT_TRUE(s.wait_for_text(22, 22, e2e::kBadCi));
  EXPECT_FALSE(s.exit_status().has_value());
}

TEST_F(TerminalJourney, AWindowShorterThan22RowsShowsTheNoticeUntilItGrows) {
  auto& s = session();
  ASSERT_TRUE(s.start()) << s.error();
  ASSERT_TRUE(e2e::wait_screen(s, e2e::menu_screen(), "the main menu"));
  ASSERT_TRUE(s.resize(80, 21)) << s.error();
  ASSERT_TRUE(s.wait_for_text(1, 1, "Agrande la ventana a 80x25 como minimo (ahora 80x21)"));
  ASSERT_TRUE(s.send_text("S"));  // not taken while the notice stands
  ASSERT_TRUE(s.resize(80, 22)) << s.error();
  ASSERT_TRUE(s.wait_for(
      [](const Screen& sc) { return sc.height() == 22 && shows_top_of(sc, e2e::menu_screen(), 46, 21); },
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
// what the program leaves on the screen stays in front of the shell.
TEST_F(TerminalJourney, ExitUnderGnuScreenWithoutAlternateScreenLeavesItClear) {
  if (::access("/usr/bin/screen", X_OK) != 0) GTEST_SKIP() << "GNU screen is not installed";
  auto& s = session();
  const std::string rc = s.aux_dir() + "/screenrc";
  const std::string sockets = s.aux_dir() + "/screens";
  ASSERT_TRUE(s.write_file(rc, "altscreen off\nstartup_message off\nhardstatus off\n"));
  ASSERT_TRUE(s.write_file(s.aux_dir() + "/inner.sh",
                           "\"$ALUMNOS\"\necho \"fin $?\"\nexec sleep 60\n"));
  e2e::Program p = e2e::shell("mkdir -m 700 -p '" + sockets + "' && exec screen -c '" + rc +
                              "' -S e2e sh '" + s.aux_dir() + "/inner.sh'");
  p.env = {{"SCREENDIR", sockets}, {"ALUMNOS", e2e::kProgram}, {"TERM", "xterm-256color"}};
  ASSERT_TRUE(s.start(p)) << s.error();
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return sc.contains(e2e::kMenuPrompt); },
                         "the main menu inside screen"));
  ASSERT_TRUE(s.send_text("S"));
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return sc.contains("fin 0"); },
                         "the program's end inside screen"));
  const Screen after = s.capture();
  EXPECT_EQ(after.row(1).substr(0, 5), "fin 0") << after.dump();
  for (int y = 2; y <= after.height(); ++y)
    EXPECT_EQ(after.row(y).find_first_not_of(' '), std::string::npos) << after.dump();
}

}  // namespace
