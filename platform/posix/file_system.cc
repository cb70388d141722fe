// The student file's system calls on POSIX.
#include "platform/posix/file_system.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <stdio.h>  // renameat2
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace platform {

namespace {

FileStatus failed(FileOp op, const std::string& path) {
  return FileStatus::failure(op, errno, path);
}

FileType type_of(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISFIFO(mode)) return FileType::kFifo;
  if (S_ISCHR(mode)) return FileType::kCharacterDevice;
  if (S_ISBLK(mode)) return FileType::kBlockDevice;
  if (S_ISSOCK(mode)) return FileType::kSocket;
  return FileType::kOther;
}

FileInfo info_of(const struct stat& st) {
  FileInfo info;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.device_major = static_cast<std::uint32_t>(major(st.st_dev));
  info.device_minor = static_cast<std::uint32_t>(minor(st.st_dev));
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  info.type = type_of(st.st_mode);
  info.owner = static_cast<std::uint32_t>(st.st_uid);
  info.group = static_cast<std::uint32_t>(st.st_gid);
  info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  return info;
}

#ifdef STATX_INO
// What FileInfo holds, and no time: a file whose change or modification time has been
// asked for takes a fine-grained time update at its next write, which makes that write
// and its sync dearer.
constexpr unsigned kInfoMask =
    STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_GID | STATX_INO | STATX_SIZE;
// Which file it is: the look at open and under every lock.
constexpr unsigned kIdentityMask = STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE;

FileInfo info_of(const struct statx& stx, unsigned mask) {
  FileInfo info;
  info.device = ::makedev(stx.stx_dev_major, stx.stx_dev_minor);
  info.device_major = stx.stx_dev_major;
  info.device_minor = stx.stx_dev_minor;
  info.inode = stx.stx_ino;
  info.links = stx.stx_nlink;
  info.size = stx.stx_size;
  info.type = type_of(stx.stx_mode);
  if ((mask & STATX_UID) != 0) info.owner = stx.stx_uid;
  if ((mask & STATX_GID) != 0) info.group = stx.stx_gid;
  if ((mask & STATX_MODE) != 0) info.mode = stx.stx_mode & 07777;
  return info;
}

// statx of `path` from `dir` with `flags`, asking `mask`; false with errno set on failure,
// ENOSYS once the kernel has been found to have no statx (`no_statx` set; then it is not
// asked again).
bool statx_info(int dir, const char* path, int flags, unsigned mask, FileInfo& info,
                bool& no_statx) {
  if (no_statx) {
    errno = ENOSYS;
    return false;
  }
  struct statx stx;  // filled by the kernel on success, read only then
  if (::statx(dir, path, flags, mask, &stx) == 0) {
    info = info_of(stx, mask);
    return true;
  }
  if (errno == ENOSYS) no_statx = true;
  return false;
}
#endif

// Opens with flags, retrying EINTR.
int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

FileStatus PosixFileSystem::open(const std::string& path, bool writable, FileHandle& out) {
  // O_NONBLOCK keeps open from waiting for a writer when the name is a FIFO; it is
  // cleared at once, since the caller refuses anything but a regular file anyway.
  const int fd = open_retrying(path.c_str(),
                               (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return failed(FileOp::kOpen, path);
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  out.fd = fd;
  out.path = path;
  return {};
}

FileStatus PosixFileSystem::open_no_follow(const std::string& path, FileHandle& out) {
  // O_NONBLOCK stays set: the caller reads only what fstat says is a regular file.
  const int fd =
      open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
  if (fd < 0) return failed(FileOp::kOpen, path);
  out.fd = fd;
  out.path = path;
  return {};
}

FileStatus PosixFileSystem::close(FileHandle& file) {
  const int fd = file.fd;
  file.fd = -1;
  if (fd < 0) return {};
  // No retry on EINTR: on Linux the descriptor is gone whatever close returns.
  if (::close(fd) != 0 && errno != EINTR) return failed(FileOp::kClose, file.path);
  return {};
}

FileStatus PosixFileSystem::pread(const FileHandle& file, void* buffer, std::size_t n,
                                  std::uint64_t offset, std::size_t& got) {
  got = 0;
  for (;;) {
    const ssize_t r = ::pread(file.fd, buffer, n, static_cast<off_t>(offset));
    if (r >= 0) {
      got = static_cast<std::size_t>(r);
      return {};
    }
    if (errno != EINTR) return failed(FileOp::kRead, file.path);
  }
}

FileStatus PosixFileSystem::pwrite(const FileHandle& file, const void* buffer, std::size_t n,
                                   std::uint64_t offset, std::size_t& done) {
  done = 0;
  for (;;) {
    const ssize_t r = ::pwrite(file.fd, buffer, n, static_cast<off_t>(offset));
    if (r >= 0) {
      done = static_cast<std::size_t>(r);
      return {};
    }
    if (errno != EINTR) return failed(FileOp::kWrite, file.path);
  }
}

FileStatus PosixFileSystem::sync(const FileHandle& file) {
  while (::fdatasync(file.fd) != 0) {
    if (errno != EINTR) return failed(FileOp::kSync, file.path);
  }
  return {};
}

FileStatus PosixFileSystem::try_lock(const FileHandle& file, LockKind kind) {
  const int op = (kind == LockKind::kExclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
  while (::flock(file.fd, op) != 0) {
    if (errno != EINTR) return failed(FileOp::kLock, file.path);
  }
  return {};
}

FileStatus PosixFileSystem::unlock(const FileHandle& file) {
  while (::flock(file.fd, LOCK_UN) != 0) {
    if (errno != EINTR) return failed(FileOp::kLock, file.path);
  }
  return {};
}

FileStatus PosixFileSystem::fstat(const FileHandle& file, FileInfo& info) {
#ifdef STATX_INO
  if (statx_info(file.fd, "", AT_EMPTY_PATH, kInfoMask, info, no_statx_)) return {};
  if (errno != ENOSYS) return failed(FileOp::kStat, file.path);
#endif
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) return failed(FileOp::kStat, file.path);
  info = info_of(st);
  return {};
}

FileStatus PosixFileSystem::stat(const std::string& path, FileInfo& info) {
#ifdef STATX_INO
  if (statx_info(AT_FDCWD, path.c_str(), 0, kInfoMask, info, no_statx_)) return {};
  if (errno != ENOSYS) return failed(FileOp::kStat, path);
#endif
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return failed(FileOp::kStat, path);
  info = info_of(st);
  return {};
}

FileStatus PosixFileSystem::identify(const std::string& path, FileInfo& info) {
#ifdef STATX_INO
  if (statx_info(AT_FDCWD, path.c_str(), 0, kIdentityMask, info, no_statx_)) return {};
  if (errno != ENOSYS) return failed(FileOp::kStat, path);
#endif
  return stat(path, info);
}

FileStatus PosixFileSystem::identify_open(const FileHandle& file, FileInfo& info) {
#ifdef STATX_INO
  if (statx_info(file.fd, "", AT_EMPTY_PATH, kIdentityMask, info, no_statx_)) return {};
  if (errno != ENOSYS) return failed(FileOp::kStat, file.path);
#endif
  return fstat(file, info);
}

bool PosixFileSystem::may_exist(const std::string& path) {
#ifdef STATX_TYPE
  // The type alone, of the name itself; a kernel without statx says ENOSYS, so true.
  struct statx stx;  // only its success is used
  return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_TYPE, &stx) == 0 ||
         errno != ENOENT;
#else
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 || errno != ENOENT;
#endif
}

FileStatus PosixFileSystem::create_unnamed(const std::string& directory, FileHandle& out) {
#ifdef O_TMPFILE
  const int fd = open_retrying(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd < 0) return failed(FileOp::kCreate, directory);
  out.fd = fd;
  out.path = directory;
  return {};
#else
  errno = EOPNOTSUPP;
  return failed(FileOp::kCreate, directory);
#endif
}

FileStatus PosixFileSystem::link_unnamed(const FileHandle& file, const std::string& path) {
  // Through /proc, which needs no privilege (AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH).
  const std::string self = "/proc/self/fd/" + std::to_string(file.fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0) return {};
#ifdef AT_EMPTY_PATH
  if (errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0) {
    if (::linkat(file.fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0) return {};
  }
#endif
  return failed(FileOp::kLink, path);
}

FileStatus PosixFileSystem::create_temporary(const std::string& prefix, FileHandle& out) {
  // Not mkstemp: it makes the file 0600, and the later chmod to the plain mode is refused
  // where the file system keeps no permission bits (FAT). The name is made here and the
  // file created under it exclusively, with its mode at once.
  static constexpr char kLetters[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  if (!random_) {
    random_ = std::make_unique<std::mt19937_64>(
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
  }
  std::mt19937_64& random = *random_;
  std::string name;
  for (int tries = 0; tries < 100; ++tries) {
    name = prefix;
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    const int fd =
        open_retrying(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      out.fd = fd;
      out.path = name;
      return {};
    }
    if (errno != EEXIST) break;
  }
  return failed(FileOp::kCreate, name);
}

FileStatus PosixFileSystem::create_exclusive(const std::string& path, unsigned mode,
                                             FileHandle& out) {
  const int fd = open_retrying(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                               static_cast<mode_t>(mode & 07777));
  if (fd < 0) return failed(FileOp::kCreate, path);
  out.fd = fd;
  out.path = path;
  return {};
}

FileStatus PosixFileSystem::set_mode(const FileHandle& file, unsigned mode) {
  while (::fchmod(file.fd, static_cast<mode_t>(mode & 07777)) != 0) {
    if (errno != EINTR) return failed(FileOp::kMode, file.path);
  }
  return {};
}

FileStatus PosixFileSystem::real_path(const std::string& path, std::string& out) {
  char buffer[PATH_MAX];
  if (::realpath(path.c_str(), buffer) != nullptr) {
    out = buffer;
    return {};
  }
  if (errno != ENOENT) return failed(FileOp::kResolve, path);
  // No file under the name yet: its folder's real name and the name.
  const auto slash = path.rfind('/');
  const std::string folder = directory_of(path);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (::realpath(folder.c_str(), buffer) == nullptr) return failed(FileOp::kResolve, path);
  out = std::string(buffer) == "/" ? "/" + name : std::string(buffer) + "/" + name;
  return {};
}

FileStatus PosixFileSystem::link(const std::string& from, const std::string& to) {
  if (::link(from.c_str(), to.c_str()) != 0) return failed(FileOp::kLink, to);
  return {};
}

FileStatus PosixFileSystem::unlink(const std::string& path) {
  if (::unlink(path.c_str()) != 0) return failed(FileOp::kUnlink, path);
  return {};
}

FileStatus PosixFileSystem::rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return failed(FileOp::kRename, to);
  return {};
}

FileStatus PosixFileSystem::rename_no_replace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno == ENOSYS) errno = EINVAL;
#else
  errno = EINVAL;
#endif
  return failed(FileOp::kRename, to);
}

FileStatus PosixFileSystem::sync_directory(const std::string& directory) {
  const int fd = open_retrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return failed(FileOp::kSyncDirectory, directory);
  FileStatus s;
  if (::fsync(fd) != 0) s = failed(FileOp::kSyncDirectory, directory);
  ::close(fd);
  return s;
}

FileStatus PosixFileSystem::mount_table(const FileHandle& file, std::string& lines) {
  lines.clear();
  // The kinds of file system whose locks may stay on one machine or one mount: FUSE (sshfs,
  // rclone, s3fs), NFS and SMB. Any other kind keeps its locks where every opener sees
  // them, and is never looked up: one statfs is all that costs.
  constexpr std::uint32_t kFuse = 0x65735546, kNfs = 0x6969, kCifs = 0xFF534D42, kSmb2 = 0xFE534D42,
                          kSmb = 0x517B;
  struct statfs sf {};
  if (::fstatfs(file.fd, &sf) != 0) return {};
  const auto kind = static_cast<std::uint32_t>(sf.f_type);
  if (kind != kFuse && kind != kNfs && kind != kCifs && kind != kSmb2 && kind != kSmb) return {};
  const int fd = open_retrying("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    lines.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return {};
}

FileSystem::Clock::time_point PosixFileSystem::now() { return Clock::now(); }

void PosixFileSystem::pause(Clock::duration how_long) { std::this_thread::sleep_for(how_long); }

bool PosixFileSystem::user_groups(std::uint32_t uid, std::vector<std::uint32_t>& groups) {
  groups.clear();
  std::vector<char> buffer(1024);
  struct passwd pw {};
  struct passwd* found = nullptr;
  int e = 0;
  while ((e = ::getpwuid_r(static_cast<uid_t>(uid), &pw, buffer.data(), buffer.size(), &found)) ==
             ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (e != 0 || found == nullptr) return false;
  std::vector<gid_t> list(32);
  for (int tries = 0; tries < 8; ++tries) {
    int n = static_cast<int>(list.size());
    if (::getgrouplist(pw.pw_name, pw.pw_gid, list.data(), &n) >= 0) {
      groups.assign(list.begin(), list.begin() + n);
      return true;
    }
    list.resize(static_cast<std::size_t>(std::max(n, static_cast<int>(list.size()) * 2)));
  }
  return false;
}

bool PosixFileSystem::has_access_acl(const FileHandle& file) {
  // The attribute is a 4-byte header and 8 bytes an entry; an ACL of the owner, the group
  // and the others alone is only the permission bits, and the kernel keeps none such.
  constexpr std::size_t kHeader = 4, kEntry = 8, kBitsOnly = 3;
  const ssize_t n = ::fgetxattr(file.fd, "system.posix_acl_access", nullptr, 0);
  if (n >= 0) return static_cast<std::size_t>(n) > kHeader + kBitsOnly * kEntry;
  return errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP;
}

bool PosixFileSystem::keeps_inode_numbers(const FileHandle& file) {
  constexpr long kMsdosMagic = 0x4d44, kExfatMagic = 0x2011BAB0;
  struct statfs st {};
  if (::fstatfs(file.fd, &st) != 0) return true;
  const long type = static_cast<long>(st.f_type);
  return type != kMsdosMagic && type != kExfatMagic;
}

}  // namespace platform
