// Rewriting the whole table of the student file in place, safe against a cut at any moment.
//
// The table is rewritten in the file itself, never by renaming a new file over it: copies
// of the program that are running hold the file open and must go on working in the file
// the next start opens. The steps, with the exclusive lock held throughout:
//
//   1. FILE.bak: the table as it stands, written under FILE.bak.new, synced, renamed.
//   2. FILE.journal: a header, the table as it stands, the new table and a checksum,
//      synced, and its name made durable (a sync of the folder). From here on the rewrite
//      is decided.
//   3. The new table written over bytes 0..8249 of the file, and synced.
//   4. FILE.journal removed, and the removal made durable.
//
// finish_rewrite, run before anything reads the table, ends a rewrite that was cut off: a
// complete journal whose tables agree with the file (each byte of the file is that of the
// table before or after) is copied into the file again, then removed; a journal that is
// incomplete (cut off in step 2, so the file was never touched) or that belongs to another
// file (another device and inode: the file was removed or replaced and made again) is
// removed. Bytes of the file after slot 124 are never touched.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "studentfile/alumno.h"

// The side files of the data file `path`.
std::string backup_path(const std::string& path);   // path + ".bak"
std::string journal_path(const std::string& path);  // path + ".journal"

enum class JournalOutcome {
  kNone,       // no unfinished rewrite
  kCompleted,  // a rewrite cut off after its journal was complete has been finished
  kDiscarded,  // an incomplete journal, or one of another file, has been removed
};

// Rewrites the table of the data file `data` (open for writing, named `path`, the
// exclusive lock held by the caller) from `before` (what it holds now: its first
// min(size, 8250) bytes, `before_size` of them, zeros after) to `after`, by the steps
// above. A failure before step 3 leaves the file as it was and no journal; a failure in
// step 3 or later leaves the journal, and the next finish_rewrite completes the rewrite.
platform::FileStatus rewrite_table(platform::FileSystem& fs, const platform::FileHandle& data,
                                   const std::string& path, const TableBytes& before,
                                   std::size_t before_size, const TableBytes& after);

// Ends an unfinished rewrite of `data` (open for writing, named `path`, the exclusive lock
// held by the caller). A journal that cannot be read is left in place and reported.
platform::FileStatus finish_rewrite(platform::FileSystem& fs, const platform::FileHandle& data,
                                    const std::string& path, JournalOutcome& outcome);
