// The in-memory 80x25 screen: clearing, positions, writing, wrap, scroll and colours.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/screen_text.h"
#include "text/text.h"

namespace con {
namespace {

// The placeholder as UTF-8: three bytes that fill one cell, so widths are counted on decoded text
// and not on bytes.
const std::string kPH = "\uFFFD";

// "U+00E9": for messages (a char32_t does not print).
std::string code_point(char32_t c) {
  // Room for "U+", the eight hex digits a 32-bit value can need, and the final null. At least four
  // digits are printed: 0x07 gives U+0007.
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

// Every test gets its own blank screen s; positions count from 1, columns first.
class ScreenTest : public testing::Test {
 protected:
  // Row y reads "row y" from column 1, so a scroll shows up as a shifted number.
  void number_rows() {
    // Leaves the cursor at column 7 of row 25, so tests move it before they write.
    for (int y = 1; y <= kRows; ++y) {
      s.move_to(1, y);
      s.write("row " + std::to_string(y));
    }
  }
  void expect_cursor(int x, int y) {
    EXPECT_EQ(s.x(), x) << dump(s);
    EXPECT_EQ(s.y(), y) << dump(s);
  }
  Screen s;
};

// ---- A new screen and clear ----

TEST_F(ScreenTest, StartsBlankInTheDefaultColourWithTheCursorHome) {
  // ASSERT rather than EXPECT: the first wrong cell stops the test instead of printing up to 2000
  // failures.
  for (int y = 1; y <= kRows; ++y)
    for (int x = 1; x <= kCols; ++x) ASSERT_EQ(s.at(x, y), (Cell{U' ', kDefaultColour}));
  expect_cursor(1, 1);
  EXPECT_EQ(s.colour(), kDefaultColour);
}

TEST_F(ScreenTest, ClearFillsWithBlanksInTheCurrentColourAndHomesTheCursor) {
  number_rows();
  // Away from home, so that the return to 1, 1 can be seen.
  s.move_to(40, 12);
  s.set_colour(15);
  s.clear();
  for (int y = 1; y <= kRows; ++y)
    for (int x = 1; x <= kCols; ++x) ASSERT_EQ(s.at(x, y), (Cell{U' ', 15})) << x << "," << y;
  expect_cursor(1, 1);
  EXPECT_EQ(s.colour(), 15);
}

// ---- Positions ----

TEST_F(ScreenTest, MoveToOnTheScreenMovesTheCursor) {
  const int positions[][2] = {{1, 1}, {80, 25}, {80, 1}, {1, 25}, {40, 12}};
  for (const auto& p : positions) {
    s.move_to(p[0], p[1]);
    expect_cursor(p[0], p[1]);
  }
}

TEST_F(ScreenTest, MoveToOffTheScreenIsIgnored) {
  // One bad coordinate drops the whole move: {0, 5} does not even change the row, and nothing is
  // clamped to the edge.
  const int positions[][2] = {{0, 5},  {81, 5}, {5, 0},     {5, 26},  {0, 0},
                              {-1, 5}, {5, -1}, {-80, -25}, {81, 26}, {1000, 1}};
  for (const auto& p : positions) {
    s.move_to(10, 10);
    s.move_to(p[0], p[1]);
    expect_cursor(10, 10);
  }
}

// ---- Writing, wrap and scroll ----

TEST_F(ScreenTest, WritePutsTheTextAtTheCursorInTheCurrentColour) {
  s.set_colour(4);
  s.move_to(3, 2);
  s.write("Hola");
  EXPECT_EQ(text_at(s, 3, 2, 4), "Hola");
  for (int x = 3; x <= 6; ++x) EXPECT_EQ(s.at(x, 2).colour, 4);
  // The cells on both sides of the text must keep the default colour.
  EXPECT_EQ(s.at(2, 2), (Cell{U' ', kDefaultColour}));
  EXPECT_EQ(s.at(7, 2), (Cell{U' ', kDefaultColour}));
  expect_cursor(7, 2);
}

TEST_F(ScreenTest, PastColumn80TheTextWrapsToTheNextRow) {
  s.move_to(79, 3);
  s.write("abc");
  EXPECT_EQ(text_at(s, 79, 3, 2), "ab");
  EXPECT_EQ(text_at(s, 1, 4, 1), "c");
  expect_cursor(2, 4);
}

TEST_F(ScreenTest, TextEndingAtColumn80LeavesTheCursorOnTheNextRow) {
  // Ten characters from column 71 fill the row exactly. The cursor wraps at once here; only on the
  // last row does the wrap wait.
  s.move_to(71, 3);
  s.write("0123456789");
  expect_cursor(1, 4);
  EXPECT_EQ(row_text(s, 4), std::string(80, ' '));
}

// On row 25 the wrap is put off, since doing it would scroll the top row away. The cursor goes on
// reporting 80, 25 in the meantime.
TEST_F(ScreenTest, WritingTheLastCellDoesNotScrollUntilTheNextCharacter) {
  number_rows();
  s.move_to(80, 25);
  s.write("X");
  EXPECT_EQ(text_at(s, 1, 1, 5), "row 1") << dump(s);
  EXPECT_EQ(text_at(s, 80, 25, 1), "X");
  expect_cursor(80, 25);

  // Y sets off the waiting scroll, and the new row is filled with the colour in force at that
  // moment, not the one X was written in.
  s.set_colour(2);
  s.write("Y");
  EXPECT_EQ(text_at(s, 1, 1, 5), "row 2") << dump(s);
  EXPECT_EQ(text_at(s, 1, 24, 6), "row 25");
  EXPECT_EQ(text_at(s, 80, 24, 1), "X");
  EXPECT_EQ(row_text(s, 25), std::string("Y").append(79, ' '));
  for (int x = 2; x <= kCols; ++x) EXPECT_EQ(s.at(x, 25), (Cell{U' ', 2})) << x;
  expect_cursor(2, 25);
}

TEST_F(ScreenTest, ALongTextScrollsOnceForEachRowPastTheBottom) {
  number_rows();
  s.move_to(1, 25);
  // 165 characters: the 81st and the 161st each scroll once, so row 3 ends on top and the last 5
  // characters stand on row 25.
  s.write(std::string(80 * 2 + 5, 'z'));  // rows 25, 26, 27 of the text
  EXPECT_EQ(text_at(s, 1, 1, 5), "row 3") << dump(s);
  EXPECT_EQ(row_text(s, 23), std::string(80, 'z'));
  EXPECT_EQ(row_text(s, 24), std::string(80, 'z'));
  EXPECT_EQ(row_text(s, 25), std::string(5, 'z') + std::string(75, ' '));
  expect_cursor(6, 25);
}

TEST_F(ScreenTest, MoveToCallsOffTheScrollAfterTheLastCell) {
  number_rows();
  s.move_to(80, 25);
  s.write("X");
  s.move_to(1, 1);
  s.write("A");
  // A replaces the r of "row 1"; had the scroll still been waiting, row 2 would be on top.
  EXPECT_EQ(text_at(s, 1, 1, 5), "Aow 1") << dump(s);
  EXPECT_EQ(text_at(s, 80, 25, 1), "X");
}

TEST_F(ScreenTest, BackAfterTheLastCellStaysThereWithoutScrolling) {
  number_rows();
  s.move_to(80, 25);
  s.write("X");
  // The first back only calls off the waiting wrap: the cursor is already on the last cell, and
  // moving left would miss the X.
  s.back();
  expect_cursor(80, 25);
  s.write(" ");  // erase the X, as line input does on Backspace
  // The blank filled the last cell and left a wrap waiting again, so a second back is needed.
  s.back();
  EXPECT_EQ(text_at(s, 1, 1, 5), "row 1") << dump(s);
  EXPECT_EQ(text_at(s, 80, 25, 1), " ");
  expect_cursor(80, 25);
}

TEST_F(ScreenTest, ClearToEolAfterTheLastCellChangesNothing) {
  number_rows();
  s.move_to(80, 25);
  s.write("X");
  // The cursor reports column 80, so clearing from there would wipe the X; the whole screen is
  // compared to show that it stays.
  const Screen before = s;
  s.clear_to_eol();
  EXPECT_EQ(s, before) << dump(s);
}

// ---- newline and back ----

TEST_F(ScreenTest, NewlineGoesToColumn1OfTheNextRow) {
  number_rows();
  s.move_to(30, 7);
  s.newline();
  expect_cursor(1, 8);
  EXPECT_EQ(text_at(s, 1, 1, 5), "row 1");
}

TEST_F(ScreenTest, NewlineOnTheLastRowScrolls) {
  number_rows();
  s.set_colour(14);
  s.move_to(30, 25);
  s.newline();
  expect_cursor(1, 25);
  EXPECT_EQ(text_at(s, 1, 1, 5), "row 2") << dump(s);
  EXPECT_EQ(text_at(s, 1, 24, 6), "row 25");
  // The row that scrolls in takes the current colour, as it does when text scrolls.
  for (int x = 1; x <= kCols; ++x) EXPECT_EQ(s.at(x, 25), (Cell{U' ', 14})) << x;
}

TEST_F(ScreenTest, NewlineAfterTheLastCellScrollsAsIfTheWrapHadHappened) {
  // Same as on any other row: the text fills its row, the wrap starts a new one, and the
  // newline leaves that one empty.
  number_rows();
  s.move_to(80, 25);
  s.write("X");
  s.newline();
  EXPECT_EQ(text_at(s, 1, 1, 5), "row 3") << dump(s);
  // Two scrolls, one for the waiting wrap and one for the newline, take the X from row 25 to row
  // 23.
  EXPECT_EQ(text_at(s, 80, 23, 1), "X");
  EXPECT_EQ(row_text(s, 24), std::string(80, ' '));
  EXPECT_EQ(row_text(s, 25), std::string(80, ' '));
  expect_cursor(1, 25);
}

TEST_F(ScreenTest, BackMovesOneColumnLeftAndStopsAtColumn1) {
  s.move_to(3, 9);
  s.back();
  expect_cursor(2, 9);
  s.back();
  expect_cursor(1, 9);
  // At column 1 back does nothing; it never climbs to the row above.
  s.back();
  expect_cursor(1, 9);
}

// ---- Colours ----

TEST_F(ScreenTest, KeepColoursWritesTheCharactersOverTheCellColours) {
  s.set_colour(4);
  s.write("abc");
  s.set_colour(14);
  s.move_to(1, 1);
  // The new characters take the colour already in the cells, 4, although 14 is set.
  s.write("xy", /*keep_colours=*/true);
  EXPECT_EQ(text_at(s, 1, 1, 3), "xyc");
  EXPECT_EQ(s.at(1, 1).colour, 4);
  EXPECT_EQ(s.at(2, 1).colour, 4);
  EXPECT_EQ(s.at(4, 1).colour, kDefaultColour);
  expect_cursor(3, 1);

  s.move_to(1, 1);
  s.write("x");
  EXPECT_EQ(s.at(1, 1).colour, 14);
}

// ---- What the cells hold ----

TEST_F(ScreenTest, CellsHoldCharactersNotBytes) {
  struct Case {
    std::string bytes;
    std::string shown;
  };
  // Some literals are split because a hex escape takes in every hex digit after it: "\xB1"
  // followed by "and" would swallow the a. Bytes that are not valid UTF-8, such as A4 82, are read
  // as code page 850. Tab, CR and LF are not obeyed here: they show as placeholders.
  const Case cases[] = {
      {"\xC3\xB1"
       "and\xC3\xBA \xE2\x82\xAC",
       "ñandú €"},         // UTF-8
      {"\xA4\x82", "ñé"},  // code page 850
      {"Espa\xA4"
       "a",
       "España"},
      {"a\x01"
       "b\x1b[2Jc",
       "a" + kPH + "b" + kPH + "[2Jc"},  // control bytes
      {"\t\r\n", kPH + kPH + kPH},
      {"\xE4\xB8\xAD"
       "x",
       kPH + "x"},  // wide: one placeholder cell
  };
  for (const Case& c : cases) {
    Screen t;
    t.write(c.bytes);
    // Counts characters, which is what cells hold: "ñandú €" is 11 bytes and 7 cells.
    const std::u32string want = text::decode_text(c.shown);
    EXPECT_EQ(text_at(t, 1, 1, static_cast<int>(want.size())), c.shown);
    EXPECT_EQ(t.x(), 1 + static_cast<int>(want.size())) << c.shown;
    EXPECT_EQ(text_at(t, 1 + static_cast<int>(want.size()), 1, 1), " ") << c.shown;
  }
}

TEST_F(ScreenTest, PutOfACharacterNotDrawnInOneColumnStoresThePlaceholder) {
  // Controls, a combining accent, a zero-width space and two double-width characters: none of them
  // fills exactly one column.
  const char32_t bad[] = {0x1B, 0x07, 0x00, 0x7F, 0x9B, 0x0301, 0x200B, 0x4E2D, 0x1F600};
  for (char32_t c : bad) {
    s.move_to(1, 1);
    s.put(c);
    EXPECT_EQ(s.at(1, 1).ch, text::kPlaceholder) << code_point(c);
  }
  s.move_to(1, 1);
  s.put(U'ñ');
  EXPECT_EQ(s.at(1, 1).ch, U'ñ');
}

TEST_F(ScreenTest, ClearToEolBlanksTheRestOfTheRowInTheCurrentColour) {
  number_rows();
  s.move_to(1, 5);
  s.write(std::string(80, 'x'));
  s.move_to(10, 5);
  s.set_colour(2);
  // Starts with the cursor's own cell, column 10, and leaves the cursor where it is.
  s.clear_to_eol();
  EXPECT_EQ(text_at(s, 1, 5, 9), std::string(9, 'x'));
  for (int x = 10; x <= kCols; ++x) EXPECT_EQ(s.at(x, 5), (Cell{U' ', 2})) << x;
  expect_cursor(10, 5);
  EXPECT_EQ(text_at(s, 1, 4, 5), "row 4");
  EXPECT_EQ(text_at(s, 1, 6, 5), "row 6");
}

// ---- Reading the screen back ----

TEST_F(ScreenTest, RowTextHasAllEightyCells) {
  s.move_to(79, 1);
  s.write("\xC3\xA9\xC3\xB1");
  const std::string row = row_text(s, 1);
  EXPECT_EQ(text::decode_text(row).size(), 80u);
  // 80 characters but 82 bytes, as é and ñ take two each.
  EXPECT_EQ(row, std::string(78, ' ') + "éñ");
}

TEST_F(ScreenTest, TextAtStopsAtTheEndOfTheRowAndOffTheScreen) {
  s.move_to(78, 1);
  s.write("abcd");
  // Ten cells are asked for and three are left in the row. The d that wrapped to row 2 is not
  // joined on, and a start off the screen gives empty text.
  EXPECT_EQ(text_at(s, 78, 1, 10), "abc");
  EXPECT_EQ(text_at(s, 1, 2, 1), "d");
  EXPECT_EQ(text_at(s, 0, 1, 3), "");
  EXPECT_EQ(text_at(s, 1, 26, 3), "");
  EXPECT_EQ(text_at(s, 1, 1, 0), "");
}

TEST_F(ScreenTest, DumpShowsEveryRowWithoutTrailingBlanks) {
  s.move_to(3, 2);
  s.write("Hola  ");
  s.move_to(1, 25);
  s.write("fin");
  // One line per row: an empty row 1, "  Hola" without its trailing blanks, 22 empty lines for
  // rows 3 to 24, then row 25.
  const std::string want = "\n  Hola\n" + std::string(22, '\n') + "fin\n";
  EXPECT_EQ(dump(s), want);
}

}  // namespace
}  // namespace con
