// The student file alumno.dat: opening it in its three modes and reading and writing slots,
// over the file system seam (platform/file_system.h).
//
// The stream has its own position, so that "read next" follows the last slot read. Every
// write is followed by a data sync before it is reported done, so a record stored or deleted
// survives the program being killed at the next prompt.
//
// Two copies of the program may share one alumno.dat. Whole operations (lookup, insertion,
// deletion) hold the file's advisory lock: shared to read, exclusive from the first read to
// the write. No lock is held between operations, and so never while the program waits for a
// key. A lock held elsewhere is waited for a bounded time (see LockWait), never for good.
//
// Before each operation, under the lock, the file is checked to be still the one its name
// names: a file removed or replaced under an open screen is opened again by its name, so no
// record goes into a file nobody can see any more.
#pragma once

#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "studentfile/alumno.h"
#include "studentfile/file_options.h"
#include "studentfile/journal.h"

// --- The open file -----------------------------------------------------------------------

// The open student file. Owned by one screen (or command) from its open to its close; its
// state is changed only by the functions below, its friends.
class StudentFile {
 public:
  StudentFile() = default;
  StudentFile(const StudentFile&) = delete;
  StudentFile& operator=(const StudentFile&) = delete;
  ~StudentFile();  // closes the file if it is still open: an owner's early return closes it

  bool is_open() const { return file_.is_open(); }
  // The name it was opened by.
  const std::string& path() const { return path_; }
  // The failure that made the last call on this file fail (open, lock, read, write...).
  const platform::FileStatus& failure() const { return failure_; }
  // Set when the file's name went and the file could not be opened (or made) again: the
  // screen then ends as after a failed open.
  bool lost() const { return lost_; }
  // Its size when the current operation's lock was taken.
  std::uint64_t locked_size() const { return size_; }
  // Set between a "wb+" open and crear_archivo's publishing of the file under its name.
  bool unpublished() const { return unpublished_; }
  // Nesting of the FileLocks held now (0: none).
  int lock_depth() const { return lock_depth_; }
  // Its real name (no symbolic link, absolute), which names the side files: every name of
  // one file finds the same journal and backup.
  const std::string& side_path() const { return side_path_; }
  // A journal stood beside the file that the last lock could not remove (set aside): a
  // rewrite of the table, which needs the name, is then refused.
  bool journal_left() const { return journal_left_; }
  // The last exclusive lock was refused because no change may be made to the file now (it
  // has more than one name, or a journal stands that is stale or applied but not
  // removable); failure() says why.
  bool change_refused() const { return change_refused_; }
  // What it was opened with.
  const FileOptions& options() const { return options_; }
  // Set, saying why, when the file was opened for writing on a file system whose locks do
  // not reach other mounts or machines (platform/mount_table.h): it is then only read, and
  // every write fails with this text as its reason. nullptr otherwise.
  const char* write_refusal() const { return write_refusal_; }

 private:
  friend bool open_file(StudentFile& fp, const std::string& path, const char* mode,
                        const FileOptions& options);
  friend bool open_or_create(StudentFile& fp, const std::string& path, const FileOptions& options);
  friend void close_file(StudentFile& fp);
  friend bool crear_archivo(StudentFile& fp);
  friend bool create_with_table(StudentFile& fp, const unsigned char* table, bool& made);
  friend bool read_next(StudentFile& fp, alumno& reg);
  friend bool read_slot(StudentFile& fp, int i, alumno& reg);
  friend bool write_slot(StudentFile& fp, int i, const alumno& reg);
  friend void rewind_file(StudentFile& fp);
  friend RewriteEnd rewrite_table(StudentFile& fp, const TableBytes& before,
                                  std::size_t before_size, const TableBytes& after, Backup backup);
  friend class FileLock;

  enum class Identity { kSame, kGone, kFailed };

  platform::FileSystem& fs() const { return *options_.fs; }

  // Failures (student_file.cc).
  bool fail(const platform::FileStatus& status);
  bool fail(platform::FileOp op, int error);

  // Slot I/O and the read cache (student_file.cc).
  bool read_bytes(unsigned char* buf, long len, long off);
  bool write_bytes(const unsigned char* buf, long len, long off);
  bool sync_data();
  bool read_record(long pos, unsigned char* out);
  bool read_decoded(long pos, alumno& reg);
  // The record at byte offset pos from the read cache, told to the observer as read_record
  // tells it; nullptr when no lock is held or the cache does not hold it.
  const unsigned char* cached_record(long pos) {
    if (lock_depth_ == 0 || !cache_valid_ || pos < cache_begin_ || pos + t_reg > cache_end_) {
      return nullptr;
    }
    if (options_.observer != nullptr) options_.observer->record_read(static_cast<int>(pos / t_reg));
    return cache_ + pos;
  }
  bool write_record(int i, const alumno& reg);

  // Opening, identity, the lock and reopening (file_lock.cc).
  bool take_identity();
  bool resolve_side_path();
  void drop_file();
  bool open_existing();
  bool refuse_unshared_locks();
  platform::FileStatus refused_write() const;
  bool end_unfinished_rewrite();
  bool stands(const std::string& name);
  bool clear_left_temporaries();
  void tell_journal(const JournalLook& look);
  bool mind_journal(bool exclusive);
  bool mind_standing_journal(bool writer);
  void refuse_change();
  Identity check_identity();
  bool reopen();
  platform::FileStatus wait_for_lock(platform::LockKind kind);

  // Creation and publishing (creation.cc).
  bool start_new_file();
  bool make_creation_temporary();
  bool write_initial_table();
  void sync_directory_of_file();
  bool open_published();
  bool create_in_place();
  platform::FileStatus name_temporary();
  bool publish();

  FileOptions options_;
  platform::FileHandle file_;
  std::string path_;
  std::string side_path_;                 // see side_path()
  std::string journal_name_;              // journal_path(side_path_), looked at under every lock
  bool writable_ = false;                 // opened for read and write
  bool creates_ = false;                  // opened by open_or_create: made again if its name goes
  std::uint64_t device_ = 0, inode_ = 0;  // which file is open, to tell it from a new one
  std::uint32_t device_major_ = 0, device_minor_ = 0;  // device_'s two numbers
  const char* write_refusal_ = nullptr;                // see write_refusal()
  std::uint64_t size_ = 0;                // its size when the current operation's lock was taken
  std::uint64_t links_ = 1;               // its names, when the current operation's lock was taken
  long position_ = 0;                     // byte offset where "read next" reads
  int lock_depth_ = 0;                    // nesting of the operations that hold the lock
  platform::LockKind lock_kind_ = platform::LockKind::kShared;  // while lock_depth_ > 0
  // Set by the "wb+" open: the file is being made unnamed, or under its hidden temporary
  // name (temporary_, empty for an unnamed file; its lock held by this file until the
  // rename), and gets path_ only when crear_archivo has written it whole.
  bool unpublished_ = false;
  std::string temporary_;
  // The table the new file is made with (kTableBytes bytes; nullptr: 125 never-used
  // slots), and whether the file published is the one made here.
  const unsigned char* initial_table_ = nullptr;
  bool made_here_ = false;
  // Read cache: bytes of the file read during the current locked operation.
  unsigned char cache_[kTableBytes] = {};
  long cache_begin_ = 0, cache_end_ = 0;  // cached byte range [begin, end)
  bool cache_valid_ = false;
  platform::FileStatus failure_;
  bool journal_left_ = false;  // see journal_left()
  // Why a change is refused now (ok: it is not), as the last lock found the file.
  platform::FileStatus refusal_;
  bool change_refused_ = false;  // see change_refused()
  std::string journal_told_;   // the last journal message told the observer
  bool lost_ = false;
};

// Opens `path` as fopen would with `mode`:
//   "rb+"  read and write an existing file; fails when it does not exist;
//   "wb+"  create it for read and write; the caller then runs crear_archivo, which makes
//          the file appear at full size, or not at all;
//   "rb"   read only; fails when it does not exist.
// Anything but a regular file (a directory, FIFO, device, socket) is refused, without
// blocking. The open file works through `options` (kept until it is closed). Returns false
// on failure, with fp.failure() saying why; fp is then closed.
bool open_file(StudentFile& fp, const std::string& path, const char* mode,
               const FileOptions& options);

// The add screen's open: "rb+", or, when the file does not exist, "wb+" and crear_archivo.
// The file is then made again the same way if its name goes while it is open.
bool open_or_create(StudentFile& fp, const std::string& path, const FileOptions& options);

// Closes the file. Safe to call on a closed file.
void close_file(StudentFile& fp);

// After a "wb+" open only: writes the 125 slots, in order, as zero-byte records, syncs,
// and publishes the file under its name. If another copy of the program published the file
// first, fp is switched to that file unchanged. Returns false, with nothing left behind, if
// the file could not be made at full size; also false, changing nothing, on a file that was
// not opened "wb+" (an existing file is never zeroed).
bool crear_archivo(StudentFile& fp);

// As crear_archivo, but the new file is made holding `table` (the 8250 bytes of 125 slots)
// and published only once it holds it whole. `made` tells whether the file fp ends up on
// is the one made here: false when another copy published the file first (fp is then on
// that file, unchanged).
bool create_with_table(StudentFile& fp, const unsigned char* table, bool& made);

// Seeks to slot i and reads one record into reg. A slot wholly or partly past the end of
// the file reads as zero bytes where the file has none. Returns false on a read error, on a
// read that ends early inside the file's size, or on an i outside 0..124; reg is then
// unchanged. Outside a FileLock it takes the shared lock for this one read.
bool read_slot(StudentFile& fp, int i, alumno& reg);

// Reads the record at the current position (the slot after the one read last); false
// after slot 124 without a rewind.
bool read_next(StudentFile& fp, alumno& reg);

// Seeks to slot i and writes reg there, then syncs. Returns true only when all 66 bytes
// were written and synced; false for an i outside 0..124. A write past the end extends the
// file to the end of that slot. Outside a FileLock it takes the exclusive lock for itself.
bool write_slot(StudentFile& fp, int i, const alumno& reg);

// Seeks to byte 0.
void rewind_file(StudentFile& fp);

// Holds the file's advisory lock for one operation: shared for lookups, exclusive for
// changes. Nested guards share the outermost lock (an exclusive guard inside a shared one
// is not allowed). The outermost guard waits a bounded time for a lock held elsewhere, and
// makes sure the file is still the one its name names, opening it again if not; then it
// looks at the journal (studentfile/journal.h): a writer's exclusive lock ends a rewrite
// that was cut off, any other lock reads the table as a trusted journal that fits has it.
// Also discards the read cache when the outermost guard ends.
class FileLock {
 public:
  FileLock(StudentFile& fp, bool exclusive);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // False when the lock could not be taken, or the file could not be opened again; then
  // fp.failure() says why.
  bool ok() const { return ok_; }

 private:
  StudentFile& fp_;
  bool ok_;
};

// Rewrites the whole table of fp (opened "rb+", its exclusive lock held) from `before` to
// `after` by the journalled rewrite of studentfile/journal.h, through fp's file system,
// with the side files of its real name. Returns how it ended; fp.failure() says what
// failed whenever something did (also for a rewrite done whose journal stayed, or decided
// but not yet written). Refused (EEXIST on the journal) while a journal it could not
// remove stands under the name.
RewriteEnd rewrite_table(StudentFile& fp, const TableBytes& before, std::size_t before_size,
                         const TableBytes& after, Backup backup);
