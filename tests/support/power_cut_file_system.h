// A file system for tests that can lose power, and the states a power cut may leave on the
// disk, after the pattern of the application-level crash checkers (ALICE, CrashMonkey).
//
// It watches one folder. Every call goes through to the real file system at once (it is a
// FileSystemWrapper), and beside the real files it keeps what a power cut could leave of
// each file and name in that folder:
//   - a file's bytes are durable as of its last sync; what was written since may reach the
//     disk in any order, 512 bytes at a time (a block the disk writes whole or not at all),
//     so any subset of the blocks whose bytes changed may be there, and the file's new
//     size, when it grew, may be there or not (past its durable end a file reads as zeros,
//     so zeros written there change only its size);
//   - the names made, linked, renamed or removed since the folder's last sync reach the
//     disk in the order they were made, so any first few of them may be there.
// After cut() (or at the call chosen with cut_at) every call fails, as if the machine had
// stopped. crash_states() then lists the states the machine could find on its next start,
// and restore() puts one of them in the folder, for the program to be run on.
//
// Which blocks a state keeps: every subset while they are few (up to 2^10 subsets), past
// that none, all, each block alone, each 4 KiB page alone (the page cache writes pages back
// in any order), the even and the odd blocks, and a seeded sample. A file
// whose name ends as a journal's is told whole or cut (its first blocks but one, or every
// block but one in its middle, so that only its checksum can tell) rather than block by
// block: what matters of it is whether it is whole.
//
// A file that was in the folder when this file system was made counts as durable as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace support {

inline constexpr std::size_t kDiskBlockBytes = 512;

// One state a power cut may leave in the watched folder.
struct CrashState {
  struct Entry {
    std::string name;   // in the folder
    int file = 0;       // which file, the same for every name of one file
    std::string bytes;  // what it holds
    unsigned mode = 0644;
  };
  std::vector<Entry> entries;  // by name
  std::string description;     // what of the unsynced work it keeps, for failure messages
  // The same names holding the same bytes.
  std::uint64_t key() const;
  // The bytes under `name`, or nullptr when the state has no such name.
  const std::string* bytes_of(const std::string& name) const;
};

// How many states crash_states lists.
struct ExploreOptions {
  std::size_t every_subset_up_to = 10;  // changed blocks of one cut point: every subset
  std::size_t samples = 256;            // past that, this many drawn at random, and
  std::uint64_t seed = 1;               //   the draw seeded with this
  // Files told whole or cut, by the end of their first name.
  std::vector<std::string> whole_or_cut = {".journal"};
};

class PowerCutFileSystem : public platform::FileSystemWrapper {
 public:
  // Watches `folder`, passing calls to `real` (the POSIX file system unless given).
  explicit PowerCutFileSystem(const std::string& folder);
  PowerCutFileSystem(const std::string& folder, platform::FileSystem& real);
  ~PowerCutFileSystem() override;
  PowerCutFileSystem(const PowerCutFileSystem&) = delete;
  PowerCutFileSystem& operator=(const PowerCutFileSystem&) = delete;

  // The power goes now: every later call fails with EIO, doing nothing (a close still lets
  // the descriptor go, so the test's process does not keep it or its lock).
  void cut() {
    if (!cut_) {
      cut_call_ = "after its last call";
      cut_at_call_ = calls_ + 1;
    }
    cut_ = true;
  }
  // The power goes at the n-th call from now (1 = the next one), which fails with the rest.
  void cut_at(long n) { cut_at_ = calls_ + n; }
  bool is_cut() const { return cut_; }
  // Calls made so far, the failed ones included.
  long calls() const { return calls_; }
  // The call the power went at ("pwrite alumno.dat"), or "" while it is on.
  const std::string& cut_call() const { return cut_call_; }

  // Every state the power cut may leave (distinct ones), the durable one first.
  std::vector<CrashState> crash_states(const ExploreOptions& options = {}) const;
  // What was durable: nothing unsynced kept.
  CrashState durable_state() const;
  // Makes the watched folder hold exactly `state`: its names, each on one file (a file
  // that was in the folder keeps its inode while it has a name in the states restored),
  // its bytes and its modes. Any other file in the folder goes.
  void restore(const CrashState& state);
  // restore(durable_state()).
  void drop_unsynced() { restore(durable_state()); }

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
  platform::FileStatus identify_open(const platform::FileHandle& file,
                                     platform::FileInfo& info) override;
  platform::FileStatus identify(const std::string& path, platform::FileInfo& info) override;
  bool may_exist(const std::string& path) override;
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
  platform::FileStatus rename(const std::string& from, const std::string& to) override;
  platform::FileStatus rename_no_replace(const std::string& from, const std::string& to) override;
  platform::FileStatus sync_directory(const std::string& directory) override;

 private:
  using FileId = std::pair<std::uint64_t, std::uint64_t>;  // device, inode
  using Names = std::map<std::string, int>;                // name in the folder -> file
  struct File {
    std::string durable, current;  // its bytes as of its last sync, and now
    unsigned mode = 0644;
    std::string name;  // its first name ("" while it has none)
  };
  struct NameChange {
    enum Kind { kName, kUnname, kRename } kind;
    std::string name, to;
    int file = -1;
  };
  class StateBuilder;

  // Counts a call; true when the power is (now) off, `what` then noted as the cut call.
  bool power_off(const char* what, const std::string& path);
  bool watched(const std::string& path) const;
  static std::string name_in_folder(const std::string& path);
  // The file open as `handle` (-1 when it is not one of the watched folder's).
  int file_of(const platform::FileHandle& handle) const;
  // The file the real file at `id` is, noted as it stands when first met.
  int known_file(const FileId& id, const std::string& path);
  int new_file(const platform::FileHandle& handle, const std::string& name);
  void name_changed(NameChange change);
  // The model after a rename from `from` to `to` that was done.
  void renamed(const std::string& from, const std::string& to);
  static void apply(const NameChange& change, Names& names);
  void snapshot();
  // The parking folder beside the watched one, where restore keeps files out of the way.
  std::string parked(int file) const;

  std::string folder_;  // absolute, normal
  bool cut_ = false;
  long calls_ = 0, cut_at_ = 0;
  long cut_at_call_ = 0;  // the call the power went at
  std::string cut_call_;
  std::vector<File> files_;
  std::map<FileId, int> file_at_;    // real files of the folder, while they live
  std::map<int, int> open_;          // descriptor -> file
  Names durable_names_, names_;      // as of the folder's last sync, and now
  std::vector<NameChange> changes_;  // since the folder's last sync, in order
  std::map<int, FileId> home_;       // the real file each file is now, for restore
};

}  // namespace support
