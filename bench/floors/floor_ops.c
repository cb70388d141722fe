/* The floors of the student file's operations (see floor_ops.h). */
#define _GNU_SOURCE
#include "floor_ops.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

/* The operations here are bare sequences of system calls on a descriptor the caller keeps open.
   Slots lie end to end, so slot 111 starts at byte 7326, and a transfer of fewer than 66 bytes
   counts as failure. */
int floor_insert(int fd, const unsigned char record[66], int slot) {
  if (pwrite(fd, record, 66, (off_t)slot * 66) != 66) return -1;
  return fdatasync(fd);
}

int floor_lookup(int fd, const char* path, int slot, unsigned char out[66]) {
  struct statx stx;
  if (flock(fd, LOCK_SH) != 0) return -1;
  const int ok =
      statx(AT_FDCWD, path, 0, STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE, &stx) == 0 &&
      pread(fd, out, 66, (off_t)slot * 66) == 66;
  /* The unlock comes first in the condition so that it runs even when the statx or the pread
     failed; otherwise the shared lock would stay on the caller's descriptor. */
  return flock(fd, LOCK_UN) == 0 && ok ? 0 : -1;
}

int floor_lookup_journal(int fd, const char* path, const char* journal, int slot,
                         unsigned char out[66]) {
  struct statx stx, none;
  if (flock(fd, LOCK_SH) != 0) return -1;
  const int ok =
      statx(AT_FDCWD, path, 0, STATX_TYPE | STATX_INO | STATX_NLINK | STATX_SIZE, &stx) == 0 &&
      statx(AT_FDCWD, journal, AT_SYMLINK_NOFOLLOW, STATX_TYPE, &none) != 0 &&
      pread(fd, out, 66, (off_t)slot * 66) == 66;
  return flock(fd, LOCK_UN) == 0 && ok ? 0 : -1;
}

double floor_now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e9 + (double)t.tv_nsec;
}
