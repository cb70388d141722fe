// Remainder hash with linear probing over the 125 slots.
//
// localizar and insertar follow the program's probe loop step by step (rewind, read the
// home slot, then read next with direccion wrapping through -1 after slot 124), so the
// slots they visit, and the order, are those of every earlier copy of the program on the
// same file. Each runs as one locked operation: the lock keeps another copy from changing
// a slot between our read of it and our decision, and lets the reads share one cache.
#include "studentfile/direccion.h"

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

bool localizar(archivo& fp, std::uint32_t key, alumno& reg, std::int16_t& direccion) {
  bloqueo lock(fp, false);
  if (!lock.ok()) return false;

  const std::int16_t home = calcular_direccion(key);
  rebobinar(fp);
  if (!leer_slot(fp, home, reg)) return false;
  direccion = home;
  if (live_record_of(reg, key)) return true;

  const std::int16_t origen = home;
  bool ban = false;
  bool encontrado = false;
  do {
    if (direccion == last_slot) {
      rebobinar(fp);
      direccion = -1;
    }
    if (!leer_siguiente(fp, reg)) return false;  // an unreadable file finds nothing
    if (live_record_of(reg, key)) encontrado = true;
    ++direccion;  // now the slot just read
    if (never_used(reg)) ban = true;
    if (direccion == origen) ban = true;  // the whole table has been read
  } while (!ban && !encontrado);
  return encontrado;
}

resultado_insertar insertar(archivo& fp, const alumno& reg) {
  // Exclusive from the first read to the write, so two copies never pick the same slot.
  bloqueo lock(fp, true);
  if (!lock.ok()) return resultado_insertar::error_escritura;

  const auto store = [&](std::int16_t slot) {
    return escribir_slot(fp, slot, reg) ? resultado_insertar::almacenado
                                        : resultado_insertar::error_escritura;
  };

  const std::int16_t home = calcular_direccion(reg.ci);
  alumno aux = alumno_vacio();
  rebobinar(fp);
  // A slot we cannot read might hold anything: write nothing and report the failure.
  if (!leer_slot(fp, home, aux)) return resultado_insertar::error_escritura;
  if (live_record_of(aux, reg.ci)) return resultado_insertar::repetido;
  if (aux.ci == 0) return store(home);
  if (aux.ci == reg.ci) return store(home);  // over its own deleted record

  const std::int16_t origen = home;
  std::int16_t direccion = home;
  for (;;) {
    if (direccion == last_slot) {
      rebobinar(fp);
      direccion = -1;
    }
    if (!leer_siguiente(fp, aux)) return resultado_insertar::error_escritura;
    if (aux.ci == reg.ci) return resultado_insertar::repetido;  // live or deleted
    ++direccion;
    if (aux.ci == 0) return store(direccion);
    if (direccion == origen) return resultado_insertar::lleno;
  }
}

resultado_baja dar_de_baja(archivo& fp, std::int16_t direccion, const alumno& mostrado) {
  if (direccion < 0 || direccion > last_slot) return resultado_baja::no_existe;
  bloqueo lock(fp, true);
  if (!lock.ok()) return resultado_baja::error_escritura;

  // The slot is read again under the lock: another copy may have deleted the record, or
  // deleted it and stored the same CI again with other names, while the operator looked at
  // it. Only the very record shown is deleted. Decoding and encoding keep all 66 bytes, so
  // the write changes borrado alone.
  alumno reg = alumno_vacio();
  if (!leer_slot(fp, direccion, reg)) return resultado_baja::error_escritura;
  if (!live_record_of(reg, mostrado.ci) || !same_bytes(reg, mostrado)) {
    return resultado_baja::no_existe;
  }
  reg.borrado = 0;
  return escribir_slot(fp, direccion, reg) ? resultado_baja::eliminado
                                           : resultado_baja::error_escritura;
}
