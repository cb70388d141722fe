#include "studentfile/file_size.h"

#include <sys/stat.h>

#include <cerrno>

bool file_size(const archivo& fp, long long& size) {
  if (fp.fd < 0) {
    errno = EBADF;
    return false;
  }
  struct stat st {};
  if (::fstat(fp.fd, &st) != 0) return false;
  size = static_cast<long long>(st.st_size);
  return true;
}
