// The screens' handling of a student file that fails them or is in use elsewhere.
#include "screens/file_failures.h"

#include <cstdio>
#include <utility>

#include "console/backend.h"
#include "console/conio.h"

namespace {

std::string g_exit_message;

constexpr int kNoticeColumn = 22, kNoticeRow = 24;
constexpr char kBusyText[] = "Archivo en uso por otro programa, espere...";

}  // namespace

void open_failure_exit(const char* message, const std::string& path, const StudentFile& fp) {
  con::_txt(22, 22, message);
  con::getch();
  g_exit_message = "alumnos: " + path + ": " + fp.failure().reason();
  con::exit(1);
}

std::string take_pending_exit_message() { return std::exchange(g_exit_message, {}); }

void print_pending_exit_message() {
  const std::string line = take_pending_exit_message();
  if (line.empty()) return;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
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

void BusyNotice::record_read(int slot) {
  if (next_ != nullptr) next_->record_read(slot);
}
