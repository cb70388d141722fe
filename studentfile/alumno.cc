// Encoding of the 66-byte record. Integers are written byte by byte, least significant
// first, so the file is the same whatever the host's byte order and the struct's padding.
#include "studentfile/alumno.h"

#include <cstring>

#include "studentfile/coding.h"

void encode_alumno(const alumno& reg, unsigned char* out) {
  coding::put32(out + layout::ci_offset, reg.ci);
  // The names go out as their 20 raw bytes, NUL and whatever follows it included, so a
  // record read and written back is unchanged byte for byte.
  std::memcpy(out + layout::nombre_offset, reg.nombre, layout::name_size);
  std::memcpy(out + layout::appat_offset, reg.appat, layout::name_size);
  std::memcpy(out + layout::apmat_offset, reg.apmat, layout::name_size);
  // borrado: the two's complement bits of the value, low byte first.
  coding::put16(out + layout::borrado_offset, static_cast<std::uint16_t>(reg.borrado));
}

alumno decode_alumno(const unsigned char* in) {
  alumno reg = empty_alumno();
  reg.ci = coding::get32(in + layout::ci_offset);
  std::memcpy(reg.nombre, in + layout::nombre_offset, layout::name_size);
  std::memcpy(reg.appat, in + layout::appat_offset, layout::name_size);
  std::memcpy(reg.apmat, in + layout::apmat_offset, layout::name_size);
  // Modular since C++20: 0xFFFF reads as -1.
  reg.borrado = static_cast<std::int16_t>(coding::get16(in + layout::borrado_offset));
  return reg;
}

alumno empty_alumno() {
  alumno reg{};
  return reg;
}

bool same_bytes(const alumno& a, const alumno& b) {
  unsigned char ea[t_reg], eb[t_reg];
  encode_alumno(a, ea);
  encode_alumno(b, eb);
  return std::memcmp(ea, eb, t_reg) == 0;
}
