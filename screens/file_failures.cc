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
std::vector<std::string> g_journal_messages;

// Row 1: no screen writes there, and every window the screens run in shows it (rows below
// 22 are cut off in a window of 22 or 23 rows).
constexpr int kNoticeColumn = 22, kNoticeRow = 1;
constexpr char kBusyText[] = "Archivo en uso por otro programa, espere...";

}  // namespace

void open_failure_exit(const char* message, const std::string& path, const StudentFile& fp) {
  con::_txt(22, 22, message);
  con::getch();
  g_exit_message = "alumnos: " + path + ": " + fp.failure().reason();
  con::exit(1);
}

ALUMNOS_START_CODE std::string take_pending_exit_message() {
  std::string lines;
  for (const std::string& m : std::exchange(g_journal_messages, {}))
    lines += "alumnos: " + m + "\n";
  const std::string failure = std::exchange(g_exit_message, {});
  if (!failure.empty()) lines += failure + "\n";
  if (!lines.empty()) lines.pop_back();
  return lines;
}

ALUMNOS_START_CODE void print_pending_exit_message() {
  const std::string lines = take_pending_exit_message();
  if (lines.empty()) return;
  std::fprintf(stderr, "%s\n", lines.c_str());
  std::fflush(stderr);
}

void BusyNotice::journal_set_aside(const std::string& message) {
  for (const std::string& m : g_journal_messages) {
    if (m == message) return;
  }
  g_journal_messages.push_back(message);
  if (next_ != nullptr) next_->journal_set_aside(message);
}

void BusyNotice::change_refused(const std::string& message) {
  // Told at exit, as a journal set aside is: the screen shows its own write error.
  for (const std::string& m : g_journal_messages) {
    if (m == message) return;
  }
  g_journal_messages.push_back(message);
  if (next_ != nullptr) next_->change_refused(message);
}

FileOptions BusyNotice::watching(const FileOptions& options) {
  FileOptions watched = options;
  watched.observer = this;
  return watched;
}

void BusyNotice::lock_wait_began() {
  const int x = con::wherex(), y = con::wherey();
  con::_txt(kNoticeColumn, kNoticeRow, kBusyText);
  con::gotoxy(x, y);
  con::backend().refresh(con::screen());
  if (next_ != nullptr) next_->lock_wait_began();
}

void BusyNotice::lock_wait_ended() {
  const int x = con::wherex(), y = con::wherey();
  con::gotoxy(kNoticeColumn, kNoticeRow);
  con::clreol();
  con::gotoxy(x, y);
  con::backend().discard_input();
  if (next_ != nullptr) next_->lock_wait_ended();
}

}  // namespace screens
