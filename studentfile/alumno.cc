// Encoding of the 66-byte record. Integers are written byte by byte, least significant
// first, so the file is the same whatever the host's byte order and the struct's padding.
#include "studentfile/alumno.h"

#include <cstring>

namespace {

void put_u32(unsigned char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFFu);
}

std::uint32_t get_u32(const unsigned char* in) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | in[i];
  return v;
}

void put_i16(unsigned char* out, std::int16_t v) {
  // Two's complement bits of the value, low byte first.
  const auto u = static_cast<std::uint16_t>(v);
  out[0] = static_cast<unsigned char>(u & 0xFFu);
  out[1] = static_cast<unsigned char>(u >> 8);
}

std::int16_t get_i16(const unsigned char* in) {
  const auto u = static_cast<std::uint16_t>(in[0] | (in[1] << 8));
  return static_cast<std::int16_t>(u);  // modular since C++20: 0xFFFF reads as -1
}

}  // namespace

void encode_alumno(const alumno& reg, unsigned char* out) {
  put_u32(out + layout::ci_offset, reg.ci);
  // The names go out as their 20 raw bytes, NUL and whatever follows it included, so a
  // record read and written back is unchanged byte for byte.
  std::memcpy(out + layout::nombre_offset, reg.nombre, layout::name_size);
  std::memcpy(out + layout::appat_offset, reg.appat, layout::name_size);
  std::memcpy(out + layout::apmat_offset, reg.apmat, layout::name_size);
  put_i16(out + layout::borrado_offset, reg.borrado);
}

alumno decode_alumno(const unsigned char* in) {
  alumno reg = empty_alumno();
  reg.ci = get_u32(in + layout::ci_offset);
  std::memcpy(reg.nombre, in + layout::nombre_offset, layout::name_size);
  std::memcpy(reg.appat, in + layout::appat_offset, layout::name_size);
  std::memcpy(reg.apmat, in + layout::apmat_offset, layout::name_size);
  reg.borrado = get_i16(in + layout::borrado_offset);
  return reg;
}

alumno empty_alumno() {
  alumno reg{};
  return reg;
}
