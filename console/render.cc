// Rendering: the bytes that make the terminal show the screen model.
//
// Sequences sent (ECMA-48 / VT100, understood by xterm, VTE, the Linux console, rxvt, tmux
// and screen):
//   CSI 2J            erase the whole screen
//   CSI K             erase from the cursor to the end of its row
//   CSI row;col H     position the cursor (CSI row H for column 1, CSI H for 1;1)
//   CSI n A/B/C/D     cursor up, down, right, left n (n left out when 1)
//   CR, LF, BS        cursor to column 1, one row down (raw mode: the column stays), one left
//   CSI m             the terminal's own colours (and no other attribute)
//   CSI n;...m        text colour 30-37 / 90-97 / 39, background 40 / 49, 0 for all reset
// BEL is not sent here: the terminal backend adds it when the screen rang.
//
// An erase blanks in the background in effect, and not every terminal does so (tmux and
// screen lack bce), so an erase is only ever sent with the terminal's own background.
// Which colour a blank cell has shows only through its background, so a blank on the
// terminal's own background looks the same whatever its text colour.
//
// Everything else sent is the text of the cells, in the terminal's charset (UTF-8 unless
// the locale names another; '?' for a character a single-byte set lacks). The screen only
// holds characters drawn in one column (Screen::put makes sure), so no text byte is a
// control and the terminal's cursor moves one column per cell.
//
// Text never relies on the terminal's wrap at column 80, and never scrolls: writing column
// 80 leaves a VT terminal's cursor waiting to wrap, and the next movement is one that
// cancels that (CR or a position), even at the last cell (80, 25).
#include "console/render.h"

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "base/start_code.h"
#include "text/charset.h"

namespace con {

namespace {

constexpr int kAnyFg = -3;                       // a blank: its text colour does not show
constexpr int kDefaultFg = 39, kDefaultBg = 49;  // as sgr_foreground and sgr_background give them
constexpr std::size_t kNever = std::numeric_limits<std::size_t>::max();

// How a cell looks on the terminal.
struct Look {
  char32_t ch;
  int fg, bg;
};

bool is_blank(const Look& l) { return l.ch == U' '; }
bool same_look(const Look& a, const Look& b) {
  return a.ch == b.ch && a.bg == b.bg && (a.ch == U' ' || a.fg == b.fg);
}

// Built by appending: GCC 12 warns wrongly (-Wrestrict) about "literal" + std::string.
ALUMNOS_START_CODE std::string csi(std::initializer_list<std::string_view> parts) {
  std::string out = "\x1b[";
  for (std::string_view p : parts) out += p;
  return out;
}

std::string csi_position(int x, int y) {
  if (x == 1 && y == 1) return "\x1b[H";
  if (x == 1) return csi({std::to_string(y), "H"});
  return csi({std::to_string(y), ";", std::to_string(x), "H"});
}

// n steps with CSI n <final>, or n single bytes, whichever is shorter (no byte: CSI only).
ALUMNOS_START_CODE std::string steps(int n, char final, char byte) {
  if (n == 0) return "";
  std::string seq = csi({n == 1 ? std::string() : std::to_string(n), std::string(1, final)});
  if (byte != 0 && static_cast<std::size_t>(n) <= seq.size()) return std::string(n, byte);
  return seq;
}

std::string vertical(int from, int to) {
  return to > from ? steps(to - from, 'B', '\n') : steps(from - to, 'A', 0);
}

std::string horizontal(int from, int to) {
  return to > from ? steps(to - from, 'C', 0) : steps(from - to, 'D', '\b');
}

// The sizes of the sequences above, counted without building them: a frame weighs many
// moves against the cells it could write instead, and makes few of them.
std::size_t digits(int n) {
  std::size_t d = 1;
  for (; n >= 10; n /= 10) ++d;
  return d;
}

std::size_t csi_position_size(int x, int y) {
  if (x == 1 && y == 1) return 3;
  if (x == 1) return 3 + digits(y);
  return 4 + digits(y) + digits(x);
}

std::size_t steps_size(int n, char byte) {
  if (n == 0) return 0;
  const std::size_t seq = 3 + (n == 1 ? 0 : digits(n));
  return byte != 0 && static_cast<std::size_t>(n) <= seq ? static_cast<std::size_t>(n) : seq;
}

std::size_t vertical_size(int from, int to) {
  return to > from ? steps_size(to - from, '\n') : steps_size(from - to, 0);
}

std::size_t horizontal_size(int from, int to) {
  return to > from ? steps_size(to - from, 0) : steps_size(from - to, '\b');
}

}  // namespace

// Builds the bytes of one frame, keeping track of the terminal's cursor and colours.
class Frame {
 public:
  Frame(const Renderer& r, const Screen& next)
      : next_(&next),
        colour_(r.options_.colour),
        charset_(r.options_.charset),
        rows_(r.rows_),
        cx_(r.cx_),
        cy_(r.cy_),
        fg_(r.fg_),
        bg_(r.bg_) {
    if (!colour_) fg_ = kDefaultFg, bg_ = kDefaultBg;  // never changed: no colour is sent
  }

  Look look(int x, int y) const {
    const Cell& c = next_->at(x, y);
    if (!colour_) return Look{c.ch, kDefaultFg, kDefaultBg};
    return Look{c.ch, sgr_foreground(c.colour), sgr_background(c.colour)};
  }

  // Whether the cell at (x, y) is a blank on the terminal's own background (its text colour
  // does not show), which a clear leaves as it should be.
  bool plain_blank(int x, int y) const {
    const Cell& c = next_->at(x, y);
    return c.ch == U' ' && (!colour_ || sgr_background(c.colour) == kDefaultBg);
  }

  // The last column of row y that is not a plain blank; 0 when the whole row is.
  int last_not_plain_blank(int y) const {
    int last = kCols;
    while (last >= 1 && plain_blank(last, y)) --last;
    return last;
  }

  // Erase everything, in the terminal's own background.
  void clear() {
    plain_background();
    out_ += "\x1b[2J";
  }

  // Erase from the cursor to the end of its row; the cursor stays.
  void erase_line() {
    plain_background();
    out_ += "\x1b[K";
  }

  // Draws, on row y, every cell for which must(x) holds. Neighbouring runs are joined when
  // writing the cells between them costs no more than moving the cursor and needs no
  // colour change.
  template <typename Must>
  void draw_row(int y, Must must, int to = kCols);

  void move(int x, int y) {
    out_ += move_bytes(x, y);
    cx_ = x;
    cy_ = y;
  }

  // Leaves the cursor where the screen's cursor stands (on the last row drawn, when the
  // screen's cursor is below it).
  void finish();

  const std::string& out() const { return out_; }
  std::size_t size() const { return out_.size(); }

 private:
  friend class Renderer;

  // The ways to take the cursor from where it is to (x, y): an absolute position, steps
  // from where it is, or CR and steps from column 1.
  enum class Route { kStay, kPosition, kSteps, kFromColumn1 };

  // The cheapest route to (x, y) and its size in bytes; the first of equals is taken.
  Route route_to(int x, int y, std::size_t& size) const {
    size = 0;
    if (cx_ == x && cy_ == y) return Route::kStay;
    Route best = Route::kPosition;
    size = csi_position_size(x, y);
    if (cx_ < 1 || cy_ < 1) return best;
    // Waiting to wrap, the terminals differ in where a relative move goes; CR is sure.
    if (cx_ <= kCols) {
      const std::size_t n = vertical_size(cy_, y) + horizontal_size(cx_, x);
      if (n < size) best = Route::kSteps, size = n;
    }
    const std::size_t n = 1 + vertical_size(cy_, y) + horizontal_size(1, x);
    if (n < size) best = Route::kFromColumn1, size = n;
    return best;
  }

  std::size_t move_size(int x, int y) const {
    std::size_t size = 0;
    route_to(x, y, size);
    return size;
  }

  // The cheapest bytes that take the cursor from where it is to (x, y).
  std::string move_bytes(int x, int y) const;

  // The SGR sequence that sets text colour fg (kAnyFg: any) and background bg, and the
  // colours in effect after it.
  std::string sgr(int fg, int bg, int& new_fg, int& new_bg) const;

  void plain_background() { out_ += sgr(kAnyFg, kDefaultBg, fg_, bg_); }

  void cell(int x, int y) {
    const Look l = look(x, y);
    // A blank that needs a new background takes its own text colour with it: the text
    // written with it most likely follows.
    const bool any_fg = is_blank(l) && l.bg == bg_;
    const int fg = any_fg ? kAnyFg : l.fg;
    if ((fg != kAnyFg && fg != fg_) || l.bg != bg_) out_ += sgr(fg, l.bg, fg_, bg_);
    text::append_in_charset(charset_, l.ch, out_);
    // Past column 80 the terminal's cursor waits to wrap.
    cx_ = x + 1;
  }

  // The bytes of the cells from column `from` to column `to - 1` of row y, or kNever when
  // one of them would need a colour change.
  std::size_t bridge_cost(int from, int to, int y) const {
    std::size_t bytes = 0;
    for (int k = from; k < to; ++k) {
      const Look l = look(k, y);
      if (l.bg != bg_ || (!is_blank(l) && l.fg != fg_)) return kNever;
      bytes += text::size_in_charset(charset_, l.ch);
    }
    return bytes;
  }

  const Screen* next_;
  bool colour_;
  text::Charset charset_;
  int rows_;
  std::string out_;
  int cx_, cy_, fg_, bg_;
};

// The members the start runs are defined here, out of the class: a member defined inside it
// is inline, and inline code cannot take the start's section beside code that is not.

template <typename Must>
ALUMNOS_START_CODE void Frame::draw_row(int y, Must must, int to) {
  int x = 1;
  while (x <= to) {
    if (!must(x)) {
      ++x;
      continue;
    }
    move(x, y);
    cell(x, y);
    int end = x;
    for (int j = end + 1; j <= to; ++j) {
      if (!must(j)) continue;
      if (j > end + 1 && bridge_cost(end + 1, j, y) > move_size(j, y)) break;
      for (int k = end + 1; k <= j; ++k) cell(k, y);
      end = j;
    }
    x = end + 1;
  }
}

ALUMNOS_START_CODE void Frame::finish() {
  const int x = next_->x(), y = std::min(next_->y(), rows_);
  if (cy_ == y && cx_ >= 1 && cx_ < x && bridge_cost(cx_, x, y) <= move_size(x, y)) {
    for (int k = cx_; k < x; ++k) cell(k, y);
  } else {
    move(x, y);
  }
}

ALUMNOS_START_CODE std::string Frame::move_bytes(int x, int y) const {
  std::size_t size = 0;
  switch (route_to(x, y, size)) {
    case Route::kStay:
      return "";
    case Route::kPosition:
      return csi_position(x, y);
    case Route::kSteps:
      return vertical(cy_, y) + horizontal(cx_, x);
    case Route::kFromColumn1:
      break;
  }
  std::string from_column_1 = "\r";
  from_column_1 += vertical(cy_, y);
  from_column_1 += horizontal(1, x);
  return from_column_1;
}

ALUMNOS_START_CODE std::string Frame::sgr(int fg, int bg, int& new_fg, int& new_bg) const {
  new_fg = fg_;
  new_bg = bg_;
  const bool need_fg = fg != kAnyFg && fg != fg_, need_bg = bg != bg_;
  if (!need_fg && !need_bg) return "";
  std::string best;
  int best_fg = fg_, best_bg = bg_;
  const auto consider = [&](std::string s, int f, int b) {
    if (best.empty() || s.size() < best.size()) {
      best = std::move(s);
      best_fg = f;
      best_bg = b;
    }
  };
  if (bg == kDefaultBg) {
    // CSI m resets both; a text colour, when needed, follows in the same sequence.
    if (fg == kAnyFg || fg == kDefaultFg) {
      consider("\x1b[m", kDefaultFg, kDefaultBg);
    } else {
      consider(csi({"0;", std::to_string(fg), "m"}), fg, kDefaultBg);
    }
  }
  std::string params;
  if (need_fg) params = std::to_string(fg);
  if (need_bg) {
    if (!params.empty()) params += ';';
    params += std::to_string(bg);
  }
  consider(csi({params, "m"}), need_fg ? fg : fg_, bg);
  new_fg = best_fg;
  new_bg = best_bg;
  return best;
}

namespace {

// Clear, then every cell that is not a plain blank.
ALUMNOS_START_CODE Frame full_frame(const Renderer& r, const Screen& next) {
  Frame f(r, next);
  f.clear();
  for (int y = 1; y <= r.rows(); ++y) {
    // The row's plain blanks at its end are left to the clear: the row is looked at up to
    // its last other cell (a blank row not at all).
    f.draw_row(
        y, [&](int x) { return !f.plain_blank(x, y); }, f.last_not_plain_blank(y));
  }
  f.finish();
  return f;
}

// No frame that clears can be shorter than this: the clear, and the text of every cell
// that is not a plain blank.
std::size_t full_frame_floor(const Renderer& r, const Screen& next) {
  const Frame probe(r, next);
  std::size_t bytes = 4;  // CSI 2J
  for (int y = 1; y <= r.rows(); ++y) {
    for (int x = 1; x <= kCols; ++x) {
      if (!probe.plain_blank(x, y)) {
        bytes += text::size_in_charset(r.options().charset, next.at(x, y).ch);
      }
    }
  }
  return bytes;
}

// Only the cells that look different; on each row, the changes at its end made with one
// erase-line when that is shorter.
Frame diff_frame(const Renderer& r, const Screen& next, const Screen& shown) {
  Frame f(r, next);
  Frame before(r, shown);  // only to know how the shown cells look
  for (int y = 1; y <= r.rows(); ++y) {
    const auto must = [&](int x) { return !same_look(f.look(x, y), before.look(x, y)); };
    const int tail = f.last_not_plain_blank(y) + 1;  // from here on, the row is plain blanks
    int first_in_tail = 0;
    for (int x = tail; x <= kCols && first_in_tail == 0; ++x)
      if (must(x)) first_in_tail = x;
    Frame cells = f;
    cells.draw_row(y, must);
    if (first_in_tail != 0) {
      Frame erase = f;
      erase.draw_row(y, must, tail - 1);
      erase.move(first_in_tail, y);
      erase.erase_line();
      if (erase.size() < cells.size()) {
        f = std::move(erase);
        continue;
      }
    }
    f = std::move(cells);
  }
  f.finish();
  return f;
}

}  // namespace

ALUMNOS_START_CODE std::string Renderer::frame(const Screen& next) {
  // The changes are taken unless clearing and drawing everything is shorter. After a key
  // the changes are a few bytes, below what any clearing frame takes, so the full frame is
  // built only when it could be the shorter.
  Frame f = shown_valid_ ? diff_frame(*this, next, shown_) : full_frame(*this, next);
  if (shown_valid_ && f.size() > full_frame_floor(*this, next)) {
    Frame full = full_frame(*this, next);
    if (full.size() < f.size()) f = std::move(full);
  }
  shown_ = next;
  shown_valid_ = true;
  cx_ = f.cx_;
  cy_ = f.cy_;
  if (options_.colour) {
    fg_ = f.fg_;
    bg_ = f.bg_;
  }
  return std::move(f.out_);
}

void Renderer::forget() {
  shown_valid_ = false;
  cx_ = cy_ = 0;
  fg_ = bg_ = kUnknown;
}

void Renderer::assume(const Screen& shown) {
  shown_ = shown;
  shown_valid_ = true;
  cx_ = shown.x();
  cy_ = std::min(shown.y(), rows_);
  fg_ = bg_ = kUnknown;
}

ALUMNOS_START_CODE void Renderer::set_rows(int rows) {
  rows = std::clamp(rows, 1, kRows);
  if (rows == rows_) return;
  rows_ = rows;
  forget();
}

std::string render(const Screen& next, const Screen* shown) {
  Renderer r;
  if (shown != nullptr) r.assume(*shown);
  return r.frame(next);
}

}  // namespace con
