// Encoding of the 66-byte record. Integers are written byte by byte, least significant
// first, so the file is the same whatever the host's byte order and the struct's padding.
#include "studentfile/alumno.h"

#include <cstring>

#include "studentfile/coding.h"

namespace studentfile {

void encode_alumno(const alumno& reg, unsigned char* out) {
  coding::put32(out + layout::kCiOffset, reg.ci);
  // The names go out as their 20 raw bytes, NUL and whatever follows it included, so a
  // record read and written back is unchanged byte for byte.
  std::memcpy(out + layout::kNombreOffset, reg.nombre, layout::kNameSize);
  std::memcpy(out + layout::kAppatOffset, reg.appat, layout::kNameSize);
  std::memcpy(out + layout::kApmatOffset, reg.apmat, layout::kNameSize);
  // borrado: the two's complement bits of the value, low byte first.
  coding::put16(out + layout::kBorradoOffset, static_cast<std::uint16_t>(reg.borrado));
}

alumno decode_alumno(const unsigned char* in) {
  alumno reg = empty_alumno();
  reg.ci = coding::get32(in + layout::kCiOffset);
  std::memcpy(reg.nombre, in + layout::kNombreOffset, layout::kNameSize);
  std::memcpy(reg.appat, in + layout::kAppatOffset, layout::kNameSize);
  std::memcpy(reg.apmat, in + layout::kApmatOffset, layout::kNameSize);
  // Modular since C++20: 0xFFFF reads as -1.
  reg.borrado = static_cast<std::int16_t>(coding::get16(in + layout::kBorradoOffset));
  return reg;
}

bool same_bytes(const alumno& a, const alumno& b) {
  unsigned char ea[t_reg], eb[t_reg];
  encode_alumno(a, ea);
  encode_alumno(b, eb);
  return std::memcmp(ea, eb, t_reg) == 0;
}

}  // namespace studentfile
