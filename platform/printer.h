// The printer: one printed record handed to the system's print spooler as one job.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// One job: the bytes to print, which reach the printer unchanged, and the title the spooler
// shows for it in its queue.
struct PrintJob {
  std::string_view bytes;
  std::string_view title;
};

// How a job went. `printed` when the print command ran and exited with status 0, whatever
// it did with its input. Otherwise `error_line` is the first line the command wrote to its
// standard error, as it wrote it, without the line end: the spooler's own reason, such as
// "lp: Error - No default destination."; empty when it said nothing (it could not be
// started, or it was ended at the time limit before it said anything).
struct PrintOutcome {
  bool printed = false;
  std::string error_line;
};

class Printer {
 public:
  virtual ~Printer() = default;
  // Hands `job` over and waits, within the printer's time limit, for the outcome.
  virtual PrintOutcome print(const PrintJob& job) = 0;
};

}  // namespace platform
