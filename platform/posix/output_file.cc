#include "platform/posix/output_file.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cstdint>

namespace platform {
namespace {

// File systems whose names ignore letter case, or may (the folder of another system shared
// in: its host decides). By their statfs magic numbers, as linux/magic.h has most of them.
constexpr std::uint32_t kCaseBlind[] = {
    0x4d44,      // FAT (msdos, vfat)
    0x2011BAB0,  // exFAT
    0x5346544e,  // NTFS (ntfs)
    0x7366746e,  // NTFS (ntfs3)
    0xFF534D42,  // CIFS
    0xFE534D42,  // SMB2
    0x517B,      // SMB
    0x482b,      // HFS+
    0x4244,      // HFS
    0x9660,      // ISO 9660
    0x65735546,  // FUSE (ntfs-3g, exfat-fuse, ...)
    0x01021997,  // 9p (a Windows drive in WSL)
    0x786f4256,  // VirtualBox shared folders
};

// Whether the folder itself folds case (ext4 and f2fs with casefold, chattr +F).
bool folder_folds_case(const std::string& directory) {
#ifdef FS_CASEFOLD_FL
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  int flags = 0;
  const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
  ::close(fd);
  return folds;
#else
  (void)directory;
  return false;
#endif
}

}  // namespace

bool PosixOutputFiles::standard_output(FileInfo& info, bool& terminal) const {
  struct stat st {};
  if (::fstat(STDOUT_FILENO, &st) != 0) return false;
  info = FileInfo{};
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.links = static_cast<std::uint64_t>(st.st_nlink);
  info.type = S_ISREG(st.st_mode) ? FileType::kRegular : FileType::kOther;
  info.mode = static_cast<std::uint32_t>(st.st_mode & 07777);
  terminal = ::isatty(STDOUT_FILENO) == 1;
  return true;
}

bool PosixOutputFiles::ignores_case(const std::string& directory) const {
  struct statfs sf {};
  if (::statfs(directory.c_str(), &sf) != 0) return true;
  const auto type = static_cast<std::uint32_t>(sf.f_type);
  for (const std::uint32_t blind : kCaseBlind) {
    if (type == blind) return true;
  }
  return folder_folds_case(directory);
}

}  // namespace platform
