/* The floor of a durable insertion as a program: floor_insert into slot 0 of FILE again and
 * again for SECONDS, slot 0 cleared after each one outside the timed part.
 *
 * Usage: insert_floor FILE SECONDS. Prints the mean time of one insertion, in ns. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "floor_ops.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int fd = open(argv[1], O_RDWR | O_CLOEXEC);
  if (fd < 0) return 2;
  const double budget = atof(argv[2]) * 1e9;
  unsigned char record[66], zeros[66];
  memset(record, 'a', sizeof record);
  memset(zeros, 0, sizeof zeros);
  double timed = 0;
  long n = 0;
  while (timed < budget) {
    const double t0 = floor_now_ns();
    if (floor_insert(fd, record, 0) != 0) return 1;
    timed += floor_now_ns() - t0;
    ++n;
    if (pwrite(fd, zeros, sizeof zeros, 0) != (ssize_t)sizeof zeros) return 1;
  }
  printf("%.1f\n", timed / (double)n);
  return 0;
}
