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
//   3. The new table written over bytes 0..8249 of the file, and synced. Should that
//      fail, the table is read back: where every block is the old or the new one's, the
//      journal fits it and the rewrite is done for every reader (the next writer ends it).
//   4. FILE.journal removed, and the removal made durable (a sync of the folder), so that
//      no journal comes back after a power cut to meet a table changed since.
//
// Before anything reads the table, under the lock, the journal is looked at and is one of
// four kinds, told apart in this order (see look_at_journal):
//   untrusted   it fails the trust rule (journal_trust): never applied, never removed, never
//               in the way of reads, adds, deletes and edits; only a new rewrite, which
//               needs the name for its own journal, is refused.
//   incomplete  trusted, but cut off while it was written (the table never changed for it):
//               removed.
//   fitting     trusted, whole, of this file, and every 512-byte block of the table is its
//               old or its new table's: a writer copies it in, syncs, removes it and syncs
//               the folder before it changes anything; a copy that may only read reads the
//               table as its new table until a writer ends it.
//   stale       trusted and whole, but not fitting (or of a maker whose groups cannot be
//               looked up): never applied and never removed, since a table changed since
//               it was written may hold changes reported done; every change is refused
//               while it stands, and reads go on with a warning. A table write that stopped
//               inside a block and was then cut leaves one: that block is part old, part new.
// Bytes of the file after slot 124 are never touched.
#pragma once

#include <string>

#include "platform/file_system.h"
#include "studentfile/alumno.h"

namespace studentfile {

// The side files of the data file `path`.
std::string backup_path(const std::string& path);   // path + ".bak"
std::string journal_path(const std::string& path);  // path + ".journal"

// What the journal beside a data file is, looked at under the data file's lock.
enum class JournalState {
  kNone,        // no journal
  kIncomplete,  // trusted, but cut off while it was written: the table never changed for it
  kFits,        // trusted, whole, of this file, and every block is one of its two tables'
  kStale,       // trusted and whole, but of another file, or of a table changed since, or
                // of a maker whose groups cannot be looked up
  kUntrusted,   // could have been made by someone who may not write the data file
};

struct JournalLook {
  JournalState state = JournalState::kNone;
  // Why the journal was set aside (stale, untrusted, or not removable), in Spanish, for
  // the operator: "" when there is nothing to tell.
  std::string note;
  bool remains = false;        // a journal still stands under the name after the look
  bool applied = false;        // it fitted and finish_rewrite copied its table in
  bool maker_unknown = false;  // stale because its maker's groups could not be looked up
  // Stale, its table half written: every block the old or the new table's, or the new
  // one's up to a point inside it and the old one's after, as a write that stopped there
  // leaves it.
  bool half_written = false;
  // Stale, and FILE.bak holds the table the journal was written from, on this file: copied
  // back in, the journal fits.
  bool backup_fits = false;
  // The table it holds, when it fits; not cleared otherwise: a look happens under every
  // lock, and clearing 8 KiB each time was most of a lookup's own work.
  TableBytes after;
};

// The unit in which a cut or a power cut tears the write of the table: a disk persists
// whole sectors of 512 bytes, and the page cache may persist the table's pages in any
// order. The table's last block is its 8250 % 512 = 58-byte tail.
inline constexpr std::size_t kFitBlockBytes = 512;

// Whether the table `now` is one a rewrite from `before` to `after` (each kTableBytes) can
// have left: every 512-byte block of it that of one of the two tables, in any mix. Never
// byte by byte nor slot by slot: a delete changes one byte of a slot, which may well be the
// byte the other table has there, and a table changed since the journal was written must
// never be written over.
bool table_fits(const TableBytes& now, const unsigned char* before, const unsigned char* after);

// The one rule by which a journal is trusted. A journal is applied only if whoever made it
// could have written the data file itself, so that applying it grants nothing its maker
// did not already have. Its maker is its owner, never its group (a setgid folder hands its
// own group to every file made in it). The maker may write the data file when it is the
// data file's owner or root; or, the data file having no access ACL, when everyone may
// write it, or when its group may and that group is one of the maker's own (the user
// database's, fs.user_groups). With an access ACL only the owner's and root's journals are
// trusted: the group bits are then the ACL's mask, which says nothing of who is in it. The
// journal must be a regular file (opened without following a link) with one name, and its
// own permission bits must let write no one the data file would not let write.
enum class Trust {
  kTrusted,
  kUntrusted,
  kMakerUnknown,  // trusted only if its maker's groups were known, and they cannot be looked up
};
struct TrustVerdict {
  Trust trust = Trust::kTrusted;
  std::string why;  // Spanish, for the operator; "" when trusted
};
TrustVerdict journal_trust(platform::FileSystem& fs, const platform::FileInfo& data, bool data_acl,
                           const platform::FileInfo& journal);

// Looks at the journal of `data` (open, named `path` by its real name, its lock held by
// the caller) without changing anything. Fails only when the data file itself cannot be
// looked at or read; a journal that cannot be opened or read is `untrusted`.
platform::FileStatus look_at_journal(platform::FileSystem& fs, const platform::FileHandle& data,
                                     const std::string& path, JournalLook& look);

// The permission bits of a side file of a data file of mode `data_mode`: never wider.
inline unsigned side_file_mode(unsigned data_mode) { return data_mode & 0666; }
// The permission bits a new side file `made` is narrowed to, for the data file `data`: none
// the data file lacks, and no group bits where its group is not the data file's.
inline unsigned narrowed_side_file_mode(const platform::FileInfo& made,
                                        const platform::FileInfo& data) {
  const unsigned mode = made.mode & side_file_mode(data.mode);
  return made.group != data.group ? mode & ~0070u : mode;
}

// How a rewrite ended.
enum class RewriteEnd {
  kNotDone,          // failed before its journal was durable: the table is as it was
  kDone,             // the new table written and synced, its journal removed
  kDoneJournalLeft,  // the new table written and synced; its journal could not be removed
  kDecided,          // its journal durable, the table's write failed, but every block of the
                     // table is old or new: the journal fits, and the next writer ends it
  kTorn,             // its journal durable, the table's write failed, and the table is now
                     // neither (a block part written) or could not be read back
};
// Whether the rewrite counts as done for the one who asked for it: the new table is what
// every reader sees from now on.
inline bool rewrite_done(RewriteEnd end) {
  return end == RewriteEnd::kDone || end == RewriteEnd::kDoneJournalLeft ||
         end == RewriteEnd::kDecided;
}

// Rewrites the table of the data file `data` (open for writing, named `path` by its real
// name, the exclusive lock held by the caller) from `before` (what it holds now: its first
// min(size, 8250) bytes, `before_size` of them, zeros after) to `after`, by the steps
// above. The side files are made anew (never through a file already under the name) with
// the data file's permission bits, never wider, and synced. The journal is judged by
// journal_trust as soon as it is made, before anything is written in it: one that would
// not be trusted is removed and the rewrite refused (EPERM, "su diario no seria de
// confianza: ..."). A journal already under the name is never replaced: the rewrite fails
// with EEXIST naming it. `end` says how it ended; the status is the failure, if any (for
// kDoneJournalLeft, the removal's).
enum class Backup { kKeep, kNone };  // whether step 1 makes FILE.bak
platform::FileStatus rewrite_table(platform::FileSystem& fs, const platform::FileHandle& data,
                                   const std::string& path, const TableBytes& before,
                                   std::size_t before_size, const TableBytes& after, Backup backup,
                                   RewriteEnd& end);

// Ends an unfinished rewrite of `data` (open for writing, named `path` by its real name,
// the exclusive lock held by the caller): look_at_journal, then a journal that fits is
// copied in, synced and removed (look.applied), an incomplete one removed, a stale or
// untrusted one left alone. Fails only when the data file could not be read or written; a
// journal that cannot be removed is left (look.remains), and told in look.note.
platform::FileStatus finish_rewrite(platform::FileSystem& fs, const platform::FileHandle& data,
                                    const std::string& path, JournalLook& look);

}  // namespace studentfile
