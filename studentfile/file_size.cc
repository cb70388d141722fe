/*
 * Takes the size from the open handle, not the path; on failure, size keeps its old value.
 */
#include "studentfile/file_size.h"

#include <cerrno>

bool file_size(StudentFile& fp, long long& size) {
  if (!fp.file.is_open()) {
    fp.failure = platform::FileStatus::failure(platform::FileOp::stat, EBADF, fp.path);
    // Set last, as storing the status could itself change errno.
    errno = EBADF;
    return false;
  }
  platform::FileInfo info;
  const platform::FileStatus s = file_system().fstat(fp.file, info);
  if (!s.ok()) {
    fp.failure = s;
    errno = s.error();
    return false;
  }
  size = static_cast<long long>(info.size);
  return true;
}
