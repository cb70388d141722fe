/* The floor of `export --format=xlsx --output=BOOK` as a program: the same sheet written with
 * libxlsxwriter, linked and called directly, and made durable the same way: the table read
 * in one pread under a shared flock, the workbook made in an unnamed file (O_TMPFILE)
 * beside BOOK and given to the library as /proc/self/fd/N, its permission bits set, fsync,
 * linked under the temporary name .BOOK.alumnos-tmp, renamed to BOOK, the folder fsynced.
 * No checks of BOOK or of the register's side files, no messages, no dlopen.
 *
 * Usage: xlsx_floor FILE BOOK [--no-sync]. --no-sync leaves out the two fsyncs (and writes
 * BOOK by the library's own name and a rename, as the program did before it synced). */
#define _GNU_SOURCE /* O_TMPFILE */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

enum { kSlots = 125, kSlotBytes = 66, kNameBytes = 20 };

/* A name: its bytes up to the first NUL, at most 20 (the program writes UTF-8 as it
 * stands; the bench's names are ASCII). */
static void name_at(const unsigned char* slot, int at, char out[kNameBytes + 1]) {
  memcpy(out, slot + at, kNameBytes);
  out[kNameBytes] = '\0';
}

static unsigned le32(const unsigned char* p) {
  return (unsigned)p[0] | (unsigned)p[1] << 8 | (unsigned)p[2] << 16 | (unsigned)p[3] << 24;
}

static double digits(unsigned n) {
  double d = 1;
  while (n >= 10) n /= 10, ++d;
  return d;
}

static int fill(const char* book_name, const unsigned char* table) {
  lxw_workbook* book = workbook_new(book_name);
  if (book == NULL) return 1;
  lxw_worksheet* ws = workbook_add_worksheet(book, "alumnos");
  lxw_format* bold = workbook_add_format(book);
  format_set_bold(bold);
  static const char* heads[4] = {"ci", "nombre", "appat", "apmat"};
  double widths[4];
  for (int c = 0; c < 4; ++c) widths[c] = (double)strlen(heads[c]) + 2;
  for (int c = 0; c < 4; ++c) worksheet_write_string(ws, 0, (lxw_col_t)c, heads[c], bold);
  lxw_row_t row = 1;
  for (int s = 0; s < kSlots; ++s) {
    const unsigned char* slot = table + s * kSlotBytes;
    const unsigned ci = le32(slot);
    if (ci == 0 || slot[64] != 1 || slot[65] != 0) continue;
    worksheet_write_number(ws, row, 0, (double)ci, NULL);
    if (digits(ci) + 2 > widths[0]) widths[0] = digits(ci) + 2;
    for (int f = 0; f < 3; ++f) {
      char name[kNameBytes + 1];
      name_at(slot, 4 + f * kNameBytes, name);
      worksheet_write_string(ws, row, (lxw_col_t)(f + 1), name, NULL);
      if ((double)strlen(name) + 2 > widths[f + 1]) widths[f + 1] = (double)strlen(name) + 2;
    }
    ++row;
  }
  for (int c = 0; c < 4; ++c) worksheet_set_column(ws, (lxw_col_t)c, (lxw_col_t)c, widths[c], NULL);
  worksheet_freeze_panes(ws, 1, 0);
  return workbook_close(book) == LXW_NO_ERROR ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const char* file = argv[1];
  const char* book = argv[2];
  const int sync = !(argc > 3 && strcmp(argv[3], "--no-sync") == 0);
  unsigned char table[kSlots * kSlotBytes];
  const int data = open(file, O_RDONLY | O_CLOEXEC);
  if (data < 0 || flock(data, LOCK_SH) != 0) return 1;
  if (pread(data, table, sizeof table, 0) != (ssize_t)sizeof table) return 1;
  struct stat st;
  if (fstat(data, &st) != 0) return 1;
  flock(data, LOCK_UN);
  close(data);

  /* The folder and the names beside BOOK. */
  char folder[4096], temporary[4200];
  const char* slash = strrchr(book, '/');
  if (slash == NULL) {
    strcpy(folder, ".");
    snprintf(temporary, sizeof temporary, ".%s.alumnos-tmp", book);
  } else {
    snprintf(folder, sizeof folder, "%.*s", (int)(slash - book), book);
    snprintf(temporary, sizeof temporary, "%s/.%s.alumnos-tmp", folder, slash + 1);
  }
  if (!sync) {
    if (fill(temporary, table) != 0) return 1;
    chmod(temporary, st.st_mode & 0666);
    return rename(temporary, book) == 0 ? 0 : 1;
  }
  const int fd = open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return 1;
  char self[64];
  snprintf(self, sizeof self, "/proc/self/fd/%d", fd);
  if (fill(self, table) != 0) return 1;
  if (fchmod(fd, st.st_mode & 0666) != 0 || fsync(fd) != 0) return 1;
  unlink(temporary);
  if (linkat(AT_FDCWD, self, AT_FDCWD, temporary, AT_SYMLINK_FOLLOW) != 0) return 1;
  if (rename(temporary, book) != 0) return 1;
  close(fd);
  const int dir = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0 || fsync(dir) != 0) return 1;
  close(dir);
  return 0;
}
