// Rendering: the bytes sent for known screens, and a small VT terminal model that plays
// the bytes back to check that the terminal ends up showing the screen.
#include "console/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <iostream>
#include <random>
#include <string>
#include <string_view>

#include "text/text.h"

namespace con {
namespace {

constexpr int kUnknown = -2;  // the terminal model's colour before any SGR

// What a VT terminal does with exactly the sequences the renderer may send. Anything else
// (another control byte, another sequence, text in an unknown colour, a scroll) is recorded
// as an error, so the model also checks that nothing else goes out.
struct Terminal {
  std::array<Cell, kCols * kRows> cells{};
  int x = 1, y = 1;
  bool pending_wrap = false;
  bool cursor_visible = true;
  int colour = kUnknown;
  std::string errors;

  // A terminal already showing `shown`, its cursor where that frame left it (at shown's
  // cursor), its colour not known.
  explicit Terminal(const Screen* shown) {
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c)
        cell(c, r) = shown ? shown->at(c, r) : Cell{U'Z', 3};  // Z: whatever was there
    if (shown) {
      x = shown->x();
      y = shown->y();
    }
  }

  Cell& cell(int c, int r) { return cells[(r - 1) * kCols + (c - 1)]; }

  void error(const std::string& what, std::size_t at) {
    errors += what + " at byte " + std::to_string(at) + "\n";
  }

  void feed(std::string_view b) {
    std::size_t i = 0;
    while (i < b.size()) {
      const auto c = static_cast<unsigned char>(b[i]);
      if (c == 0x1B) {
        i = sequence(b, i);
      } else if (c < 0x20 || c == 0x7F) {
        error("control byte " + std::to_string(c), i);
        ++i;
      } else if (c < 0x80) {
        text(c, i);
        ++i;
      } else {
        const Utf8Char u = utf8_decode(b.substr(i));
        if (u.status != Utf8Char::Valid) {
          error("bad UTF-8", i);
          ++i;
        } else {
          text(u.ch, i);
          i += u.length;
        }
      }
    }
  }

  std::size_t sequence(std::string_view b, std::size_t i) {
    const std::size_t start = i;
    if (i + 1 >= b.size() || b[i + 1] != '[') {
      error("ESC not followed by [", i);
      return i + 1;
    }
    i += 2;
    std::string params;
    while (i < b.size() && ((b[i] >= '0' && b[i] <= '9') || b[i] == ';' || b[i] == '?'))
      params += b[i++];
    if (i == b.size()) {
      error("sequence cut short", start);
      return i;
    }
    const char final = b[i++];
    if (final == 'l' && params == "?25") {
      cursor_visible = false;
    } else if (final == 'h' && params == "?25") {
      cursor_visible = true;
    } else if (final == 'J' && params == "2") {
      for (Cell& c : cells) c = Cell{U' ', colour};
    } else if (final == 'H') {
      int row = 1, col = 1;
      const auto semi = params.find(';');
      if (!params.empty()) row = std::stoi(params.substr(0, semi));
      if (semi != std::string::npos) col = std::stoi(params.substr(semi + 1));
      if (row < 1 || row > kRows || col < 1 || col > kCols) error("position off screen", start);
      x = col;
      y = row;
      pending_wrap = false;
    } else if (final == 'm') {
      const int n = std::stoi(params.empty() ? "0" : params);
      if (n == 0 || n == 39) {
        colour = kDefaultColour;
      } else {
        colour = kUnknown;
        for (int pc = 0; pc < 16; ++pc)
          if (sgr_foreground(pc) == n) colour = pc;
        if (colour == kUnknown) error("unexpected SGR " + params, start);
      }
    } else {
      error("unexpected sequence " + params + final, start);
    }
    return i;
  }

  void text(char32_t ch, std::size_t at) {
    if (!is_single_column(ch)) error("character not drawn in one column", at);
    if (ch != U' ' && colour == kUnknown) error("text in an unknown colour", at);
    if (pending_wrap) {
      if (y == kRows) error("the terminal scrolled", at);
      x = 1;
      y = std::min(y + 1, kRows);
      pending_wrap = false;
    }
    cell(x, y) = Cell{ch, colour};
    if (x < kCols)
      ++x;
    else
      pending_wrap = true;
  }

  // Differences between what the terminal shows and `want`: characters everywhere, colours
  // of the non-blank cells, the cursor.
  std::string differences(const Screen& want) {
    std::string d;
    for (int r = 1; r <= kRows; ++r)
      for (int c = 1; c <= kCols; ++c) {
        const Cell& got = cell(c, r);
        const Cell& w = want.at(c, r);
        if (got.ch != w.ch || (w.ch != U' ' && got.colour != w.colour)) {
          d += "cell " + std::to_string(c) + "," + std::to_string(r) + ": shows '" +
               utf8_encode(got.ch) + "' colour " + std::to_string(got.colour) + ", wants '" +
               utf8_encode(w.ch) + "' colour " + std::to_string(w.colour) + "\n";
        }
      }
    if (x != want.x() || y != want.y() || pending_wrap)
      d += "cursor " + std::to_string(x) + "," + std::to_string(y) + "\n";
    if (!cursor_visible) d += "cursor hidden\n";
    return d;
  }
};

// Plays render(next, shown) on a terminal showing `shown` and checks the result.
void expect_renders(const Screen& next, const Screen* shown) {
  Terminal t(shown);
  const std::string bytes = render(next, shown);
  t.feed(bytes);
  EXPECT_EQ(t.errors, "") << testing::PrintToString(bytes);
  EXPECT_EQ(t.differences(next), "") << "wanted:\n" << next.dump();
}

// The fewest bytes that can show `s` on a terminal of unknown content: one clear, and per
// row its text, a cursor position before the first text and, between two pieces of text,
// the cheaper of the blanks between them and a new cursor position. Colours are not
// counted.
std::size_t fewest_bytes(const Screen& s) {
  auto position = [](int x, int y) {
    return x == 1 ? 3 + std::to_string(y).size()
                  : 4 + std::to_string(y).size() + std::to_string(x).size();
  };
  std::size_t total = std::string_view("\x1b[2J").size();
  for (int y = 1; y <= kRows; ++y) {
    int last = 0;  // column of the last non-blank cell so far
    for (int x = 1; x <= kCols; ++x) {
      const Cell& c = s.at(x, y);
      if (c.ch == U' ') continue;
      if (last == 0)
        total += position(x, y);
      else if (x > last + 1)
        total += std::min<std::size_t>(x - last - 1, position(x, y));
      total += utf8_encode(c.ch).size();
      last = x;
    }
  }
  return total;
}

Screen menu_screen() {
  Screen s;
  s.clear();
  const struct {
    int x, y;
    const char* text;
  } lines[] = {
      {20, 3, "   M E N U     P R I N C I P A L   "},
      {27, 7, "(A) Alta de registros"},
      {27, 8, "(B) Baja de registros"},
      {27, 9, "(C) Consulta individual"},
      {27, 10, "(D) Acerca De"},
      {27, 11, "(S) Salir"},
      {27, 21, "Elige una opcion : "},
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

TEST(SgrForeground, EveryPcColourAndTheDefault) {
  const int want[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(sgr_foreground(pc), want[pc]) << "PC colour " << pc;
  EXPECT_EQ(sgr_foreground(kDefaultColour), 39);
}

// ---- Exact bytes of small screens ----

TEST(Render, ASmallScreenInTheDefaultColour) {
  Screen s;
  s.clear();
  s.move_to(3, 2);
  s.write("Hola");
  EXPECT_EQ(render(s, nullptr), "\x1b[2J\x1b[2;3H\x1b[39mHola");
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
            "\x1b[2J\x1b[H"
            "\x1b[31mAB\x1b[93mC\x1b[39mD"
            "\x1b[3H\x1b[97mE");
}

TEST(Render, BlanksBetweenTwoTextsAreWrittenWhenCheaperThanAPosition) {
  Screen s;
  s.clear();
  s.move_to(10, 5);
  s.write("a  b");  // 2 blanks: cheaper than ESC[5;13H
  s.move_to(40, 5);
  s.write("c");  // 25 blanks away: a new position
  EXPECT_EQ(render(s, nullptr),
            "\x1b[2J\x1b[5;10H\x1b[39ma  b\x1b[5;40Hc");
}

TEST(Render, ABlankScreenIsOnlyAClear) {
  Screen s;
  s.move_to(1, 1);
  EXPECT_EQ(render(s, nullptr), "\x1b[2J\x1b[H");
}

// ---- Drawing only what changed ----

TEST(Render, ADiffTouchesOnlyTheChangedCells) {
  const Screen shown = menu_screen();
  Screen next = shown;
  next.write("X");  // the key echoed after the prompt, where the cursor already stands
  EXPECT_EQ(render(next, &shown), "\x1b[39mX");
  expect_renders(next, &shown);
}

TEST(Render, NothingChangedOnlyPlacesTheCursor) {
  const Screen shown = menu_screen();
  Screen next = shown;
  next.move_to(5, 5);
  EXPECT_EQ(render(next, &shown), "\x1b[5;5H");
}

TEST(Render, ABlankIsTheSameBlankInAnyColour) {
  const Screen shown = menu_screen();
  Screen next;
  next.set_colour(15);
  next.clear();
  for (int y = 1; y <= kRows; ++y) {  // the same characters, every cell white
    next.move_to(1, y);
    next.write(shown.row_text(y), /*keep_colours=*/false);
  }
  next.move_to(shown.x(), shown.y());
  Screen blanks_only = shown;  // only the blanks white: nothing to draw
  for (int y = 1; y <= kRows; ++y)
    for (int x = 1; x <= kCols; ++x)
      if (shown.at(x, y).ch == U' ') {
        blanks_only.set_colour(15);
        blanks_only.move_to(x, y);
        blanks_only.put(U' ');
      }
  blanks_only.move_to(shown.x(), shown.y());
  EXPECT_EQ(render(blanks_only, &shown), "");
  // A colour change of text is drawn.
  const std::string text_white = render(next, &shown);
  EXPECT_NE(text_white.find("\x1b[97m"), std::string::npos) << testing::PrintToString(text_white);
  expect_renders(next, &shown);
}

TEST(Render, TextReplacedByBlanksIsErased) {
  const Screen shown = menu_screen();
  Screen next = shown;
  next.move_to(27, 10);
  next.write("             ");  // over "(D) Acerca De"
  next.move_to(1, 1);
  const std::string bytes = render(next, &shown);
  EXPECT_EQ(bytes, "\x1b[10;27H             \x1b[H");
  expect_renders(next, &shown);
}

TEST(Render, NullShownAlwaysClears) {
  const Screen screens[] = {Screen{}, menu_screen(), about_screen()};
  for (const Screen& s : screens) {
    const std::string bytes = render(s, nullptr);
    EXPECT_EQ(bytes.rfind("\x1b[2J", 0), 0u) << testing::PrintToString(bytes);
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
    // Every control byte is the ESC of one of the renderer's own sequences.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const auto b = static_cast<unsigned char>(bytes[i]);
      if (b < 0x20 || b == 0x7F) {
        ASSERT_EQ(b, 0x1B) << "at byte " << i;
        ASSERT_EQ(bytes[i + 1], '[') << "at byte " << i;
      }
    }
    expect_renders(s, nullptr);
  }
}

TEST(Render, ASequenceOfFramesKeepsTheTerminalEqualToTheScreen) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> ops(0, 30);
  Screen shown;
  Terminal t(nullptr);
  t.feed(render(shown, nullptr));
  for (int frame = 0; frame < 300; ++frame) {
    Screen next = shown;
    if (frame % 50 == 0) next.clear();
    scribble(next, rng, ops(rng));
    const std::string bytes = render(next, &shown);
    t.colour = kUnknown;  // a frame may not rely on the colour the last one left
    t.feed(bytes);
    ASSERT_EQ(t.errors, "") << "frame " << frame << ": " << testing::PrintToString(bytes);
    ASSERT_EQ(t.differences(next), "") << "frame " << frame << "\n" << next.dump();
    shown = next;
  }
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
      {"menu", menu_screen(), 1.2},
      // Three short coloured lines: the fixed cost of a frame (reset, place the cursor) and
      // the colours weigh more here.
      {"about", about_screen(), 1.2},
  };
  for (const auto& c : cases) {
    const std::size_t got = render(c.screen, nullptr).size();
    const std::size_t fewest = fewest_bytes(c.screen);
    std::cout << c.name << " screen: " << got << " bytes, fewest " << fewest << ", ratio "
              << static_cast<double>(got) / static_cast<double>(fewest) << "\n";
    EXPECT_LE(static_cast<double>(got), c.bound * static_cast<double>(fewest)) << c.name;
  }
}

}  // namespace
}  // namespace con
