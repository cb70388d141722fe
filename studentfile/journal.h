// Rewriting the whole table of the student file in place, safe against a cut at any moment.
//
// The table is rewritten in the file itself, never by renaming a new file over it: copies
// of the program that are running hold the file open and must go on working in the file
// the next start opens. The steps, with the exclusive lock held throughout:
//
//   1. FILE.bak (purge keeps one; import does not need one, since a cut import leaves the
//      table as it was): the table as it stands, written and synced before it has a name,
//      then linked, or renamed over the backup before (studentfile/temporaries.h).
//   2. FILE.journal: a header, the table as it stands, the new table and a checksum,
//      synced, and its name made durable (a sync of the folder). From here on the rewrite
//      is decided.
//   3. The new table written over bytes 0..8249 of the file, and synced.
//   4. FILE.journal removed, and the removal made durable (a sync of the folder), so that
//      no journal comes back after a power cut to meet a table changed since.
//
// Before anything reads the table, under the lock, the journal is looked at (see
// look_at_journal for when it is trusted). A writer ends a rewrite that was cut off: a
// journal that is trusted and fits is copied into the file again, then removed; a trusted
// journal cut off in step 2 (the file was never touched), or one that no longer fits, is
// removed. A copy that may only read reads the table as the journal's new table while one
// that fits waits for a writer. A journal that is not trusted is never applied, never
// removed and never in the way of reads, adds and deletes; only a new rewrite, which needs
// the name for its own journal, is refused. Bytes of the file after slot 124 are never
// touched.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "studentfile/alumno.h"

// The side files of the data file `path`.
std::string backup_path(const std::string& path);   // path + ".bak"
std::string journal_path(const std::string& path);  // path + ".journal"

// What the journal beside a data file is, looked at under the data file's lock.
enum class JournalState {
  kNone,        // no journal
  kIncomplete,  // trusted, but cut off while it was written: the table never changed for it
  kFits,        // trusted, whole, of this file, and every slot is one of its two tables'
  kStale,       // trusted and whole, but of another file, or of a table changed since
  kUntrusted,   // could have been made by someone who may not write the data file
};

struct JournalLook {
  JournalState state = JournalState::kNone;
  // Why the journal was set aside (stale, untrusted, or not removable), in Spanish, for
  // the operator: "" when there is nothing to tell.
  std::string note;
  bool remains = false;  // a journal still stands under the name after the look
  // The table it holds, when it fits; not cleared otherwise: a look happens under every
  // lock, and clearing 8 KiB each time was most of a lookup's own work.
  TableBytes after;
};

// The one rule by which a journal is trusted. A journal is applied only if whoever made it
// could have written the data file itself, so that applying it grants nothing its maker
// did not already have: it must be a regular file (opened without following a link, and
// without blocking on a FIFO) with one name, owned by the data file's owner or by root, or
// of the data file's group when that group may write the data file, or anyone's when
// everyone may; and its own permission bits must let write no one the data file would not
// let write. Returns why `journal` is not trusted (Spanish), or nullptr when it is.
const char* journal_distrust(const platform::FileInfo& data, const platform::FileInfo& journal);

// Looks at the journal of `data` (open, named `path` by its real name, its lock held by
// the caller) without changing anything. Fails only when the data file itself cannot be
// looked at or read; a journal that cannot be opened or read is `untrusted`.
platform::FileStatus look_at_journal(platform::FileSystem& fs, const platform::FileHandle& data,
                                     const std::string& path, JournalLook& look);

// The permission bits of a side file of a data file of mode `data_mode`: never wider.
inline unsigned side_file_mode(unsigned data_mode) { return data_mode & 0666; }

// Rewrites the table of the data file `data` (open for writing, named `path` by its real
// name, the
// exclusive lock held by the caller) from `before` (what it holds now: its first
// min(size, 8250) bytes, `before_size` of them, zeros after) to `after`, by the steps
// above. The side files are made anew (never through a file already under the name) with
// the data file's permission bits, never wider, and synced. A failure before step 3 leaves
// the file as it was and neither journal nor temporary; a failure in step 3 or later
// leaves the journal, and the next finish_rewrite completes the rewrite. A journal already
// under the name is never replaced: the rewrite fails with EEXIST naming it.
enum class Backup { kKeep, kNone };  // whether step 1 makes FILE.bak
platform::FileStatus rewrite_table(platform::FileSystem& fs, const platform::FileHandle& data,
                                   const std::string& path, const TableBytes& before,
                                   std::size_t before_size, const TableBytes& after, Backup backup);

// Ends an unfinished rewrite of `data` (open for writing, named `path` by its real name,
// the exclusive lock held by the caller): look_at_journal, then a journal that fits is
// copied in and removed, an incomplete or stale one removed, an untrusted one left alone.
// Fails only when the data file could not be read or written; a journal that cannot be
// removed is left, and told in look.note.
platform::FileStatus finish_rewrite(platform::FileSystem& fs, const platform::FileHandle& data,
                                    const std::string& path, JournalLook& look);
