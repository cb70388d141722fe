// Rendering: from the screen model, and what the terminal shows now, to the bytes to send.
#pragma once

#include <string>

#include "console/screen.h"
#include "text/charset.h"

namespace con {

// The SGR foreground code of a PC colour (0 to 15): 30-37 / 90-97, and 39 (the terminal's
// own) for white (15) and kDefaultColour. White on the default background is the screens'
// normal text colour, so it is drawn in the terminal's own colour, readable on any theme.
// Inline: the renderer asks for it for every cell of every frame.
inline int sgr_foreground(int pc_colour) {
  // PC colour bits are intensity-red-green-blue, ANSI ones blue-green-red: bits 0 and 2 swap.
  constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  if (pc_colour < 0 || pc_colour >= 15) return 39;
  return (pc_colour < 8 ? 30 : 90) + kAnsi[pc_colour & 7];
}
// The SGR background code a cell is drawn on: 40, the PC's black, behind every other PC
// colour (they were made for a black screen), 49 (the terminal's own) behind white and
// kDefaultColour.
inline int sgr_background(int pc_colour) { return pc_colour >= 0 && pc_colour < 15 ? 40 : 49; }

// Keeps what the terminal shows (the screen drawn last, the cursor, the colours in effect)
// and turns each new screen into the fewest bytes it can find that make the terminal show
// it: the cells that changed, erase-line where that is shorter than blanks, a clear and
// every text where that is shorter than the changes, an unchanged colour never sent again,
// and the cheapest cursor movement.
class Renderer {
 public:
  struct Options {
    bool colour = true;  // false: no colour sequence at all (NO_COLOR)
    // The terminal's charset: each cell's character goes out in it ('?' where it has none).
    text::Charset charset = text::Charset::kUtf8;
  };
  Renderer() = default;
  explicit Renderer(Options options) : options_(options) {}

  // The bytes that bring the terminal from what it shows to `next`; afterwards the
  // terminal is taken to show `next`. Empty when nothing changed.
  std::string frame(const Screen& next);
  // What the terminal shows is not known (start, resize, resume, Ctrl-L): the next frame
  // clears and draws everything.
  void forget();
  // The terminal shows `shown`, its cursor at shown's cursor, its colours not known.
  void assume(const Screen& shown);
  // How many rows of the window the screen may use (1 to kRows); rows below are not drawn,
  // and a cursor below them stands on the last one. Changing it forgets.
  void set_rows(int rows);
  int rows() const { return rows_; }
  const Options& options() const { return options_; }

  static constexpr int kUnknown = -2;

 private:
  friend class Frame;
  Options options_;
  Screen shown_;
  bool shown_valid_ = false;
  int rows_ = kRows;
  int cx_ = 0, cy_ = 0;  // the terminal's cursor; 0: not known; cx_ = kCols + 1: waits to wrap
  int fg_ = kUnknown, bg_ = kUnknown;  // SGR codes in effect
};

// One frame with no memory of terminal colours: the bytes that turn a terminal showing
// `shown` (nullptr: unknown) into one showing `next`, the terminal's cursor taken to stand
// at shown's cursor.
std::string render(const Screen& next, const Screen* shown);

}  // namespace con
