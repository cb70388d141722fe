// Making a new student file and giving it its name.
//
// A new file is written whole while it has no name (an unnamed O_TMPFILE, or its hidden
// temporary ".NAME.new" where the file system has none) and is then linked or renamed
// under its name, which never replaces an existing name: two copies creating the file at
// once end up on the same file, and no copy ever sees a half-written table under the real
// name. A copy killed while it writes an unnamed file leaves nothing at all behind; one
// killed while it writes the temporary leaves it unlocked, and the next opener removes it
// (studentfile/temporaries.h).
#include <cerrno>
#include <chrono>
#include <string>

#include "studentfile/open_file.h"
#include "studentfile/student_file.h"
#include "studentfile/temporaries.h"

using platform::FileOp;
using platform::FileStatus;

namespace studentfile {

// The new file's table, slot by slot: initial_table_, or never-used slots.
bool OpenFile::write_initial_table() {
  const alumno empty = empty_alumno();
  for (int i = 0; i < max; ++i) {
    const alumno reg =
        initial_table_ == nullptr ? empty : decode_alumno(initial_table_ + std::size_t(i) * t_reg);
    if (!write_record(i, reg)) return false;
  }
  return true;
}

// Makes a new file's name durable. A failure is ignored on purpose: the file is already
// visible and possibly in use by another copy, so it can be neither withdrawn nor reported
// as not made; its records are synced one by one as they are written.
void OpenFile::sync_directory_of_file() {
  (void)fs().sync_directory(platform::directory_of(path_));
}

// Makes the hidden temporary the new file is written under where the file system has no
// unnamed files, holding its lock. While another copy holds its own under that name, that
// copy is making the file: waited for, as a lock held elsewhere is.
bool OpenFile::make_creation_temporary() {
  std::string real;
  FileStatus s = fs().real_path(path_, real);
  if (!s.ok()) return fail(s);
  const std::string temporary = creation_temporary_path(real);
  platform::FileInfo folder;  // what the trust rule weighs a temporary left there against
  s = fs().stat(platform::directory_of(real), folder);
  if (!s.ok()) return fail(s);
  const auto start = fs().now();
  for (;;) {
    s = make_held_temporary(fs(), temporary, 0666, folder, false, file_);
    if (s.ok() || s.op() != FileOp::kLock ||
        fs().now() - start >= options_.lock_wait.give_up_after) {
      break;
    }
    fs().pause(std::chrono::milliseconds(20));
  }
  if (!s.ok()) {
    file_ = {};
    return fail(s);
  }
  temporary_ = temporary;
  return true;
}

// Starts a new file that has no name yet: unnamed where the file system allows it, else
// under its hidden temporary. Refused, before anything is written, where locks do not
// reach other mounts or machines.
bool OpenFile::start_new_file() {
  const FileStatus s = fs().create_unnamed(platform::directory_of(path_), file_);
  if (!s.ok()) {
    file_ = {};
    if (!make_creation_temporary()) return false;
  }
  file_.path = path_;
  unpublished_ = true;
  writable_ = true;
  size_ = 0;
  if (!take_identity() || !refuse_unshared_locks()) {
    drop_file();
    return false;
  }
  if (!writable_) {
    const FileStatus refused = refused_write();
    drop_file();
    return fail(refused);
  }
  return true;
}

// Leaves the unpublished file behind (closed, and removed if it had a name) and opens the
// file published under path_ for read and write, unchanged.
bool OpenFile::open_published() {
  drop_file();
  writable_ = true;
  return open_existing();
}

// For file systems that can neither link nor rename without replacing (some network
// shares; FAT renames without replacing): the file is created under its own name,
// exclusively, and filled with zeros under the exclusive lock. Another
// copy may open it between the create and the lock; it then finds a short file, which
// reads as never-used slots, and must wait for our lock to write. If it got the lock
// first and already wrote a record, the file is no longer empty and is left as it is.
// A failure here closes the file but leaves the short file in place: another copy may use
// it.
bool OpenFile::create_in_place() {
  drop_file();
  writable_ = true;
  const FileStatus s = fs().create_exclusive(path_, 0666, file_);
  if (!s.ok()) {
    file_ = {};
    if (s.error() == EEXIST) return open_existing();
    return fail(s);
  }
  if (!take_identity() || !resolve_side_path()) {
    drop_file();
    return false;
  }
  bool ok;
  {
    FileLock lock(*this, true);
    ok = lock.ok() && (size_ != 0 || (write_initial_table() && sync_data() && (made_here_ = true)));
  }
  if (!ok) {
    drop_file();
    return false;
  }
  sync_directory_of_file();
  return true;
}

// Gives the hidden temporary its name, never replacing one: renamed where the file
// system can refuse to replace, else linked (the temporary name then removed).
FileStatus OpenFile::name_temporary() {
  FileStatus s = fs().rename_no_replace(temporary_, path_);
  if (s.ok()) {
    temporary_.clear();
    (void)fs().unlock(file_);  // the temporary's lock: it is the student file now
    return s;
  }
  if (s.error() != EINVAL) return s;
  s = fs().link(temporary_, path_);
  if (s.ok()) {
    // The file now has its name; dropping the temporary one cannot lose data, so a
    // failure to do so is not worth failing the creation for.
    (void)fs().unlink(temporary_);
    temporary_.clear();
    (void)fs().unlock(file_);
  }
  return s;
}

// Gives the finished new file its name. True when the file ends up on the one under
// path_: ours, or another copy's published first.
bool OpenFile::publish() {
  const FileStatus s = temporary_.empty() ? fs().link_unnamed(file_, path_) : name_temporary();
  if (s.ok()) {
    unpublished_ = false;
    made_here_ = true;
    sync_directory_of_file();
    return (take_identity() && resolve_side_path()) || (drop_file(), false);
  }
  if (s.error() == EEXIST) return open_published();  // another copy made it first
  if (platform::unsupported_by_file_system(s.error())) return create_in_place();
  fail(s);
  drop_file();
  return false;
}

bool OpenFile::open_or_create(const std::string& path, const FileOptions& options) {
  if (open(path, "rb+", options)) {
    creates_ = true;
    return true;
  }
  if (failure_.error() != ENOENT) return false;  // there, but not usable: never replaced
  bool made = false;
  if (!open(path, "wb+", options) || !create_with_table(nullptr, made)) return false;
  creates_ = true;
  return true;
}

bool OpenFile::create_with_table(const unsigned char* table, bool& made) {
  made = false;
  if (!file_.is_open() || !unpublished_) {
    // Only a file made by "wb+" and not yet published is filled: zeroing a file that is
    // visible under its name would wipe whatever records it holds.
    return fail(FileOp::kWrite, EBADF);
  }
  initial_table_ = table;
  made_here_ = false;
  const bool ok = write_initial_table() && sync_data() && publish();
  initial_table_ = nullptr;
  made = ok && made_here_;
  if (!ok) {
    close();
    return false;
  }
  return true;
}

}  // namespace studentfile
