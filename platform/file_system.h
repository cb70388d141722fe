// The student file's view of the file system: the few calls it makes, behind one narrow
// interface, so that tests can stand a fault-injecting file system in for the real one.
//
// Every call returns a FileStatus: success, or the call that failed, its errno and the
// path it was working on, so a failure can be told to the operator as what it is.
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/error_text.h"

namespace platform {

// The calls of the file system, as a failure names them.
enum class FileOp {
  kOpen,  // open an existing file
  kClose,
  kRead,    // pread
  kWrite,   // pwrite
  kSync,    // fdatasync
  kLock,    // flock
  kStat,    // stat or fstat
  kCreate,  // create a new file: unnamed, temporary or in place
  kLink,    // give a new file its name
  kUnlink,
  kRename,         // give a file another name, replacing what had it
  kSyncDirectory,  // make a new name durable
  kMode,           // set a file's permission bits
  kResolve,        // find a path's real name
};

// The name of op as a failure message says it: "open", "read", ...
inline const char* op_name(FileOp op) {
  switch (op) {
    case FileOp::kOpen:
      return "open";
    case FileOp::kClose:
      return "close";
    case FileOp::kRead:
      return "read";
    case FileOp::kWrite:
      return "write";
    case FileOp::kSync:
      return "sync";
    case FileOp::kLock:
      return "lock";
    case FileOp::kStat:
      return "stat";
    case FileOp::kCreate:
      return "create";
    case FileOp::kLink:
      return "link";
    case FileOp::kUnlink:
      return "unlink";
    case FileOp::kRename:
      return "rename";
    case FileOp::kSyncDirectory:
      return "sync directory";
    case FileOp::kMode:
      return "chmod";
    case FileOp::kResolve:
      return "realpath";
  }
  return "?";
}

// Whether a call failed only because the file system does not do it at all (a hard link or
// a change of permission bits on FAT, exFAT or some network mounts), not for this file.
inline bool unsupported_by_file_system(int error) {
  return error == EPERM || error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// Whether a lock tried without waiting failed only because another open file holds it.
inline bool held_elsewhere(int error) { return error == EWOULDBLOCK || error == EAGAIN; }

// Whether creating an unnamed file (O_TMPFILE) failed only because the file system or the
// kernel has no unnamed files.
inline bool no_unnamed_files(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

class FileStatus {
 public:
  FileStatus() = default;  // success
  // `detail`, a text in Spanish, stands for the error's words where errno has none for the
  // fault ("no es un archivo regular").
  static FileStatus failure(FileOp op, int error, std::string path, const char* detail = nullptr) {
    return failure(op, error, std::move(path), std::string(detail != nullptr ? detail : ""));
  }
  static FileStatus failure(FileOp op, int error, std::string path, std::string detail) {
    FileStatus s;
    s.ok_ = false;
    s.op_ = op;
    s.error_ = error;
    s.path_ = std::move(path);
    s.detail_ = std::move(detail);
    return s;
  }

  bool ok() const { return ok_; }
  FileOp op() const { return op_; }
  int error() const { return error_; }  // errno of the failure; 0 on success
  const std::string& path() const { return path_; }
  // What went wrong in the program's words (Spanish, as every message): the detail, or for
  // a lock, which is only ever tried without blocking, that another program holds it, or
  // the text of error() ("es un directorio").
  std::string reason() const {
    if (!detail_.empty()) return detail_;
    if (op_ == FileOp::kLock && held_elsewhere(error_)) {
      return "archivo en uso por otro programa";
    }
    return error_text(error_);
  }
  // "open alumno.dat: es un directorio"; "ok" on success.
  std::string to_string() const {
    if (ok_) return "ok";
    return std::string(op_name(op_)) + " " + path_ + ": " + reason();
  }

 private:
  bool ok_ = true;
  FileOp op_ = FileOp::kOpen;
  int error_ = 0;
  std::string path_;
  std::string detail_;
};

// An open file: its descriptor and the path it was opened by (for failure messages).
struct FileHandle {
  int fd = -1;
  std::string path;
  bool is_open() const { return fd >= 0; }
};

enum class FileType {
  kRegular,
  kDirectory,
  kFifo,
  kCharacterDevice,
  kBlockDevice,
  kSocket,
  kOther
};

struct FileInfo {
  std::uint64_t device = 0;
  std::uint32_t device_major = 0, device_minor = 0;  // the device's two numbers
  std::uint64_t inode = 0;
  std::uint64_t links = 0;  // 0 once the file has no name left
  std::uint64_t size = 0;
  FileType type = FileType::kOther;
  std::uint32_t owner = 0, group = 0;  // uid and gid
  std::uint32_t mode = 0;              // permission bits (07777)
};

enum class LockKind { kShared, kExclusive };

class FileSystem {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~FileSystem() = default;

  // Opens an existing file, read only or read and write, close-on-exec. Never creates it
  // and never blocks in the open itself (a FIFO without a writer opens at once).
  virtual FileStatus open(const std::string& path, bool writable, FileHandle& out) = 0;
  // Opens an existing file read only without following a symbolic link in its last part
  // (ELOOP for a link) and without blocking on a FIFO: for side files, whose name anyone
  // who may write the folder may have taken.
  virtual FileStatus open_no_follow(const std::string& path, FileHandle& out) = 0;
  // Closes the file; `file` is closed afterwards whatever the result.
  virtual FileStatus close(FileHandle& file) = 0;

  // One read of up to n bytes at offset; `got` is 0 at the end of the file. Retries EINTR.
  virtual FileStatus pread(const FileHandle& file, void* buffer, std::size_t n,
                           std::uint64_t offset, std::size_t& got) = 0;
  // One write of up to n bytes at offset; `done` may be short. Retries EINTR.
  virtual FileStatus pwrite(const FileHandle& file, const void* buffer, std::size_t n,
                            std::uint64_t offset, std::size_t& done) = 0;
  // fdatasync.
  virtual FileStatus sync(const FileHandle& file) = 0;

  // Takes the file's advisory lock without waiting: EWOULDBLOCK when another open file
  // holds it in a conflicting way.
  virtual FileStatus try_lock(const FileHandle& file, LockKind kind) = 0;
  virtual FileStatus unlock(const FileHandle& file) = 0;

  // Everything FileInfo holds. No time of the file is asked for (see identify).
  virtual FileStatus fstat(const FileHandle& file, FileInfo& info) = 0;
  virtual FileStatus stat(const std::string& path, FileInfo& info) = 0;
  // Which file is open, for the look at open: as identify, of an open file (owner, group
  // and mode are left 0). The default is fstat.
  virtual FileStatus identify_open(const FileHandle& file, FileInfo& info) {
    return fstat(file, info);
  }
  // Which file `path` names, for the look under the lock at every operation: device,
  // inode, links, size and type, and nothing else. Asking for no more matters: a file whose
  // change time has been read takes a fine-grained time update at its next write, which
  // makes that write and its sync dearer. A failure is a FileOp::kStat failure. The default
  // is stat, for file systems that have nothing cheaper.
  virtual FileStatus identify(const std::string& path, FileInfo& info) { return stat(path, info); }
  // Whether anything may stand under `path`, its last part not followed if a symbolic
  // link: false only when the name is surely free (ENOENT), true otherwise, a failure to
  // look included, so that the caller then opens the name and learns what is there. For a
  // side file looked for under every lock and almost never there: a failed look at a name
  // costs the kernel less than a failed open. The default says true (open and see).
  virtual bool may_exist(const std::string& path) {
    (void)path;
    return true;
  }

  // Creation. The new file has the mode a plain create gives (0666 less the umask), unless
  // told otherwise; it gets that mode at its creation, never by a later change of mode (a
  // file system without permission bits refuses such a change).
  // An unnamed file in `directory` (O_TMPFILE), given a name later by link_unnamed; fails
  // with EOPNOTSUPP, EISDIR or EINVAL where the file system has no unnamed files.
  virtual FileStatus create_unnamed(const std::string& directory, FileHandle& out) = 0;
  // Gives an unnamed file the name `path`; EEXIST when the name is taken (never replaced).
  virtual FileStatus link_unnamed(const FileHandle& file, const std::string& path) = 0;
  // A new file named `prefix` followed by six random characters; out.path is its name.
  virtual FileStatus create_temporary(const std::string& prefix, FileHandle& out) = 0;
  // A new file under `path` itself, with the permission bits `mode` less the umask; EEXIST
  // when the name is taken, by anything, a symbolic link included (never followed).
  virtual FileStatus create_exclusive(const std::string& path, unsigned mode, FileHandle& out) = 0;
  // Sets the permission bits of an open file.
  virtual FileStatus set_mode(const FileHandle& file, unsigned mode) = 0;
  // The real name of `path`: absolute, through no symbolic link. A path whose last part
  // does not exist is resolved through its folder.
  virtual FileStatus real_path(const std::string& path, std::string& out) = 0;
  // A second name `to` for the file named `from`; EEXIST when `to` is taken.
  virtual FileStatus link(const std::string& from, const std::string& to) = 0;
  virtual FileStatus unlink(const std::string& path) = 0;
  // Gives the file named `from` the name `to` at once, replacing a file `to` names.
  virtual FileStatus rename(const std::string& from, const std::string& to) = 0;
  // Gives the file named `from` the name `to` at once, only while `to` is free: EEXIST
  // when it is taken (never replaced); EINVAL where the file system cannot do it. For the
  // file systems without hard links (FAT). A FileOp::kRename failure naming `to`. The
  // default says EINVAL.
  virtual FileStatus rename_no_replace(const std::string& from, const std::string& to) {
    (void)from;
    return FileStatus::failure(FileOp::kRename, EINVAL, to);
  }
  // fsync of the directory `directory`, so the names made in it survive a crash.
  virtual FileStatus sync_directory(const std::string& directory) = 0;

  // The lines of the mount table (the format of /proc/self/mountinfo) that may describe
  // the file system `file` is on, for mount_lock_refusal (platform/mount_table.h): every
  // line, or none when the file system is of a kind whose locks every opener of the file
  // shares (a local disk), which needs no table. A failure to read the table gives none:
  // a file system the table does not describe is never refused. The default gives none.
  virtual FileStatus mount_table(const FileHandle& file, std::string& lines) {
    (void)file;
    lines.clear();
    return {};
  }

  // Time, for bounded waits: the time now, and a pause of the calling thread.
  virtual Clock::time_point now() = 0;
  virtual void pause(Clock::duration how_long) = 0;

  // Who may write a file, for the trust given to side files: the user and group databases
  // and the file's access control list, asked of the system only here.
  // The groups of the user `uid` (its own group and every group that lists it, as
  // getgrouplist gives them), never the groups of this process. False when no user of
  // that number can be looked up. The default knows no user.
  virtual bool user_groups(std::uint32_t uid, std::vector<std::uint32_t>& groups) {
    (void)uid;
    groups.clear();
    return false;
  }
  // Whether the open file has an access ACL that names more than its owner, its group and
  // the others (its group permission bits are then the ACL's mask). A failure to look says
  // true, which trusts less. The default: none.
  virtual bool has_access_acl(const FileHandle& file) {
    (void)file;
    return false;
  }
  // Whether the file system of the open file keeps a file's inode number from one mount to
  // the next: false on FAT (vfat, msdos, exfat), which makes its numbers up at each mount.
  // The default: it does.
  virtual bool keeps_inode_numbers(const FileHandle& file) {
    (void)file;
    return true;
  }
};

// A file system that passes every call to another one: the base of the fakes and observers
// that change a few calls and leave the rest as they are, so that each overrides only what it
// changes and a call added to FileSystem reaches the real one through all of them.
class FileSystemWrapper : public FileSystem {
 public:
  explicit FileSystemWrapper(FileSystem& target) : target_(&target) {}

  FileSystem& target() const { return *target_; }

  FileStatus open(const std::string& path, bool writable, FileHandle& out) override {
    return target_->open(path, writable, out);
  }
  FileStatus open_no_follow(const std::string& path, FileHandle& out) override {
    return target_->open_no_follow(path, out);
  }
  FileStatus close(FileHandle& file) override { return target_->close(file); }
  FileStatus pread(const FileHandle& file, void* buffer, std::size_t n, std::uint64_t offset,
                   std::size_t& got) override {
    return target_->pread(file, buffer, n, offset, got);
  }
  FileStatus pwrite(const FileHandle& file, const void* buffer, std::size_t n, std::uint64_t offset,
                    std::size_t& done) override {
    return target_->pwrite(file, buffer, n, offset, done);
  }
  FileStatus sync(const FileHandle& file) override { return target_->sync(file); }
  FileStatus try_lock(const FileHandle& file, LockKind kind) override {
    return target_->try_lock(file, kind);
  }
  FileStatus unlock(const FileHandle& file) override { return target_->unlock(file); }
  FileStatus fstat(const FileHandle& file, FileInfo& info) override {
    return target_->fstat(file, info);
  }
  FileStatus stat(const std::string& path, FileInfo& info) override {
    return target_->stat(path, info);
  }
  FileStatus identify_open(const FileHandle& file, FileInfo& info) override {
    return target_->identify_open(file, info);
  }
  FileStatus identify(const std::string& path, FileInfo& info) override {
    return target_->identify(path, info);
  }
  bool may_exist(const std::string& path) override { return target_->may_exist(path); }
  FileStatus create_unnamed(const std::string& directory, FileHandle& out) override {
    return target_->create_unnamed(directory, out);
  }
  FileStatus link_unnamed(const FileHandle& file, const std::string& path) override {
    return target_->link_unnamed(file, path);
  }
  FileStatus create_temporary(const std::string& prefix, FileHandle& out) override {
    return target_->create_temporary(prefix, out);
  }
  FileStatus create_exclusive(const std::string& path, unsigned mode, FileHandle& out) override {
    return target_->create_exclusive(path, mode, out);
  }
  FileStatus set_mode(const FileHandle& file, unsigned mode) override {
    return target_->set_mode(file, mode);
  }
  FileStatus real_path(const std::string& path, std::string& out) override {
    return target_->real_path(path, out);
  }
  FileStatus link(const std::string& from, const std::string& to) override {
    return target_->link(from, to);
  }
  FileStatus unlink(const std::string& path) override { return target_->unlink(path); }
  FileStatus rename(const std::string& from, const std::string& to) override {
    return target_->rename(from, to);
  }
  FileStatus rename_no_replace(const std::string& from, const std::string& to) override {
    return target_->rename_no_replace(from, to);
  }
  FileStatus sync_directory(const std::string& directory) override {
    return target_->sync_directory(directory);
  }
  FileStatus mount_table(const FileHandle& file, std::string& lines) override {
    return target_->mount_table(file, lines);
  }
  Clock::time_point now() override { return target_->now(); }
  void pause(Clock::duration how_long) override { target_->pause(how_long); }
  bool user_groups(std::uint32_t uid, std::vector<std::uint32_t>& groups) override {
    return target_->user_groups(uid, groups);
  }
  bool has_access_acl(const FileHandle& file) override { return target_->has_access_acl(file); }
  bool keeps_inode_numbers(const FileHandle& file) override {
    return target_->keeps_inode_numbers(file);
  }

 private:
  FileSystem* target_;
};

// Reads n bytes at offset, going on after short counts; `got` is less than n only at the
// end of the file.
inline FileStatus read_all(FileSystem& fs, const FileHandle& file, void* buffer, std::size_t n,
                           std::uint64_t offset, std::size_t& got) {
  auto* p = static_cast<unsigned char*>(buffer);
  got = 0;
  while (got < n) {
    std::size_t now = 0;
    FileStatus s = fs.pread(file, p + got, n - got, offset + got, now);
    if (!s.ok()) return s;
    if (now == 0) break;  // end of file
    got += now;
  }
  return {};
}

// Writes n bytes at offset, going on after short counts. A write that makes no progress
// and reports no error fails with EIO.
inline FileStatus write_all(FileSystem& fs, const FileHandle& file, const void* buffer,
                            std::size_t n, std::uint64_t offset) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  for (std::size_t done = 0; done < n;) {
    std::size_t now = 0;
    FileStatus s = fs.pwrite(file, p + done, n - done, offset + done, now);
    if (!s.ok()) return s;
    if (now == 0) return FileStatus::failure(FileOp::kWrite, EIO, file.path);
    done += now;
  }
  return {};
}

// The folder of a path: "." for a bare name.
inline std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace platform
