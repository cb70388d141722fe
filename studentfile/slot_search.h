// Placing, finding and deleting records in the student file: the probe of
// studentfile/probe.h over the file's slots, each as one locked operation.
#pragma once

#include <cstdint>

#include "studentfile/alumno.h"
#include "studentfile/probe.h"
#include "studentfile/student_file.h"

namespace studentfile {

// Finds the live record of `key`. On found reg holds it and direccion its slot; otherwise
// reg holds the last slot read. Holds a shared lock for the whole search.
LookupResult localizar(StudentFile& fp, std::uint32_t key, alumno& reg, std::int16_t& direccion);

// Places reg (borrado already 1). Holds an exclusive lock from the first read to the write.
// A deleted record of the same CI, met at home or while probing, is written over in its
// slot, so a deleted student can always be added again.
InsertResult insertar(StudentFile& fp, const alumno& reg);

enum class DeleteResult {
  kDeleted,     // borrado cleared in the slot and synced
  kNotFound,    // no live record of the CI shown is left; nothing written
  kChanged,     // the CI is live, but its names changed since it was shown; nothing written
  kReadError,   // the slot could not be read again; nothing written
  kWriteError,  // the lock could not be taken, or the write or its sync failed
};

// Under the exclusive lock, re-reads slot direccion and, only if it still holds exactly
// the live record `shown` (all 66 bytes: the record as the screen showed it), writes it
// back with borrado 0. Nothing else of the slot changes. When the slot holds something
// else, the live record of shown's CI is looked up again under the same lock (a purge in
// another copy may have moved it) and deleted in its new slot if it is still the very
// record shown. If another copy deleted it, nothing is written and the record counts as
// not there (kNotFound); if the CI is live but its names are not those shown (edited, or
// deleted and stored again), nothing is written and it counts as changed (kChanged). A
// direccion outside 0..124 is kNotFound.
DeleteResult delete_record(StudentFile& fp, std::int16_t direccion, const alumno& shown);

}  // namespace studentfile
