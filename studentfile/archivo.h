// The student file alumno.dat: opening it in its three modes and reading and writing slots.
//
// The stream is a POSIX descriptor with its own position, so that "read next" follows the
// last slot read. Every write is followed by fdatasync before it is reported done, so a
// record stored or deleted survives the program being killed at the next prompt.
//
// Two copies of the program may share one alumno.dat. Whole operations (lookup, insertion,
// deletion) hold an advisory flock(2) lock on the file: shared to read, exclusive from the
// first read to the write. No lock is held between operations, and so never while the
// program waits for a key.
#pragma once

#include <cstdint>

#include "studentfile/alumno.h"

// The open student file. Owned by one screen from its open to its close.
struct archivo {
  int fd = -1;
  long posicion = 0;        // byte offset where "read next" reads
  bool escritura = false;   // opened for read and write
  int lock_depth = 0;       // nesting of the operations that hold the lock
  int lock_kind = 0;        // LOCK_SH or LOCK_EX while lock_depth > 0
  // Set by the "wb+" open: the file is being made under a temporary name and appears as
  // `nombre` only when crear_archivo has written it whole.
  char temporal[256] = {};
  char nombre[256] = {};
  // Read cache: bytes of the file read during the current locked operation.
  unsigned char cache[max * t_reg] = {};
  long cache_begin = 0, cache_end = 0;  // cached byte range [begin, end)
  bool cache_valid = false;
  // Counters, for tests and measurements.
  long lecturas_registro = 0;  // records read (read slot / read next)
  long llamadas_read = 0;      // read system calls made
  long escrituras = 0;         // slot writes attempted
  long sincronizaciones = 0;   // fdatasync calls made

  archivo() = default;
  archivo(const archivo&) = delete;
  archivo& operator=(const archivo&) = delete;
  ~archivo();  // closes the file if a screen left it open (only on an abnormal way out)
};

// Opens `nombre` as fopen would with `modo`:
//   "rb+"  read and write an existing file; fails when it does not exist;
//   "wb+"  create it for read and write; the caller then runs crear_archivo, which makes
//          the file appear at full size, or not at all;
//   "rb"   read only; fails when it does not exist.
// Returns false with errno set on failure; fp is then closed.
bool abrir(archivo& fp, const char* nombre, const char* modo);

// Closes the file. Safe to call on a closed archivo.
void cerrar(archivo& fp);

// Writes the 125 slots, in order, as zero-byte records, syncs, and (after a "wb+" open)
// publishes the file under its name. If another copy of the program published the file
// first, fp is switched to that file unchanged. Returns false, with nothing left behind,
// if the file could not be made at full size.
bool crear_archivo(archivo& fp);

// Seeks to slot i and reads one record into reg. A slot wholly or partly past the end of
// the file reads as zero bytes where the file has none. Returns false only on a read error
// or an i outside 0..124; reg is then unchanged. Outside a bloqueo it takes the shared
// lock for this one read.
bool leer_slot(archivo& fp, int i, alumno& reg);

// Reads the record at the current position (the slot after the one read last); false
// after slot 124 without a rewind.
bool leer_siguiente(archivo& fp, alumno& reg);

// Seeks to slot i and writes reg there, then syncs. Returns true only when all 66 bytes
// were written and synced; false for an i outside 0..124. A write past the end extends the
// file to the end of that slot. Outside a bloqueo it takes the exclusive lock for itself.
bool escribir_slot(archivo& fp, int i, const alumno& reg);

// Seeks to byte 0.
void rebobinar(archivo& fp);

// Holds the file's advisory lock for one operation: shared for lookups, exclusive for
// changes. Nested guards share the outermost lock (an exclusive guard inside a shared one
// is not allowed). Also discards the read cache when the outermost guard ends.
class bloqueo {
 public:
  bloqueo(archivo& fp, bool exclusivo);
  ~bloqueo();
  bloqueo(const bloqueo&) = delete;
  bloqueo& operator=(const bloqueo&) = delete;
  bool ok() const { return ok_; }  // false when the lock could not be taken

 private:
  archivo& fp_;
  bool ok_;
};
