// What the add, query and delete screens do when the student file fails them, and while
// it is in use elsewhere.
#pragma once

#include <string>
#include <vector>

#include "studentfile/student_file.h"

namespace screens {

// Ends the program after a failed open: `message` at column 22, row 22 (the screen's own
// message), one key, then, once the terminal is restored, one line on standard error
// naming the file and the reason, and exit status 1.
[[noreturn]] void open_failure_exit(const char* message, const std::string& path,
                                    const studentfile::StudentFile& fp);

// The failed open's line kept for standard error until the program has ended ("" when
// none); taking it leaves none. The program's entry prints it once the terminal is
// restored, so that nothing is written on the terminal while it is raw.
std::string take_pending_exit_message();
void print_pending_exit_message();

// The observer of the student file for a whole run of the screens: keeps the journals set
// aside and the changes refused while a screen had the file open, each once however many
// screens meet it, for standard error once the program has ended (the program's entry
// prints them after the terminal is restored, before the failed open's line). Passes
// everything on to the observer it was given, if any.
class ExitNotice : public studentfile::ForwardingObserver {
 public:
  explicit ExitNotice(studentfile::FileObserver* next) : ForwardingObserver(next) {}

  // The lines kept, "alumnos: MESSAGE" each, one a line, without the last line's end (""
  // when none); taking them leaves none.
  std::string take_lines();

  void journal_set_aside(const std::string& message) override;
  void change_refused(const std::string& message) override;

 private:
  void keep(const std::string& message);

  std::vector<std::string> messages_;
};

// The observer of the student file a screen opens: when a lock held elsewhere keeps an
// operation waiting, says so on row 1 (which no screen text uses) and, when the wait ends,
// clears it and drops the keys typed meanwhile, so that none of them answers a question
// unseen. Passes everything on to the observer the screen was given, if any.
class BusyNotice : public studentfile::ForwardingObserver {
 public:
  explicit BusyNotice(studentfile::FileObserver* next) : ForwardingObserver(next) {}

  void lock_wait_began() override;
  void lock_wait_ended() override;
};

}  // namespace screens
