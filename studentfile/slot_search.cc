// Remainder hash with linear probing over the 125 slots.
//
// localizar and insertar follow the program's probe loop step by step (rewind, read the
// home slot, then read next with direccion wrapping through -1 after slot 124), so the
// slots they visit, and the order, are those of every earlier copy of the program on the
// same file. Each runs as one locked operation: the lock keeps another copy from changing
// a slot between our read of it and our decision, and lets the reads share one cache.
#include "studentfile/slot_search.h"

#include <cstring>

namespace {

constexpr std::int16_t last_slot = max - 1;  // 124, where the probe wraps

bool live_record_of(const alumno& reg, std::uint32_t ci) {
  return reg.ci == ci && reg.borrado == 1;
}

bool never_used(const alumno& reg) { return reg.ci == 0 && reg.borrado == 0; }

// Whether two records are the same 66 bytes in the file.
bool same_bytes(const alumno& a, const alumno& b) {
  unsigned char ea[t_reg], eb[t_reg];
  encode_alumno(a, ea);
  encode_alumno(b, eb);
  return std::memcmp(ea, eb, t_reg) == 0;
}

}  // namespace

std::int16_t calcular_direccion(std::uint32_t ci) {
  const std::uint32_t r = ci % static_cast<std::uint32_t>(divisor);
  return static_cast<std::int16_t>(r > static_cast<std::uint32_t>(last_slot) ? 0 : r);
}

LookupResult localizar(StudentFile& fp, std::uint32_t key, alumno& reg,
                       std::int16_t& direccion) {
  FileLock lock(fp, false);
  if (!lock.ok()) return LookupResult::read_error;

  const std::int16_t home = calcular_direccion(key);
  rewind_file(fp);
  if (!read_slot(fp, home, reg)) return LookupResult::read_error;
  direccion = home;
  if (live_record_of(reg, key)) return LookupResult::found;

  const std::int16_t origen = home;
  bool ban = false;
  bool encontrado = false;
  do {
    if (direccion == last_slot) {
      rewind_file(fp);
      direccion = -1;
    }
    if (!read_next(fp, reg)) return LookupResult::read_error;
    if (live_record_of(reg, key)) encontrado = true;
    ++direccion;  // now the slot just read
    if (never_used(reg)) ban = true;
    if (direccion == origen) ban = true;  // the whole table has been read
  } while (!ban && !encontrado);
  return encontrado ? LookupResult::found : LookupResult::not_found;
}

InsertResult insertar(StudentFile& fp, const alumno& reg) {
  // Exclusive from the first read to the write, so two copies never pick the same slot.
  // A lock that cannot be had means nothing could be read: the slot is not known.
  FileLock lock(fp, true);
  if (!lock.ok()) return InsertResult::read_error;

  const auto store = [&](std::int16_t slot) {
    return write_slot(fp, slot, reg) ? InsertResult::stored : InsertResult::write_error;
  };

  const std::int16_t home = calcular_direccion(reg.ci);
  alumno aux = empty_alumno();
  rewind_file(fp);
  // A slot we cannot read might hold anything: write nothing and report the failure.
  if (!read_slot(fp, home, aux)) return InsertResult::read_error;
  if (live_record_of(aux, reg.ci)) return InsertResult::duplicate;
  if (aux.ci == 0) return store(home);
  if (aux.ci == reg.ci) return store(home);  // over its own deleted record

  const std::int16_t origen = home;
  std::int16_t direccion = home;
  for (;;) {
    if (direccion == last_slot) {
      rewind_file(fp);
      direccion = -1;
    }
    if (!read_next(fp, aux)) return InsertResult::read_error;
    ++direccion;  // now the slot just read
    if (aux.ci == reg.ci) {
      // Its own deleted record, away from home: the student comes back in that slot, where
      // lookups find it. CI 0 stands apart, as 0 also marks a never-used slot.
      if (reg.ci != 0 && aux.borrado == 0) return store(direccion);
      return InsertResult::duplicate;
    }
    if (aux.ci == 0) return store(direccion);
    if (direccion == origen) return InsertResult::full;
  }
}

DeleteResult delete_record(StudentFile& fp, std::int16_t direccion, const alumno& shown) {
  if (direccion < 0 || direccion > last_slot) return DeleteResult::not_found;
  FileLock lock(fp, true);
  if (!lock.ok()) return DeleteResult::write_error;

  // The slot is read again under the lock: another copy may have deleted the record, or
  // deleted it and stored the same CI again with other names, while the operator looked at
  // it. Only the very record shown is deleted. Decoding and encoding keep all 66 bytes, so
  // the write changes borrado alone.
  alumno reg = empty_alumno();
  if (!read_slot(fp, direccion, reg)) return DeleteResult::read_error;
  if (!live_record_of(reg, shown.ci) || !same_bytes(reg, shown)) {
    // A purge in another copy may have moved the record nearer its home slot meanwhile:
    // it is looked up again by its CI, still under the exclusive lock, and deleted where it
    // stands now if it is still the very record shown.
    const LookupResult found = localizar(fp, shown.ci, reg, direccion);
    if (found == LookupResult::read_error) return DeleteResult::read_error;
    if (found == LookupResult::not_found || !same_bytes(reg, shown)) {
      return DeleteResult::not_found;
    }
  }
  reg.borrado = 0;
  return write_slot(fp, direccion, reg) ? DeleteResult::deleted : DeleteResult::write_error;
}
