// How a student file is opened: the file system it works through, how long it waits for a
// lock held elsewhere, and who is told what it does. Given to open_file or open_or_create
// and kept by the open file until it is closed; nothing of it is process-wide.
#pragma once

#include <chrono>
#include <string>

#include "platform/file_system.h"

namespace studentfile {

// How long a lock held elsewhere is waited for: after notice_after the observer is told
// (the screens show that the file is in use); after give_up_after the operation fails.
struct LockWait {
  std::chrono::milliseconds notice_after{500};
  std::chrono::milliseconds give_up_after{10000};
};

// Told what the student file is doing that the operator needs to hear of.
class FileObserver {
 public:
  virtual ~FileObserver() = default;
  // A lock wait has lasted notice_after; lock_wait_ended follows when it ends either way.
  virtual void lock_wait_began() {}
  virtual void lock_wait_ended() {}
  // A journal beside the file was set aside: never applied, or removed without being
  // applied, or applied but not removable. `message` names the journal and says why
  // ("F.journal: diario no aplicado: ..."). Told once for each open file and journal.
  virtual void journal_set_aside(const std::string& /*message*/) {}
  // A change was refused before anything was read for it: `message` names the file and
  // says why ("F: no se cambia nada mientras este F.journal: ...").
  virtual void change_refused(const std::string& /*message*/) {}
};

struct FileOptions {
  // Every call on the file and its side files goes through it. Required: an open with
  // none fails (EINVAL). The program's entry passes the POSIX one; tests pass their fakes.
  platform::FileSystem* fs = nullptr;
  LockWait lock_wait;
  FileObserver* observer = nullptr;  // none when null
};

// An observer that passes every call on to the next one (none when null): the base of one
// that adds to some calls and passes them all on, as the screens' and commands' notices do.
class ForwardingObserver : public FileObserver {
 public:
  explicit ForwardingObserver(FileObserver* next) : next_(next) {}
  ForwardingObserver(const ForwardingObserver&) = delete;
  ForwardingObserver& operator=(const ForwardingObserver&) = delete;

  // `options` with this observer as theirs.
  FileOptions watching(const FileOptions& options) {
    FileOptions watched = options;
    watched.observer = this;
    return watched;
  }

  void lock_wait_began() override {
    if (next_ != nullptr) next_->lock_wait_began();
  }
  void lock_wait_ended() override {
    if (next_ != nullptr) next_->lock_wait_ended();
  }
  void journal_set_aside(const std::string& message) override {
    if (next_ != nullptr) next_->journal_set_aside(message);
  }
  void change_refused(const std::string& message) override {
    if (next_ != nullptr) next_->change_refused(message);
  }

 private:
  FileObserver* next_;
};

}  // namespace studentfile
