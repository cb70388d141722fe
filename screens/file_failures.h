// What the add, query and delete screens do when the student file fails them, and while
// it is in use elsewhere.
#pragma once

#include <string>

#include "studentfile/student_file.h"

namespace screens {

// Ends the program after a failed open: `message` at column 22, row 22 (the screen's own
// message), one key, then, once the terminal is restored, one line on standard error
// naming the file and the reason, and exit status 1.
[[noreturn]] void open_failure_exit(const char* message, const std::string& path,
                                    const studentfile::StudentFile& fp);

// The lines kept for standard error until the program has ended ("" when none): journals
// set aside while a screen had the file open, then the failed open's line; taking them
// leaves none. Their printing is registered with atexit by the program's entry, so that
// nothing is written on the terminal while it is raw.
std::string take_pending_exit_message();
void print_pending_exit_message();

// The observer of the student file a screen opens: when a lock held elsewhere keeps an
// operation waiting, says so on row 1 (which no screen text uses) and, when the wait ends,
// clears it and drops the keys typed meanwhile, so that none of them answers a question
// unseen. Passes everything on to the observer the screen was given, if any.
class BusyNotice : public studentfile::FileObserver {
 public:
  explicit BusyNotice(studentfile::FileObserver* next) : next_(next) {}
  BusyNotice(const BusyNotice&) = delete;
  BusyNotice& operator=(const BusyNotice&) = delete;

  // `options` with this notice as the observer.
  studentfile::FileOptions watching(const studentfile::FileOptions& options);

  void lock_wait_began() override;
  void lock_wait_ended() override;
  // Kept for standard error until the program has ended (each journal once).
  void journal_set_aside(const std::string& message) override;
  void change_refused(const std::string& message) override;

 private:
  studentfile::FileObserver* next_;
};

}  // namespace screens
