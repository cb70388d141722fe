// Making a new student file and giving it its name.
//
// A new file is written whole while it has no name (an unnamed O_TMPFILE, or a hidden
// temporary where the file system has none) and is then linked under its name, which never
// replaces an existing name: two copies creating the file at once end up on the same file,
// and no copy ever sees a half-written table under the real name. A copy killed while it
// writes an unnamed file leaves nothing at all behind.
#include <cerrno>
#include <string>

#include "studentfile/student_file.h"

using platform::FileOp;
using platform::FileStatus;

namespace {

bool link_unsupported(int err) {
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

}  // namespace

// The new file's table, slot by slot: initial_table_, or never-used slots.
bool StudentFile::write_initial_table() {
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
void StudentFile::sync_directory_of_file() {
  (void)fs().sync_directory(platform::directory_of(path_));
}

// Starts a new file that has no name yet: unnamed where the file system allows it, else
// a hidden temporary ".<name>.XXXXXX" next to it.
bool StudentFile::start_new_file() {
  FileStatus s = fs().create_unnamed(platform::directory_of(path_), file_);
  if (s.ok()) {
    file_.path = path_;
  } else {
    file_ = {};
    const auto slash = path_.rfind('/');
    const std::string prefix = slash == std::string::npos ? "." + path_ + "."
                                                          : path_.substr(0, slash + 1) + "." +
                                                                path_.substr(slash + 1) + ".";
    s = fs().create_temporary(prefix, file_);
    if (!s.ok()) {
      file_ = {};
      return fail(s);
    }
    temporary_ = file_.path;
    file_.path = path_;
  }
  unpublished_ = true;
  writable_ = true;
  size_ = 0;
  return true;
}

// Leaves the unpublished file behind (closed, and removed if it had a name) and opens the
// file published under path_ for read and write, unchanged.
bool StudentFile::open_published() {
  drop_file();
  writable_ = true;
  return open_existing();
}

// For file systems without hard links (FAT, some network shares): the file is created
// under its own name, exclusively, and filled with zeros under the exclusive lock. Another
// copy may open it between the create and the lock; it then finds a short file, which
// reads as never-used slots, and must wait for our lock to write. If it got the lock
// first and already wrote a record, the file is no longer empty and is left as it is.
// A failure here closes the file but leaves the short file in place: another copy may use
// it.
bool StudentFile::create_in_place() {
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

// Gives the finished new file its name. True when the file ends up on the one under
// path_: ours, or another copy's published first.
bool StudentFile::publish() {
  const FileStatus s =
      temporary_.empty() ? fs().link_unnamed(file_, path_) : fs().link(temporary_, path_);
  if (s.ok()) {
    // The file now has its name; dropping the temporary one cannot lose data, so a
    // failure to do so is not worth failing the creation for.
    if (!temporary_.empty()) (void)fs().unlink(temporary_);
    temporary_.clear();
    unpublished_ = false;
    made_here_ = true;
    sync_directory_of_file();
    return (take_identity() && resolve_side_path()) || (drop_file(), false);
  }
  if (s.error() == EEXIST) return open_published();  // another copy made it first
  if (link_unsupported(s.error())) return create_in_place();
  fail(s);
  drop_file();
  return false;
}

bool open_or_create(StudentFile& fp, const std::string& path, const FileOptions& options) {
  if (open_file(fp, path, "rb+", options)) {
    fp.creates_ = true;
    return true;
  }
  if (fp.failure_.error() != ENOENT) return false;  // there, but not usable: never replaced
  if (!open_file(fp, path, "wb+", options) || !crear_archivo(fp)) return false;
  fp.creates_ = true;
  return true;
}

bool crear_archivo(StudentFile& fp) {
  bool made = false;
  return create_with_table(fp, nullptr, made);
}

bool create_with_table(StudentFile& fp, const unsigned char* table, bool& made) {
  made = false;
  if (!fp.file_.is_open() || !fp.unpublished_) {
    // Only a file made by "wb+" and not yet published is filled: zeroing a file that is
    // visible under its name would wipe whatever records it holds.
    return fp.fail(FileOp::kWrite, EBADF);
  }
  fp.initial_table_ = table;
  fp.made_here_ = false;
  const bool ok = fp.write_initial_table() && fp.sync_data() && fp.publish();
  fp.initial_table_ = nullptr;
  made = ok && fp.made_here_;
  if (!ok) {
    close_file(fp);
    return false;
  }
  return true;
}
