// The printer as a POSIX process: the print command run without a shell, the job on its
// standard input, its exit status the outcome.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/printer.h"

namespace platform {

// How the print command is run.
struct PrintSettings {
  // The program (found on PATH) and its first arguments, e.g. {"lp", "-d", "oficina"}.
  std::vector<std::string> command;
  // Passed with `destination` after the command when both are set, e.g. "-d".
  std::string destination_option;
  std::string destination;
  // Passed with the job's title when set, e.g. "-t".
  std::string title_option;
  // After this long the command's process group is ended and the job counts as failed.
  std::chrono::milliseconds time_limit{std::chrono::seconds(30)};
};

// The build's settings (ALUMNOS_PRINT_COMMAND, ALUMNOS_PRINT_DESTINATION_OPTION,
// ALUMNOS_PRINT_TITLE_OPTION), with the environment's ALUMNOS_PRINTER as the destination
// when set and not empty, and ALUMNOS_PRINT_TIMEOUT as the time limit.
PrintSettings print_settings_from_environment();

// The time limit ALUMNOS_PRINT_TIMEOUT gives: a positive number of seconds, fractions
// allowed, at most a day. Unset, empty or anything else: 30 seconds.
std::chrono::milliseconds print_time_limit(const char* seconds);

// The arguments of the command for a job titled `title`: the command, then the destination
// option and destination, then the title option and title, each pair only when set. For lp
// a later -d wins over one in the command, so ALUMNOS_PRINTER overrides a built-in -d.
std::vector<std::string> print_arguments(const PrintSettings& settings, std::string_view title);

// Runs the command of `settings` for each job: started with posix_spawnp (no shell) in a
// process group of its own, the job's bytes on its standard input, its standard output
// sent to /dev/null and its standard error read for the first line. The command gets the
// default action for SIGPIPE and SIGXFSZ and an empty signal mask whatever this program's
// are. The job is printed when the command exits with status 0; a command that exits
// without reading all of its input still counts by its status, and this program never
// sees a SIGPIPE for it. At the time limit the group gets SIGTERM, then SIGKILL two
// seconds later if the command has not ended, and the job counts as failed.
class ProcessPrinter : public Printer {
 public:
  explicit ProcessPrinter(PrintSettings settings) : settings_(std::move(settings)) {}
  PrintOutcome print(const PrintJob& job) override;

 private:
  PrintSettings settings_;
};

// The system's printer: a ProcessPrinter set up by print_settings_from_environment when it
// first prints. The settings are read at the first job: a run that never prints (most)
// never builds them, and the start does not wait for them.
class SystemPrinter final : public Printer {
 public:
  PrintOutcome print(const PrintJob& job) override;

 private:
  std::optional<ProcessPrinter> printer_;
};

}  // namespace platform
