// The printer: one printed record handed to the system print spooler as one job.
#pragma once

#include <string_view>

namespace con {

// Runs `command` (found on PATH, without a shell) with `bytes` on its standard input, its
// standard output and error sent to /dev/null so nothing it says reaches the screen.
// True when the command started, read its input and exited with status 0.
bool run_print_command(const char* command, std::string_view bytes);

// The print command this program was built with (the ALUMNOS_PRINT_COMMAND setting).
const char* print_command();

}  // namespace con
