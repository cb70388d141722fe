// The strict VT terminal model.
#include "support/vt_model.h"

#include <algorithm>

#include "console/render.h"
#include "text/text.h"

namespace con {

namespace {

// Splits the parameters at each ';', an omitted number counting as 0: "" gives an empty list, "1;"
// gives {1, 0} and ";5" gives {0, 5}. Any other character makes it return false.
bool parse_numbers(std::string_view params, std::vector<int>& out) {
  out.clear();
  int n = 0;
  bool any = false;
  for (char c : params) {
    if (c == ';') {
      out.push_back(any ? n : 0);
      n = 0;
      any = false;
    } else if (c >= '0' && c <= '9') {
      // Tested before the multiplication, so n can reach 100009 at most and the int cannot
      // overflow, however many digits arrive.
      if (n > 10000) return false;
      n = n * 10 + (c - '0');
      any = true;
    } else {
      return false;
    }
  }
  if (any || !params.empty()) out.push_back(any ? n : 0);
  return true;
}

bool is_fg(int n) { return n == 39 || (n >= 30 && n <= 37) || (n >= 90 && n <= 97); }

}  // namespace

// Cells start with Shown's defaults, a 'Z' in 35/45, so a cell the console neither draws nor
// clears turns up in differences().
VtModel::VtModel(int cols, int rows)
    : cols_(cols), rows_(rows), cells_(static_cast<std::size_t>(cols * rows)) {}

void VtModel::show(const Screen& shown, bool colour) {
  for (int r = 1; r <= std::min(rows_, kRows); ++r)
    for (int c = 1; c <= std::min(cols_, kCols); ++c) {
      const Cell& s = shown.at(c, r);
      cell(c, r) = Shown{s.ch, colour ? sgr_foreground(s.colour) : 39,
                         colour ? sgr_background(s.colour) : 49};
    }
  x_ = shown.x();
  y_ = std::min(shown.y(), rows_);
  pending_wrap_ = false;
  // Forgetting the colours makes text() and erase() report output that relies on colours set
  // earlier instead of sending its own SGR.
  fg_ = bg_ = kUnknownSgr;
}

void VtModel::error(const std::string& what, std::size_t at) {
  errors_ += what + " at byte " + std::to_string(at) + "\n";
}

// Nothing is carried over between calls, so each call must hold whole sequences and whole
// characters. An error is only recorded; playing goes on, and one run can list several.
void VtModel::feed(std::string_view b) {
  std::size_t i = 0;
  while (i < b.size()) {
    const auto c = static_cast<unsigned char>(b[i]);
    if (c == 0x1B) {
      i = sequence(b, i);
      continue;
    }
    if (c == '\r') {
      x_ = 1;
      pending_wrap_ = false;
    } else if (c == '\n') {
      if (pending_wrap_) error("LF while waiting to wrap", i);
      if (y_ == rows_) error("the terminal scrolled", i);
      // LF keeps the column, as on a terminal in raw mode; only CR goes back to column 1.
      y_ = std::min(y_ + 1, rows_);
    } else if (c == '\b') {
      if (pending_wrap_) error("BS while waiting to wrap", i);
      x_ = std::max(x_ - 1, 1);
    } else if (c == 0x07) {
      ++bells_;
    } else if (c < 0x20 || c == 0x7F) {
      error("control byte " + std::to_string(c), i);
    } else if (c < 0x80) {
      text(c, i);
    } else {
      const text::Utf8Char u = text::utf8_decode(b.substr(i));
      if (u.status != text::Utf8Char::kValid) {
        error("bad UTF-8", i);
      } else {
        text(u.ch, i);
        i += u.length;
        continue;
      }
    }
    ++i;
  }
}

// Plays the sequence whose ESC is at i and returns the index of the first byte after it. The
// result is greater than i even on errors, so feed() always advances. When '[' is missing only the
// ESC is consumed, and the next byte is played on its own.
std::size_t VtModel::sequence(std::string_view b, std::size_t i) {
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
  if (params.starts_with('?')) {
    if (params == "?25" && (final == 'h' || final == 'l')) {
      cursor_visible_ = final == 'h';
    } else if (params == "?1049" && (final == 'h' || final == 'l')) {
      // Only the flag changes: both screens share one grid here, so what was drawn stays in the
      // cells after leaving unless it was cleared first.
      alternate_ = final == 'h';
    } else {
      error("unexpected sequence " + params + final, start);
    }
    return i;
  }
  std::vector<int> n;
  if (!parse_numbers(params, n)) {
    error("bad parameters " + params, start);
    return i;
  }
  // An omitted count and a count of 0 both mean 1: ESC[C, ESC[0C and ESC[1C each move one column.
  const int n1 = n.empty() || n[0] == 0 ? 1 : n[0];
  switch (final) {
    case 'H': {
      const int row = n.empty() || n[0] == 0 ? 1 : n[0];
      const int col = n.size() < 2 || n[1] == 0 ? 1 : n[1];
      // After recording the error the position is clamped, so later bytes still have a valid cell:
      // with 24 rows, ESC[30;5H lands on row 24, column 5.
      if (n.size() > 2 || row > rows_ || col > cols_) error("position off the window", start);
      x_ = std::min(col, cols_);
      y_ = std::min(row, rows_);
      pending_wrap_ = false;
      break;
    }
    case 'A':
    case 'B':
    case 'C':
    case 'D': {
      if (pending_wrap_) error("relative move while waiting to wrap", start);
      const int dx = final == 'C' ? n1 : final == 'D' ? -n1 : 0;
      const int dy = final == 'B' ? n1 : final == 'A' ? -n1 : 0;
      const int nx = x_ + dx, ny = y_ + dy;
      if (nx < 1 || nx > cols_ || ny < 1 || ny > rows_) error("move off the window", start);
      x_ = std::clamp(nx, 1, cols_);
      y_ = std::clamp(ny, 1, rows_);
      break;
    }
    case 'J':
      if (n.size() != 1 || n[0] != 2) error("unexpected erase " + params, start);
      // Erasing leaves the cursor where it is; going home takes an H of its own.
      erase(1, 1, cols_, rows_, start);
      break;
    case 'K':
      if (!n.empty() && n[0] != 0) error("unexpected erase " + params, start);
      if (pending_wrap_) error("erase while waiting to wrap", start);
      erase(x_, y_, cols_, y_, start);
      break;
    case 'm': {
      // ESC[m without numbers is the same as ESC[0m, a full reset.
      if (n.empty()) n.push_back(0);
      bool colour = false;
      for (int v : n) {
        if (v == 0) {
          fg_ = 39;
          bg_ = 49;
        } else if (is_fg(v)) {
          fg_ = v;
          colour = colour || v != 39;
        } else if (v == 40 || v == 49) {
          bg_ = v;
          colour = colour || v != 49;
        } else {
          error("unexpected SGR " + params, start);
        }
      }
      // Counted once per sequence: ESC[0;31;40m adds one, while ESC[m or ESC[39;49m adds none.
      if (colour) ++colour_sequences_;
      break;
    }
    default:
      error("unexpected sequence " + params + final, start);
  }
  return i;
}

// Blanks the cells in reading order, from (from_x, from_y) to (to_x, to_y), with whole rows in
// between. Terminals differ on whether erased cells take the current background, so it must be 49.
// Unknown colours fail this test too, which is why a clear needs a reset before it.
void VtModel::erase(int from_x, int from_y, int to_x, int to_y, std::size_t at) {
  if (bg_ != 49) error("erase on a background that is not the terminal's own", at);
  for (int r = from_y; r <= to_y; ++r)
    for (int c = (r == from_y ? from_x : 1); c <= (r == to_y ? to_x : cols_); ++c)
      cell(c, r) = Shown{U' ', fg_, bg_};
}

void VtModel::text(char32_t ch, std::size_t at) {
  if (!text::is_single_column(ch)) error("character not drawn in one column", at);
  // A blank shows only its background.
  if ((ch != U' ' && fg_ == kUnknownSgr) || bg_ == kUnknownSgr)
    error("text in unknown colours", at);
  if (pending_wrap_) error("text leaning on the wrap", at);
  // Filling the last column leaves the cursor there with a wrap pending. On 80 columns the 81st
  // character in a row is reported and overwrites column 80 instead of starting the next row.
  cell(x_, y_) = Shown{ch, fg_, bg_};
  if (x_ < cols_)
    ++x_;
  else
    pending_wrap_ = true;
}

std::string VtModel::row_text(int y) const {
  std::string s;
  for (int c = 1; c <= cols_; ++c) s += text::utf8_encode(at(c, y).ch);
  return s;
}

// Returns "" when everything matches. Protocol errors are not included, so a test has to look at
// errors() as well.
std::string VtModel::differences(const Screen& want, bool colour, int rows) const {
  std::string d;
  rows = std::min({rows, rows_, kRows});
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= std::min(cols_, kCols); ++c) {
      const Shown& got = at(c, r);
      const Cell& w = want.at(c, r);
      const int fg = colour ? sgr_foreground(w.colour) : 39;
      const int bg = colour ? sgr_background(w.colour) : 49;
      if (got.ch != w.ch || got.bg != bg || (w.ch != U' ' && got.fg != fg)) {
        d += "cell " + std::to_string(c) + "," + std::to_string(r) + ": shows '" +
             text::utf8_encode(got.ch) + "' " + std::to_string(got.fg) + "/" +
             std::to_string(got.bg) + ", wants '" + text::utf8_encode(w.ch) + "' " +
             std::to_string(fg) + "/" + std::to_string(bg) + "\n";
      }
    }
  // A wanted cursor below the compared rows is expected on the last of them: row 25 with 22 rows
  // compared becomes row 22.
  if (x_ != want.x() || y_ != std::min(want.y(), rows) || pending_wrap_)
    d += "cursor " + std::to_string(x_) + "," + std::to_string(y_) + " wants " +
         std::to_string(want.x()) + "," + std::to_string(std::min(want.y(), rows)) + "\n";
  if (!cursor_visible_) d += "cursor hidden\n";
  return d;
}

std::size_t least_bytes(const Screen& s) {
  // Length of the shortest H sequence, which leaves out column 1: ESC[5H is 4 bytes, ESC[5;12H is
  // 7.
  const auto position = [](int x, int y) {
    return x == 1 ? 3 + std::to_string(y).size()
                  : 4 + std::to_string(y).size() + std::to_string(x).size();
  };
  std::size_t total = std::string_view("\x1b[m\x1b[2J").size();
  // The colours after the reset. They carry over from row to row, since moving the cursor does not
  // change them.
  int fg = 39, bg = 49;
  for (int y = 1; y <= kRows; ++y) {
    int last = 0;  // column of the last drawn cell so far
    for (int x = 1; x <= kCols; ++x) {
      const Cell& c = s.at(x, y);
      const int cbg = sgr_background(c.colour), cfg = sgr_foreground(c.colour);
      // The initial clear already shows these cells, so they cost nothing unless they lie in a gap
      // that is cheaper to write through.
      if (c.ch == U' ' && cbg == 49) continue;
      // With the last drawn cell at column 10 of row 5, going on at column 13 costs 2 blanks,
      // while going on at column 40 costs a 7-byte position instead of 29 blanks.
      if (last == 0)
        total += position(x, y);
      else if (x > last + 1)
        total += std::min<std::size_t>(static_cast<std::size_t>(x - last - 1), position(x, y));
      const bool need_fg = c.ch != U' ' && cfg != fg, need_bg = cbg != bg;
      if (need_fg || need_bg) {
        // ESC, '[' and 'm' make 3 bytes, each colour adds 2 digits and a pair adds a ';':
        // ESC[31;40m is 8.
        total += 3 + (need_fg ? 2 : 0) + (need_bg ? 2 : 0) + (need_fg && need_bg ? 1 : 0);
        if (need_fg) fg = cfg;
        bg = cbg;
      }
      total += text::utf8_encode(c.ch).size();
      last = x;
    }
  }
  return total;
}

}  // namespace con
