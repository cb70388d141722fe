// The in-memory screen's text as the tests read it: a row, a run of cells, the whole screen.
#pragma once

#include <string>

#include "console/screen.h"

namespace con {

// Row y as UTF-8 text, trailing blanks included (80 characters).
std::string row_text(const Screen& s, int y);
// Text of `len` cells from column x of row y, as UTF-8; "" off the screen.
std::string text_at(const Screen& s, int x, int y, int len);
// The whole screen, one row per line, trailing blanks removed: for test failure output.
std::string dump(const Screen& s);

}  // namespace con
