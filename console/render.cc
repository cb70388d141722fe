// Rendering: the bytes that make the terminal show the screen model.
//
// Sequences sent (ECMA-48 / VT100, understood by xterm, VTE, the Linux console, rxvt, tmux
// and screen):
//   CSI 2J            erase the whole screen
//   CSI row;col H     position the cursor (CSI row H for column 1, CSI H for 1;1)
//   CSI 39m, CSI nm   text colour: the terminal's own, or n = 30-37 / 90-97
// BEL is not sent here: the terminal backend adds it when the screen rang.
//
// Only the text colour is ever changed, never the background or other attributes (the
// terminal backend resets them once on entry), so an erase always blanks in the terminal's
// own background and a blank looks the same whatever its colour. A frame is one write, so
// the cursor is not hidden while drawing: it is left where the screen's cursor stands.
//
// Everything else sent is the UTF-8 text of the cells. The screen only holds characters
// drawn in one column (Screen::put makes sure), so no text byte is a control and the
// terminal's cursor moves one column per cell.
//
// Each run of cells starts with its own cursor position and stays on one row: the renderer
// never relies on the terminal's wrap at column 80, and never scrolls. Writing column 80
// leaves a VT terminal's cursor waiting to wrap; the next position cancels that, even at the
// last cell (80, 25).
#include "console/render.h"

#include <array>
#include <string>
#include <utility>

#include "text/text.h"

namespace con {

namespace {

constexpr int kUnknownColour = -2;  // the terminal's SGR colour is not known

std::string csi_position(int x, int y) {
  if (x == 1 && y == 1) return "\x1b[H";
  if (x == 1) return "\x1b[" + std::to_string(y) + "H";
  return "\x1b[" + std::to_string(y) + ";" + std::to_string(x) + "H";
}

std::string csi_colour(int colour) {
  return "\x1b[" + std::to_string(sgr_foreground(colour)) + "m";
}

bool is_blank(const Cell& c) { return c.ch == U' '; }

// Builds the bytes of one frame and keeps track of the terminal's cursor and colour.
class Frame {
 public:
  explicit Frame(const Screen& next) : next_(next) {}
  // A frame drawn over `shown` starts with the terminal's cursor where the frame that drew
  // `shown` left it: at shown's cursor.
  Frame(const Screen& next, const Screen& shown) : next_(next), cx_(shown.x()), cy_(shown.y()) {}

  // Erase everything. The erase moves neither the cursor nor the colour, which stay as the
  // previous frame left them: not known here.
  void clear() { out_ += "\x1b[2J"; }

  // Draws, on row y, every cell for which must(x) holds. Neighbouring runs are joined when
  // writing the cells between them costs no more than a new cursor position and needs no
  // colour change.
  template <typename Must>
  void draw_row(int y, Must must) {
    int x = 1;
    while (x <= kCols) {
      if (!must(x)) {
        ++x;
        continue;
      }
      move(x, y);
      cell(x, y);
      int end = x;
      for (int j = end + 1; j <= kCols; ++j) {
        if (!must(j)) continue;
        if (j > end + 1 && !bridgeable(end + 1, j, y)) break;
        for (int k = end + 1; k <= j; ++k) cell(k, y);
        end = j;
      }
      x = end + 1;
    }
  }

  // Leaves the cursor where the screen's cursor stands: already there, or a few cells to
  // the right on the same row (then writing those cells is cheaper), or positioned.
  std::string finish() {
    const int x = next_.x(), y = next_.y();
    if (cy_ == y && cx_ >= 1 && cx_ < x && bridgeable(cx_, x, y)) {
      for (int k = cx_; k < x; ++k) cell(k, y);
    } else if (cx_ != x || cy_ != y) {
      out_ += csi_position(x, y);
    }
    return std::move(out_);
  }

 private:
  void move(int x, int y) {
    if (cx_ == x && cy_ == y) return;
    out_ += csi_position(x, y);
    cx_ = x;
    cy_ = y;
  }

  void cell(int x, int y) {
    const Cell& c = next_.at(x, y);
    if (!is_blank(c) && c.colour != colour_) {
      out_ += csi_colour(c.colour);
      colour_ = c.colour;
    }
    out_ += utf8_encode(c.ch);
    // Past column 80 the terminal's cursor waits to wrap: its place is no longer known.
    cx_ = x < kCols ? x + 1 : 0;
  }

  // Whether the cells from column `from` to column `to - 1` of row y are worth writing
  // rather than positioning the cursor at column `to`.
  bool bridgeable(int from, int to, int y) const {
    std::size_t bytes = 0;
    for (int k = from; k < to; ++k) {
      const Cell& c = next_.at(k, y);
      if (!is_blank(c) && c.colour != colour_) return false;
      bytes += utf8_encode(c.ch).size();
    }
    return bytes <= csi_position(to, y).size();
  }

  const Screen& next_;
  std::string out_;
  int colour_ = kUnknownColour;
  int cx_ = 0, cy_ = 0;  // the terminal's cursor; 0 when not known
};

// Clear, then every non-blank cell.
std::string full_frame(const Screen& next) {
  Frame f(next);
  f.clear();
  for (int y = 1; y <= kRows; ++y) {
    f.draw_row(y, [&](int x) { return !is_blank(next.at(x, y)); });
  }
  return f.finish();
}

// Only the cells that look different. A blank looks the same in any colour, since the
// background never changes.
std::string diff_frame(const Screen& next, const Screen& shown) {
  Frame f(next, shown);
  for (int y = 1; y <= kRows; ++y) {
    f.draw_row(y, [&](int x) {
      const Cell& a = next.at(x, y);
      const Cell& b = shown.at(x, y);
      return a.ch != b.ch || (!is_blank(a) && a.colour != b.colour);
    });
  }
  return f.finish();
}

}  // namespace

int sgr_foreground(int pc_colour) {
  // PC colour bits are intensity-red-green-blue, ANSI ones blue-green-red: bits 0 and 2 swap.
  static constexpr std::array<int, 8> kAnsi = {0, 4, 2, 6, 1, 5, 3, 7};
  if (pc_colour < 0 || pc_colour > 15) return 39;
  const int base = pc_colour < 8 ? 30 : 90;
  return base + kAnsi[pc_colour & 7];
}

std::string render(const Screen& next, const Screen* shown) {
  std::string full = full_frame(next);
  if (shown == nullptr) return full;
  std::string diff = diff_frame(next, *shown);
  return diff.size() <= full.size() ? diff : full;
}

}  // namespace con
