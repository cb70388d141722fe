// What the commands must know of the places their output goes, beyond the calls of the
// student file's file system: which file standard output is, and whether a folder's names
// are compared ignoring letter case.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace platform {

class OutputFiles {
 public:
  virtual ~OutputFiles() = default;
  // Which file standard output is (as fstat tells it: its device, inode and whether it is
  // a regular file), and whether it is a terminal. False when it is closed.
  virtual bool standard_output(FileInfo& info, bool& terminal) const = 0;
  // Whether two names that differ only in letter case may name one file in the folder
  // `directory` (FAT, exFAT, NTFS, SMB shares, a case-folding folder of ext4). True too
  // when that cannot be told: a caller keeping names apart then keeps more apart.
  virtual bool ignores_case(const std::string& directory) const = 0;
};

}  // namespace platform
