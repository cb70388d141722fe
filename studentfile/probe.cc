// The probe follows the program's loop step by step (read the home slot, then read next
// with direccion wrapping after slot 124), so the decisions, and the slots read on the way,
// are those of the program on the same table.
#include "studentfile/probe.h"

namespace studentfile {

namespace {

std::int16_t next_slot(std::int16_t slot) {
  return slot == kLastSlot ? std::int16_t{0} : static_cast<std::int16_t>(slot + 1);
}

}  // namespace

std::int16_t calcular_direccion(std::uint32_t ci) {
  const std::uint32_t r = ci % static_cast<std::uint32_t>(divisor);
  return static_cast<std::int16_t>(r > static_cast<std::uint32_t>(kLastSlot) ? 0 : r);
}

ProbeEnd probe_walk(std::int16_t home, SlotReader read,
                    FunctionRef<bool(int slot, const alumno& reg)> wanted, alumno& reg) {
  if (!read(home, reg)) return {LookupResult::kReadError, home};
  if (wanted(home, reg)) return {LookupResult::kFound, home};
  // The home slot never stops the walk, even never used: a record may have gone past it.
  std::int16_t direccion = home;
  for (;;) {
    const std::int16_t next = next_slot(direccion);
    if (!read(next, reg)) return {LookupResult::kReadError, direccion};
    direccion = next;
    if (wanted(direccion, reg)) return {LookupResult::kFound, direccion};
    if (never_used(reg) || direccion == home) return {LookupResult::kNotFound, direccion};
  }
}

ProbeEnd probe_lookup(std::uint32_t key, SlotReader read, alumno& reg) {
  return probe_walk(
      calcular_direccion(key), read, [key](int, const alumno& r) { return live_record_of(r, key); },
      reg);
}

InsertPlace probe_insert(const alumno& reg, SlotReader read) {
  const std::int16_t home = calcular_direccion(reg.ci);
  alumno aux = empty_alumno();
  // A slot we cannot read might hold anything: nothing is decided.
  if (!read(home, aux)) return {InsertResult::kReadError, home};
  if (live_record_of(aux, reg.ci)) return {InsertResult::kDuplicate, home};
  if (aux.ci == 0) return {InsertResult::kStored, home};
  if (aux.ci == reg.ci) return {InsertResult::kStored, home};  // over its own deleted record

  std::int16_t direccion = home;
  for (;;) {
    const std::int16_t next = next_slot(direccion);
    if (!read(next, aux)) return {InsertResult::kReadError, direccion};
    direccion = next;
    if (aux.ci == reg.ci) {
      // Its own deleted record, away from home: the student comes back in that slot, where
      // lookups find it. CI 0 stands apart, as 0 also marks a never-used slot.
      if (deleted_record_of(aux, reg.ci)) return {InsertResult::kStored, direccion};
      return {InsertResult::kDuplicate, direccion};
    }
    if (aux.ci == 0) return {InsertResult::kStored, direccion};
    if (direccion == home) return {InsertResult::kFull, direccion};
  }
}

}  // namespace studentfile
