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

#include <chrono>
#include <cstdint>
#include <string>

#include "platform/file_system.h"
#include "studentfile/alumno.h"

// --- Settings ----------------------------------------------------------------------------

// The path of the student file the screens open: "alumno.dat" unless set.
void set_data_path(std::string path);
const std::string& data_path();

// The file system every student file works through; the program's entry installs the real
// one. Returns the one installed before (nullptr: none).
platform::FileSystem* set_file_system(platform::FileSystem* fs);
platform::FileSystem& file_system();

// Installs a file system for the student file while it lives, then puts back the one
// installed before.
class UseFileSystem {
 public:
  explicit UseFileSystem(platform::FileSystem& fs) : previous_(set_file_system(&fs)) {}
  ~UseFileSystem() { set_file_system(previous_); }
  UseFileSystem(const UseFileSystem&) = delete;
  UseFileSystem& operator=(const UseFileSystem&) = delete;

 private:
  platform::FileSystem* previous_;
};

// How long a lock held elsewhere is waited for: after notice_after the observer is told
// (the screens show that the file is in use); after give_up_after the operation fails.
struct LockWait {
  std::chrono::milliseconds notice_after{500};
  std::chrono::milliseconds give_up_after{10000};
};
void set_lock_wait(const LockWait& wait);
const LockWait& lock_wait();

// Told what the student file is doing that the operator or a measurement may care about.
class FileObserver {
 public:
  virtual ~FileObserver() = default;
  // A lock wait has lasted notice_after; lock_wait_ended follows when it ends either way.
  virtual void lock_wait_began() {}
  virtual void lock_wait_ended() {}
  // One record (slot) was read, from the file or from the read cache.
  virtual void record_read(int /*slot*/) {}
  // A journal beside the file was set aside: never applied, or removed without being
  // applied. `message` names the journal and says why ("F.journal: diario no aplicado:
  // ..."). Told once for each open file and journal.
  virtual void journal_set_aside(const std::string& /*message*/) {}
};
// Installs the observer (nullptr: none); returns the one installed before.
FileObserver* set_file_observer(FileObserver* observer);

// --- The open file -----------------------------------------------------------------------

// The open student file. Owned by one screen from its open to its close.
struct StudentFile {
  platform::FileHandle file;
  std::string path;             // the name it was opened by
  // Its real name (no symbolic link, absolute), which names the side files: every name of
  // one file finds the same journal and backup.
  std::string side_path;
  bool writable = false;        // opened for read and write
  bool creates = false;         // opened by open_or_create: made again if its name goes
  std::uint64_t device = 0, inode = 0;  // which file is open, to tell it from a new one
  std::uint64_t size = 0;       // its size when the current operation's lock was taken
  long position = 0;            // byte offset where "read next" reads
  int lock_depth = 0;           // nesting of the operations that hold the lock
  platform::LockKind lock_kind = platform::LockKind::shared;  // while lock_depth > 0
  // Set by the "wb+" open: the file is being made unnamed, or under a hidden temporary name
  // (`temporary`, empty for an unnamed file), and gets `path` only when crear_archivo has
  // written it whole.
  bool unpublished = false;
  std::string temporary;
  // The table the new file is made with (kTableBytes bytes; nullptr: 125 never-used
  // slots), and whether the file published is the one made here.
  const unsigned char* initial_table = nullptr;
  bool made_here = false;
  // Read cache: bytes of the file read during the current locked operation.
  unsigned char cache[max * t_reg] = {};
  long cache_begin = 0, cache_end = 0;  // cached byte range [begin, end)
  bool cache_valid = false;
  // The failure that made the last call of this file fail (open, lock, read, write...).
  platform::FileStatus failure;
  // A journal stood beside the file that the last lock could not remove (set aside): a
  // rewrite of the table, which needs the name, is then refused.
  bool journal_left = false;
  std::string journal_told;  // the last journal message told the observer
  // Set when the file's name went and the file could not be opened (or made) again: the
  // screen then ends as after a failed open.
  bool lost = false;
  // Slot writes inside a SyncBatch are synced together at its end.
  int sync_batch = 0;
  bool sync_owed = false;

  StudentFile() = default;
  StudentFile(const StudentFile&) = delete;
  StudentFile& operator=(const StudentFile&) = delete;
  ~StudentFile();  // closes the file if a screen left it open (only on an abnormal way out)
};

// Opens `path` as fopen would with `mode`:
//   "rb+"  read and write an existing file; fails when it does not exist;
//   "wb+"  create it for read and write; the caller then runs crear_archivo, which makes
//          the file appear at full size, or not at all;
//   "rb"   read only; fails when it does not exist.
// Anything but a regular file (a directory, FIFO, device, socket) is refused, without
// blocking. Returns false on failure, with fp.failure saying why; fp is then closed.
bool open_file(StudentFile& fp, const std::string& path, const char* mode);

// The add screen's open: "rb+", or, when the file does not exist, "wb+" and crear_archivo.
// The file is then made again the same way if its name goes while it is open.
bool open_or_create(StudentFile& fp, const std::string& path);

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

// While a SyncBatch lives, slot writes of fp (insertar's included) are not synced one by
// one: finish() syncs them all with one data sync. For a command that stores many records
// under one lock; every write is still synced before the batch is reported done.
class SyncBatch {
 public:
  explicit SyncBatch(StudentFile& fp);
  ~SyncBatch();  // finishes the batch if finish() was not called
  SyncBatch(const SyncBatch&) = delete;
  SyncBatch& operator=(const SyncBatch&) = delete;
  // Syncs the writes of the batch; false when the sync failed (fp.failure says why).
  bool finish();

 private:
  StudentFile& fp_;
  bool done_ = false;
  bool ok_ = true;
};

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
  // fp.failure says why.
  bool ok() const { return ok_; }

 private:
  StudentFile& fp_;
  bool ok_;
};
