// The screens' handling of a student file that fails them or is in use elsewhere.
#include "screens/file_failures.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "base/start_code.h"
#include "console/backend.h"
#include "console/conio.h"

using studentfile::FileOptions;
using studentfile::StudentFile;

namespace screens {

namespace {

std::string g_exit_message;

// Row 1: no screen writes there, and every window the screens run in shows it (rows below
// 22 are cut off in a window of 22 or 23 rows).
constexpr int kNoticeColumn = 22, kNoticeRow = 1;
constexpr char kBusyText[] = "Archivo en uso por otro programa, espere...";

}  // namespace

void open_failure_exit(const char* message, const std::string& path, const StudentFile& fp) {
  con::_txt(22, 22, message);
  con::getch();
  // Built before the exit because `path` and `fp` belong to the calling screen, while the global
  // can still be read by the atexit handler.
  g_exit_message = "alumnos: " + path + ": " + fp.failure().reason();
  con::exit(1);
}

ALUMNOS_START_CODE std::string take_pending_exit_message() {
  return std::exchange(g_exit_message, {});
}

ALUMNOS_START_CODE void print_pending_exit_message() {
  const std::string lines = take_pending_exit_message();
  if (lines.empty()) return;
  std::fprintf(stderr, "%s\n", lines.c_str());
  std::fflush(stderr);
}

void BusyNotice::lock_wait_began() {
  const int x = con::wherex(), y = con::wherey();
  con::_txt(kNoticeColumn, kNoticeRow, kBusyText);
  con::gotoxy(x, y);
  con::backend().refresh(con::screen());
  ForwardingObserver::lock_wait_began();
}

void BusyNotice::lock_wait_ended() {
  const int x = con::wherex(), y = con::wherey();
  con::gotoxy(kNoticeColumn, kNoticeRow);
  con::clreol();
  con::gotoxy(x, y);
  con::backend().discard_input();
  ForwardingObserver::lock_wait_ended();
}

ALUMNOS_START_CODE std::string ExitNotice::take_lines() {
  std::string lines;
  for (const std::string& m : std::exchange(messages_, {})) {
    lines += "alumnos: ";
    lines += m;
    lines += '\n';
  }
  if (!lines.empty()) lines.pop_back();
  return lines;
}

void ExitNotice::keep(const std::string& message) {
  for (const std::string& m : messages_) {
    if (m == message) return;
  }
  messages_.push_back(message);
}

void ExitNotice::journal_set_aside(const std::string& message) {
  keep(message);
  ForwardingObserver::journal_set_aside(message);
}

void ExitNotice::change_refused(const std::string& message) {
  // Told at exit, as a journal set aside is: the screen shows its own write error.
  keep(message);
  ForwardingObserver::change_refused(message);
}

}  // namespace screens
