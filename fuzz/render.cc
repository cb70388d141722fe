// Fuzz target: random operations on the screen model, rendered for the terminal.
//
// The input is a list of operations on con::Screen (text writes of any bytes, stored-name
// bytes written as standard output, cursor moves on and off the screen, clears, colours,
// single characters of any value) with frames rendered in between: by one renderer that
// remembers the terminal, against the frame before without that memory, and against
// nothing (nullptr). Every output is run through the strict VT model of the tests, which
// understands exactly the console's own sequences: any other control byte or sequence, an
// erase on a coloured background, text that is not one single-column character or leans on
// the wrap at column 80, is a failure. The terminal must then show the frame: the same
// characters, the colours that show, and the cursor in its place.
#include "console/render.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/screen.h"
#include "support/vt_model.h"
#include "text/text.h"

namespace {

[[noreturn]] void fail(const char* what, const std::string& detail, std::string_view out) {
  std::fprintf(stderr, "render fuzz: %s\n%s\n%zu bytes:", what, detail.c_str(), out.size());
  for (std::size_t k = 0; k < out.size() && k < 400; ++k)
    std::fprintf(stderr, " %02x", static_cast<unsigned char>(out[k]));
  std::fputc('\n', stderr);
  std::abort();
}

void check(const con::VtModel& t, const con::Screen& s, std::string_view out, int rows) {
  if (!t.errors().empty()) fail("the terminal was sent something else", t.errors(), out);
  const std::string d = t.differences(s, true, rows);
  if (!d.empty()) fail("the terminal does not show the screen", d, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  con::Screen screen;
  con::Screen shown = screen;
  // A renderer that remembers the terminal's colours and cursor, on a window of 25 rows or
  // of fewer, and frames without that memory.
  const int rows = input.ConsumeBool() ? con::kRows : input.ConsumeIntegralInRange(22, 24);
  con::Renderer renderer;
  renderer.set_rows(rows);
  con::VtModel terminal(con::kCols, rows);
  {
    const std::string out = renderer.frame(screen);
    terminal.feed(out);
    check(terminal, screen, out, rows);
  }

  const auto frame = [&] {
    const std::string kept = renderer.frame(screen);
    terminal.feed(kept);
    check(terminal, screen, kept, rows);
    con::VtModel over;
    over.show(shown);
    const std::string diff = con::render(screen, &shown);
    over.feed(diff);
    check(over, screen, diff, con::kRows);
    con::VtModel fresh;
    const std::string full = con::render(screen, nullptr);
    fresh.feed(full);
    check(fresh, screen, full, con::kRows);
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
