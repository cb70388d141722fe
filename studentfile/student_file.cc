// The student file over the file system seam.
//
// Reads and writes go to slot offsets, with our own "current position" for "read next", so
// a write never depends on where a read left a stream.
//
// The lock is the whole file's advisory lock (flock, not fcntl record locks: an fcntl lock
// belongs to the process and silently vanishes when any descriptor of the file is closed
// anywhere in the process, while an flock lock belongs to the open file, so only this
// file's own close or unlock releases it). Two copies of the program each open the file
// themselves and so exclude each other. Readers take a shared lock because a 66-byte read
// racing a write can be torn.
//
// A new file is written whole while it has no name (an unnamed O_TMPFILE, or a hidden
// temporary where the file system has none) and is then linked under its name, which never
// replaces an existing name: two copies creating the file at once end up on the same file,
// and no copy ever sees a half-written table under the real name. A copy killed while it
// writes an unnamed file leaves nothing at all behind.
#include "studentfile/student_file.h"

#include "studentfile/journal.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

using platform::FileInfo;
using platform::FileOp;
using platform::FileStatus;
using platform::FileType;
using platform::LockKind;

namespace {

constexpr long table_bytes = long{max} * t_reg;  // 8250: slots 0..124, never written past

std::string g_data_path = "alumno.dat";
platform::FileSystem* g_fs = nullptr;
FileObserver* g_observer = nullptr;
LockWait g_lock_wait;

// A file system that fails every call: what is left when none was installed.
class NoFileSystem : public platform::FileSystem {
 public:
  FileStatus open(const std::string& p, bool, platform::FileHandle&) override { return no(p); }
  FileStatus close(platform::FileHandle& f) override {
    f.fd = -1;
    return {};
  }
  FileStatus pread(const platform::FileHandle& f, void*, std::size_t, std::uint64_t,
                   std::size_t& got) override {
    got = 0;
    return no(f.path);
  }
  FileStatus pwrite(const platform::FileHandle& f, const void*, std::size_t, std::uint64_t,
                    std::size_t& done) override {
    done = 0;
    return no(f.path);
  }
  FileStatus sync(const platform::FileHandle& f) override { return no(f.path); }
  FileStatus try_lock(const platform::FileHandle& f, LockKind) override { return no(f.path); }
  FileStatus unlock(const platform::FileHandle& f) override { return no(f.path); }
  FileStatus fstat(const platform::FileHandle& f, FileInfo&) override { return no(f.path); }
  FileStatus stat(const std::string& p, FileInfo&) override { return no(p); }
  FileStatus create_unnamed(const std::string& d, platform::FileHandle&) override { return no(d); }
  FileStatus link_unnamed(const platform::FileHandle&, const std::string& p) override {
    return no(p);
  }
  FileStatus create_temporary(const std::string& p, platform::FileHandle&) override {
    return no(p);
  }
  FileStatus open_no_follow(const std::string& p, platform::FileHandle&) override { return no(p); }
  FileStatus create_exclusive(const std::string& p, unsigned, platform::FileHandle&) override {
    return no(p);
  }
  FileStatus set_mode(const platform::FileHandle& f, unsigned) override { return no(f.path); }
  FileStatus real_path(const std::string& p, std::string&) override { return no(p); }
  FileStatus link(const std::string&, const std::string& to) override { return no(to); }
  FileStatus unlink(const std::string& p) override { return no(p); }
  FileStatus rename(const std::string&, const std::string& to) override { return no(to); }
  FileStatus sync_directory(const std::string& d) override { return no(d); }
  Clock::time_point now() override { return Clock::now(); }
  void pause(Clock::duration) override {}

 private:
  static FileStatus no(const std::string& path) {
    return FileStatus::failure(FileOp::open, ENOSYS, path);
  }
};

bool valid_slot(long i) { return i >= 0 && i < max; }

// Records the first failure of a call in fp and returns false.
bool fail(StudentFile& fp, const FileStatus& status) {
  fp.failure = status;
  return false;
}

bool fail(StudentFile& fp, FileOp op, int error) {
  return fail(fp, FileStatus::failure(op, error, fp.path));
}

// Reads len bytes at off into buf, looping over short counts. Bytes past the end of the
// file (as its size was when the lock was taken) read as zero: a short file is used as it
// is. A read that ends before that size, inside the file, is a failure: those bytes are
// there and could not be read.
bool read_bytes(StudentFile& fp, unsigned char* buf, long len, long off) {
  const long in_file =
      std::clamp<long>(static_cast<long>(std::min<std::uint64_t>(fp.size, table_bytes)) - off,
                       0, len);
  std::size_t got = 0;
  const FileStatus s = platform::read_all(file_system(), fp.file, buf,
                                          static_cast<std::size_t>(len),
                                          static_cast<std::uint64_t>(off), got);
  if (!s.ok()) return fail(fp, s);
  // A short read inside the file.
  if (static_cast<long>(got) < in_file) return fail(fp, FileOp::read, EIO);
  std::memset(buf + got, 0, static_cast<std::size_t>(len) - got);
  return true;
}

// Writes len bytes at off, looping over short counts.
bool write_bytes(StudentFile& fp, const unsigned char* buf, long len, long off) {
  const FileStatus s = platform::write_all(file_system(), fp.file, buf,
                                           static_cast<std::size_t>(len),
                                           static_cast<std::uint64_t>(off));
  return s.ok() || fail(fp, s);
}

bool sync_data(StudentFile& fp) {
  const FileStatus s = file_system().sync(fp.file);
  return s.ok() || fail(fp, s);
}

// Reads the 66 bytes at byte offset pos (a slot start) into out.
//
// Inside a locked operation the bytes come through the cache: the first record is one
// 66-byte read (a lookup found at home costs one read call); the first miss after that
// reads from the missed slot to the end of the table in one call, since probing goes on
// sequentially from there; a search that wraps misses once more at slot 0. So a search
// through the whole table costs at most three read calls. Nothing in the cache outlives the
// lock, because another copy may change the file as soon as the lock is gone.
bool read_record(StudentFile& fp, long pos, unsigned char* out) {
  if (!fp.file.is_open()) return fail(fp, FileOp::read, EBADF);
  if (fp.lock_depth == 0) {
    // A lone read takes a shared lock for itself, so it never sees a half-written slot.
    FileLock lock(fp, false);
    if (!lock.ok()) return false;
    return read_record(fp, pos, out);
  }
  if (g_observer != nullptr) g_observer->record_read(static_cast<int>(pos / t_reg));
  if (fp.cache_valid && pos >= fp.cache_begin && pos + t_reg <= fp.cache_end) {
    std::memcpy(out, fp.cache + pos, t_reg);
    return true;
  }
  if (!fp.cache_valid) {
    if (!read_bytes(fp, fp.cache + pos, t_reg, pos)) return false;
    fp.cache_begin = pos;
    fp.cache_end = pos + t_reg;
    fp.cache_valid = true;
  } else {
    if (!read_bytes(fp, fp.cache + pos, table_bytes - pos, pos)) {
      fp.cache_valid = false;
      return false;
    }
    // The old range stays usable if it touches the new one: we still hold the lock.
    if (!(fp.cache_begin <= pos && pos <= fp.cache_end)) fp.cache_begin = pos;
    fp.cache_end = table_bytes;
  }
  std::memcpy(out, fp.cache + pos, t_reg);
  return true;
}

// Writes one record at slot i without syncing; keeps the cache equal to the file.
bool write_record(StudentFile& fp, int i, const alumno& reg) {
  unsigned char bytes[t_reg];
  encode_alumno(reg, bytes);
  const long pos = long{i} * t_reg;
  fp.position = pos + t_reg;
  if (!write_bytes(fp, bytes, t_reg, pos)) {
    fp.cache_valid = false;  // the slot's bytes on disk are unknown now
    return false;
  }
  if (fp.cache_valid && pos >= fp.cache_begin && pos + t_reg <= fp.cache_end) {
    std::memcpy(fp.cache + pos, bytes, t_reg);
  }
  if (static_cast<std::uint64_t>(pos + t_reg) > fp.size) fp.size = pos + t_reg;
  return true;
}

// The new file's table, slot by slot: fp.initial_table, or never-used slots.
bool write_initial_table(StudentFile& fp) {
  const alumno empty = empty_alumno();
  for (int i = 0; i < max; ++i) {
    const alumno reg = fp.initial_table == nullptr
                           ? empty
                           : decode_alumno(fp.initial_table + std::size_t(i) * t_reg);
    if (!write_record(fp, i, reg)) return false;
  }
  return true;
}

// Makes a new file's name durable. A failure is ignored on purpose: the file is already
// visible and possibly in use by another copy, so it can be neither withdrawn nor reported
// as not made; its records are synced one by one as they are written.
void sync_directory_of(const std::string& path) {
  (void)file_system().sync_directory(platform::directory_of(path));
}

// Notes which file fp has open, and refuses anything but a regular file.
bool take_identity(StudentFile& fp) {
  FileInfo info;
  const FileStatus s = file_system().fstat(fp.file, info);
  if (!s.ok()) return fail(fp, s);
  if (info.type == FileType::directory) return fail(fp, FileOp::open, EISDIR);
  if (info.type != FileType::regular) {
    return fail(fp, FileStatus::failure(FileOp::open, EINVAL, fp.path, "no es un archivo regular"));
  }
  fp.device = info.device;
  fp.inode = info.inode;
  fp.size = info.size;
  return true;
}

// Closes the descriptor and forgets the file's state, keeping path, mode and failure.
void drop_file(StudentFile& fp) {
  if (fp.file.is_open()) {
    // Every write was already synced, so a close error loses nothing we reported stored.
    (void)file_system().close(fp.file);
  }
  if (!fp.temporary.empty()) (void)file_system().unlink(fp.temporary);  // never published
  fp.file = {};
  fp.unpublished = false;
  fp.temporary.clear();
  fp.journal_left = false;
  fp.position = 0;
  fp.lock_depth = 0;
  fp.device = fp.inode = fp.size = 0;
  fp.cache_begin = fp.cache_end = 0;
  fp.cache_valid = false;
}

// Notes fp.path's real name, which names the side files.
bool resolve_side_path(StudentFile& fp) {
  const FileStatus s = file_system().real_path(fp.path, fp.side_path);
  return s.ok() || fail(fp, s);
}

// Opens fp.path, which exists, in fp's mode; fp keeps its failure on error.
bool open_existing(StudentFile& fp) {
  const FileStatus s = file_system().open(fp.path, fp.writable, fp.file);
  if (!s.ok()) {
    fp.file = {};
    return fail(fp, s);
  }
  if (!take_identity(fp) || !resolve_side_path(fp)) {
    drop_file(fp);
    return false;
  }
  return true;
}

// Starts a new file that has no name yet: unnamed where the file system allows it, else
// a hidden temporary ".<name>.XXXXXX" next to it.
bool start_new_file(StudentFile& fp) {
  platform::FileSystem& fs = file_system();
  FileStatus s = fs.create_unnamed(platform::directory_of(fp.path), fp.file);
  if (s.ok()) {
    fp.file.path = fp.path;
  } else {
    fp.file = {};
    const auto slash = fp.path.rfind('/');
    const std::string prefix = slash == std::string::npos
                                   ? "." + fp.path + "."
                                   : fp.path.substr(0, slash + 1) + "." +
                                         fp.path.substr(slash + 1) + ".";
    s = fs.create_temporary(prefix, fp.file);
    if (!s.ok()) {
      fp.file = {};
      return fail(fp, s);
    }
    fp.temporary = fp.file.path;
    fp.file.path = fp.path;
  }
  fp.unpublished = true;
  fp.writable = true;
  fp.size = 0;
  return true;
}

// Leaves the unpublished file behind (closed, and removed if it had a name) and opens the
// file published under fp.path for read and write, unchanged.
bool open_published(StudentFile& fp) {
  drop_file(fp);
  fp.writable = true;
  return open_existing(fp);
}

bool link_unsupported(int err) {
  return err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
}

// For file systems without hard links (FAT, some network shares): the file is created
// under its own name, exclusively, and filled with zeros under the exclusive lock. Another
// copy may open it between the create and the lock; it then finds a short file, which
// reads as never-used slots, and must wait for our lock to write. If it got the lock
// first and already wrote a record, the file is no longer empty and is left as it is.
// A failure here closes fp but leaves the short file in place: another copy may use it.
bool create_in_place(StudentFile& fp) {
  drop_file(fp);
  fp.writable = true;
  const FileStatus s = file_system().create_exclusive(fp.path, 0666, fp.file);
  if (!s.ok()) {
    fp.file = {};
    if (s.error() == EEXIST) return open_existing(fp);
    return fail(fp, s);
  }
  if (!take_identity(fp) || !resolve_side_path(fp)) {
    drop_file(fp);
    return false;
  }
  bool ok;
  {
    FileLock lock(fp, true);
    ok = lock.ok() && (fp.size != 0 || (write_initial_table(fp) && sync_data(fp) &&
                                         (fp.made_here = true)));
  }
  if (!ok) {
    drop_file(fp);
    return false;
  }
  sync_directory_of(fp.path);
  return true;
}

// Gives the finished new file its name. True when fp ends up on the file under fp.path:
// ours, or another copy's published first.
bool publish(StudentFile& fp) {
  platform::FileSystem& fs = file_system();
  const FileStatus s = fp.temporary.empty() ? fs.link_unnamed(fp.file, fp.path)
                                            : fs.link(fp.temporary, fp.path);
  if (s.ok()) {
    // The file now has its name; dropping the temporary one cannot lose data, so a
    // failure to do so is not worth failing the creation for.
    if (!fp.temporary.empty()) (void)fs.unlink(fp.temporary);
    fp.temporary.clear();
    fp.unpublished = false;
    fp.made_here = true;
    sync_directory_of(fp.path);
    return (take_identity(fp) && resolve_side_path(fp)) || (drop_file(fp), false);
  }
  if (s.error() == EEXIST) return open_published(fp);  // another copy made it first
  if (link_unsupported(s.error())) return create_in_place(fp);
  fail(fp, s);
  drop_file(fp);
  return false;
}

// Whether fp.path still names the file fp has open. Sets fp.size from it when it does.
// False with fp.failure set when the name cannot be looked at for another reason.
enum class Identity { same, gone, failed };
// Tells the observer, once, of a journal set aside.
void tell_journal(StudentFile& fp, const JournalLook& look) {
  if (look.note.empty()) return;
  const std::string message = journal_path(fp.side_path) + ": " +
                              (look.remains ? "diario no aplicado: " : "diario descartado: ") +
                              look.note;
  if (message == fp.journal_told) return;
  fp.journal_told = message;
  if (g_observer != nullptr) g_observer->journal_set_aside(message);
}

// Under the lock just taken: a writer's exclusive lock ends a rewrite of the table that was
// cut off; any other lock, which may not write, takes the table a trusted journal that fits
// holds as the table, in the read cache, for the length of the lock.
bool mind_journal(StudentFile& fp, bool exclusive) {
  JournalLook look;
  const bool writer = exclusive && fp.writable;
  const FileStatus s = writer ? finish_rewrite(file_system(), fp.file, fp.side_path, look)
                              : look_at_journal(file_system(), fp.file, fp.side_path, look);
  if (!s.ok()) return fail(fp, s);
  fp.journal_left = look.remains && look.state != JournalState::fits;
  tell_journal(fp, look);
  if (look.state != JournalState::fits) return true;
  fp.size = std::max<std::uint64_t>(fp.size, table_bytes);
  if (!writer) {
    std::memcpy(fp.cache, look.after.data(), table_bytes);
    fp.cache_begin = 0;
    fp.cache_end = table_bytes;
    fp.cache_valid = true;
  }
  return true;
}

Identity check_identity(StudentFile& fp) {
  FileInfo named;
  const FileStatus s = file_system().identify(fp.path, named);
  if (!s.ok()) {
    if (s.error() == ENOENT) return Identity::gone;
    fail(fp, s);
    return Identity::failed;
  }
  if (named.device != fp.device || named.inode != fp.inode) return Identity::gone;
  fp.size = named.size;
  return Identity::same;
}

// Opens fp.path again after its file went: the file it names now, or, for the add
// screen's file, a new one when the name is gone.
bool reopen(StudentFile& fp) {
  drop_file(fp);
  if (open_existing(fp)) return true;
  if (fp.creates && fp.failure.error() == ENOENT) {
    return start_new_file(fp) && crear_archivo(fp);
  }
  return false;
}

// Takes the lock without blocking, retrying for up to g_lock_wait.give_up_after while
// another open file holds it; tells the observer when the wait passes notice_after.
FileStatus wait_for_lock(StudentFile& fp, LockKind kind) {
  platform::FileSystem& fs = file_system();
  FileStatus s = fs.try_lock(fp.file, kind);
  if (s.ok() || (s.error() != EWOULDBLOCK && s.error() != EAGAIN)) return s;
  const auto start = fs.now();
  auto step = std::chrono::duration_cast<platform::FileSystem::Clock::duration>(
      std::chrono::milliseconds(1));
  const auto longest_step = std::chrono::duration_cast<platform::FileSystem::Clock::duration>(
      std::chrono::milliseconds(50));
  bool noticed = false;
  for (;;) {
    fs.pause(step);
    step = std::min(step * 2, longest_step);
    s = fs.try_lock(fp.file, kind);
    if (s.ok() || (s.error() != EWOULDBLOCK && s.error() != EAGAIN)) break;
    const auto waited = fs.now() - start;
    if (!noticed && waited >= g_lock_wait.notice_after) {
      noticed = true;
      if (g_observer != nullptr) g_observer->lock_wait_began();
    }
    if (waited >= g_lock_wait.give_up_after) break;
  }
  if (noticed && g_observer != nullptr) g_observer->lock_wait_ended();
  return s;
}

}  // namespace

void set_data_path(std::string path) { g_data_path = std::move(path); }
const std::string& data_path() { return g_data_path; }

platform::FileSystem* set_file_system(platform::FileSystem* fs) {
  return std::exchange(g_fs, fs);
}

platform::FileSystem& file_system() {
  static NoFileSystem none;
  return g_fs != nullptr ? *g_fs : none;
}

void set_lock_wait(const LockWait& wait) { g_lock_wait = wait; }
const LockWait& lock_wait() { return g_lock_wait; }

FileObserver* set_file_observer(FileObserver* observer) {
  return std::exchange(g_observer, observer);
}

StudentFile::~StudentFile() { close_file(*this); }

// A rewrite of the table cut off (studentfile/journal.h) is ended by a writer as soon as
// it opens the file, under the exclusive lock (FileLock ends it). Costs one failed open
// when there is no journal. A copy that may only read never writes: each of its locks
// reads the table as a trusted journal that fits has it, until a writer ends the rewrite.
static bool end_unfinished_rewrite(StudentFile& fp) {
  if (!fp.writable) return true;
  platform::FileHandle journal;
  const FileStatus s = file_system().open_no_follow(journal_path(fp.side_path), journal);
  if (s.ok()) {
    (void)file_system().close(journal);  // only looked at: it is read under the lock
  } else if (s.error() == ENOENT) {
    return true;
  }
  FileLock lock(fp, true);
  return lock.ok();
}

bool open_file(StudentFile& fp, const std::string& path, const char* mode) {
  close_file(fp);
  fp.path = path;
  fp.failure = {};
  fp.lost = false;
  fp.journal_told.clear();
  const std::string m = mode != nullptr ? mode : "";
  if (m == "wb+") {
    if (!start_new_file(fp)) {
      close_file(fp);
      return false;
    }
    return true;
  }
  if (m != "rb" && m != "rb+") {
    fail(fp, FileOp::open, EINVAL);
    close_file(fp);
    return false;
  }
  fp.writable = m == "rb+";
  if (!open_existing(fp) || !end_unfinished_rewrite(fp)) {
    close_file(fp);
    return false;
  }
  return true;
}

bool open_or_create(StudentFile& fp, const std::string& path) {
  if (open_file(fp, path, "rb+")) {
    fp.creates = true;
    return true;
  }
  if (fp.failure.error() != ENOENT) return false;  // there, but not usable: never replaced
  if (!open_file(fp, path, "wb+") || !crear_archivo(fp)) return false;
  fp.creates = true;
  return true;
}

void close_file(StudentFile& fp) {
  drop_file(fp);
  fp.writable = false;
  fp.creates = false;
  fp.path.clear();
}

bool crear_archivo(StudentFile& fp) {
  bool made = false;
  return create_with_table(fp, nullptr, made);
}

bool create_with_table(StudentFile& fp, const unsigned char* table, bool& made) {
  made = false;
  if (!fp.file.is_open() || !fp.unpublished) {
    // Only a file made by "wb+" and not yet published is filled: zeroing a file that is
    // visible under its name would wipe whatever records it holds.
    return fail(fp, FileOp::write, EBADF);
  }
  fp.initial_table = table;
  fp.made_here = false;
  const bool ok = write_initial_table(fp) && sync_data(fp) && publish(fp);
  fp.initial_table = nullptr;
  made = ok && fp.made_here;
  if (!ok) {
    close_file(fp);
    return false;
  }
  return true;
}

bool read_slot(StudentFile& fp, int i, alumno& reg) {
  if (!valid_slot(i)) return fail(fp, FileOp::read, EINVAL);
  fp.position = long{i} * t_reg;
  return read_next(fp, reg);
}

bool read_next(StudentFile& fp, alumno& reg) {
  const long pos = fp.position;
  if (pos % t_reg != 0 || !valid_slot(pos / t_reg)) return fail(fp, FileOp::read, EINVAL);
  unsigned char bytes[t_reg];
  const bool ok = read_record(fp, pos, bytes);
  fp.position = pos + t_reg;
  if (ok) reg = decode_alumno(bytes);
  return ok;
}

bool write_slot(StudentFile& fp, int i, const alumno& reg) {
  if (!valid_slot(i)) return fail(fp, FileOp::write, EINVAL);
  if (!fp.file.is_open()) return fail(fp, FileOp::write, EBADF);
  if (!fp.writable) return fail(fp, FileOp::write, EBADF);
  if (fp.lock_depth == 0) {
    // A lone write takes the exclusive lock for itself, so no reader sees it half done.
    FileLock lock(fp, true);
    return lock.ok() && write_record(fp, i, reg) && sync_data(fp);
  }
  if (fp.sync_batch > 0) {  // a SyncBatch syncs every write of it at once, at its end
    fp.sync_owed = true;
    return write_record(fp, i, reg);
  }
  return write_record(fp, i, reg) && sync_data(fp);
}

SyncBatch::SyncBatch(StudentFile& fp) : fp_(fp) { ++fp_.sync_batch; }

SyncBatch::~SyncBatch() { (void)finish(); }

bool SyncBatch::finish() {
  if (done_) return ok_;
  done_ = true;
  --fp_.sync_batch;
  if (fp_.sync_owed && fp_.sync_batch == 0) {
    fp_.sync_owed = false;
    ok_ = fp_.file.is_open() && sync_data(fp_);
  }
  return ok_;
}

void rewind_file(StudentFile& fp) { fp.position = 0; }

FileLock::FileLock(StudentFile& fp, bool exclusive) : fp_(fp), ok_(false) {
  if (!fp.file.is_open()) {
    fail(fp, FileOp::lock, EBADF);
    return;
  }
  if (fp.lock_depth > 0) {
    // flock would turn a shared lock into an exclusive one by releasing it first, letting
    // a writer in between: refuse instead.
    if (exclusive && fp.lock_kind == LockKind::shared) {
      fail(fp, FileOp::lock, EINVAL);
      return;
    }
    ++fp.lock_depth;
    ok_ = true;
    return;
  }
  const LockKind kind = exclusive ? LockKind::exclusive : LockKind::shared;
  // A file that is removed or replaced is opened again by its name; the new one is checked
  // in turn, since it too may go between its open and its lock.
  for (int tries = 0; tries < 3; ++tries) {
    const FileStatus s = wait_for_lock(fp, kind);
    if (!s.ok()) {
      fail(fp, s);
      return;
    }
    const Identity id = fp.unpublished ? Identity::same : check_identity(fp);
    if (id == Identity::same) {
      fp.cache_valid = false;
      if (!fp.unpublished && !mind_journal(fp, exclusive)) {
        (void)file_system().unlock(fp.file);
        return;
      }
      fp.lock_depth = 1;
      fp.lock_kind = kind;
      ok_ = true;
      return;
    }
    (void)file_system().unlock(fp.file);
    if (id == Identity::failed) return;
    if (!reopen(fp)) {
      fp.lost = true;
      return;
    }
  }
  // The name changed under us again and again: no file can be held on to.
  fail(fp, FileOp::open, EAGAIN);
  fp.lost = true;
}

FileLock::~FileLock() {
  if (!ok_ || fp_.lock_depth == 0) return;  // depth 0: the file was closed meanwhile
  if (--fp_.lock_depth > 0) return;
  fp_.cache_valid = false;
  // An unlock error is ignored: the lock goes with the descriptor at close anyway.
  if (fp_.file.is_open()) (void)file_system().unlock(fp_.file);
}
