// The fault-injecting file system.
#include "support/faulty_file_system.h"

#include <algorithm>

#include "support/real_system.h"

using studentfile::FileObserver;
using studentfile::FileOptions;
using studentfile::LockWait;

namespace support {

using platform::FileHandle;
using platform::FileInfo;
using platform::FileOp;
using platform::FileStatus;

// The names stand in the order of FsCall, which indexes them. The assertion catches a missing
// name, since a short list leaves the last element null, but not two names in the wrong order.
const char* call_name(FsCall call) {
  static constexpr std::array<const char*, kFsCallKinds> names = {"open",
                                                                  "close",
                                                                  "pread",
                                                                  "pwrite",
                                                                  "sync",
                                                                  "try_lock",
                                                                  "unlock",
                                                                  "fstat",
                                                                  "stat",
                                                                  "create_unnamed",
                                                                  "link_unnamed",
                                                                  "create_temporary",
                                                                  "create_exclusive",
                                                                  "link",
                                                                  "unlink",
                                                                  "sync_directory",
                                                                  "rename",
                                                                  "open_no_follow",
                                                                  "set_mode",
                                                                  "real_path"};
  static_assert(names.back() != nullptr, "a name for every kind of call");
  return names[static_cast<std::size_t>(call)];
}

FaultyFileSystem::FaultyFileSystem() : FileSystemWrapper(support::posix_file_system()) {}

FaultyFileSystem::FaultyFileSystem(platform::FileSystem& real) : FileSystemWrapper(real) {}

// Faults are keyed by absolute call number: after 3 preads, fail_nth(kPread, 2, e) is stored under
// 5. A second fault for the same number replaces the first. reset_counts leaves the keys as they
// are, so faults still pending are then met by the calls that reach those numbers anew.
void FaultyFileSystem::fail_nth(FsCall call, int nth, int error) {
  const auto k = static_cast<std::size_t>(call);
  faults_[k][counts_[k] + nth] = Fault{error, 0, false};
}

void FaultyFileSystem::fail_from(FsCall call, int nth, int error) {
  const auto k = static_cast<std::size_t>(call);
  // The true flag lets count() find this fault again for later call numbers.
  faults_[k][counts_[k] + nth] = Fault{error, 0, true};
}

// An error of 0 marks a short count. pread and pwrite are the calls that look for that mark, so
// this is for those two kinds.
void FaultyFileSystem::short_nth(FsCall call, int nth, std::size_t bytes) {
  const auto k = static_cast<std::size_t>(call);
  faults_[k][counts_[k] + nth] = Fault{0, bytes, false};
}

// The call counts and the injected total stay, so faults set afterwards still count from the calls
// already made.
void FaultyFileSystem::clear_faults() {
  for (auto& f : faults_) f.clear();
}

// The call is counted before any fault is looked up, so a failed call takes a number too. A fault
// set for exactly this number wins over a standing one: with fail_from(kSync, 2, a) and
// fail_nth(kSync, 4, b) on a fresh object, syncs 2 and 3 fail with a, 4 with b, and 5 with a
// again. The pointer leads into the map and holds until that fault is replaced or cleared.
const FaultyFileSystem::Fault* FaultyFileSystem::count(FsCall call) {
  const auto k = static_cast<std::size_t>(call);
  const long n = ++counts_[k];
  auto& faults = faults_[k];
  if (const auto it = faults.find(n); it != faults.end()) return &it->second;
  // A fault from an earlier call on, still in force.
  for (auto it = faults.begin(); it != faults.end() && it->first < n; ++it) {
    if (it->second.from_on) return &it->second;
  }
  return nullptr;
}

// Builds the status for a call that fails by injection and adds it to the injected total. The op
// and path are the caller's choice, so the status names what the call was about.
FileStatus FaultyFileSystem::injected_failure(FileOp op, const Fault& fault,
                                              const std::string& path) {
  ++injected_;
  return FileStatus::failure(op, fault.error, path);
}

// The pattern of most calls below: a fault returns before the real file system is reached, so
// nothing happens on disk and the output argument keeps its value.
FileStatus FaultyFileSystem::open(const std::string& path, bool writable, FileHandle& out) {
  if (const Fault* f = count(FsCall::kOpen)) return injected_failure(FileOp::kOpen, *f, path);
  return FileSystemWrapper::open(path, writable, out);
}

FileStatus FaultyFileSystem::open_no_follow(const std::string& path, FileHandle& out) {
  if (const Fault* f = count(FsCall::kOpenNoFollow)) {
    // Reported as kOpen, the same op as a plain open, though the calls are counted apart.
    return injected_failure(FileOp::kOpen, *f, path);
  }
  return FileSystemWrapper::open_no_follow(path, out);
}

FileStatus FaultyFileSystem::close(FileHandle& file) {
  if (const Fault* f = count(FsCall::kClose)) {
    // Copied first, since close takes the handle by non-const reference and may change it before
    // the status is built.
    const std::string path = file.path;
    (void)FileSystemWrapper::close(file);  // a failed close still closes
    return injected_failure(FileOp::kClose, *f, path);
  }
  return FileSystemWrapper::close(file);
}

FileStatus FaultyFileSystem::pread(const FileHandle& file, void* buffer, std::size_t n,
                                   std::uint64_t offset, std::size_t& got) {
  if (const Fault* f = count(FsCall::kPread)) {
    // An error fails the read outright with nothing got; otherwise the fault is a short count.
    if (f->error != 0) {
      got = 0;
      return injected_failure(FileOp::kRead, *f, file.path);
    }
    ++injected_;
    // Asked for 100 bytes with a short count of 10, the real read gets 10 at the same offset and
    // sets got itself. A count above what was asked changes nothing, though it still adds to the
    // injected total.
    n = std::min(n, f->bytes);
  }
  return FileSystemWrapper::pread(file, buffer, n, offset, got);
}

FileStatus FaultyFileSystem::pwrite(const FileHandle& file, const void* buffer, std::size_t n,
                                    std::uint64_t offset, std::size_t& done) {
  if (const Fault* f = count(FsCall::kPwrite)) {
    // On an error no byte reaches the file, and done is 0 to match.
    if (f->error != 0) {
      done = 0;
      return injected_failure(FileOp::kWrite, *f, file.path);
    }
    ++injected_;
    // The real write takes the first bytes of the buffer, so the file holds exactly what done
    // reports and the caller can go on from there.
    n = std::min(n, f->bytes);
  }
  return FileSystemWrapper::pwrite(file, buffer, n, offset, done);
}

FileStatus FaultyFileSystem::sync(const FileHandle& file) {
  // The real sync is skipped, but data written earlier stays in the file.
  if (const Fault* f = count(FsCall::kSync)) return injected_failure(FileOp::kSync, *f, file.path);
  return FileSystemWrapper::sync(file);
}

FileStatus FaultyFileSystem::try_lock(const FileHandle& file, platform::LockKind kind) {
  // The real lock is not tried, so an injected failure leaves no lock taken, whatever error the
  // test picked.
  if (const Fault* f = count(FsCall::kTryLock)) {
    return injected_failure(FileOp::kLock, *f, file.path);
  }
  return FileSystemWrapper::try_lock(file, kind);
}

// An injected failure skips the real unlock, so a lock held through this handle stays held. The
// status carries kLock, as for try_lock.
FileStatus FaultyFileSystem::unlock(const FileHandle& file) {
  if (const Fault* f = count(FsCall::kUnlock)) {
    return injected_failure(FileOp::kLock, *f, file.path);
  }
  return FileSystemWrapper::unlock(file);
}

FileStatus FaultyFileSystem::fstat(const FileHandle& file, FileInfo& info) {
  if (const Fault* f = count(FsCall::kFstat)) return injected_failure(FileOp::kStat, *f, file.path);
  return FileSystemWrapper::fstat(file, info);
}

FileStatus FaultyFileSystem::stat(const std::string& path, FileInfo& info) {
  if (const Fault* f = count(FsCall::kStat)) return injected_failure(FileOp::kStat, *f, path);
  return FileSystemWrapper::stat(path, info);
}

FileStatus FaultyFileSystem::identify(const std::string& path, FileInfo& info) {
  // Shares its count with stat: after one stat, an identify is call 2 of kStat, and a
  // fail_nth(kStat, 2, e) set at the start hits it.
  if (const Fault* f = count(FsCall::kStat)) return injected_failure(FileOp::kStat, *f, path);
  return FileSystemWrapper::identify(path, info);
}

FileStatus FaultyFileSystem::create_unnamed(const std::string& directory, FileHandle& out) {
  if (const Fault* f = count(FsCall::kCreateUnnamed)) {
    // The file has no name, so the status names the directory.
    return injected_failure(FileOp::kCreate, *f, directory);
  }
  return FileSystemWrapper::create_unnamed(directory, out);
}

FileStatus FaultyFileSystem::link_unnamed(const FileHandle& file, const std::string& path) {
  if (const Fault* f = count(FsCall::kLinkUnnamed)) {
    // Names the path the file was to get, not the handle's own.
    return injected_failure(FileOp::kLink, *f, path);
  }
  return FileSystemWrapper::link_unnamed(file, path);
}

FileStatus FaultyFileSystem::create_temporary(const std::string& prefix, FileHandle& out) {
  if (const Fault* f = count(FsCall::kCreateTemporary)) {
    // No full name has been made yet when the fault strikes, so the status carries the prefix.
    return injected_failure(FileOp::kCreate, *f, prefix);
  }
  return FileSystemWrapper::create_temporary(prefix, out);
}

FileStatus FaultyFileSystem::create_exclusive(const std::string& path, unsigned mode,
                                              FileHandle& out) {
  // Fails before the real call, so no file is left at the path.
  if (const Fault* f = count(FsCall::kCreateExclusive)) {
    return injected_failure(FileOp::kCreate, *f, path);
  }
  return FileSystemWrapper::create_exclusive(path, mode, out);
}

FileStatus FaultyFileSystem::set_mode(const FileHandle& file, unsigned mode) {
  if (const Fault* f = count(FsCall::kSetMode))
    return injected_failure(FileOp::kMode, *f, file.path);
  return FileSystemWrapper::set_mode(file, mode);
}

FileStatus FaultyFileSystem::real_path(const std::string& path, std::string& out) {
  if (const Fault* f = count(FsCall::kRealPath)) {
    return injected_failure(FileOp::kResolve, *f, path);
  }
  return FileSystemWrapper::real_path(path, out);
}

FileStatus FaultyFileSystem::link(const std::string& from, const std::string& to) {
  // Link and both renames report the destination in the status; the source name does not appear in
  // it.
  if (const Fault* f = count(FsCall::kLink)) return injected_failure(FileOp::kLink, *f, to);
  return FileSystemWrapper::link(from, to);
}

FileStatus FaultyFileSystem::unlink(const std::string& path) {
  if (const Fault* f = count(FsCall::kUnlink)) return injected_failure(FileOp::kUnlink, *f, path);
  return FileSystemWrapper::unlink(path);
}

FileStatus FaultyFileSystem::rename(const std::string& from, const std::string& to) {
  // Neither name is touched on an injected failure, so a test can check that the old file is still
  // in place.
  if (const Fault* f = count(FsCall::kRename)) return injected_failure(FileOp::kRename, *f, to);
  return FileSystemWrapper::rename(from, to);
}

FileStatus FaultyFileSystem::rename_no_replace(const std::string& from, const std::string& to) {
  // Takes its number from the same count as rename, so a test can fail the nth rename without
  // knowing which form the code uses.
  if (const Fault* f = count(FsCall::kRename)) return injected_failure(FileOp::kRename, *f, to);
  return FileSystemWrapper::rename_no_replace(from, to);
}

FileStatus FaultyFileSystem::sync_directory(const std::string& directory) {
  if (const Fault* f = count(FsCall::kSyncDirectory)) {
    return injected_failure(FileOp::kSyncDirectory, *f, directory);
  }
  return FileSystemWrapper::sync_directory(directory);
}

// The options hold plain pointers to fs and observer, so both must outlive whatever uses the
// options.
FileOptions file_options(platform::FileSystem& fs, FileObserver* observer, LockWait wait) {
  return FileOptions{&fs, wait, observer};
}

FileOptions real_file_options(FileObserver* observer) {
  // The wait is left to the default argument of file_options.
  return file_options(support::posix_file_system(), observer);
}

}  // namespace support
