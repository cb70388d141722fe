// The seam between the console operations and what stands for the console on this system.
#pragma once

#include "console/keys.h"
#include "console/screen.h"
#include "platform/printer.h"

namespace con {

using platform::PrintJob;
using platform::PrintOutcome;

class Backend {
 public:
  virtual ~Backend() = default;
  // Shows `screen` (one write) and waits for the next key. Returns Key::kEnd when the input
  // is gone for good.
  virtual Key wait_key(Screen& screen) = 0;
  // Shows `screen` now (one write), without waiting for a key.
  virtual void refresh(Screen& screen) = 0;
  // Drops the keys typed and not yet read.
  virtual void discard_input() = 0;
  // Shows `screen` (one write), so what it says about the job stands while the job goes
  // out, then hands `job` to the printer as one job and waits for the outcome.
  virtual PrintOutcome print(Screen& screen, const PrintJob& job) = 0;
  // Ends the program with `status`, restoring whatever the backend changed: throws
  // ProgramExit.
  [[noreturn]] virtual void exit_program(int status) = 0;
};

// How a backend ends the program: thrown through the screens, so that what they hold is let
// go on the way, to whoever ran them, which ends the program with `status`.
struct ProgramExit {
  int status;
};

// Installs the backend the console operations use, with a new blank screen and empty
// input buffers; returns the one installed before (nullptr: none).
Backend* set_backend(Backend* backend);
Backend& backend();
Screen& screen();

}  // namespace con
