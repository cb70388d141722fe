// The student file as it must stand, for the tests: records and whole alumno.dat images
// built byte by byte from (slot, CI, nombre, appat, apmat, borrado), the CI and `borrado`
// written least significant byte first, each name padded with NUL bytes to 20. Nothing here
// uses the program's own record code, so a fault there cannot hide itself.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace support {

inline constexpr int kSlots = 125;
inline constexpr std::size_t kRecordBytes = 66;
inline constexpr std::size_t kNameBytes = 20;
inline constexpr std::size_t kFileBytes = kSlots * kRecordBytes;  // 8,250

// One record as it must stand in a slot of the file.
struct Stored {
  int slot;
  std::uint32_t ci;
  std::string nombre = {}, appat = {}, apmat = {};
  std::int16_t borrado = 1;
};

// The 66 bytes of one record: CI (4, little-endian), nombre, appat, apmat (20 each, NUL
// padded), borrado (2, little-endian).
inline std::string record_bytes(const Stored& r) {
  std::string bytes(kRecordBytes, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((r.ci >> (8 * i)) & 0xFFu);
  const std::string* names[3] = {&r.nombre, &r.appat, &r.apmat};
  for (std::size_t k = 0; k < 3; ++k) {
    names[k]->copy(&bytes[4 + k * kNameBytes], std::min(names[k]->size(), kNameBytes));
  }
  const auto borrado = static_cast<std::uint16_t>(r.borrado);
  bytes[64] = static_cast<char>(borrado & 0xFFu);
  bytes[65] = static_cast<char>(borrado >> 8);
  return bytes;
}

// A whole alumno.dat: the given records in their slots, every other slot zero bytes.
inline std::string file_image(const std::vector<Stored>& records) {
  std::string image(kFileBytes, '\0');
  for (const Stored& r : records) {
    image.replace(static_cast<std::size_t>(r.slot) * kRecordBytes, kRecordBytes, record_bytes(r));
  }
  return image;
}

}  // namespace support
