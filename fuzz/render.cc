// Fuzz target: random operations on the screen model, rendered for the terminal.
//
// The input is a list of operations on con::Screen (text writes of any bytes, stored-name
// bytes written as standard output, cursor moves on and off the screen, clears, colours,
// single characters of any value) with frames rendered in between, each both against the
// frame before it and against nothing (nullptr). Every output is run through a small
// terminal that understands exactly the renderer's own sequences: any other control byte,
// any other escape sequence, any byte of text that is not one single-column character, and
// any text that leans on the terminal's wrap at column 80 is a failure. The terminal must
// then show the frame: the same characters, non-blank ones in their colours, and the
// cursor in its place.
#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/render.h"
#include "console/screen.h"
#include "text/text.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view out, std::size_t at) {
  std::fprintf(stderr, "render fuzz: %s at byte %zu of %zu:", what, at, out.size());
  const std::size_t from = at > 24 ? at - 24 : 0;
  for (std::size_t k = from; k < out.size() && k < at + 24; ++k) {
    std::fprintf(stderr, k == at ? " [%02x]" : " %02x", static_cast<unsigned char>(out[k]));
  }
  std::fputc('\n', stderr);
  std::abort();
}

// What a VT terminal shows: characters with the SGR colour they were drawn in.
struct Terminal {
  struct Shown {
    char32_t ch = U' ';
    int sgr = 39;
  };
  std::array<Shown, con::kCols * con::kRows> cells{};
  int x = 1, y = 1;
  int sgr = 39;
  bool wrap_pending = false;  // column 80 was written: the next character would wrap

  Shown& at(int cx, int cy) { return cells[(cy - 1) * con::kCols + (cx - 1)]; }
};

// A terminal in an unknown state, as at start or after a resize.
Terminal garbage_terminal() {
  Terminal t;
  for (auto& c : t.cells) c = {U'#', 35};
  t.x = 41;
  t.y = 13;
  t.sgr = 33;
  t.wrap_pending = true;
  return t;
}

// Parses "n;m;..." of decimal numbers; false on anything else.
bool numbers(std::string_view params, std::vector<int>& out) {
  out.clear();
  if (params.empty()) return true;
  int n = 0;
  bool any = false;
  for (char c : params) {
    if (c == ';') {
      if (!any) return false;
      out.push_back(n);
      n = 0;
      any = false;
    } else if (c >= '0' && c <= '9') {
      if (n > 1000) return false;
      n = n * 10 + (c - '0');
      any = true;
    } else {
      return false;
    }
  }
  if (!any) return false;
  out.push_back(n);
  return true;
}

void csi(Terminal& t, std::string_view params, char final, std::string_view out, std::size_t at) {
  std::vector<int> n;
  switch (final) {
    case 'H': {
      if (!numbers(params, n) || n.size() > 2) fail("bad cursor position", out, at);
      const int row = n.empty() || n[0] == 0 ? 1 : n[0];
      const int col = n.size() < 2 || n[1] == 0 ? 1 : n[1];
      if (row > con::kRows || col > con::kCols) fail("cursor position off the screen", out, at);
      t.x = col;
      t.y = row;
      t.wrap_pending = false;
      return;
    }
    case 'J':
      if (params != "2") fail("erase other than the whole screen", out, at);
      for (auto& c : t.cells) c = {U' ', t.sgr};
      return;
    case 'm':
      if (!numbers(params, n)) fail("bad SGR", out, at);
      if (n.empty()) n.push_back(0);
      for (int code : n) {
        if (code == 0 || code == 39)
          t.sgr = 39;
        else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97))
          t.sgr = code;
        else
          fail("SGR other than a foreground colour or reset", out, at);
      }
      return;
    case 'h':
    case 'l':
      if (params != "?25") fail("mode other than cursor visibility", out, at);
      return;
    default:
      fail("escape sequence the renderer does not send", out, at);
  }
}

// One UTF-8 character at out[i]; 0 when the bytes are not a valid shortest-form sequence.
std::size_t decode_utf8(std::string_view out, std::size_t i, char32_t& ch) {
  const auto b0 = static_cast<unsigned char>(out[i]);
  std::size_t len;
  if (b0 < 0x80) {
    ch = b0;
    return 1;
  }
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    ch = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    ch = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    ch = b0 & 0x07;
  } else
    return 0;
  if (i + len > out.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(out[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    ch = (ch << 6) | (b & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (ch < kLeast[len] || ch > 0x10FFFF || (ch >= 0xD800 && ch <= 0xDFFF)) return 0;
  return len;
}

void apply(Terminal& t, std::string_view out) {
  for (std::size_t i = 0; i < out.size();) {
    const auto b = static_cast<unsigned char>(out[i]);
    if (b == 0x1B) {
      if (i + 1 >= out.size() || out[i + 1] != '[') fail("ESC not starting a CSI", out, i);
      std::size_t j = i + 2;
      while (j < out.size() && out[j] >= 0x30 && out[j] <= 0x3F) ++j;
      const std::size_t params_end = j;
      while (j < out.size() && out[j] >= 0x20 && out[j] <= 0x2F) ++j;
      if (j >= out.size() || out[j] < 0x40 || out[j] > 0x7E)
        fail("CSI without a final byte", out, i);
      if (j != params_end) fail("CSI with intermediate bytes", out, i);
      csi(t, out.substr(i + 2, params_end - i - 2), out[j], out, i);
      i = j + 1;
      continue;
    }
    if (b < 0x20 || b == 0x7F) fail("control byte", out, i);
    char32_t ch = 0;
    const std::size_t len = decode_utf8(out, i, ch);
    if (len == 0) fail("text that is not UTF-8", out, i);
    if (ch >= 0x80 && ch <= 0x9F) fail("C1 control character", out, i);
    if (!con::is_single_column(ch)) fail("character not one column wide", out, i);
    if (t.wrap_pending) fail("text relies on the terminal's wrap", out, i);
    t.at(t.x, t.y) = {ch, t.sgr};
    if (t.x < con::kCols)
      ++t.x;
    else
      t.wrap_pending = true;
    i += len;
  }
}

void check_shows(Terminal& t, const con::Screen& s, std::string_view out) {
  for (int y = 1; y <= con::kRows; ++y) {
    for (int x = 1; x <= con::kCols; ++x) {
      const con::Cell& want = s.at(x, y);
      const Terminal::Shown& got = t.at(x, y);
      if (got.ch != want.ch) fail("the terminal shows another character", out, out.size());
      if (want.ch != U' ' && got.sgr != con::sgr_foreground(want.colour)) {
        fail("the terminal shows another colour", out, out.size());
      }
    }
  }
  if (t.x != s.x() || t.y != s.y() || t.wrap_pending) fail("cursor misplaced", out, out.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  con::Screen screen;
  con::Screen shown = screen;
  Terminal terminal = garbage_terminal();
  {
    const std::string out = con::render(screen, nullptr);
    apply(terminal, out);
    check_shows(terminal, screen, out);
  }

  const auto frame = [&] {
    const std::string diff = con::render(screen, &shown);
    apply(terminal, diff);
    check_shows(terminal, screen, diff);
    const std::string full = con::render(screen, nullptr);
    Terminal fresh = garbage_terminal();
    apply(fresh, full);
    check_shows(fresh, screen, full);
    shown = screen;
  };

  while (input.remaining_bytes() > 0) {
    switch (input.ConsumeIntegralInRange(0, 9)) {
      case 0: {  // console text, any bytes
        const std::string bytes = input.ConsumeRandomLengthString(100);
        screen.write(bytes, input.ConsumeBool());
        break;
      }
      case 1:
        screen.move_to(input.ConsumeIntegralInRange(-1, con::kCols + 2),
                       input.ConsumeIntegralInRange(-1, con::kRows + 2));
        break;
      case 2:
        screen.clear();
        break;
      case 3:
        screen.set_colour(input.ConsumeIntegralInRange(con::kDefaultColour, 15));
        break;
      case 4:
        screen.clear_to_eol();
        break;
      case 5:
        screen.put(input.ConsumeIntegral<char32_t>(), input.ConsumeBool());
        break;
      case 6:
        screen.back();
        break;
      case 7:
        screen.newline();
        break;
      case 8: {  // a stored name as the record screen shows it: up to 20 bytes, to a NUL
        std::string name = input.ConsumeBytesAsString(20);
        name = name.substr(0, name.find('\0'));
        screen.write(name, /*keep_colours=*/true);
        break;
      }
      case 9:
        frame();
        break;
    }
  }
  frame();
  return 0;
}
