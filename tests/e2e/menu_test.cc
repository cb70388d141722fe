// The main menu and the About screen of the real program, in tmux at 80x25.
#include <gtest/gtest.h>
#include <signal.h>

#include <ostream>
#include <string>
#include <vector>

#include "e2e/tmux.h"
#include "support/screen_texts.h"

namespace {

using e2e::kDefault;
using e2e::Screen;

struct Placed {
  int x, y;
  const char* text;
};

const std::vector<Placed> kMenu = {
    {20, 3, texts::kMenuTitle},    {27, 7, texts::kMenuAlta},    {27, 8, texts::kMenuBaja},
    {27, 9, texts::kMenuConsulta}, {27, 10, texts::kMenuAcerca}, {27, 11, texts::kMenuSalir},
    {27, 21, texts::kMenuPrompt},
};
constexpr int kPromptEndX = 46;  // the key is echoed just after texts::kMenuPrompt
constexpr int kPromptY = 21;

constexpr int kAboutX = 55;
constexpr int kAboutY = 20;
constexpr int kAboutWidth = 23;
const int kAboutColours[3] = {4, 14, 2};  // red, yellow, green

constexpr int kBlack = 0;

// The whole screen the menu should show: its texts at their places, blank elsewhere.
std::vector<std::string> menu_rows() {
  std::vector<std::string> rows(25, std::string(80, ' '));
  for (const auto& p : kMenu) {
    rows[p.y - 1].replace(p.x - 1, std::string(p.text).size(), p.text);
  }
  return rows;
}

bool is_menu(const Screen& s) {
  const auto rows = menu_rows();
  for (int y = 1; y <= 25; ++y) {
    if (s.row(y) != rows[y - 1]) return false;
  }
  return s.cursor_x == kPromptEndX && s.cursor_y == kPromptY;
}

bool blank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// The About screen: something on each credit line, in its colour, and nothing elsewhere.
bool is_about(const Screen& s) {
  for (int y = 1; y <= 25; ++y) {
    const int line = y - kAboutY;
    if (line < 0 || line > 2) {
      if (!blank(s.row(y))) return false;
      continue;
    }
    if (!blank(s.text(1, y, kAboutX - 1)) || !blank(s.text(kAboutX + kAboutWidth, y, 80))) {
      return false;
    }
    if (!s.coloured(kAboutX, y, kAboutWidth, kAboutColours[line])) return false;
    // On the PC's black, so that they read on a light theme too.
    for (int x = kAboutX; x < kAboutX + kAboutWidth; ++x)
      if (s.background(x, y) != kBlack) return false;
  }
  return true;
}

class MenuJourney : public e2e::SessionTest {
 protected:
  // Starts the program and waits for its first menu.
  void start_at_menu(const e2e::Program& program = {}) {
    ASSERT_TRUE(session().start(program)) << session().error();
    ASSERT_TRUE(session().wait_for(is_menu, "the main menu"));
  }
  ::testing::AssertionResult wait_menu() { return session().wait_for(is_menu, "the main menu"); }
  ::testing::AssertionResult wait_about() {
    return session().wait_for(is_about, "the About screen");
  }
};

// ---- The menu ----

TEST_F(MenuJourney, MenuTextsStandAtTheirPlacesInTheStartingColour) {
  start_at_menu();
  const Screen s = session().capture();
  for (const auto& p : kMenu) {
    EXPECT_EQ(s.text(p.x, p.y, e2e::cell_count(p.text)), p.text) << s.dump();
    EXPECT_TRUE(s.coloured(p.x, p.y, e2e::cell_count(p.text), kDefault)) << "\"" << p.text << "\"\n"
                                                                         << s.dump();
  }
  EXPECT_EQ(s.cursor_x, kPromptEndX) << s.dump();
  EXPECT_EQ(s.cursor_y, kPromptY) << s.dump();
  EXPECT_FALSE(session().exit_status().has_value());
}

// ---- The About screen ----

class AboutJourney : public MenuJourney, public ::testing::WithParamInterface<const char*> {};

TEST_P(AboutJourney, CreditLinesInRedYellowGreenOnBlackThenTheMenuInWhite) {
  start_at_menu();
  auto& s = session();
  ASSERT_TRUE(s.send_text(GetParam()));
  ASSERT_TRUE(wait_about());
  const Screen about = s.capture();
  for (int line = 0; line < 3; ++line) {
    const int y = kAboutY + line;
    const std::string text = about.text(kAboutX, y, kAboutWidth);
    // Centred by blanks: as many on the left as on the right, give or take one.
    const auto first = text.find_first_not_of(' ');
    const auto last = text.find_last_not_of(' ');
    ASSERT_NE(first, std::string::npos) << about.dump();
    const int left = static_cast<int>(first);
    const int right = kAboutWidth - 1 - static_cast<int>(last);
    EXPECT_LE(left - right, 1) << "row " << y << " \"" << text << "\"\n" << about.dump();
    EXPECT_GE(left - right, -1) << "row " << y << " \"" << text << "\"\n" << about.dump();
  }
  EXPECT_NE(about.text(kAboutX, kAboutY, kAboutWidth).find('@'), std::string::npos)
      << "the first credit line is a contact e-mail address\n"
      << about.dump();

  // Any key returns; from then on the menu is white, which is the terminal's own colour
  // (readable on a light theme too).
  ASSERT_TRUE(s.send_text("x"));
  ASSERT_TRUE(wait_menu());
  const Screen menu = s.capture();
  for (const auto& p : kMenu) {
    EXPECT_TRUE(menu.coloured(p.x, p.y, e2e::cell_count(p.text), kDefault))
        << "\"" << p.text << "\"\n"
        << menu.dump();
  }

  // A second visit shows the credit colours again, and the white lasts after it.
  ASSERT_TRUE(s.send_text(GetParam()));
  ASSERT_TRUE(wait_about());
  ASSERT_TRUE(s.send_key("Enter"));
  ASSERT_TRUE(s.wait_for(
      [](const Screen& sc) {
        return is_menu(sc) && sc.coloured(20, 3, 35, kDefault) &&
               sc.coloured(27, 21, 19, kDefault) && sc.background(20, 3) == kDefault;
      },
      "the main menu in white"));
  EXPECT_FALSE(s.exit_status().has_value());
}

INSTANTIATE_TEST_SUITE_P(Keys, AboutJourney, ::testing::Values("D", "d"), [](const auto& p) {
  return std::string(p.param) == "D" ? "Upper" : "Lower";
});

// ---- Keys at the menu ----

struct UnknownKey {
  const char* name;
  bool literal;  // typed text, or else a tmux key name
  const char* key;
};

void PrintTo(const UnknownKey& k, std::ostream* os) { *os << k.name; }

class UnknownKeyJourney : public MenuJourney, public ::testing::WithParamInterface<UnknownKey> {};

// The key is echoed and the menu drawn again at once, so the screen looks the same; what
// shows the program stayed at the menu is that the next key is taken as a choice there.
// (A lone Esc is not among them: the D sent right after it would make one sequence.)
TEST_P(UnknownKeyJourney, RedrawsTheMenuAndTheProgramStays) {
  start_at_menu();
  auto& s = session();
  const UnknownKey& k = GetParam();
  ASSERT_TRUE(k.literal ? s.send_text(k.key) : s.send_key(k.key));
  ASSERT_TRUE(wait_menu());
  ASSERT_TRUE(s.send_text("D"));
  ASSERT_TRUE(wait_about());
  ASSERT_TRUE(s.send_text("x"));
  ASSERT_TRUE(wait_menu());
  EXPECT_FALSE(s.exit_status().has_value());
}

INSTANTIATE_TEST_SUITE_P(Keys, UnknownKeyJourney,
                         ::testing::Values(UnknownKey{"Digit", true, "5"},
                                           UnknownKey{"Enter", false, "Enter"},
                                           UnknownKey{"OtherLetter", true, "x"},
                                           UnknownKey{"Blank", true, " "},
                                           UnknownKey{"Accented", true, "\xc3\xa9"}),
                         [](const auto& p) { return std::string(p.param.name); });

// A key without a character comes as 0, which redraws, then its scan code as a choice:
// F7's 65 is 'A' (Delete's 83 is 'S': see the ways out below).
TEST_F(MenuJourney, F7OpensTheAddScreen) {
  start_at_menu();
  ASSERT_TRUE(session().send_key("F7"));
  EXPECT_TRUE(session().wait_for_text(10, 3, texts::kAltasTitle));
}

// ---- The student file is not the menu's business ----

TEST_F(MenuJourney, AboutAndLeaveWithoutCreatingTheStudentFile) {
  start_at_menu();
  auto& s = session();
  ASSERT_TRUE(s.send_text("D"));
  ASSERT_TRUE(wait_about());
  ASSERT_TRUE(s.send_text("x"));
  ASSERT_TRUE(wait_menu());
  ASSERT_TRUE(s.send_text("S"));
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_FALSE(s.file_exists("alumno.dat"));
  EXPECT_EQ(s.files(), std::vector<std::string>{});
}

// ---- The terminal after the program, on every way out ----

struct WayOut {
  const char* name;
  enum { Text, Key, Signal } how;
  const char* key;
  int signal;
  int status;
};

void PrintTo(const WayOut& w, std::ostream* os) { *os << w.name; }

class WayOutJourney : public MenuJourney, public ::testing::WithParamInterface<WayOut> {};

TEST_P(WayOutJourney, TerminalAsItWasBefore) {
  const WayOut& w = GetParam();
  e2e::Program program;
  program.before = "antes de alumnos\r\n";
  program.after = "despues";
  start_at_menu(program);
  auto& s = session();
  // After the About screen the text colour is white: it must not outlive the program.
  ASSERT_TRUE(s.send_text("D"));
  ASSERT_TRUE(wait_about());
  ASSERT_TRUE(s.send_text("x"));
  ASSERT_TRUE(wait_menu());
  switch (w.how) {
    case WayOut::Text:
      ASSERT_TRUE(s.send_text(w.key));
      break;
    case WayOut::Key:
      ASSERT_TRUE(s.send_key(w.key));
      break;
    case WayOut::Signal:
      ASSERT_TRUE(s.kill(w.signal));
      break;
  }
  ASSERT_EQ(s.wait_exit(), w.status) << s.capture().dump();

  EXPECT_FALSE(s.stty_before().empty());
  EXPECT_EQ(s.stty_after(), s.stty_before());
  // The shell's screen is back as it was, the cursor shows where it stood, and the text
  // printed after the program is in the terminal's own colour, nothing else beside it.
  EXPECT_TRUE(s.wait_for(
      [](const Screen& sc) {
        if (sc.alternate || !sc.cursor_visible) return false;
        if (sc.row(1) != "antes de alumnos" + std::string(64, ' ')) return false;
        if (sc.row(2) != "despues" + std::string(73, ' ')) return false;
        for (int y = 3; y <= 25; ++y) {
          if (!blank(sc.row(y))) return false;
        }
        return sc.coloured(1, 2, 7, kDefault);
      },
      "the shell's screen: the text printed before the program, then the one after"));
}

INSTANTIATE_TEST_SUITE_P(
    Ways, WayOutJourney,
    ::testing::Values(WayOut{"UpperS", WayOut::Text, "S", 0, 0},
                      WayOut{"LowerS", WayOut::Text, "s", 0, 0},
                      WayOut{"Delete", WayOut::Key, "DC", 0, 0},
                      WayOut{"CtrlC", WayOut::Key, "C-c", 0, 128 + SIGINT},
                      WayOut{"Sigterm", WayOut::Signal, "", SIGTERM, 128 + SIGTERM},
                      WayOut{"Sighup", WayOut::Signal, "", SIGHUP, 128 + SIGHUP}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
