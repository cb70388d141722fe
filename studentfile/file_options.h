// How a student file is opened: the file system it works through, how long it waits for a
// lock held elsewhere, and who is told what it does. Given to open_file or open_or_create
// and kept by the open file until it is closed; nothing of it is process-wide.
#pragma once

#include <chrono>
#include <string>

#include "platform/file_system.h"

// How long a lock held elsewhere is waited for: after notice_after the observer is told
// (the screens show that the file is in use); after give_up_after the operation fails.
struct LockWait {
  std::chrono::milliseconds notice_after{500};
  std::chrono::milliseconds give_up_after{10000};
};

// Told what the student file is doing that the operator or a measurement may care about.
class FileObserver {
 public:
  virtual ~FileObserver() = default;
  // A lock wait has lasted notice_after; lock_wait_ended follows when it ends either way.
  virtual void lock_wait_began() {}
  virtual void lock_wait_ended() {}
  // One record (slot) was read, from the file or from the read cache.
  virtual void record_read(int /*slot*/) {}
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
