// Placing and finding records in the 125 slots by CI: remainder hash, linear probing.
#pragma once

#include <cstdint>

#include "studentfile/alumno.h"
#include "studentfile/archivo.h"

// Home slot of a CI: ci mod 127, with 125 and 126 folded into slot 0.
std::int16_t calcular_direccion(std::uint32_t ci);

// Finds the live record of `key`. On success reg holds it and direccion its slot; on
// failure reg holds the last slot read. Holds a shared lock for the whole search. Also
// false, with errno set, when the file cannot be locked or read.
bool localizar(archivo& fp, std::uint32_t key, alumno& reg, std::int16_t& direccion);

enum class resultado_insertar {
  almacenado,       // written into exactly one slot, and synced
  repetido,         // a record of this CI stands in the way; nothing written
  lleno,            // no free slot; nothing written
  error_escritura,  // the write or its sync failed; the record may not be stored (also
                    // when the file could not be locked or read: then nothing was written)
};

// Places reg (borrado already 1). Holds an exclusive lock from the first read to the write.
resultado_insertar insertar(archivo& fp, const alumno& reg);

enum class resultado_baja {
  eliminado,        // borrado cleared in the slot and synced
  no_existe,        // the slot no longer holds the live record of that CI; nothing written
  error_escritura,  // the write or its sync failed (or the lock or the re-read did)
};

// Under the exclusive lock, re-reads slot direccion and, only if it still holds exactly
// the live record `mostrado` (all 66 bytes: the record as the screen showed it), writes it
// back with borrado 0. Nothing else of the slot changes. If another copy changed the slot
// meanwhile (deleted it, or stored the CI again with other names), nothing is written and
// the record counts as not there. A direccion outside 0..124 is no_existe.
resultado_baja dar_de_baja(archivo& fp, std::int16_t direccion, const alumno& mostrado);
