// The journal of an in-place rewrite of the table, after the pattern of a redo log: the
// whole new table is made durable on the side before the first byte of the file changes,
// so a cut at any moment leaves either the old table untouched with no complete journal,
// or a complete journal that finish_rewrite copies in again. The table before is kept in
// the journal too, so that a journal left behind by a cut can be told apart from one that
// no longer fits the file (the file was replaced or rewritten by other means meanwhile):
// only a file whose every byte is that of one of the two tables is written over.
#include "studentfile/journal.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <vector>

#include "studentfile/coding.h"

using platform::FileHandle;
using platform::FileOp;
using platform::FileStatus;
using platform::FileSystem;
using platform::directory_of;
using platform::read_all;
using platform::write_all;

namespace {

// Journal layout: magic, table size, size of the table before, the data file's device and
// inode, the two tables, checksum; integers little-endian.
constexpr char kMagic[16] = {'A', 'L', 'U', 'M', 'N', 'O', 'S', '-',
                             'J', 'O', 'U', 'R', 'N', 'A', 'L', '\n'};
constexpr std::size_t kSizeAt = 16, kBeforeSizeAt = 20, kDeviceAt = 24, kInodeAt = 32;
constexpr std::size_t kBeforeAt = 40;
constexpr std::size_t kAfterAt = kBeforeAt + kTableBytes;
constexpr std::size_t kChecksumAt = kAfterAt + kTableBytes;
constexpr std::size_t kJournalBytes = kChecksumAt + 8;

// FNV-1a, 64 bits: enough to tell a journal cut off or damaged from a whole one.
std::uint64_t checksum(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// A new file `path` holding exactly `bytes`, synced and closed. A file left under that
// name by an earlier cut is replaced.
FileStatus write_new_file(FileSystem& fs, const std::string& path,
                          const std::vector<unsigned char>& bytes) {
  FileHandle f;
  FileStatus s = fs.create_exclusive(path, f);
  if (!s.ok() && s.error() == EEXIST) {
    s = fs.unlink(path);
    if (s.ok()) s = fs.create_exclusive(path, f);
  }
  if (!s.ok()) return s;
  s = write_all(fs, f, bytes.data(), bytes.size(), 0);
  if (s.ok()) s = fs.sync(f);
  FileStatus c = fs.close(f);
  if (!s.ok()) {
    fs.unlink(path);  // a failed side file is only in the way; the failure told is s
    return s;
  }
  return c;
}

// The data file's table as it stands, zeros past its end.
FileStatus read_table(FileSystem& fs, const FileHandle& data, TableBytes& table) {
  std::size_t got = 0;
  FileStatus s = read_all(fs, data, table.data(), table.size(), 0, got);
  std::memset(table.data() + got, 0, table.size() - got);
  return s;
}

// Copies `after` into the file and syncs it.
FileStatus write_table(FileSystem& fs, const FileHandle& data, const TableBytes& after) {
  FileStatus s = write_all(fs, data, after.data(), after.size(), 0);
  return s.ok() ? fs.sync(data) : s;
}

FileStatus remove_journal(FileSystem& fs, const std::string& path) {
  FileStatus s = fs.unlink(journal_path(path));
  return s.ok() ? fs.sync_directory(directory_of(path)) : s;
}

}  // namespace

std::string backup_path(const std::string& path) { return path + ".bak"; }
std::string journal_path(const std::string& path) { return path + ".journal"; }

FileStatus rewrite_table(FileSystem& fs, const FileHandle& data, const std::string& path,
                         const TableBytes& before, std::size_t before_size,
                         const TableBytes& after) {
  if (before_size > kTableBytes) before_size = kTableBytes;
  // 1. The backup, exactly the bytes of the table the file holds now.
  const std::string bak = backup_path(path);
  const std::string bak_new = bak + ".new";
  FileStatus s = write_new_file(
      fs, bak_new, std::vector<unsigned char>(before.begin(), before.begin() + before_size));
  if (s.ok()) s = fs.rename(bak_new, bak);
  if (!s.ok()) return s;

  // 2. The journal. Once it and its name are durable, the rewrite is decided.
  platform::FileInfo info;
  s = fs.fstat(data, info);
  if (!s.ok()) return s;
  std::vector<unsigned char> j(kJournalBytes, 0);
  std::memcpy(j.data(), kMagic, sizeof kMagic);
  coding::put32(j.data() + kSizeAt, static_cast<std::uint32_t>(kTableBytes));
  coding::put32(j.data() + kBeforeSizeAt, static_cast<std::uint32_t>(before_size));
  coding::put64(j.data() + kDeviceAt, info.device);
  coding::put64(j.data() + kInodeAt, info.inode);
  std::memcpy(j.data() + kBeforeAt, before.data(), kTableBytes);
  std::memcpy(j.data() + kAfterAt, after.data(), kTableBytes);
  coding::put64(j.data() + kChecksumAt, checksum(j.data(), kChecksumAt));
  s = write_new_file(fs, journal_path(path), j);
  if (s.ok()) s = fs.sync_directory(directory_of(path));  // the names of both side files
  if (!s.ok()) {
    fs.unlink(journal_path(path));  // not yet decided: without it the file stays as it is
    return s;
  }

  // 3. On a failure here the journal stays, and the next finish_rewrite ends it.
  s = write_table(fs, data, after);
  if (!s.ok()) return s;
  // 4. The new table is on disk: the rewrite is done whatever happens to its journal. A
  // journal that cannot be removed, or whose removal is lost, fits the file as it now is,
  // so the next finish_rewrite copies the same table in again and removes it.
  (void)remove_journal(fs, path);
  return {};
}

FileStatus finish_rewrite(FileSystem& fs, const FileHandle& data, const std::string& path,
                          JournalOutcome& outcome) {
  outcome = JournalOutcome::kNone;
  const std::string name = journal_path(path);
  FileHandle j;
  FileStatus s = fs.open(name, false, j);
  if (!s.ok()) return s.error() == ENOENT ? FileStatus() : s;

  std::vector<unsigned char> bytes(kJournalBytes + 1);
  std::size_t got = 0;
  s = read_all(fs, j, bytes.data(), bytes.size(), 0, got);
  fs.close(j);  // opened read only: nothing to lose at its close
  if (!s.ok()) return s;

  const bool whole = got == kJournalBytes &&
                     std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0 &&
                     coding::get32(bytes.data() + kSizeAt) == kTableBytes &&
                     coding::get32(bytes.data() + kBeforeSizeAt) <= kTableBytes &&
                     checksum(bytes.data(), kChecksumAt) ==
                         coding::get64(bytes.data() + kChecksumAt);
  // The file the journal was written for: not a new file made since under the same name.
  platform::FileInfo info;
  if (whole) {
    s = fs.fstat(data, info);
    if (!s.ok()) return s;
  }
  bool fits = whole && coding::get64(bytes.data() + kDeviceAt) == info.device &&
              coding::get64(bytes.data() + kInodeAt) == info.inode;
  TableBytes after{};
  if (fits) {
    TableBytes now{};
    s = read_table(fs, data, now);
    if (!s.ok()) return s;
    const unsigned char* before = bytes.data() + kBeforeAt;
    std::memcpy(after.data(), bytes.data() + kAfterAt, kTableBytes);
    for (std::size_t i = 0; i < kTableBytes && fits; ++i) {
      fits = now[i] == before[i] || now[i] == after[i];
    }
  }
  if (fits) {
    s = write_table(fs, data, after);
    if (!s.ok()) return s;
    outcome = JournalOutcome::kCompleted;
  } else {
    outcome = JournalOutcome::kDiscarded;
  }
  return remove_journal(fs, path);
}
