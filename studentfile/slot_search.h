// Placing and finding records in the 125 slots by CI: remainder hash, linear probing.
#pragma once

#include <cstdint>

#include "studentfile/alumno.h"
#include "studentfile/student_file.h"

// Home slot of a CI: ci mod 127, with 125 and 126 folded into slot 0.
std::int16_t calcular_direccion(std::uint32_t ci);

enum class LookupResult {
  found,       // reg holds the live record, direccion its slot
  not_found,   // no live record of that CI
  read_error,  // the file could not be locked or read: nothing is known (fp.failure says why)
};

// Finds the live record of `key`. On found reg holds it and direccion its slot; otherwise
// reg holds the last slot read. Holds a shared lock for the whole search.
LookupResult localizar(StudentFile& fp, std::uint32_t key, alumno& reg, std::int16_t& direccion);

enum class InsertResult {
  stored,       // written into exactly one slot, and synced
  duplicate,    // a live record of this CI stands in the way; nothing written
  full,         // no free slot; nothing written
  read_error,   // the file could not be locked or read; nothing written
  write_error,  // the write or its sync failed; the record may not be stored
};

// Places reg (borrado already 1). Holds an exclusive lock from the first read to the write.
// A deleted record of the same CI, met at home or while probing, is written over in its
// slot, so a deleted student can always be added again.
InsertResult insertar(StudentFile& fp, const alumno& reg);

enum class DeleteResult {
  deleted,      // borrado cleared in the slot and synced
  not_found,    // the slot no longer holds the record shown; nothing written
  read_error,   // the slot could not be read again; nothing written
  write_error,  // the lock could not be taken, or the write or its sync failed
};

// Under the exclusive lock, re-reads slot direccion and, only if it still holds exactly
// the live record `shown` (all 66 bytes: the record as the screen showed it), writes it
// back with borrado 0. Nothing else of the slot changes. When the slot holds something
// else, the live record of shown's CI is looked up again under the same lock (a purge in
// another copy may have moved it) and deleted in its new slot if it is still the very
// record shown. If another copy deleted it, or stored the CI again with other names,
// nothing is written and the record counts as not there. A direccion outside 0..124 is
// not_found.
DeleteResult delete_record(StudentFile& fp, std::int16_t direccion, const alumno& shown);
