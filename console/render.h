// Rendering: from the screen model, and what the terminal shows now, to the bytes to send.
#pragma once

#include <string>

#include "console/screen.h"

namespace con {

// The SGR foreground code of a PC colour (0 to 15), or 39 for kDefaultColour.
int sgr_foreground(int pc_colour);

// Bytes that turn a terminal showing `shown` (nullptr: unknown, as after start or a
// resize) into one showing `next`, then the cursor placed at next's cursor. The cursor is
// not hidden while drawing: a frame goes out in one write. Chooses between drawing only the cells that differ and clearing
// and drawing every non-blank run, whichever is shorter. A blank shows the same in any
// colour, since the background never changes.
std::string render(const Screen& next, const Screen* shown);

}  // namespace con
