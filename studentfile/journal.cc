// The journal of an in-place rewrite of the table, after the pattern of a redo log: the
// whole new table is made durable on the side before the first byte of the file changes,
// so a cut at any moment leaves either the old table untouched with no complete journal,
// or a complete journal that finish_rewrite copies in again. The table before is kept in
// the journal too, so that a journal left behind by a cut can be told apart from one that
// no longer fits the file (the file was replaced or rewritten by other means meanwhile):
// only a file whose every 512-byte block is that of one of the two tables is written over.
#include "studentfile/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "studentfile/coding.h"
#include "studentfile/temporaries.h"

using platform::directory_of;
using platform::FileHandle;
using platform::FileOp;
using platform::FileStatus;
using platform::FileSystem;
using platform::read_all;
using platform::write_all;

namespace studentfile {

namespace {

// Journal layout: magic, table size, size of the table before, a field once the data file's
// device (now written 0 and never read: a removable disk's device number changes with the
// port it is plugged in), the data file's inode, the two tables, checksum; integers
// little-endian.
constexpr char kMagic[16] = {'A', 'L', 'U', 'M', 'N', 'O', 'S', '-',
                             'J', 'O', 'U', 'R', 'N', 'A', 'L', '\n'};
constexpr std::size_t kSizeAt = 16, kBeforeSizeAt = 20, kDeviceAt = 24, kInodeAt = 32;
constexpr std::size_t kBeforeAt = 40;
static_assert(kDeviceAt + 8 == kInodeAt && kInodeAt + 8 == kBeforeAt, "8-byte device and inode");
constexpr std::size_t kAfterAt = kBeforeAt + kTableBytes;
constexpr std::size_t kChecksumAt = kAfterAt + kTableBytes;
constexpr std::size_t kJournalBytes = kChecksumAt + 8;

// FNV-1a, 64 bits: enough to tell a journal cut off or damaged from a whole one.
std::uint64_t checksum(const unsigned char* p, std::size_t n) {
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
  return h;
}

// Judges a side file just made, before anything is written in it: "" when it may be
// written, else why not.
using SideFileVet = std::string (*)(FileSystem& fs, const platform::FileInfo& data, bool data_acl,
                                    const platform::FileInfo& made);

// The journal about to be written, by the rule its reader will apply.
std::string vet_journal(FileSystem& fs, const platform::FileInfo& data, bool data_acl,
                        const platform::FileInfo& made) {
  const TrustVerdict v = journal_trust(fs, data, data_acl, made);
  return v.trust == Trust::kTrusted ? std::string() : "su diario no seria de confianza: " + v.why;
}

// A new side file `path` holding exactly `bytes`, synced and closed, made exclusively (a
// name already taken, a symbolic link included, fails with EEXIST) with the permission
// bits of the data file `data`, never wider: where the new file's group is not the data
// file's, its group bits are dropped. `vet`, when given, judges it once made (a refusal is
// an EPERM failure with its words). On failure nothing of it is left.
FileStatus write_side_file(FileSystem& fs, const std::string& path, const platform::FileInfo& data,
                           const std::vector<unsigned char>& bytes, SideFileVet vet = nullptr,
                           bool data_acl = false) {
  const unsigned mode = side_file_mode(data.mode);
  FileHandle f;
  FileStatus s = fs.create_exclusive(path, mode, f);
  if (!s.ok()) return s;
  platform::FileInfo made;
  s = fs.fstat(f, made);
  if (s.ok() && narrowed_side_file_mode(made, data) != made.mode) {
    s = fs.set_mode(f, narrowed_side_file_mode(made, data));
    // No permission bits kept here at all.
    if (!s.ok() && platform::unsupported_by_file_system(s.error())) s = {};
    if (s.ok()) s = fs.fstat(f, made);
  }
  if (s.ok() && vet != nullptr) {
    std::string refusal = vet(fs, data, data_acl, made);
    if (!refusal.empty()) s = FileStatus::failure(FileOp::kCreate, EPERM, path, std::move(refusal));
  }
  if (s.ok()) s = write_all(fs, f, bytes.data(), bytes.size(), 0);
  if (s.ok()) s = fs.sync(f);
  FileStatus c = fs.close(f);
  if (s.ok()) s = c;
  if (!s.ok()) (void)fs.unlink(path);  // a failed side file is only in the way
  return s;
}

// The data file's table as it stands, zeros past its end.
FileStatus read_table(FileSystem& fs, const FileHandle& data, TableBytes& table) {
  std::size_t got = 0;
  FileStatus s = read_all(fs, data, table.data(), table.size(), 0, got);
  // std::fill, not memset: the checked memset the hardened build makes of the latter is
  // one more C library function whose resolver runs at every start (the program binds
  // every function it uses when it is loaded).
  std::fill(table.begin() + static_cast<std::ptrdiff_t>(got), table.end(), 0);
  return s;
}

// Copies `after` into the file and syncs it.
FileStatus write_table(FileSystem& fs, const FileHandle& data, const TableBytes& after) {
  FileStatus s = write_all(fs, data, after.data(), after.size(), 0);
  return s.ok() ? fs.sync(data) : s;
}

// The removal is made durable (a sync of the folder) before the rewrite is reported done.
// A journal that came back after a power cut would meet the table changed by whatever
// came after the rewrite: a delete clears one byte, which can make the changed table look
// like the new one cut off in the middle of its write, and the journal would undo it.
FileStatus remove_journal(FileSystem& fs, const std::string& path) {
  FileStatus s = fs.unlink(journal_path(path));
  return s.ok() ? fs.sync_directory(directory_of(path)) : s;
}

// How a rewrite whose table write failed after its journal was durable ended: the table is
// read back, and counts as decided when every block of it is old or new (the journal then
// fits it, and the next writer copies the journal in).
RewriteEnd after_failed_table_write(FileSystem& fs, const FileHandle& data,
                                    const TableBytes& before, const TableBytes& after) {
  TableBytes now{};
  if (!read_table(fs, data, now).ok()) return RewriteEnd::kTorn;
  return table_fits(now, before.data(), after.data()) ? RewriteEnd::kDecided : RewriteEnd::kTorn;
}

std::string open_refusal(const FileStatus& s) {
  switch (s.error()) {
    case ELOOP:
      return "es un enlace simbolico";
    case EACCES:
    case EPERM:
      return "no se puede leer (permiso denegado)";
    default:
      return "no se puede abrir (" + s.reason() + ")";
  }
}

}  // namespace

std::string backup_path(const std::string& path) { return path + ".bak"; }

bool table_fits(const TableBytes& now, const unsigned char* before, const unsigned char* after) {
  for (std::size_t at = 0; at < kTableBytes; at += kFitBlockBytes) {
    const std::size_t n = std::min(kFitBlockBytes, kTableBytes - at);
    if (std::memcmp(now.data() + at, before + at, n) != 0 &&
        std::memcmp(now.data() + at, after + at, n) != 0) {
      return false;
    }
  }
  return true;
}
std::string journal_path(const std::string& path) { return path + ".journal"; }

namespace {

TrustVerdict untrusted(std::string why) { return {Trust::kUntrusted, std::move(why)}; }

// Whether the journal's maker (its owner) may write the data file, by the rule of
// journal_trust.
TrustVerdict maker_may_write(FileSystem& fs, const platform::FileInfo& data, bool data_acl,
                             const platform::FileInfo& journal) {
  if (journal.owner == data.owner || journal.owner == 0) return {};
  if (data_acl) {
    return untrusted(
        "es de otro usuario, y el archivo tiene una ACL: solo se confia en los "
        "diarios de su dueno o de root");
  }
  if ((data.mode & 0002) != 0) return {};
  const std::string other = "es de otro usuario (" + std::to_string(journal.owner) + ")";
  if ((data.mode & 0020) == 0) return untrusted(other + ", que no puede escribir el archivo");
  std::vector<std::uint32_t> groups;
  if (!fs.user_groups(journal.owner, groups)) {
    return {Trust::kMakerUnknown, other + ", cuyos grupos no se pueden saber"};
  }
  if (std::find(groups.begin(), groups.end(), data.group) != groups.end()) return {};
  return untrusted(other + ", que no es del grupo del archivo: no puede escribirlo");
}

}  // namespace

TrustVerdict journal_trust(FileSystem& fs, const platform::FileInfo& data, bool data_acl,
                           const platform::FileInfo& journal) {
  if (journal.type == platform::FileType::kDirectory) return untrusted("es un directorio");
  if (journal.type != platform::FileType::kRegular) return untrusted("no es un archivo regular");
  if (journal.links != 1) return untrusted("tiene mas de un nombre");
  const bool all_write = (data.mode & 0002) != 0;
  const bool group_writes = (data.mode & 0020) != 0 && !data_acl && journal.group == data.group;
  if ((journal.mode & 0002) != 0 && !all_write) return untrusted("lo puede escribir cualquiera");
  if ((journal.mode & 0020) != 0 && !all_write && !group_writes) {
    return untrusted("lo puede escribir un grupo que no puede escribir el archivo");
  }
  return maker_may_write(fs, data, data_acl, journal);
}

namespace {

// Whether the journal's bytes are a whole journal, checksum and all.
bool whole_journal(const std::vector<unsigned char>& bytes, std::size_t got) {
  return got == kJournalBytes && std::memcmp(bytes.data(), kMagic, sizeof kMagic) == 0 &&
         coding::get32(bytes.data() + kSizeAt) == kTableBytes &&
         coding::get32(bytes.data() + kBeforeSizeAt) <= kTableBytes &&
         checksum(bytes.data(), kChecksumAt) == coding::get64(bytes.data() + kChecksumAt);
}

// Opens and judges the journal standing under `name` and reads it when it is trusted (up to
// one byte more than a whole journal, so that a longer one is told from it). Sets look's
// state and note where the journal is set aside here, untrusted or of a maker not known;
// leaves it kNone otherwise.
FileStatus read_trusted_journal(FileSystem& fs, const FileHandle& data, const std::string& name,
                                JournalLook& look, platform::FileInfo& mine,
                                std::vector<unsigned char>& bytes, std::size_t& got) {
  FileHandle j;
  FileStatus s = fs.open_no_follow(name, j);
  if (!s.ok()) {
    if (s.error() == ENOENT) return {};
    look.state = JournalState::kUntrusted;
    look.note = open_refusal(s);
    look.remains = true;
    return {};
  }
  look.remains = true;
  s = fs.fstat(data, mine);
  if (!s.ok()) {
    fs.close(j);
    return s;
  }
  platform::FileInfo theirs;
  TrustVerdict verdict;
  FileStatus js = fs.fstat(j, theirs);
  if (js.ok()) verdict = journal_trust(fs, mine, fs.has_access_acl(data), theirs);
  if (js.ok() && verdict.trust == Trust::kTrusted) {
    js = read_all(fs, j, bytes.data(), bytes.size(), 0, got);
  }
  fs.close(j);  // opened read only: nothing to lose at its close
  if (!js.ok()) {
    look.state = JournalState::kUntrusted;
    look.note = "no se puede leer (" + js.reason() + ")";
  } else if (verdict.trust != Trust::kTrusted) {
    look.state =
        verdict.trust == Trust::kUntrusted ? JournalState::kUntrusted : JournalState::kStale;
    look.maker_unknown = verdict.trust == Trust::kMakerUnknown;
    look.note = verdict.why;
  }
  return {};
}

// Whether the table `now` is one a write from `before` to `after` that stopped inside a
// block leaves: every block the old or the new one's, or the new one's up to a point inside
// it and the old one's after that (the table is written from its start on).
bool half_written(const TableBytes& now, const unsigned char* before, const unsigned char* after) {
  for (std::size_t at = 0; at < kTableBytes; at += kFitBlockBytes) {
    const std::size_t end = std::min(at + kFitBlockBytes, kTableBytes);
    std::size_t i = at;
    while (i < end && now[i] == after[i]) ++i;
    if (std::memcmp(now.data() + i, before + i, end - i) != 0) return false;
  }
  return true;
}

// Whether the backup beside `path` holds the table `before` (zeros past its end, as the
// file would be read once the backup is copied over it). Only looked at for what a refusal
// tells: a backup that is not a regular file, or cannot be read, does not hold it.
bool backup_holds(FileSystem& fs, const std::string& path, const unsigned char* before) {
  const std::string name = backup_path(path);
  if (!fs.may_exist(name)) return false;
  FileHandle b;
  if (!fs.open_no_follow(name, b).ok()) return false;
  platform::FileInfo info;
  TableBytes held{};
  const bool read = fs.fstat(b, info).ok() && info.type == platform::FileType::kRegular &&
                    read_table(fs, b, held).ok();
  fs.close(b);  // opened read only: nothing to lose at its close
  return read && std::memcmp(held.data(), before, kTableBytes) == 0;
}

// Sets a journal of this file aside as stale, since the table `now` fits neither of its
// tables: says whether the table is half written, and whether the backup would make it fit.
void set_aside_for_table(FileSystem& fs, const std::string& path, const TableBytes& now,
                         const unsigned char* before, const unsigned char* after,
                         JournalLook& look) {
  look.state = JournalState::kStale;
  look.half_written = half_written(now, before, after);
  look.note = look.half_written ? "la tabla quedo a medias: un bloque es en parte el de antes "
                                  "y en parte el nuevo"
                                : "la tabla cambio despues de escrito el diario";
  look.backup_fits = backup_holds(fs, path, before);
}

}  // namespace

FileStatus look_at_journal(FileSystem& fs, const FileHandle& data, const std::string& path,
                           JournalLook& look) {
  // Field by field: `after` is written only when the journal fits (see JournalLook).
  look.state = JournalState::kNone;
  look.note.clear();
  look.remains = false;
  look.applied = false;
  look.maker_unknown = false;
  look.half_written = false;
  look.backup_fits = false;
  const std::string name = journal_path(path);
  // Almost always there is none: the name is looked at before it is opened, which is
  // cheaper when it is free. Our lock is held, so no journal of this program comes between
  // the look and the open; one made by anyone else then is as if made just after the look.
  if (!fs.may_exist(name)) return {};
  platform::FileInfo mine;
  std::vector<unsigned char> bytes(kJournalBytes + 1);
  std::size_t got = 0;
  FileStatus s = read_trusted_journal(fs, data, name, look, mine, bytes, got);
  if (!s.ok() || !look.remains || look.state != JournalState::kNone) return s;

  if (!whole_journal(bytes, got)) {
    look.state = JournalState::kIncomplete;
    return {};
  }
  // The file the journal was written for, by its inode alone: not a new file made since
  // under the same name. Where the file system makes its inode numbers up at each mount
  // (FAT), the fit of the tables alone tells.
  if (coding::get64(bytes.data() + kInodeAt) != mine.inode && fs.keeps_inode_numbers(data)) {
    look.state = JournalState::kStale;
    look.note = "es de otro archivo";
    return {};
  }
  TableBytes now{};
  s = read_table(fs, data, now);
  if (!s.ok()) return s;
  if (!table_fits(now, bytes.data() + kBeforeAt, bytes.data() + kAfterAt)) {
    set_aside_for_table(fs, path, now, bytes.data() + kBeforeAt, bytes.data() + kAfterAt, look);
    return {};
  }
  look.state = JournalState::kFits;
  std::memcpy(look.after.data(), bytes.data() + kAfterAt, kTableBytes);
  return {};
}

FileStatus rewrite_table(FileSystem& fs, const FileHandle& data, const std::string& path,
                         const TableBytes& before, std::size_t before_size, const TableBytes& after,
                         Backup backup, RewriteEnd& end) {
  end = RewriteEnd::kNotDone;
  if (before_size > kTableBytes) before_size = kTableBytes;
  platform::FileInfo info;
  FileStatus s = fs.fstat(data, info);
  if (!s.ok()) return s;
  if (backup == Backup::kKeep) {
    // 1. The backup, exactly the bytes of the table the file holds now, made whole before
    // it has a name (studentfile/temporaries.h).
    s = write_backup_file(fs, path, info, fs.has_access_acl(data), before.data(), before_size);
    if (!s.ok()) return s;
  }

  // 2. The journal. Once it and its name are durable, the rewrite is decided.
  std::vector<unsigned char> j(kJournalBytes, 0);
  std::memcpy(j.data(), kMagic, sizeof kMagic);
  coding::put32(j.data() + kSizeAt, static_cast<std::uint32_t>(kTableBytes));
  coding::put32(j.data() + kBeforeSizeAt, static_cast<std::uint32_t>(before_size));
  coding::put64(j.data() + kInodeAt, info.inode);
  std::memcpy(j.data() + kBeforeAt, before.data(), kTableBytes);
  std::memcpy(j.data() + kAfterAt, after.data(), kTableBytes);
  coding::put64(j.data() + kChecksumAt, checksum(j.data(), kChecksumAt));
  s = write_side_file(fs, journal_path(path), info, j, vet_journal, fs.has_access_acl(data));
  if (!s.ok()) return s;                      // another's journal under the name is left as it is
  s = fs.sync_directory(directory_of(path));  // the names of both side files
  if (!s.ok()) {
    fs.unlink(journal_path(path));  // not yet decided: without it the file stays as it is
    return s;
  }

  // 3. On a failure here the journal stays, and the next writer ends the rewrite if the
  // table is still one it fits.
  s = write_table(fs, data, after);
  if (!s.ok()) {
    end = after_failed_table_write(fs, data, before, after);
    return s;
  }
  // 4. The new table is on disk: the rewrite is done whatever happens to its journal. A
  // journal that cannot be removed, or whose removal is lost, fits the file as it now is,
  // so the next writer copies the same table in again and removes it.
  s = fs.unlink(journal_path(path));
  if (!s.ok()) {
    end = RewriteEnd::kDoneJournalLeft;
    return s;
  }
  end = RewriteEnd::kDone;
  (void)fs.sync_directory(directory_of(path));
  return {};
}

FileStatus finish_rewrite(FileSystem& fs, const FileHandle& data, const std::string& path,
                          JournalLook& look) {
  FileStatus s = look_at_journal(fs, data, path, look);
  if (!s.ok()) return s;
  switch (look.state) {
    case JournalState::kNone:
    case JournalState::kUntrusted:
    case JournalState::kStale:
      return {};
    case JournalState::kFits:
      s = write_table(fs, data, look.after);
      if (!s.ok()) return s;
      look.applied = true;
      break;
    case JournalState::kIncomplete:
      break;
  }
  s = remove_journal(fs, path);
  if (s.ok()) {
    look.remains = false;
  } else if (s.op() == FileOp::kUnlink) {
    // Applied, the reason alone is news ("diario aplicado, no se pudo quitar: ...").
    const std::string why = look.applied ? s.reason() : "no se puede quitar (" + s.reason() + ")";
    look.note = look.note.empty() ? why : look.note + "; " + why;
  } else {
    look.remains = false;
    // Removed, but the removal is not durable: an applied journal that came back after a
    // power cut would meet the change made next, so none is made.
    if (look.applied) return s;
  }
  return {};
}

}  // namespace studentfile
