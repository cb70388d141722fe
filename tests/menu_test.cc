// The main menu and the About screen, driven by scripted keys.
#include <gtest/gtest.h>

#include <ostream>

#include "console/keys.h"
#include "screen_fixture.h"
#include "screens/screens.h"
#include "support/screen_texts.h"

using screens::menu;

namespace {

using testing_support::ScreenTest;

class MenuTest : public ScreenTest {};

void expect_menu(const con::Screen& s) {
  EXPECT_TEXT_AT(s, 20, 3, texts::kMenuTitle);
  EXPECT_TEXT_AT(s, 27, 7, texts::kMenuAlta);
  EXPECT_TEXT_AT(s, 27, 8, texts::kMenuBaja);
  EXPECT_TEXT_AT(s, 27, 9, texts::kMenuConsulta);
  EXPECT_TEXT_AT(s, 27, 10, texts::kMenuAcerca);
  EXPECT_TEXT_AT(s, 27, 11, texts::kMenuSalir);
  EXPECT_TEXT_AT(s, 27, 21, texts::kMenuPrompt);
}

TEST_F(MenuTest, DrawsTheMenuAndWaitsAfterThePrompt) {
  keys.type("S");
  EXPECT_EQ(run(menu), -1);
  ASSERT_EQ(keys.frames().size(), 1u);
  const con::Screen& s = keys.frames()[0];
  expect_menu(s);
  EXPECT_EQ(s.x(), 46);
  EXPECT_EQ(s.y(), 21);
  EXPECT_EQ(s.at(20, 3).colour, con::kDefaultColour);
  // On S the screen is cleared and the menu returns.
  EXPECT_EQ(dump(now()).find_first_not_of(" \n"), std::string::npos);
}

TEST_F(MenuTest, LowerCaseSEndsLikeUpperCase) {
  keys.type("s");
  EXPECT_EQ(run(menu), -1);
  EXPECT_EQ(keys.pending(), 0u);
}

TEST_F(MenuTest, OtherKeysRedrawTheMenu) {
  keys.type("x1\n ");
  keys.key(con::kEsc);
  keys.type("S");
  EXPECT_EQ(run(menu), -1);
  ASSERT_EQ(keys.frames().size(), 6u);
  for (const con::Screen& s : keys.frames()) expect_menu(s);
}

TEST_F(MenuTest, AboutShowsTheCreditsInTheirColoursAndLeavesWhite) {
  keys.type("dxS");  // lower-case d, any key to leave About, then S
  EXPECT_EQ(run(menu), -1);
  const con::Screen* about = frame_with("alumnos@example.com");
  ASSERT_NE(about, nullptr);
  const int colours[3] = {4, 14, 2};
  for (int line = 0; line < 3; ++line) {
    const int y = 20 + line;
    // Each credit line is 23 characters from column 55, ending at column 77, with blanks
    // before and after its text.
    EXPECT_EQ(about->at(55, y).ch, U' ');
    EXPECT_EQ(about->at(77, y).ch, U' ');
    EXPECT_NE(text_at(*about, 55, y, 23).find_first_not_of(' '), std::string::npos);
    for (int x = 55; x <= 77; ++x)
      EXPECT_EQ(about->at(x, y).colour, colours[line]) << x << "," << y;
    EXPECT_EQ(about->at(78, y).ch, U' ');
  }
  // Back at the menu, everything is white from now on.
  const con::Screen& menu_after = keys.frames().back();
  expect_menu(menu_after);
  EXPECT_EQ(menu_after.at(20, 3).colour, 15);
  EXPECT_EQ(menu_after.at(1, 1).colour, 15);
}

TEST_F(MenuTest, AboutCreditLinesAreCentred) {
  keys.type("DxS");
  run(menu);
  const con::Screen* about = frame_with("alumnos@example.com");
  ASSERT_NE(about, nullptr);
  for (int y = 20; y <= 22; ++y) {
    const std::string line = text_at(*about, 55, y, 23);
    const auto left = line.find_first_not_of(' ');
    const auto right = 22 - line.find_last_not_of(' ');
    EXPECT_LE(left > right ? left - right : right - left, 1u) << "'" << line << "'";
  }
}

// An extended key reaches the menu as 0 (which redraws) and then its scan code, taken as
// a typed character: Delete (83, 'S') ends the program, F7 (65, 'A') opens the add screen.
struct ExtendedAtMenu {
  const char* name;
  char32_t scan_code;
  int status;             // of run(menu): -1 the menu returned, 1 the input ended inside a screen
  const char* shows;      // a text of the screen the key leads to (nullptr: none)
  std::size_t key_waits;  // 0: not checked
};

void PrintTo(const ExtendedAtMenu& k, std::ostream* os) { *os << k.name; }

class MenuExtendedKeyTest : public ScreenTest,
                            public ::testing::WithParamInterface<ExtendedAtMenu> {};

TEST_P(MenuExtendedKeyTest, ItsScanCodeIsTakenAsAChoice) {
  const ExtendedAtMenu& c = GetParam();
  keys.extended(c.scan_code);
  EXPECT_EQ(run(menu), c.status);
  if (c.shows != nullptr) {
    EXPECT_NE(frame_with(c.shows), nullptr) << c.shows;
  }
  // One wait for Delete: the scan code is the next getch result at once, after the redraw.
  if (c.key_waits != 0) {
    EXPECT_EQ(keys.frames().size(), c.key_waits);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Keys, MenuExtendedKeyTest,
    ::testing::Values(ExtendedAtMenu{"Delete", con::scan::kDel, -1, nullptr, 1},
                      ExtendedAtMenu{"F7", con::scan::kF1 + 6, 1, "A D I C I O N A N D O", 0}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(MenuTest, AboutAndExitWithoutTouchingTheStudentFile) {
  keys.type("DxS");
  EXPECT_EQ(run(menu), -1);
  EXPECT_FALSE(file_exists());
}

TEST_F(MenuTest, EndOfInputEndsTheProgram) { EXPECT_EQ(run(menu), 1); }

}  // namespace
