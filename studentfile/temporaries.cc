// New files made whole before anything of them is visible, and their temporaries.
#include "studentfile/temporaries.h"

#include <cerrno>
#include <string>

#include "studentfile/journal.h"

using platform::FileHandle;
using platform::FileInfo;
using platform::FileOp;
using platform::FileStatus;
using platform::FileSystem;
using platform::LockKind;

namespace studentfile {

namespace {

bool same_file(const FileInfo& a, const FileInfo& b) {
  return a.device == b.device && a.inode == b.inode;
}

// Narrows the permission bits of the new side file `f` to the data file's, never wider
// (narrowed_side_file_mode). A file system that keeps no permission bits refuses the
// change: nothing to narrow there.
FileStatus narrow_mode(FileSystem& fs, const FileHandle& f, const FileInfo& data) {
  FileInfo made;
  FileStatus s = fs.fstat(f, made);
  if (!s.ok()) return s;
  const unsigned mode = narrowed_side_file_mode(made, data);
  if (mode == made.mode) return {};
  s = fs.set_mode(f, mode);
  return !s.ok() && platform::unsupported_by_file_system(s.error()) ? FileStatus{} : s;
}

FileStatus fill(FileSystem& fs, const FileHandle& f, const FileInfo& data,
                const unsigned char* bytes, std::size_t n) {
  FileStatus s = narrow_mode(fs, f, data);
  if (s.ok()) s = platform::write_all(fs, f, bytes, n, 0);
  if (s.ok()) s = fs.sync(f);
  return s;
}

// Gives the whole unnamed file `f` the name `temporary`, removing a temporary an earlier
// cut left there first.
FileStatus link_as_temporary(FileSystem& fs, const FileHandle& f, const std::string& temporary,
                             const FileInfo& data, bool data_acl) {
  FileStatus s = fs.link_unnamed(f, temporary);
  if (!s.ok() && s.error() == EEXIST &&
      remove_left_temporary(fs, temporary, data, data_acl) == LeftTemporary::kNone) {
    s = fs.link_unnamed(f, temporary);
  }
  return s;
}

// The backup made unnamed, then linked: under its own name when it is free, else under
// the temporary name and renamed over the backup before.
FileStatus backup_unnamed(FileSystem& fs, FileHandle& f, const std::string& path,
                          const FileInfo& data, bool data_acl, const unsigned char* bytes,
                          std::size_t n) {
  const std::string bak = backup_path(path);
  FileStatus s = fill(fs, f, data, bytes, n);
  if (s.ok()) s = fs.link_unnamed(f, bak);
  if (!s.ok() && s.error() == EEXIST) {
    const std::string temporary = backup_temporary_path(path);
    s = link_as_temporary(fs, f, temporary, data, data_acl);
    if (s.ok()) {
      s = fs.rename(temporary, bak);
      if (!s.ok()) (void)fs.unlink(temporary);
    }
  }
  const FileStatus c = fs.close(f);
  return s.ok() ? c : s;
}

// Where there are no unnamed files: the backup made under the temporary name, its lock
// held until it is renamed over the backup before.
FileStatus backup_named(FileSystem& fs, const std::string& path, const FileInfo& data,
                        bool data_acl, const unsigned char* bytes, std::size_t n) {
  const std::string temporary = backup_temporary_path(path);
  FileHandle f;
  FileStatus s = make_held_temporary(fs, temporary, side_file_mode(data.mode), data, data_acl, f);
  if (!s.ok()) return s;
  s = fill(fs, f, data, bytes, n);
  if (s.ok()) s = fs.rename(temporary, backup_path(path));
  if (!s.ok()) (void)fs.unlink(temporary);  // a failed backup is only in the way
  const FileStatus c = fs.close(f);
  return s.ok() ? c : s;
}

}  // namespace

std::string backup_temporary_path(const std::string& path) { return backup_path(path) + ".new"; }

std::string creation_temporary_path(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return "." + path + ".new";
  return path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".new";
}

namespace {

// The trusted temporary `found` at `path`, open as `t`: removed when no maker holds its
// lock and the name still is that file.
LeftTemporary remove_unheld(FileSystem& fs, const std::string& path, const FileHandle& t,
                            const FileInfo& found) {
  const FileStatus s = fs.try_lock(t, LockKind::kExclusive);
  if (!s.ok()) {
    return platform::held_elsewhere(s.error()) ? LeftTemporary::kInUse : LeftTemporary::kForeign;
  }
  FileInfo named;
  const FileStatus n = fs.identify(path, named);
  if (!n.ok()) return n.error() == ENOENT ? LeftTemporary::kNone : LeftTemporary::kForeign;
  if (!same_file(named, found)) return LeftTemporary::kInUse;  // another temporary, made since
  return fs.unlink(path).ok() ? LeftTemporary::kNone : LeftTemporary::kForeign;
}

// The file left at `path`, open (read only) as `t`, removed when it is the data file's
// second name or a temporary of the data file's owner that no maker holds.
LeftTemporary remove_open_temporary(FileSystem& fs, const std::string& path, const FileHandle& t,
                                    const FileInfo& owner, bool owner_acl) {
  FileInfo found;
  if (!fs.fstat(t, found).ok()) return LeftTemporary::kForeign;
  if (found.type == platform::FileType::kRegular && same_file(found, owner)) {
    // The data file's second name, left by a maker cut off after the link.
    return fs.unlink(path).ok() ? LeftTemporary::kNone : LeftTemporary::kForeign;
  }
  if (journal_trust(fs, owner, owner_acl, found).trust != Trust::kTrusted) {
    return LeftTemporary::kForeign;
  }
  return remove_unheld(fs, path, t, found);
}

}  // namespace

LeftTemporary remove_left_temporary(FileSystem& fs, const std::string& path, const FileInfo& owner,
                                    bool owner_acl) {
  if (!fs.may_exist(path)) return LeftTemporary::kNone;
  FileHandle t;
  FileStatus s = fs.open_no_follow(path, t);
  if (!s.ok()) {
    if (s.error() == ENOENT) return LeftTemporary::kNone;
    // A symbolic link is only a name: removing it reads and grants nothing.
    if (s.error() == ELOOP && fs.unlink(path).ok()) return LeftTemporary::kNone;
    return LeftTemporary::kForeign;
  }
  const LeftTemporary left = remove_open_temporary(fs, path, t, owner, owner_acl);
  (void)fs.close(t);  // read only, and its lock goes with it
  return left;
}

FileStatus hold_temporary(FileSystem& fs, const FileHandle& made, const std::string& path,
                          bool& held) {
  held = false;
  FileStatus s = fs.try_lock(made, LockKind::kExclusive);
  if (!s.ok()) {
    // Held elsewhere: an opener took it for left behind; else no locks here.
    held = !platform::held_elsewhere(s.error());
    return {};
  }
  FileInfo mine, named;
  s = fs.identify_open(made, mine);
  if (!s.ok()) return s;
  s = fs.identify(path, named);
  if (!s.ok() && s.error() != ENOENT) return s;
  held = s.ok() && same_file(mine, named);
  return {};
}

FileStatus make_held_temporary(FileSystem& fs, const std::string& path, unsigned mode,
                               const FileInfo& owner, bool owner_acl, FileHandle& out) {
  for (int tries = 0; tries < 3; ++tries) {
    FileStatus s = fs.create_exclusive(path, mode, out);
    if (!s.ok()) {
      out = {};
      if (s.error() != EEXIST) return s;
      switch (remove_left_temporary(fs, path, owner, owner_acl)) {
        case LeftTemporary::kNone:
          continue;
        case LeftTemporary::kInUse:
          return FileStatus::failure(FileOp::kLock, EWOULDBLOCK, path);
        case LeftTemporary::kForeign:
          return s;
      }
    }
    bool held = false;
    s = hold_temporary(fs, out, path, held);
    if (s.ok() && held) return s;
    (void)fs.close(out);
    out = {};
    if (!s.ok()) return s;
  }
  return FileStatus::failure(FileOp::kLock, EWOULDBLOCK, path);
}

FileStatus write_backup_file(FileSystem& fs, const std::string& path, const FileInfo& data,
                             bool data_acl, const unsigned char* bytes, std::size_t n) {
  FileHandle f;
  FileStatus s = fs.create_unnamed(platform::directory_of(path), f);
  if (s.ok()) return backup_unnamed(fs, f, path, data, data_acl, bytes, n);
  if (!platform::no_unnamed_files(s.error())) return s;
  return backup_named(fs, path, data, data_acl, bytes, n);
}

}  // namespace studentfile
