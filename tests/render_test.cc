// Rendering: the bytes sent for known screens, played back through the strict VT model to
// check that the terminal ends up showing the screen.
#include "console/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

#include "support/screen_text.h"
#include "support/screen_texts.h"
#include "support/vt_model.h"
#include "text/text.h"

namespace con {
namespace {

// Plays render(next, shown) on a terminal showing `shown` and checks the result.
void expect_renders(const Screen& next, const Screen* shown) {
  VtModel t;
  if (shown != nullptr) t.show(*shown);
  const std::string bytes = render(next, shown);
  t.feed(bytes);
  EXPECT_EQ(t.errors(), "") << testing::PrintToString(bytes);
  EXPECT_EQ(t.differences(next), "") << "wanted:\n" << dump(next);
}

Screen menu_screen() {
  Screen s;
  s.clear();
  const struct {
    int x, y;
    const char* text;
  } lines[] = {
      {20, 3, texts::kMenuTitle},    {27, 7, texts::kMenuAlta},    {27, 8, texts::kMenuBaja},
      {27, 9, texts::kMenuConsulta}, {27, 10, texts::kMenuAcerca}, {27, 11, texts::kMenuSalir},
      {27, 21, texts::kMenuPrompt},
  };
  for (const auto& l : lines) {
    s.move_to(l.x, l.y);
    s.write(l.text);
  }
  return s;
}

Screen about_screen() {
  Screen s;
  s.clear();
  const struct {
    int colour, y;
    const char* text;
  } lines[] = {
      {4, 20, " soporte@ejemplo.test  "},
      {14, 21, "   Autor del Programa  "},
      {2, 22, " Hecho en Chile, 1995  "},
  };
  for (const auto& l : lines) {
    s.set_colour(l.colour);
    s.move_to(55, l.y);
    s.write(l.text);
  }
  return s;
}

// ---- Colours ----

// White is the screens' normal text: the terminal's own colours, readable on any theme.
// Every other PC colour stands on the PC's black.
TEST(SgrColours, EveryPcColourAndTheDefault) {
  const int want[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 39};
  for (int pc = 0; pc < 16; ++pc) {
    EXPECT_EQ(sgr_foreground(pc), want[pc]) << "PC colour " << pc;
    EXPECT_EQ(sgr_background(pc), pc == 15 ? 49 : 40) << "PC colour " << pc;
  }
  EXPECT_EQ(sgr_foreground(kDefaultColour), 39);
  EXPECT_EQ(sgr_background(kDefaultColour), 49);
}

// ---- Exact bytes of small screens ----

TEST(Render, ASmallScreenInTheDefaultColour) {
  Screen s;
  s.clear();
  s.move_to(3, 2);
  s.write("Hola");
  EXPECT_EQ(render(s, nullptr), "\x1b[m\x1b[2J\x1b[2;3HHola");
}

// On a terminal of a single-byte charset every cell goes out as one byte: its character's
// byte in that set, or '?' where the set has none (the placeholder among them).
TEST(Render, ASingleByteTerminalGetsEachCellAsItsByte) {
  Screen s;
  s.clear();
  s.write("Peña €\xef\xbf\xbdŒ");
  struct Case {
    text::Charset charset;
    std::string text;
  };
  const Case cases[] = {
      {text::Charset::kUtf8, "Peña €\xef\xbf\xbdŒ"},
      {text::Charset::kLatin1,
       "Pe\xf1"
       "a ???"},
      {text::Charset::kLatin9,
       "Pe\xf1"
       "a \xa4?\xbc"},
      {text::Charset::kCp850,
       "Pe\xa4"
       "a ???"},
      {text::Charset::kCp1252,
       "Pe\xf1"
       "a \x80?\x8c"},
      {text::Charset::kAscii, "Pe?a ???"},
  };
  for (const Case& c : cases) {
    Renderer r(Renderer::Options{true, c.charset});
    EXPECT_EQ(r.frame(s), "\x1b[m\x1b[2J\x1b[H" + c.text) << static_cast<int>(c.charset);
  }
}

TEST(Render, ColourChangesOnlyWhereTheColourDoes) {
  Screen s;
  s.clear();
  s.set_colour(4);
  s.write("AB");
  s.set_colour(14);
  s.write("C");
  s.set_colour(kDefaultColour);
  s.write("D");
  s.set_colour(15);
  s.move_to(1, 3);
  s.write("E");
  EXPECT_EQ(render(s, nullptr),
            "\x1b[m\x1b[2J\x1b[H"
            "\x1b[31;40mAB\x1b[93mC\x1b[mD"
            "\r\n\nE");
}

TEST(Render, BlanksBetweenTwoTextsAreWrittenWhenCheaperThanAPosition) {
  Screen s;
  s.clear();
  s.move_to(10, 5);
  s.write("a  b");  // 2 blanks: cheaper than ESC[5;13H
  s.move_to(40, 5);
  s.write("c");  // 25 blanks away: a new position
  EXPECT_EQ(render(s, nullptr), "\x1b[m\x1b[2J\x1b[5;10Ha  b\x1b[26Cc");
}

TEST(Render, ABlankScreenIsOnlyAClear) {
  Screen s;
  s.move_to(1, 1);
  EXPECT_EQ(render(s, nullptr), "\x1b[m\x1b[2J\x1b[H");
}

// ---- Drawing only what changed ----

TEST(Render, ADiffTouchesOnlyTheChangedCells) {
  const Screen shown = menu_screen();
  Screen next = shown;
  next.write("X");  // the key echoed after the prompt, where the cursor already stands
  EXPECT_EQ(render(next, &shown), "\x1b[mX");
  expect_renders(next, &shown);
}

TEST(Render, NothingChangedOnlyPlacesTheCursor) {
  const Screen shown = menu_screen();
  Screen next = shown;
  next.move_to(5, 5);
  EXPECT_EQ(render(next, &shown), "\x1b[5;5H");
}

// White is drawn in the terminal's own colours: text turning white, and blanks of any
// colour on the terminal's own background, look the same and cost nothing.
TEST(Render, WhiteAndTheDefaultColourLookTheSame) {
  const Screen shown = menu_screen();
  Screen white;
  white.set_colour(15);
  white.clear();
  for (int y = 1; y <= kRows; ++y) {  // the same characters, every cell white
    white.move_to(1, y);
    white.write(row_text(shown, y));
  }
  white.move_to(shown.x(), shown.y());
  EXPECT_EQ(render(white, &shown), "");
}

// Text in another colour, and a blank in another colour (it shows the black background),
// are drawn on black.
TEST(Render, OtherColoursAreDrawnOnBlack) {
  const struct {
    int colour, x, y;
    const char* text;
    const char* sent;
  } cases[] = {
      {4, 27, 11, texts::kMenuSalir, "\x1b[31;40m(S) Salir"},
      {14, 1, 1, "  ", "\x1b[93;40m  "},
  };
  for (const auto& c : cases) {
    const Screen shown = menu_screen();
    Screen next = shown;
    next.set_colour(c.colour);
    next.move_to(c.x, c.y);
    next.write(c.text);
    next.move_to(shown.x(), shown.y());
    const std::string bytes = render(next, &shown);
    EXPECT_NE(bytes.find(c.sent), std::string::npos) << testing::PrintToString(bytes);
    expect_renders(next, &shown);
  }
}

TEST(Render, TextReplacedByBlanksAtTheEndOfItsRowIsErased) {
  const Screen shown = menu_screen();
  Screen next = shown;
  next.move_to(27, 10);
  next.write("             ");  // over texts::kMenuAcerca
  next.move_to(1, 1);
  const std::string bytes = render(next, &shown);
  EXPECT_EQ(bytes, "\x1b[10;27H\x1b[m\x1b[K\x1b[H");  // erase-line: shorter than 13 blanks
  expect_renders(next, &shown);
}

TEST(Render, NullShownAlwaysClears) {
  const Screen screens[] = {Screen{}, menu_screen(), about_screen()};
  for (const Screen& s : screens) {
    const std::string bytes = render(s, nullptr);
    EXPECT_EQ(bytes.rfind("\x1b[m\x1b[2J", 0), 0u) << testing::PrintToString(bytes);
    expect_renders(s, nullptr);
  }
}

TEST(Render, ClearsWhenThatIsShorterThanTheDiff) {
  const Screen shown = menu_screen();
  Screen next;
  next.clear();
  next.move_to(10, 2);
  next.write("   A L T A S   ");
  const std::string bytes = render(next, &shown);
  EXPECT_NE(bytes.find("\x1b[2J"), std::string::npos) << testing::PrintToString(bytes);
  expect_renders(next, &shown);
}

// ---- Whatever the screen holds ----

// A screen written with random bytes, colours and positions.
void scribble(Screen& s, std::mt19937& rng, int operations) {
  std::uniform_int_distribution<int> op(0, 9), byte(0, 255), len(0, 40), col(-2, 83), row(-2, 28),
      colour(-1, 15);
  for (int i = 0; i < operations; ++i) {
    switch (op(rng)) {
      case 0:
        s.move_to(col(rng), row(rng));
        break;
      case 1:
        s.set_colour(colour(rng));
        break;
      case 2:
        s.newline();
        break;
      case 3:
        s.clear_to_eol();
        break;
      default: {
        std::string bytes;
        for (int n = len(rng); n > 0; --n) bytes += static_cast<char>(byte(rng));
        s.write(bytes, op(rng) == 0);
      }
    }
  }
}

TEST(Render, RandomBytesNeverReachTheTerminalAsControls) {
  std::mt19937 rng(20240601);
  for (int round = 0; round < 20; ++round) {
    Screen s;
    scribble(s, rng, 200);
    const std::string bytes = render(s, nullptr);
    // Every control byte is a cursor movement or the ESC of a CSI sequence.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x20 || b == 0x7F) {
        ASSERT_TRUE(b == 0x1B || b == '\r' || b == '\n' || b == '\b') << "at byte " << i;
        if (b == 0x1B) {
          ASSERT_EQ(bytes[i + 1], '[') << "at byte " << i;
        }
      }
    }
    expect_renders(s, nullptr);
  }
}

// Frames drawn one over the other by one renderer, which remembers the cursor and the
// colours the terminal has, and by render(), which remembers no colour.
TEST(Render, ASequenceOfFramesKeepsTheTerminalEqualToTheScreen) {
  for (const bool keeping : {true, false}) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> ops(0, 30);
    Renderer r;
    Screen shown;
    VtModel t;
    t.feed(r.frame(shown));
    for (int frame = 0; frame < 300; ++frame) {
      Screen next = shown;
      if (frame % 50 == 0) next.clear();
      scribble(next, rng, ops(rng));
      std::string bytes;
      if (keeping) {
        bytes = r.frame(next);
      } else {
        bytes = render(next, &shown);
        t.show(shown);  // its colours not known
      }
      t.feed(bytes);
      ASSERT_EQ(t.errors(), "") << "frame " << frame << ": " << testing::PrintToString(bytes);
      ASSERT_EQ(t.differences(next), "") << "frame " << frame << "\n" << dump(next);
      shown = next;
    }
  }
}

// Fewer rows than the screen: the rows that fit are drawn, the cursor below them stands on
// the last one, and nothing is written below.
TEST(Render, OnlyTheRowsThatFitAreDrawn) {
  Renderer r;
  r.set_rows(24);
  Screen s = menu_screen();
  s.move_to(1, 25);
  s.write("bottom row");
  s.move_to(3, 25);
  VtModel t(kCols, 24);
  t.feed(r.frame(s));
  EXPECT_EQ(t.errors(), "");
  EXPECT_EQ(t.differences(s, true, 24), "");
  EXPECT_EQ(t.y(), 24);
}

TEST(Render, TheLastCellIsDrawnWithoutScrolling) {
  Screen s;
  s.clear();
  s.move_to(1, 25);
  s.write(std::string(80, '='));
  s.move_to(1, 24);
  s.write(std::string(80, '-'));
  expect_renders(s, nullptr);
  Screen shown;
  shown.clear();
  expect_renders(s, &shown);
}

// ---- Size ----

TEST(Render, AFullDrawIsCloseToTheFewestBytes) {
  const struct {
    const char* name;
    Screen screen;
    double bound;
  } cases[] = {
      {"menu", menu_screen(), 1.1},
      {"about", about_screen(), 1.1},
  };
  for (const auto& c : cases) {
    const std::size_t got = render(c.screen, nullptr).size();
    const std::size_t fewest = least_bytes(c.screen);
    std::cout << c.name << " screen: " << got << " bytes, fewest " << fewest << ", ratio "
              << static_cast<double>(got) / static_cast<double>(fewest) << "\n";
    EXPECT_LE(static_cast<double>(got), c.bound * static_cast<double>(fewest)) << c.name;
  }
}

}  // namespace
}  // namespace con
