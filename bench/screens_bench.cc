// Bytes of each screen draw: the real screens run on the test backend, their frames
// rendered as the terminal backend renders them.
//
// The fewest bytes a screen can take: con::least_bytes, its text and colours with one
// cursor position per run and one clear.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "console/render.h"
#include "console/screen.h"
#include "screens/screens.h"
#include "support/faulty_file_system.h"
#include "support/test_backend.h"
#include "support/vt_model.h"
#include "text/text.h"

using screens::menu;

namespace {

bool shows(const con::Screen& s, const std::string& text) {
  for (int y = 1; y <= con::kRows; ++y) {
    if (row_text(s, y).find(text) != std::string::npos) return true;
  }
  return false;
}

// Index of the first frame from `from` on that shows `text`; -1 if none.
int find_frame(const std::vector<con::Screen>& frames, const std::string& text, int from = 0) {
  for (int i = from; i < static_cast<int>(frames.size()); ++i) {
    if (shows(frames[static_cast<std::size_t>(i)], text)) return i;
  }
  return -1;
}

}  // namespace

namespace bench {

std::vector<Figure> screen_figures(std::string& details) {
  // The screens need a folder of their own: the add screen creates alumno.dat there.
  const std::string dir = make_scratch();
  std::vector<con::Screen> frames;
  {
    con::TestBackend keys;
    keys.keep_frames(true);
    keys.type("D");  // About, then any key back
    keys.type(" ");
    keys.type("A1000\nAna\nPerez\nLopez\nN");  // one student added
    keys.type("C1000\nP");                     // looked up, shown on the screen
    keys.type("NS");
    try {
      menu(dir + "/alumno.dat", support::real_file_options());
    } catch (const con::ProgramExit&) {
    }
    frames = keys.frames();
  }
  remove_scratch(dir);

  struct Draw {
    const char* name;
    int frame;
    int previous;
    const char* previous_name;
  };
  const int about = find_frame(frames, "Prof. Ana Ejemplo");
  const int menu_again = find_frame(frames, "M E N U", std::max(about, 0));
  const int add_first = find_frame(frames, "A D I C I O N A N D O");
  const int add_entry = find_frame(frames, "Desea Adicionar mas registro");
  const int record = find_frame(frames, "Apellido Materno :");
  const std::vector<Draw> draws = {
      {"menu", menu_again, about, "About"},
      {"About", about, about - 1, "menu"},
      {"add screen, CI prompt", add_first, add_first - 1, "menu"},
      {"add entry screen, student typed", add_entry, add_entry - 1, "the key before"},
      {"record screen (P)", record, record - 1, "choice screen"},
  };

  std::vector<Figure> figures;
  char line[256];
  details +=
      "\nScreen draws (bytes from render(); fewest = text, colours, one position per run, "
      "clear):\n";
  std::snprintf(line, sizeof line, "  %-34s %6s %6s %6s  %-16s %6s\n", "screen", "fewest", "full",
                "ratio", "from", "bytes");
  details += line;
  for (const Draw& d : draws) {
    if (d.frame < 1 || d.previous < 0) {
      figures.push_back({std::string(d.name) + ": draw bytes", "screen not reached", "", false});
      continue;
    }
    const con::Screen& s = frames[static_cast<std::size_t>(d.frame)];
    const con::Screen& before = frames[static_cast<std::size_t>(d.previous)];
    const std::size_t fewest = con::least_bytes(s);
    const std::size_t full = con::render(s, nullptr).size();
    const std::size_t from = con::render(s, &before).size();
    const double ratio = static_cast<double>(full) / static_cast<double>(fewest);
    std::snprintf(line, sizeof line, "  %-34s %6zu %6zu %5.2fx  %-16s %6zu\n", d.name, fewest, full,
                  ratio, d.previous_name, from);
    details += line;
    figures.push_back(
        {std::string(d.name) + ": full draw / fewest bytes",
         std::to_string(full) + " / " + std::to_string(fewest) + " = " + fixed(ratio, 2) + "x",
         "<= 1.1x", ratio <= 1.1});
    const double from_ratio = static_cast<double>(from) / static_cast<double>(fewest);
    figures.push_back(
        {std::string(d.name) + ": draw from " + d.previous_name + " / fewest",
         std::to_string(from) + " / " + std::to_string(fewest) + " = " + fixed(from_ratio, 2) + "x",
         "<= 1.1x", from_ratio <= 1.1});
  }
  return figures;
}

}  // namespace bench
