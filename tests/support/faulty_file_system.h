// A file system for tests: passes every call to the real one (a FileSystemWrapper), counts
// the calls of each kind, and fails the calls a test picks (the n-th call of a kind, or every call
// from the n-th on), with the errno it picks. Its clock is its own: a pause moves it on at once, so
// a bounded wait for a lock ends without the test waiting for it.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <string>

#include "platform/file_system.h"
#include "studentfile/file_options.h"

namespace support {

enum class FsCall {
  kOpen,
  kClose,
  kPread,
  kPwrite,
  kSync,
  kTryLock,
  kUnlock,
  kFstat,
  kStat,
  kCreateUnnamed,
  kLinkUnnamed,
  kCreateTemporary,
  kCreateExclusive,
  kLink,
  kUnlink,
  kSyncDirectory,
  kRename,
  kOpenNoFollow,
  kSetMode,
  kRealPath,  // the last kind: kFsCallKinds counts up to it
};
inline constexpr std::size_t kFsCallKinds = static_cast<std::size_t>(FsCall::kRealPath) + 1;
const char* call_name(FsCall call);

class FaultyFileSystem : public platform::FileSystemWrapper {
 public:
  // Passes calls to `real` (the POSIX file system unless given).
  FaultyFileSystem();
  explicit FaultyFileSystem(platform::FileSystem& real);

  // The nth call of `call` from now (1 = the next one) fails with `error`.
  void fail_nth(FsCall call, int nth, int error);
  // Every call of `call` from the nth from now on fails with `error`.
  void fail_from(FsCall call, int nth, int error);
  // The nth pread (or pwrite) from now does only `bytes` of what it was asked.
  void short_nth(FsCall call, int nth, std::size_t bytes);
  // Forgets every fault still to come.
  void clear_faults();

  // Calls of each kind made so far (failed ones included), and all of them at once.
  long calls(FsCall call) const { return counts_[static_cast<std::size_t>(call)]; }
  void reset_counts() { counts_.fill(0); }
  // Failures injected so far.
  long injected() const { return injected_; }

  // Time passed on this file system's clock (the sum of its pauses).
  Clock::duration paused() const { return paused_; }

  platform::FileStatus open(const std::string& path, bool writable,
                            platform::FileHandle& out) override;
  platform::FileStatus open_no_follow(const std::string& path, platform::FileHandle& out) override;
  platform::FileStatus close(platform::FileHandle& file) override;
  platform::FileStatus pread(const platform::FileHandle& file, void* buffer, std::size_t n,
                             std::uint64_t offset, std::size_t& got) override;
  platform::FileStatus pwrite(const platform::FileHandle& file, const void* buffer, std::size_t n,
                              std::uint64_t offset, std::size_t& done) override;
  platform::FileStatus sync(const platform::FileHandle& file) override;
  platform::FileStatus try_lock(const platform::FileHandle& file, platform::LockKind kind) override;
  platform::FileStatus unlock(const platform::FileHandle& file) override;
  platform::FileStatus fstat(const platform::FileHandle& file, platform::FileInfo& info) override;
  platform::FileStatus stat(const std::string& path, platform::FileInfo& info) override;
  // Counted and failed as a stat: it is one, asking for less.
  platform::FileStatus identify(const std::string& path, platform::FileInfo& info) override;
  platform::FileStatus create_unnamed(const std::string& directory,
                                      platform::FileHandle& out) override;
  platform::FileStatus link_unnamed(const platform::FileHandle& file,
                                    const std::string& path) override;
  platform::FileStatus create_temporary(const std::string& prefix,
                                        platform::FileHandle& out) override;
  platform::FileStatus create_exclusive(const std::string& path, unsigned mode,
                                        platform::FileHandle& out) override;
  platform::FileStatus set_mode(const platform::FileHandle& file, unsigned mode) override;
  platform::FileStatus real_path(const std::string& path, std::string& out) override;
  platform::FileStatus link(const std::string& from, const std::string& to) override;
  platform::FileStatus unlink(const std::string& path) override;
  platform::FileStatus sync_directory(const std::string& directory) override;
  platform::FileStatus rename(const std::string& from, const std::string& to) override;
  // Counted and failed as a rename: it is one, that never replaces.
  platform::FileStatus rename_no_replace(const std::string& from, const std::string& to) override;
  Clock::time_point now() override { return start_ + paused_; }
  void pause(Clock::duration how_long) override { paused_ += how_long; }

 private:
  struct Fault {
    int error = 0;          // errno to fail with; 0: a short count instead
    std::size_t bytes = 0;  // for a short count
    bool from_on = false;   // this call and every later one
  };
  // Counts a call of `call`; returns the fault it meets, or nullptr.
  const Fault* count(FsCall call);
  platform::FileStatus injected_failure(platform::FileOp op, const Fault& fault,
                                        const std::string& path);

  std::array<long, kFsCallKinds> counts_{};
  std::array<std::map<long, Fault>, kFsCallKinds> faults_;  // by call number
  long injected_ = 0;
  Clock::time_point start_ = Clock::now();
  Clock::duration paused_{};
};

// The options a student file is opened with in a test: over `fs` (the real file system
// unless given), with `observer` told what the file does, and the program's own lock waits
// unless given.
studentfile::FileOptions file_options(platform::FileSystem& fs,
                                      studentfile::FileObserver* observer = nullptr,
                                      studentfile::LockWait wait = {});
// Over the real file system, reading workbooks with the program's reader.
studentfile::FileOptions real_file_options(studentfile::FileObserver* observer = nullptr);

}  // namespace support
