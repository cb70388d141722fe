// The file system of a POSIX system: the student file's calls made for real. The program's
// entry makes one; what it learns of the kernel (no statx) and its generator of temporary
// names stay in that object.
#pragma once

#include <memory>
#include <random>

#include "platform/file_system.h"

namespace platform {

class PosixFileSystem : public FileSystem {
 public:
  FileStatus open(const std::string& path, bool writable, FileHandle& out) override;
  FileStatus open_no_follow(const std::string& path, FileHandle& out) override;
  FileStatus close(FileHandle& file) override;
  FileStatus pread(const FileHandle& file, void* buffer, std::size_t n, std::uint64_t offset,
                   std::size_t& got) override;
  FileStatus pwrite(const FileHandle& file, const void* buffer, std::size_t n, std::uint64_t offset,
                    std::size_t& done) override;
  FileStatus sync(const FileHandle& file) override;
  FileStatus try_lock(const FileHandle& file, LockKind kind) override;
  FileStatus unlock(const FileHandle& file) override;
  FileStatus fstat(const FileHandle& file, FileInfo& info) override;
  FileStatus stat(const std::string& path, FileInfo& info) override;
  FileStatus identify(const std::string& path, FileInfo& info) override;
  FileStatus identify_open(const FileHandle& file, FileInfo& info) override;
  bool may_exist(const std::string& path) override;
  FileStatus create_unnamed(const std::string& directory, FileHandle& out) override;
  FileStatus link_unnamed(const FileHandle& file, const std::string& path) override;
  FileStatus create_temporary(const std::string& prefix, FileHandle& out) override;
  FileStatus create_exclusive(const std::string& path, unsigned mode, FileHandle& out) override;
  FileStatus set_mode(const FileHandle& file, unsigned mode) override;
  FileStatus real_path(const std::string& path, std::string& out) override;
  FileStatus link(const std::string& from, const std::string& to) override;
  FileStatus unlink(const std::string& path) override;
  FileStatus rename(const std::string& from, const std::string& to) override;
  FileStatus rename_no_replace(const std::string& from, const std::string& to) override;
  FileStatus sync_directory(const std::string& directory) override;
  FileStatus mount_table(const FileHandle& file, std::string& lines) override;
  Clock::time_point now() override;
  void pause(Clock::duration how_long) override;
  bool user_groups(std::uint32_t uid, std::vector<std::uint32_t>& groups) override;
  bool has_access_acl(const FileHandle& file) override;
  bool keeps_inode_numbers(const FileHandle& file) override;

 private:
  // The kernel was found to have no statx: not asked again, by this file system.
  bool no_statx_ = false;
  // The names of temporaries, seeded at the first one made (most runs make none).
  std::unique_ptr<std::mt19937_64> random_;
};

}  // namespace platform
