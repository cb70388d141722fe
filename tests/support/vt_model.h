// A strict model of a VT terminal that understands exactly the sequences the console
// sends. Anything else (another control byte, another sequence, an erase on a coloured
// background, text leaning on the wrap at the last column, a scroll) is recorded as an
// error, so playing the console's output through it also checks that nothing else goes out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace con {

class VtModel {
 public:
  static constexpr int kUnknownSgr = -2;  // no SGR seen yet

  struct Shown {
    char32_t ch = U'Z';  // whatever stood there before the program
    int fg = 35, bg = 45;
    bool operator==(const Shown&) const = default;
  };

  explicit VtModel(int cols = kCols, int rows = kRows);

  // A terminal already showing `shown` as the renderer draws it, its cursor at shown's
  // cursor, its colours not known.
  void show(const Screen& shown, bool colour = true);

  void feed(std::string_view bytes);

  const Shown& at(int x, int y) const { return cells_[(y - 1) * cols_ + (x - 1)]; }
  int x() const { return x_; }
  int y() const { return y_; }
  int fg() const { return fg_; }
  int bg() const { return bg_; }
  bool alternate() const { return alternate_; }
  int bells() const { return bells_; }
  int colour_sequences() const { return colour_sequences_; }  // SGR other than a plain reset
  const std::string& errors() const { return errors_; }
  std::string row_text(int y) const;

  // Differences between what the model shows and `want` drawn as the renderer draws it
  // (with colour or without), on the first `rows` rows: characters, the colours that show
  // (a blank shows only its background), and the cursor (on the last row when below).
  std::string differences(const Screen& want, bool colour = true, int rows = kRows) const;

 private:
  Shown& cell(int x, int y) { return cells_[(y - 1) * cols_ + (x - 1)]; }
  void error(const std::string& what, std::size_t at);
  std::size_t sequence(std::string_view b, std::size_t i);
  void text(char32_t ch, std::size_t at);
  void erase(int from_x, int from_y, int to_x, int to_y, std::size_t at);

  int cols_, rows_;
  std::vector<Shown> cells_;
  int x_ = 1, y_ = 1;
  bool pending_wrap_ = false;
  bool alternate_ = false;
  bool cursor_visible_ = true;
  int fg_ = kUnknownSgr, bg_ = kUnknownSgr;
  int bells_ = 0;
  int colour_sequences_ = 0;
  std::string errors_;
};

// The fewest bytes that can show `s` on a terminal of unknown content, as a yardstick for
// the renderer: a reset and one clear, and per row its cells that are not plain blanks (a
// blank in the terminal's own background), a cursor position before the first and, between
// two pieces, the cheaper of the cells between them and a new cursor position; each change
// of colours costs the shortest SGR sequence for it.
std::size_t least_bytes(const Screen& s);

}  // namespace con
