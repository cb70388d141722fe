// A file system for tests that can lose power: it passes every call to the real one, and
// remembers what a power cut would take away: what was written to a file since its last
// sync, and the names made, linked, renamed or removed in a folder since that folder was
// last synced. After cut() (or at the call chosen with cut_at) every call fails, as if the
// machine had stopped; drop_unsynced() then leaves on disk only what had been made
// durable, as the machine would find it on its next start.
//
// A file that existed before this file system first saw it counts as synced as it was.
// A name brought back by drop_unsynced keeps its file when that file still has another
// name; a file that has none left is made again with its durable bytes (under a new inode).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "platform/file_system.h"

namespace support {

class PowerCutFileSystem : public platform::FileSystem {
 public:
  // Passes calls to `real` (the POSIX file system unless given).
  PowerCutFileSystem();
  explicit PowerCutFileSystem(platform::FileSystem& real);

  // The power goes now: every later call fails with EIO, doing nothing (a close still lets
  // the descriptor go, so the test's process does not keep it or its lock).
  void cut() { cut_ = true; }
  // The power goes at the n-th call from now (1 = the next one), which fails with the rest.
  void cut_at(long n) { cut_at_ = calls_ + n; }
  bool is_cut() const { return cut_; }
  // Calls made so far, the failed ones included.
  long calls() const { return calls_; }
  // Puts every file back to its contents as of its last sync and every folder back to the
  // names it had when it was last synced. Only for files and folders this file system saw.
  void drop_unsynced();

  platform::FileStatus open(const std::string& path, bool writable,
                            platform::FileHandle& out) override;
  platform::FileStatus close(platform::FileHandle& file) override;
  platform::FileStatus pread(const platform::FileHandle& file, void* buffer, std::size_t n,
                             std::uint64_t offset, std::size_t& got) override;
  platform::FileStatus pwrite(const platform::FileHandle& file, const void* buffer,
                              std::size_t n, std::uint64_t offset, std::size_t& done) override;
  platform::FileStatus sync(const platform::FileHandle& file) override;
  platform::FileStatus try_lock(const platform::FileHandle& file,
                                platform::LockKind kind) override;
  platform::FileStatus unlock(const platform::FileHandle& file) override;
  platform::FileStatus fstat(const platform::FileHandle& file, platform::FileInfo& info) override;
  platform::FileStatus stat(const std::string& path, platform::FileInfo& info) override;
  platform::FileStatus create_unnamed(const std::string& directory,
                                      platform::FileHandle& out) override;
  platform::FileStatus link_unnamed(const platform::FileHandle& file,
                                    const std::string& path) override;
  platform::FileStatus create_temporary(const std::string& prefix,
                                        platform::FileHandle& out) override;
  platform::FileStatus create_exclusive(const std::string& path, unsigned mode,
                                        platform::FileHandle& out) override;
  platform::FileStatus open_no_follow(const std::string& path, platform::FileHandle& out) override;
  platform::FileStatus set_mode(const platform::FileHandle& file, unsigned mode) override;
  platform::FileStatus real_path(const std::string& path, std::string& out) override;
  platform::FileStatus link(const std::string& from, const std::string& to) override;
  platform::FileStatus unlink(const std::string& path) override;
  platform::FileStatus rename(const std::string& from, const std::string& to) override;
  platform::FileStatus rename_no_replace(const std::string& from, const std::string& to) override;
  platform::FileStatus sync_directory(const std::string& directory) override;
  Clock::time_point now() override { return real_.now(); }
  void pause(Clock::duration how_long) override { real_.pause(how_long); }

 private:
  using FileId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
  struct DurableName {
    FileId id;
    std::string bytes;  // the file's durable contents when the folder was last synced
  };
  using Folder = std::map<std::string, DurableName>;  // by name in the folder

  // Counts a call; true when the power is (now) off.
  bool power_off();
  // The durable contents of the file open as `file`, noted at its first change.
  void note_file(const platform::FileHandle& file, bool created);
  // The folder of `path` as it stands, noted before its first name change since its sync.
  void note_folder(const std::string& path);
  std::string durable_bytes(const std::string& path, const FileId& id) const;

  platform::FileSystem& real_;
  bool cut_ = false;
  long calls_ = 0, cut_at_ = 0;
  std::map<FileId, std::string> synced_;  // the files written or made: bytes as last synced
  std::map<std::string, Folder> folders_;  // the folders changed since their last sync
  std::set<std::string> seen_folders_;     // every folder a tracked file was named in
};

}  // namespace support
