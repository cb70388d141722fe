/* The floors of the student file's operations: the system calls each needs and nothing
 * else, in C. The benchmark program times each beside the real operation, one after the
 * other on the same file; the floor programs (insert_floor, lookup_floor) run them alone. */
#ifndef ALUMNOS_BENCH_FLOOR_OPS_H
#define ALUMNOS_BENCH_FLOOR_OPS_H

#ifdef __cplusplus
extern "C" {
#endif

/* A durable insertion: one pwrite of the 66-byte record at slot `slot`, one fdatasync.
 * 0 on success. */
int floor_insert(int fd, const unsigned char record[66], int slot);

/* A lookup found in its home slot: the shared flock, the look at which file `path` names
 * (statx of type, inode, links and size), one pread of the 66-byte slot, the unlock.
 * 0 on success. */
int floor_lookup(int fd, const char* path, int slot, unsigned char out[66]);

/* The same with the look for the journal of a cut rewrite that every lock makes: a statx
 * of the type of the name `journal`, not following a link, which finds nothing there.
 * 0 on success. */
int floor_lookup_journal(int fd, const char* path, const char* journal, int slot,
                         unsigned char out[66]);

/* The clock both are timed by, in ns. */
double floor_now_ns(void);

#ifdef __cplusplus
}
#endif

#endif
