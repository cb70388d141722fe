/* The floor of a lookup found in its home slot as a program: floor_lookup of SLOT in FILE
 * again and again for SECONDS.
 *
 * Usage: lookup_floor FILE SLOT SECONDS. Prints the mean time of one lookup, in ns. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>

#include "floor_ops.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 2;
  const int slot = atoi(argv[2]);
  const double budget = atof(argv[3]) * 1e9;
  unsigned char out[66];
  long n = 0;
  const double start = floor_now_ns();
  double elapsed = 0;
  while (elapsed < budget) {
    for (int i = 0; i < 1000; ++i, ++n) {
      if (floor_lookup(fd, argv[1], slot, out) != 0) return 1;
    }
    elapsed = floor_now_ns() - start;
  }
  printf("%.1f\n", elapsed / (double)n);
  return 0;
}
