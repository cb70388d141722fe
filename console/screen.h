// The in-memory 80x25 console screen: the one truth of what is shown.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace con {

inline constexpr int kCols = 80;
inline constexpr int kRows = 25;
// The terminal's own text colour, before any textcolor call.
inline constexpr int kDefaultColour = -1;

// Four bytes: a code point needs 21 bits and a colour 5, and two screens of 2000 cells are
// touched at every start (the one drawn and the one the terminal shows).
struct Cell {
  char32_t ch : 24 = U' ';
  int colour : 8 = kDefaultColour;  // kDefaultColour or a PC colour 0 to 15
  bool operator==(const Cell&) const = default;
};
static_assert(sizeof(Cell) == 4);

class Screen {
 public:
  Screen();

  // Blanks in the current colour everywhere; cursor to column 1, row 1.
  void clear();
  // Moves the cursor; a position off the screen is ignored.
  void move_to(int x, int y);
  // Writes text at the cursor (decoded by decode_text). The cursor follows; past column 80
  // it wraps to column 1 of the next row. Past row 25 the screen scrolls up one row, the new
  // bottom row blank in the current colour: a character written in the last cell (80, 25)
  // leaves the cursor there, and the scroll comes when the next character is placed (or on
  // newline). With keep_colours the cells keep their colours (standard output); otherwise
  // they take the current colour (console output).
  void write(std::string_view bytes, bool keep_colours = false);
  // Writes one character as write() does; a character that is not drawn in exactly one
  // column (see is_single_column) is written as kPlaceholder.
  void put(char32_t c, bool keep_colours = false);
  // Blanks from the cursor to the end of its row in the current colour; the cursor stays.
  // Nothing to do while the scroll after the last cell waits: that row comes in blank.
  void clear_to_eol();
  // Cursor one column back on its row (stops at column 1). While the scroll after the last
  // cell waits, the cursor stays on the last cell and the scroll is called off.
  void back();
  // Cursor to column 1 of the next row, scrolling at the bottom (twice when the scroll after
  // the last cell was waiting, as if it had happened at once).
  void newline();

  void set_colour(int colour) { colour_ = colour; }
  int colour() const { return colour_; }
  int x() const { return x_; }
  int y() const { return y_; }

  const Cell& at(int x, int y) const { return cells_[(y - 1) * kCols + (x - 1)]; }

  // An audible bell waiting to go out with the next frame.
  void ring() { bell_ = true; }
  bool take_bell() {
    bool b = bell_;
    bell_ = false;
    return b;
  }

  bool operator==(const Screen& other) const {
    return cells_ == other.cells_ && x_ == other.x_ && y_ == other.y_;
  }

 private:
  void scroll_up();
  std::array<Cell, std::size_t{kCols} * kRows> cells_;
  int x_ = 1, y_ = 1;
  int colour_ = kDefaultColour;
  bool scroll_pending_ = false;  // the last cell was written; the scroll waits
  bool bell_ = false;
};

}  // namespace con
