// Placing and finding records in the 125 slots by CI: remainder hash, linear probing, as
// pure decisions over a reader of slots. The student file's localizar and insertar run
// them over the file (studentfile/slot_search.h); the import and purge trial over a table
// in memory; check over the table it read.
//
// Every probe visits the slots in the program's own order: the home slot, then each next
// slot, wrapping after slot 124, and the home slot once more after a whole round. So the
// slots read, and the order, are those of every earlier copy of the program on the same
// file.
#pragma once

#include <cstdint>

#include "studentfile/alumno.h"
#include "studentfile/function_ref.h"

namespace studentfile {

// Reads slot i (0..124) into reg; false when it could not be read: nothing is known then.
using SlotReader = FunctionRef<bool(int slot, alumno& reg)>;

// Home slot of a CI: ci mod 127, with 125 and 126 folded into slot 0.
std::int16_t calcular_direccion(std::uint32_t ci);

enum class LookupResult {
  kFound,      // reg holds the live record, direccion its slot
  kNotFound,   // no live record of that CI
  kReadError,  // the file could not be locked or read: nothing is known (fp.failure says why)
};

struct ProbeEnd {
  LookupResult result;
  std::int16_t slot;  // found: the slot; not_found: the last slot read
};

// The lookup's walk from `home`: reads the home slot, then the next ones, until `wanted`
// takes the record read (found), a never-used slot is read past the home slot, or the
// walk is back at home (not_found). reg holds the last record read. A failed read ends the
// walk with read_error.
ProbeEnd probe_walk(std::int16_t home, SlotReader read,
                    FunctionRef<bool(int slot, const alumno& reg)> wanted, alumno& reg);

// The lookup of the live record of `key`: probe_walk from its home slot.
ProbeEnd probe_lookup(std::uint32_t key, SlotReader read, alumno& reg);

enum class InsertResult {
  kStored,      // written into exactly one slot, and synced
  kDuplicate,   // a live record of this CI stands in the way; nothing written
  kFull,        // no free slot; nothing written
  kReadError,   // the file could not be locked or read; nothing written
  kWriteError,  // the write or its sync failed; the record may not be stored
};

struct InsertPlace {
  InsertResult result;  // stored: reg goes into `slot`; never write_error (nothing is written)
  std::int16_t slot;
};

// Where insertar puts reg (borrado already 1): the first slot of the walk with CI 0, or a
// deleted record of the same CI, met at home or while probing (so a deleted student can
// always be added again); duplicate when a live record of its CI comes first; full after a
// whole round.
InsertPlace probe_insert(const alumno& reg, SlotReader read);

}  // namespace studentfile
