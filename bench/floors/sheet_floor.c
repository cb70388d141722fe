/* The floor of reading a class list kept as an .xlsx workbook: a C program that reads the
 * workbook file whole, opens it as a zip archive in memory with libzip, unpacks the members
 * the program reads (the package's relationships, the workbook, its relationships, the
 * shared strings, the first sheet, named here as LibreOffice and openpyxl name them) and
 * parses them with expat; of the sheet it keeps each cell's text (shared strings looked up)
 * and writes the rows as comma-separated lines. No checks of names or CIs, no student
 * file: what reading the sheet needs and nothing more. Linked with libzip and expat.
 * Usage: sheet_floor BOOK.xlsx > rows.csv */
#include <expat.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <zip.h>

struct text {
  char* s;
  size_t n, cap;
};

static void append(struct text* t, const char* s, size_t n) {
  if (t->n + n + 1 > t->cap) {
    t->cap = (t->n + n + 1) * 2;
    t->s = realloc(t->s, t->cap);
    if (t->s == NULL) exit(2);
  }
  memcpy(t->s + t->n, s, n);
  t->n += n;
  t->s[t->n] = '\0';
}

static char* member(zip_t* z, const char* name, size_t* size) {
  zip_file_t* f = zip_fopen(z, name, 0);
  struct text t = {0};
  char buf[65536];
  zip_int64_t n;
  if (f == NULL) return NULL;
  while ((n = zip_fread(f, buf, sizeof buf)) > 0) append(&t, buf, (size_t)n);
  zip_fclose(f);
  *size = t.n;
  return t.s;
}

/* Shared strings and the sheet, one parse each. */
struct state {
  char** strings;
  size_t nstrings, capstrings;
  struct text cur;
  int in_text, in_value, shared_cell, first_cell;
  struct text line;
};

static const char* local(const char* name) {
  const char* blank = strrchr(name, ' ');
  return blank ? blank + 1 : name;
}

static void XMLCALL chars(void* data, const XML_Char* s, int n) {
  struct state* st = data;
  if (st->in_text || st->in_value) append(&st->cur, s, (size_t)n);
}

static void XMLCALL sst_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  struct state* st = data;
  (void)attributes;
  if (strcmp(local(name), "si") == 0) st->cur.n = 0;
  if (strcmp(local(name), "t") == 0) st->in_text = 1;
}

static void XMLCALL sst_end(void* data, const XML_Char* name) {
  struct state* st = data;
  if (strcmp(local(name), "t") == 0) st->in_text = 0;
  if (strcmp(local(name), "si") == 0) {
    if (st->nstrings == st->capstrings) {
      st->capstrings = st->capstrings * 2 + 16;
      st->strings = realloc(st->strings, st->capstrings * sizeof *st->strings);
      if (st->strings == NULL) exit(2);
    }
    st->strings[st->nstrings++] = strndup(st->cur.s ? st->cur.s : "", st->cur.n);
  }
}

static void XMLCALL sheet_start(void* data, const XML_Char* name, const XML_Char** attributes) {
  struct state* st = data;
  const char* n = local(name);
  if (strcmp(n, "row") == 0) {
    st->line.n = 0;
    st->first_cell = 1;
  } else if (strcmp(n, "c") == 0) {
    st->shared_cell = 0;
    for (const XML_Char** a = attributes; *a; a += 2)
      if (strcmp(a[0], "t") == 0 && strcmp(a[1], "s") == 0) st->shared_cell = 1;
    st->cur.n = 0;
  } else if (strcmp(n, "v") == 0) {
    st->in_value = 1;
  } else if (strcmp(n, "t") == 0) {
    st->in_text = 1;
  }
}

static void XMLCALL sheet_end(void* data, const XML_Char* name) {
  struct state* st = data;
  const char* n = local(name);
  if (strcmp(n, "v") == 0) st->in_value = 0;
  if (strcmp(n, "t") == 0) st->in_text = 0;
  if (strcmp(n, "c") == 0) {
    const char* value = st->cur.s ? st->cur.s : "";
    size_t len = st->cur.n;
    if (st->shared_cell) {
      size_t k = (size_t)strtoul(value, NULL, 10);
      value = k < st->nstrings ? st->strings[k] : "";
      len = strlen(value);
    }
    if (!st->first_cell) append(&st->line, ",", 1);
    append(&st->line, value, len);
    st->first_cell = 0;
  } else if (strcmp(n, "row") == 0) {
    append(&st->line, "\n", 1);
    fwrite(st->line.s, 1, st->line.n, stdout);
  }
}

static int parse(const char* xml, size_t size, struct state* st, XML_StartElementHandler start,
                 XML_EndElementHandler end) {
  XML_Parser p = XML_ParserCreateNS(NULL, ' ');
  int ok;
  XML_SetUserData(p, st);
  XML_SetElementHandler(p, start, end);
  XML_SetCharacterDataHandler(p, chars);
  ok = XML_Parse(p, xml, (int)size, 1) == XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

static void XMLCALL no_start(void* d, const XML_Char* n, const XML_Char** a) {
  (void)d, (void)n, (void)a;
}
static void XMLCALL no_end(void* d, const XML_Char* n) { (void)d, (void)n; }

int main(int argc, char** argv) {
  static const char* const kParts[] = {"_rels/.rels", "xl/workbook.xml",
                                       "xl/_rels/workbook.xml.rels"};
  struct state st = {0};
  struct text book = {0};
  char buf[65536];
  size_t n, size;
  FILE* f;
  zip_error_t error;
  zip_source_t* source;
  zip_t* z;
  char* xml;
  if (argc != 2 || (f = fopen(argv[1], "rb")) == NULL) return 2;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) append(&book, buf, n);
  fclose(f);
  zip_error_init(&error);
  source = zip_source_buffer_create(book.s, book.n, 0, &error);
  if (source == NULL || (z = zip_open_from_source(source, ZIP_RDONLY, &error)) == NULL) return 1;
  for (size_t k = 0; k < sizeof kParts / sizeof *kParts; ++k) {
    if ((xml = member(z, kParts[k], &size)) == NULL || !parse(xml, size, &st, no_start, no_end))
      return 1;
    free(xml);
  }
  if ((xml = member(z, "xl/sharedStrings.xml", &size)) != NULL) {
    if (!parse(xml, size, &st, sst_start, sst_end)) return 1;
    free(xml);
  }
  if ((xml = member(z, "xl/worksheets/sheet1.xml", &size)) == NULL ||
      !parse(xml, size, &st, sheet_start, sheet_end))
    return 1;
  free(xml);
  zip_discard(z);
  return 0;
}
