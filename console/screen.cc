// The in-memory 80x25 screen. Every console operation draws here; the terminal backend
// only shows it, so this model decides what a console of the old kind would show.
#include "console/screen.h"

#include <algorithm>

#include "base/start_code.h"
#include "text/text.h"

namespace con {

ALUMNOS_START_CODE Screen::Screen() = default;

ALUMNOS_START_CODE void Screen::clear() {
  cells_.fill(Cell{U' ', colour_});
  x_ = 1;
  y_ = 1;
  scroll_pending_ = false;
}

ALUMNOS_START_CODE void Screen::move_to(int x, int y) {
  if (x < 1 || x > kCols || y < 1 || y > kRows) return;
  x_ = x;
  y_ = y;
  scroll_pending_ = false;
}

ALUMNOS_START_CODE void Screen::write(std::string_view bytes, bool keep_colours) {
  // Printable ASCII decodes to itself: the screens' own texts are put without decoding.
  if (std::all_of(bytes.begin(), bytes.end(), [](char b) { return b >= 0x20 && b < 0x7F; })) {
    for (const char b : bytes) put(static_cast<unsigned char>(b), keep_colours);
    return;
  }
  for (char32_t c : text::decode_text(bytes)) put(c, keep_colours);
}

ALUMNOS_START_CODE void Screen::put(char32_t c, bool keep_colours) {
  if (!text::is_single_column(c)) c = text::kPlaceholder;
  // The scroll after the last cell is due now that a character needs the row below.
  if (scroll_pending_) {
    scroll_up();
    x_ = 1;
    scroll_pending_ = false;
  }
  Cell& cell = cells_[(y_ - 1) * kCols + (x_ - 1)];
  cell.ch = c;
  if (!keep_colours) cell.colour = colour_;
  if (x_ < kCols) {
    ++x_;
  } else if (y_ < kRows) {
    x_ = 1;
    ++y_;
  } else {
    // Scrolling now would move the whole screen for a text that merely ends in the last
    // cell (a full bottom row); the scroll waits for the next character instead.
    scroll_pending_ = true;
  }
}

void Screen::clear_to_eol() {
  if (scroll_pending_) return;
  auto row = cells_.begin() + std::ptrdiff_t{y_ - 1} * kCols;
  std::fill(row + (x_ - 1), row + kCols, Cell{U' ', colour_});
}

void Screen::back() {
  if (scroll_pending_) {
    scroll_pending_ = false;
    return;
  }
  if (x_ > 1) --x_;
}

void Screen::newline() {
  if (scroll_pending_) {
    scroll_up();
    scroll_pending_ = false;
  }
  x_ = 1;
  if (y_ < kRows) {
    ++y_;
  } else {
    scroll_up();
  }
}

void Screen::scroll_up() {
  std::copy(cells_.begin() + kCols, cells_.end(), cells_.begin());
  std::fill(cells_.end() - kCols, cells_.end(), Cell{U' ', colour_});
}

}  // namespace con
