// The student file's lock, its identity and reopening by name.
//
// The lock is the whole file's advisory lock (flock, not fcntl record locks: an fcntl lock
// belongs to the process and silently vanishes when any descriptor of the file is closed
// anywhere in the process, while an flock lock belongs to the open file, so only this
// file's own close or unlock releases it). Two copies of the program each open the file
// themselves and so exclude each other. Readers take a shared lock because a 66-byte read
// racing a write can be torn.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/mount_table.h"
#include "studentfile/journal.h"
#include "studentfile/open_file.h"
#include "studentfile/student_file.h"
#include "studentfile/temporaries.h"

using platform::FileInfo;
using platform::FileOp;
using platform::FileStatus;
using platform::FileType;
using platform::LockKind;

namespace studentfile {

// Notes which file is open, and refuses anything but a regular file. Asks for no more than
// the look under every lock does (FileSystem::identify): no owner, mode or time.
bool OpenFile::take_identity() {
  FileInfo info;
  const FileStatus s = fs().identify_open(file_, info);
  if (!s.ok()) return fail(s);
  if (info.type == FileType::kDirectory) return fail(FileOp::kOpen, EISDIR);
  if (info.type != FileType::kRegular) {
    return fail(FileStatus::failure(FileOp::kOpen, EINVAL, path_, "no es un archivo regular"));
  }
  device_ = info.device;
  device_major_ = info.device_major;
  device_minor_ = info.device_minor;
  inode_ = info.inode;
  size_ = info.size;
  links_ = info.links;
  return true;
}

// A file opened for writing on a file system whose locks do not reach other mounts or
// machines is only read: two machines writing at once would lose changes without a word.
// False only when the file is not usable at all (never: a table that cannot be read
// refuses nothing).
bool OpenFile::refuse_unshared_locks() {
  std::string table;
  (void)fs().mount_table(file_, table);  // none read: nothing refused
  if (table.empty()) return true;
  write_refusal_ = platform::mount_lock_refusal(table, device_major_, device_minor_);
  if (write_refusal_ != nullptr) writable_ = false;
  return true;
}

// The failure of a write on a file that is only read.
FileStatus OpenFile::refused_write() const {
  return FileStatus::failure(FileOp::kWrite, write_refusal_ != nullptr ? EROFS : EBADF, path_,
                             write_refusal_);
}

// Closes the descriptor and forgets the file's state, keeping path, mode, options and
// failure.
void OpenFile::drop_file() {
  if (file_.is_open()) {
    // Every write was already synced, so a close error loses nothing we reported stored.
    (void)fs().close(file_);
  }
  if (!temporary_.empty()) (void)fs().unlink(temporary_);  // never published
  file_ = {};
  unpublished_ = false;
  temporary_.clear();
  journal_left_ = false;
  lock_depth_ = 0;
  device_ = inode_ = size_ = 0;
  links_ = 1;
  refusal_ = {};
  change_refused_ = false;
  cache_begin_ = cache_end_ = 0;
  cache_valid_ = false;
}

// Notes path_'s real name, which names the side files.
bool OpenFile::resolve_side_path() {
  const FileStatus s = fs().real_path(path_, side_path_);
  if (!s.ok()) return fail(s);
  journal_name_ = journal_path(side_path_);
  return true;
}

// Opens path_, which exists, in the file's mode; keeps the failure on error.
bool OpenFile::open_existing() {
  const FileStatus s = fs().open(path_, writable_, file_);
  if (!s.ok()) {
    file_ = {};
    return fail(s);
  }
  if (!take_identity() || !resolve_side_path() || (writable_ && !refuse_unshared_locks())) {
    drop_file();
    return false;
  }
  return true;
}

// A writer's open removes what a maker of a new file or of the backup cut off by a kill
// left behind (studentfile/temporaries.h), under the exclusive lock: no copy of the
// program makes a backup without it, and a new file's maker holds its temporary's own
// lock. Costs one look at each name when nothing is there.
bool OpenFile::clear_left_temporaries() {
  if (!writable_) return true;
  const std::string backup = backup_temporary_path(side_path_);
  const std::string made = creation_temporary_path(side_path_);
  if (!stands(backup) && !stands(made)) return true;
  FileLock lock(*this, true);
  if (!lock.ok()) return false;
  FileInfo data;
  const FileStatus s = fs().fstat(file_, data);
  if (!s.ok()) return fail(s);
  // One that may not be removed stays: the backup's then refuses the next backup.
  const bool acl = fs().has_access_acl(file_);
  (void)remove_left_temporary(fs(), backup, data, acl);
  (void)remove_left_temporary(fs(), made, data, acl);
  return true;
}

// A rewrite of the table cut off (studentfile/journal.h) is ended by a writer as soon as
// it opens the file, under the exclusive lock (FileLock ends it). Costs one look at the
// journal's name when there is none, as every lock's look does. A copy that may only read
// never writes: each of its locks reads the table as a trusted journal that fits has it,
// until a writer ends the rewrite. A file on which changes are refused (a stale journal, a
// second name) is still opened: it is read, and each change says why it is refused.
bool OpenFile::end_unfinished_rewrite() {
  if (!writable_ || !stands(journal_name_)) return true;
  FileLock lock(*this, true);
  if (lock.ok()) return true;
  if (!change_refused_) return false;
  change_refused_ = false;
  failure_ = {};
  return true;
}

// Whether anything stands under the side file's name `name`, looked at before any lock:
// only looked at, since it is read under the lock.
bool OpenFile::stands(const std::string& name) {
  if (!fs().may_exist(name)) return false;
  platform::FileHandle file;
  const FileStatus s = fs().open_no_follow(name, file);
  if (s.ok()) (void)fs().close(file);
  return s.ok() || s.error() != ENOENT;
}

// Tells the observer, once, of a journal set aside.
void OpenFile::tell_journal(const JournalLook& look) {
  if (look.note.empty()) return;
  const char* what = "diario descartado: ";
  if (look.applied && look.remains) {
    what = "diario aplicado, no se pudo quitar: ";
  } else if (look.remains) {
    what = "diario no aplicado: ";
  }
  const std::string message = journal_name_ + ": " + what + look.note;
  if (message == journal_told_) return;
  journal_told_ = message;
  if (options_.observer != nullptr) options_.observer->journal_set_aside(message);
}

namespace {

// The file's every change refused while the journal `journal` stands, and why.
FileStatus refused_for_journal(const std::string& journal, const std::string& why) {
  return FileStatus::failure(FileOp::kWrite, EBUSY, journal,
                             "no se cambia nada mientras este " + journal + ": " + why);
}

std::string stale_journal_words(const JournalLook& look, const std::string& data) {
  const std::string& note = look.note;
  if (look.maker_unknown) {
    return "no se sabe si quien lo hizo puede escribir el archivo (" + note +
           "); quitarlo conserva la tabla como esta";
  }
  std::string words = "no encaja con la tabla (";
  words += note;
  words += look.half_written ? "); quitarlo deja la tabla a medias"
                             : "); quitarlo conserva la tabla como esta";
  if (look.backup_fits) {
    words += "; restaurar ";
    words += backup_path(data);
    words +=
        " con cp mientras este lo hace encajar, y el siguiente cambio termina la "
        "reescritura";
  } else if (look.half_written) {
    words += ", y no hay copia de la tabla de antes en ";
    words += backup_path(data);
  }
  return words;
}

}  // namespace

// Under the lock just taken: a writer's exclusive lock ends a rewrite of the table that was
// cut off; any other lock, which may not write, takes the table a trusted journal that fits
// holds as the table, in the read cache, for the length of the lock. Almost always no
// journal stands: that costs the one look at its name. Notes in refusal_ why a change
// would be refused now: a file of more than one name (a change through one name would
// never see the journal a rewrite through another name left), a file system whose locks
// do not reach other machines, a stale journal, or one applied that could not be removed.
bool OpenFile::mind_journal(bool exclusive) {
  if (!refusal_.ok()) refusal_ = {};
  if (links_ > 1) {
    refusal_ = FileStatus::failure(
        FileOp::kWrite, EMLINK, path_,
        "tiene " + std::to_string(links_) +
            " nombres (enlaces duros): no se cambia un archivo de mas de un nombre, porque un "
            "cambio por un nombre no ve el diario que deja otro; quite los demas nombres");
  }
  if (write_refusal_ != nullptr) refusal_ = refused_write();  // locks that stay on one machine
  if (!fs().may_exist(journal_name_)) {
    journal_left_ = false;
    return true;
  }
  return mind_standing_journal(exclusive && writable_ && links_ <= 1);
}

// The journal's name named something when it was looked at: the whole look, which looks
// at the name again, since the lock is not what keeps others from removing it.
bool OpenFile::mind_standing_journal(bool writer) {
  JournalLook look;
  const FileStatus s = writer ? finish_rewrite(fs(), file_, side_path_, look)
                              : look_at_journal(fs(), file_, side_path_, look);
  if (!s.ok()) return fail(s);
  journal_left_ = look.remains && look.state != JournalState::kFits;
  if (look.remains && links_ > 1) {
    const std::string why = "el archivo tiene mas de un nombre: no se aplica ni se cambia nada";
    look.note = look.note.empty() ? why : look.note + "; " + why;
  }
  tell_journal(look);
  if (look.state == JournalState::kStale) {
    refusal_ = refused_for_journal(journal_name_, stale_journal_words(look, side_path_));
  } else if (look.applied && look.remains) {
    refusal_ = refused_for_journal(journal_name_, "aplicado, no se pudo quitar (" + look.note +
                                                      "); quitelo: la tabla ya es la suya");
  }
  if (look.state != JournalState::kFits) return true;
  size_ = std::max<std::uint64_t>(size_, kTableBytes);
  if (!look.applied) {
    std::memcpy(cache_, look.after.data(), kTableBytes);
    cache_begin_ = 0;
    cache_end_ = static_cast<long>(kTableBytes);
    cache_valid_ = true;
  }
  return true;
}

// Refuses the change the exclusive lock was taken for: the failure says why, and the
// observer is told.
void OpenFile::refuse_change() {
  failure_ = refusal_;
  change_refused_ = true;
  if (options_.observer != nullptr) {
    options_.observer->change_refused(path_ + ": " + refusal_.reason());
  }
}

// Whether path_ still names the file that is open. Sets size_ from it when it does.
// kFailed, with the failure set, when the name cannot be looked at for another reason.
OpenFile::Identity OpenFile::check_identity() {
  FileInfo named;
  const FileStatus s = fs().identify(path_, named);
  if (!s.ok()) {
    if (s.error() == ENOENT) return Identity::kGone;
    fail(s);
    return Identity::kFailed;
  }
  if (named.device != device_ || named.inode != inode_) return Identity::kGone;
  size_ = named.size;
  links_ = named.links;
  return Identity::kSame;
}

// Opens path_ again after its file went: the file it names now, or, for the add screen's
// file, a new one when the name is gone.
bool OpenFile::reopen() {
  drop_file();
  if (open_existing()) return true;
  if (!creates_ || failure_.error() != ENOENT) return false;
  bool made = false;
  return start_new_file() && create_with_table(nullptr, made);
}

// Takes the lock without blocking, retrying for up to lock_wait.give_up_after while
// another open file holds it; tells the observer when the wait passes notice_after.
FileStatus OpenFile::wait_for_lock(LockKind kind) {
  platform::FileSystem& files = fs();
  const LockWait& wait = options_.lock_wait;
  FileObserver* const observer = options_.observer;
  FileStatus s = files.try_lock(file_, kind);
  if (s.ok() || !platform::held_elsewhere(s.error())) return s;
  const auto start = files.now();
  auto step = std::chrono::duration_cast<platform::FileSystem::Clock::duration>(
      std::chrono::milliseconds(1));
  const auto longest_step = std::chrono::duration_cast<platform::FileSystem::Clock::duration>(
      std::chrono::milliseconds(50));
  bool noticed = false;
  for (;;) {
    files.pause(step);
    step = std::min(step * 2, longest_step);
    s = files.try_lock(file_, kind);
    if (s.ok() || !platform::held_elsewhere(s.error())) break;
    const auto waited = files.now() - start;
    if (!noticed && waited >= wait.notice_after) {
      noticed = true;
      if (observer != nullptr) observer->lock_wait_began();
    }
    if (waited >= wait.give_up_after) break;
  }
  if (noticed && observer != nullptr) observer->lock_wait_ended();
  return s;
}

bool OpenFile::take_lock(bool exclusive) {
  if (!file_.is_open()) {
    fail(FileOp::kLock, EBADF);
    return false;
  }
  if (lock_depth_ > 0) {
    // flock would turn a shared lock into an exclusive one by releasing it first, letting
    // a writer in between: refuse instead.
    if (exclusive && lock_kind_ == LockKind::kShared) {
      fail(FileOp::kLock, EINVAL);
      return false;
    }
    ++lock_depth_;
    return true;
  }
  change_refused_ = false;
  const LockKind kind = exclusive ? LockKind::kExclusive : LockKind::kShared;
  // A file that is removed or replaced is opened again by its name; the new one is checked
  // in turn, since it too may go between its open and its lock.
  for (int tries = 0; tries < 3; ++tries) {
    const FileStatus s = wait_for_lock(kind);
    if (!s.ok()) {
      fail(s);
      return false;
    }
    const Identity id = unpublished_ ? Identity::kSame : check_identity();
    if (id == Identity::kSame) {
      cache_valid_ = false;
      if (!unpublished_ && !mind_journal(exclusive)) {
        (void)fs().unlock(file_);
        return false;
      }
      if (exclusive && !unpublished_ && !refusal_.ok()) {
        refuse_change();
        (void)fs().unlock(file_);
        return false;
      }
      lock_depth_ = 1;
      lock_kind_ = kind;
      return true;
    }
    (void)fs().unlock(file_);
    if (id == Identity::kFailed) return false;
    if (!reopen()) {
      lost_ = true;
      return false;
    }
  }
  // The name changed under us again and again: no file can be held on to.
  fail(FileOp::kOpen, EAGAIN);
  lost_ = true;
  return false;
}

void OpenFile::release_lock() {
  if (lock_depth_ == 0) return;  // the file was closed meanwhile
  if (--lock_depth_ > 0) return;
  cache_valid_ = false;
  // An unlock error is ignored: the lock goes with the descriptor at close anyway.
  if (file_.is_open()) (void)fs().unlock(file_);
}

FileLock::FileLock(OpenFile& file, bool exclusive) : file_(file), ok_(file.take_lock(exclusive)) {}

FileLock::~FileLock() {
  if (ok_) file_.release_lock();
}

}  // namespace studentfile
