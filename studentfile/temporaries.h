// New side files and new data files made where nothing of them is visible until they are
// whole, and what a maker cut off leaves behind, found and removed by the next opener.
//
// Where the file system has unnamed files (O_TMPFILE), a new file is written and synced
// with no name at all and then linked under its name; a kill before that leaves nothing.
// When the name is taken (a backup replacing the one before), the whole file is linked
// under a fixed temporary name first and then renamed over it: a kill between the two
// leaves a whole file under that temporary name, which the next opener of the data file
// recognises and removes. Where the file system has no unnamed files (FAT), the file is
// made under the temporary name itself; its maker holds the temporary's own exclusive
// lock from its making to its rename, so a temporary whose lock can be taken is one whose
// maker is gone.
#pragma once

#include <cstddef>
#include <string>

#include "platform/file_system.h"

namespace studentfile {

// The temporary name of the backup of the data file `path` (its real name): FILE.bak.new.
std::string backup_temporary_path(const std::string& path);
// The temporary name a new data file `path` (its real name) is made under where the file
// system has no unnamed files: ".NAME.new" beside it.
std::string creation_temporary_path(const std::string& path);

enum class LeftTemporary {
  kNone,     // nothing stands under the name (any longer)
  kInUse,    // its maker holds its lock: it is being made
  kForeign,  // not one the side-file rule trusts, or not to be opened: left as it is
};

// Removes the temporary `path` left by a maker that was cut off, looked at without
// following a link: a symbolic link is removed as a name (nothing is read through it);
// a regular file only when it passes the side-file trust rule (journal_trust) against
// `owner` (the data file, `owner_acl` when it has an access ACL; where there is no data
// file yet, its folder) and its own exclusive lock can be taken. A second name of the data file
// itself (a maker cut off between linking the new file and removing its temporary name) is removed
// as a name.
LeftTemporary remove_left_temporary(platform::FileSystem& fs, const std::string& path,
                                    const platform::FileInfo& owner, bool owner_acl);

// Takes the exclusive lock of the temporary `made` just made under `path`, and checks that
// the name still names it: `held` is false when an opener that found it unlocked removed
// it first (the maker then makes another). A file system without locks holds nothing and
// is taken as held.
platform::FileStatus hold_temporary(platform::FileSystem& fs, const platform::FileHandle& made,
                                    const std::string& path, bool& held);

// Makes the temporary `path` with the permission bits `mode` (less the umask) and takes
// its lock (hold_temporary), after removing one an earlier cut left there
// (remove_left_temporary against `owner` and `owner_acl`). Fails with EEXIST when one stands that
// may not be removed, and as a lock held elsewhere (FileOp::kLock, EWOULDBLOCK) while its maker
// holds it.
platform::FileStatus make_held_temporary(platform::FileSystem& fs, const std::string& path,
                                         unsigned mode, const platform::FileInfo& owner,
                                         bool owner_acl, platform::FileHandle& out);

// Writes the backup of the data file `path` (its real name, `data` its FileInfo, `data_acl`
// whether it has an access ACL): exactly
// `n` bytes, synced, with the data file's permission bits never wider, replacing the
// backup before only once whole. A temporary left by an earlier cut is removed as
// remove_left_temporary says; one that may not be removed fails the backup (EEXIST).
platform::FileStatus write_backup_file(platform::FileSystem& fs, const std::string& path,
                                       const platform::FileInfo& data, bool data_acl,
                                       const unsigned char* bytes, std::size_t n);

}  // namespace studentfile
