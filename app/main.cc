// The program's entry: the command line, and for the screens the console on the terminal.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/command_line.h"
#include "base/start_code.h"
#include "commands/environment.h"
#include "commands/stdio_streams.h"
#include "console/backend.h"
#include "console/terminal.h"
#include "platform/posix/file_system.h"
#include "platform/posix/locale.h"
#include "platform/posix/output_file.h"
#include "platform/posix/printer.h"
#include "platform/posix/terminal.h"
#include "platform/posix/workbook.h"
#include "platform/posix/workbook_reader.h"
#include "screens/file_failures.h"
#include "screens/screens.h"
#include "studentfile/file_options.h"
#include "text/charset.h"

using screens::ExitNotice;
using screens::menu;
using screens::print_pending_exit_message;

using studentfile::FileOptions;

namespace {

// The main menu on the terminal, observed by `notice`. Returns the exit status: 0 after S
// at the menu, else the one a screen ended the program with.
ALUMNOS_START_CODE int run_menu(const std::string& file, const FileOptions& options,
                                ExitNotice& notice) {
  platform::PosixTerminal device;
  con::TerminalBackend::Settings settings = con::TerminalBackend::settings_from_environment();
  // A codeset the console has no table for leaves the screens in UTF-8, as they always were.
  settings.charset = text::charset_from_codeset(platform::terminal_codeset(text::codeset_is_utf8))
                         .value_or(text::Charset::kUtf8);
  platform::SystemPrinter printer;  // its settings read at the first job
  con::TerminalBackend terminal(device, printer, settings);
  if (!terminal.ok()) {
    std::fprintf(stderr, "alumnos: %s\n", terminal.error());
    return 1;
  }
  con::set_backend(&terminal);
  int status = 0;
  try {
    menu(file, notice.watching(options));
  } catch (const con::ProgramExit& exit) {
    status = exit.status;  // the terminal restored already
  }
  con::set_backend(nullptr);
  return status;  // the terminal is restored as `terminal` goes
}

// The interactive program on `file`. What the screens leave for standard error (the
// journals set aside, a failed open) is written once the terminal is restored.
ALUMNOS_START_CODE int run_screens(const std::string& file, const FileOptions& options) {
  ExitNotice notice(options.observer);
  const int status = run_menu(file, options, notice);
  if (const std::string lines = notice.take_lines(); !lines.empty()) {
    std::fprintf(stderr, "%s\n", lines.c_str());
  }
  print_pending_exit_message();
  return status;
}

// Everything but the screens, on the standard streams. A function of its own, never
// folded into main: the streams' buffers then take stack only when a command runs (in
// main's frame the hardened build would touch every page of them at every start), and the
// objects only commands use are made only then.
[[gnu::noinline]] int run_on_standard_streams(const app::Invocation& invocation,
                                              const FileOptions& file_options) {
  cmd::Environment env(file_options);
  // Workbooks by the library that writer loads only when one is written.
  const platform::XlsxWriter workbooks;
  env.workbooks = &workbooks;
  // And read by the libraries that reader loads only when one is read.
  const platform::ZipXmlReader workbook_reader;
  env.workbook_reader = &workbook_reader;
  // Standard output and the folders that --output names, as the commands check them.
  const platform::PosixOutputFiles outputs;
  env.outputs = &outputs;
  cmd::StdioInput in(stdin);
  cmd::StdioOutput out(stdout), err(stderr);
  const int status = app::run(invocation, env, in, out, err, run_screens);
  err.flush();
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) would otherwise kill the program (with the
  // terminal left raw, on the screens). Ignored, the write fails with EFBIG and is reported.
  platform::ignore_file_size_signal();
  // The student file's every call goes to the real file system, this one, which lives as
  // long as the program; its lock waits are the program's own (LockWait's defaults). The
  // screens add their busy notice as observer.
  platform::PosixFileSystem file_system;
  FileOptions options;
  options.fs = &file_system;
  const app::Invocation invocation = app::parse_command_line(argc, argv);
  if (invocation.action == app::Invocation::Action::kScreens) {
    return run_screens(invocation.file, options);
  }
  // Standard streams only for what prints: the screens never need them.
  return run_on_standard_streams(invocation, options);
}
