// localizar and insertar run the probe (studentfile/probe.h) over the file's slots, read
// one by one with read_slot. Each runs as one locked operation: the lock keeps another copy
// from changing a slot between our read of it and our decision, and lets the reads share
// one cache.
#include "studentfile/slot_search.h"

namespace studentfile {

LookupResult localizar(StudentFile& fp, std::uint32_t key, alumno& reg, std::int16_t& direccion) {
  FileLock lock(fp, false);
  if (!lock.ok()) return LookupResult::kReadError;
  const ProbeEnd end = probe_lookup(
      key, [&fp](int slot, alumno& r) { return fp.read_slot(slot, r); }, reg);
  if (end.result != LookupResult::kReadError) direccion = end.slot;
  return end.result;
}

InsertResult insertar(StudentFile& fp, const alumno& reg) {
  // Exclusive from the first read to the write, so two copies never pick the same slot.
  // A lock that cannot be had means nothing could be read: the slot is not known; a lock
  // refused because no change may be made now is a write refused.
  FileLock lock(fp, true);
  if (!lock.ok()) return fp.change_refused() ? InsertResult::kWriteError : InsertResult::kReadError;
  const InsertPlace place =
      probe_insert(reg, [&fp](int slot, alumno& r) { return fp.read_slot(slot, r); });
  if (place.result != InsertResult::kStored) return place.result;
  return fp.write_slot(place.slot, reg) ? InsertResult::kStored : InsertResult::kWriteError;
}

DeleteResult delete_record(StudentFile& fp, std::int16_t direccion, const alumno& shown) {
  if (direccion < 0 || direccion > kLastSlot) return DeleteResult::kNotFound;
  FileLock lock(fp, true);
  if (!lock.ok()) return DeleteResult::kWriteError;

  // The slot is read again under the lock: another copy may have deleted the record, or
  // deleted it and stored the same CI again with other names, while the operator looked at
  // it. Only the very record shown is deleted. Decoding and encoding keep all 66 bytes, so
  // the write changes borrado alone.
  alumno reg = empty_alumno();
  if (!fp.read_slot(direccion, reg)) return DeleteResult::kReadError;
  if (!live_record_of(reg, shown.ci) || !same_bytes(reg, shown)) {
    // A purge in another copy may have moved the record nearer its home slot meanwhile:
    // it is looked up again by its CI, still under the exclusive lock, and deleted where it
    // stands now if it is still the very record shown.
    const LookupResult found = localizar(fp, shown.ci, reg, direccion);
    if (found == LookupResult::kReadError) return DeleteResult::kReadError;
    if (found == LookupResult::kNotFound) return DeleteResult::kNotFound;
    // Another copy changed the record's names (or deleted it and stored the CI again):
    // the operator confirmed what was shown, not what stands there now.
    if (!same_bytes(reg, shown)) return DeleteResult::kChanged;
  }
  reg.borrado = 0;
  return fp.write_slot(direccion, reg) ? DeleteResult::kDeleted : DeleteResult::kWriteError;
}

}  // namespace studentfile
