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

void open_failure_exit(const char* texto, const StudentFile& fp) {
  con::_txt(22, 22, texto);
  con::getch();
  g_exit_message = "alumnos: " + data_path() + ": " + fp.failure.reason();
  con::exit(1);
}

std::string take_pending_exit_message() { return std::exchange(g_exit_message, {}); }

void print_pending_exit_message() {
  const std::string line = take_pending_exit_message();
  if (line.empty()) return;
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

BusyNotice::BusyNotice() : previous_(set_file_observer(this)) {}

BusyNotice::~BusyNotice() { set_file_observer(previous_); }

void BusyNotice::lock_wait_began() {
  const int x = con::wherex(), y = con::wherey();
  con::_txt(kNoticeColumn, kNoticeRow, kBusyText);
  con::gotoxy(x, y);
  con::backend().refresh(con::screen());
}

void BusyNotice::lock_wait_ended() {
  const int x = con::wherex(), y = con::wherey();
  con::gotoxy(kNoticeColumn, kNoticeRow);
  con::clreol();
  con::gotoxy(x, y);
  con::backend().discard_input();
}
