// The student file alumno.dat: opening it in its three modes and reading and writing slots,
// over the file system seam (platform/file_system.h).
//
// Each slot is read and written at its own offset: nothing depends on where a read left off.
// Every write is followed by a data sync before it is reported done, so a record stored or
// deleted survives the program being killed at the next prompt.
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

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/file_system.h"
#include "studentfile/alumno.h"
#include "studentfile/file_options.h"
#include "studentfile/journal.h"

namespace studentfile {

// --- The open file -----------------------------------------------------------------------

struct OpenFile;  // its state and its steps (studentfile/open_file.h, the room's own)

// The open student file. Owned by one screen (or command) from its open to its close; its
// state is changed only by its operations below.
class StudentFile {
 public:
  StudentFile();
  StudentFile(const StudentFile&) = delete;
  StudentFile& operator=(const StudentFile&) = delete;
  ~StudentFile();  // closes the file if it is still open: an owner's early return closes it

  // Opens `path` as fopen would with `mode`:
  //   "rb+"  read and write an existing file; fails when it does not exist;
  //   "wb+"  create it for read and write; the caller then runs crear_archivo, which makes
  //          the file appear at full size, or not at all;
  //   "rb"   read only; fails when it does not exist.
  // Anything but a regular file (a directory, FIFO, device, socket) is refused, without
  // blocking. The open file works through `options` (kept until it is closed). Returns
  // false on failure, with failure() saying why; the file is then closed.
  bool open(const std::string& path, const char* mode, const FileOptions& options);

  // The add screen's open: "rb+", or, when the file does not exist, "wb+" and
  // crear_archivo. The file is then made again the same way if its name goes while it is
  // open.
  bool open_or_create(const std::string& path, const FileOptions& options);

  // Closes the file. Safe to call on a closed file.
  void close();

  // After a "wb+" open only: writes the 125 slots, in order, as zero-byte records, syncs,
  // and publishes the file under its name. If another copy of the program published the
  // file first, this one is switched to that file unchanged. Returns false, with nothing
  // left behind, if the file could not be made at full size; also false, changing
  // nothing, on a file that was not opened "wb+" (an existing file is never zeroed).
  bool crear_archivo();

  // As crear_archivo, but the new file is made holding `table` (the 8250 bytes of 125
  // slots) and published only once it holds it whole. `made` tells whether the file ended
  // up on is the one made here: false when another copy published the file first (this
  // one is then on that file, unchanged).
  bool create_with_table(const unsigned char* table, bool& made);

  // Reads slot i into reg. A slot wholly or partly past the end of the file reads as zero
  // bytes where the file has none. Returns false on a read error, on a read that ends
  // early inside the file's size, or on an i outside 0..124; reg is then unchanged.
  // Outside a FileLock it takes the shared lock for this one read.
  bool read_slot(int i, alumno& reg);

  // Reads the whole table into `table`: the 125 slots as read_slot reads each (zeros past the
  // file's end; a trusted journal's table where the lock reads it so), served from the read
  // cache when that already holds them, else in one read of the file. Outside a FileLock it
  // takes the shared lock for this one read. False on a read error (failure() says why).
  bool read_table(TableBytes& table);

  // Writes reg at slot i, then syncs. Returns true only when all 66 bytes were written and
  // synced; false for an i outside 0..124. A write past the end extends the file to the
  // end of that slot. Outside a FileLock it takes the exclusive lock for itself.
  bool write_slot(int i, const alumno& reg);

  // Rewrites the whole table (opened "rb+", its exclusive lock held) from `before` to
  // `after` by the journalled rewrite of studentfile/journal.h, through the file's file
  // system, with the side files of its real name. Returns how it ended; failure() says
  // what failed whenever something did (also for a rewrite done whose journal stayed, or
  // decided but not yet written). Refused (EEXIST on the journal) while a journal it could
  // not remove stands under the name.
  RewriteEnd rewrite_table(const TableBytes& before, std::size_t before_size,
                           const TableBytes& after, Backup backup);

  bool is_open() const;
  // The name it was opened by.
  const std::string& path() const;
  // The failure that made the last call on this file fail (open, lock, read, write...).
  const platform::FileStatus& failure() const;
  // Set when the file's name went and the file could not be opened (or made) again: the
  // screen then ends as after a failed open.
  bool lost() const;
  // Its size when the current operation's lock was taken.
  std::uint64_t locked_size() const;
  // Set between a "wb+" open and crear_archivo's publishing of the file under its name.
  bool unpublished() const;
  // Nesting of the FileLocks held now (0: none).
  int lock_depth() const;
  // Its real name (no symbolic link, absolute), which names the side files: every name of
  // one file finds the same journal and backup.
  const std::string& side_path() const;
  // A journal stood beside the file that the last lock could not remove (set aside): a
  // rewrite of the table, which needs the name, is then refused.
  bool journal_left() const;
  // The last exclusive lock was refused because no change may be made to the file now (it
  // has more than one name, or a journal stands that is stale or applied but not
  // removable); failure() says why.
  bool change_refused() const;
  // What it was opened with.
  const FileOptions& options() const;
  // Set, saying why, when the file was opened for writing on a file system whose locks do
  // not reach other mounts or machines (platform/mount_table.h): it is then only read, and
  // every write fails with this text as its reason. nullptr otherwise.
  const char* write_refusal() const;

 private:
  friend class FileLock;
  std::unique_ptr<OpenFile> file_;  // never null
};

// Holds the file's advisory lock for one operation: shared for lookups, exclusive for
// changes. Nested guards share the outermost lock (an exclusive guard inside a shared one
// is not allowed). The outermost guard waits a bounded time for a lock held elsewhere, and
// makes sure the file is still the one its name names, opening it again if not; then it
// looks at the journal (studentfile/journal.h): a writer's exclusive lock ends a rewrite
// that was cut off, any other lock reads the table as a trusted journal that fits has it.
// Also discards the read cache when the outermost guard ends.
class FileLock {
 public:
  FileLock(StudentFile& fp, bool exclusive) : FileLock(*fp.file_, exclusive) {}
  // The same, taken by the open file's own steps.
  FileLock(OpenFile& file, bool exclusive);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // False when the lock could not be taken, or the file could not be opened again; then
  // the file's failure() says why.
  bool ok() const { return ok_; }

 private:
  OpenFile& file_;
  bool ok_;
};

}  // namespace studentfile
