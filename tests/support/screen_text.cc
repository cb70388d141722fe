/*
 * Turns cells of the screen into UTF-8 strings. dump() builds on row_text(), which builds on
 * text_at(), where columns and rows count from 1 and a run past the last column is cut short.
 */
#include "support/screen_text.h"

#include <algorithm>

#include "text/text.h"

namespace con {

std::string row_text(const Screen& s, int y) { return text_at(s, 1, y, kCols); }

std::string text_at(const Screen& s, int x, int y, int len) {
  std::string out;
  if (y < 1 || y > kRows || x < 1 || x > kCols) return out;
  const int last = std::min(kCols, x + len - 1);
  for (int i = x; i <= last; ++i) out += text::utf8_encode(s.at(i, y).ch);
  return out;
}

std::string dump(const Screen& s) {
  std::string out;
  for (int y = 1; y <= kRows; ++y) {
    std::string row = row_text(s, y);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    row.erase(row.find_last_not_of(' ') + 1);
    out += row;
    out += '\n';
  }
  return out;
}

}  // namespace con
