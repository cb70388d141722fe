// A record as the program holds it, given as support/records.h gives one for the file: CI,
// nombre, appat, apmat, borrado; for the tests of the record code and the slot API.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "studentfile/alumno.h"
#include "support/records.h"

namespace support {

// The record as the program holds it: each name cut to 20 bytes.
inline studentfile::alumno make_alumno(std::uint32_t ci, const std::string& nombre = "",
                                       const std::string& appat = "", const std::string& apmat = "",
                                       std::int16_t borrado = 1) {
  studentfile::alumno reg{};  // every byte zero, as a never-used slot
  reg.ci = ci;
  std::memcpy(reg.nombre, nombre.data(), std::min(nombre.size(), kNameBytes));
  std::memcpy(reg.appat, appat.data(), std::min(appat.size(), kNameBytes));
  std::memcpy(reg.apmat, apmat.data(), std::min(apmat.size(), kNameBytes));
  reg.borrado = borrado;
  return reg;
}

}  // namespace support
