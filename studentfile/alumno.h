// The student record and the fixed constants of the student file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace studentfile {

// The program's fixed constants.
inline constexpr int max = 125;            // slots in alumno.dat
inline constexpr int divisor = 127;        // divisor of the home-slot computation
inline constexpr int t_reg = 66;           // bytes of one record in the file
inline constexpr int kLastSlot = max - 1;  // 124, the last slot, after which a probe wraps

// The table: slots 0..124, 8250 bytes from the start of the file; nothing is written past it.
inline constexpr std::size_t kTableBytes = std::size_t{max} * t_reg;
using TableBytes = std::array<unsigned char, kTableBytes>;

// One student. In memory a plain struct; in the file always the 66 bytes below, written
// and read field by field (never by copying the struct, which the compiler pads to 68).
struct alumno {
  std::uint32_t ci;      // identity card number, the key; 0 in a never-used slot
  char nombre[20];       // first name, NUL-terminated within its 20 bytes when we wrote it
  char appat[20];        // paternal surname
  char apmat[20];        // maternal surname
  std::int16_t borrado;  // 1 while live; 0 never used or deleted
};

// Byte layout of one record in alumno.dat, little-endian, no gaps.
namespace layout {
inline constexpr std::size_t kCiOffset = 0, kCiSize = 4;
inline constexpr std::size_t kNombreOffset = 4, kNameSize = 20;
inline constexpr std::size_t kAppatOffset = 24;
inline constexpr std::size_t kApmatOffset = 44;
inline constexpr std::size_t kBorradoOffset = 64, kBorradoSize = 2;
inline constexpr std::size_t kRecordSize = kBorradoOffset + kBorradoSize;
static_assert(kRecordSize == t_reg, "the record is 66 bytes in the file");
static_assert(kCiSize + 3 * kNameSize + kBorradoSize == t_reg, "fields add up to 66 bytes");
}  // namespace layout

// Encodes reg into exactly t_reg bytes at out.
void encode_alumno(const alumno& reg, unsigned char* out);
// Decodes t_reg bytes at in.
alumno decode_alumno(const unsigned char* in);
// The record in slot i (0..124) of a table.
inline alumno table_slot(const TableBytes& table, int i) {
  return decode_alumno(table.data() + static_cast<std::size_t>(i) * t_reg);
}
// A record of zero bytes: ci 0, three names of 20 NULs, borrado 0. Inline: every record
// read starts from one.
inline alumno empty_alumno() { return alumno{}; }

// The states of a slot's record.
// Never used: CI 0 and borrado 0, the bytes of a new file (a lookup stops there).
inline bool never_used(const alumno& reg) { return reg.ci == 0 && reg.borrado == 0; }
// The live record of `ci`.
inline bool live_record_of(const alumno& reg, std::uint32_t ci) {
  return reg.ci == ci && reg.borrado == 1;
}
// The deleted record of `ci` (CI 0 and borrado 0 is a never-used slot, not a deleted one).
inline bool deleted_record_of(const alumno& reg, std::uint32_t ci) {
  return ci != 0 && reg.ci == ci && reg.borrado == 0;
}
// Whether two records are the same 66 bytes in the file.
bool same_bytes(const alumno& a, const alumno& b);

}  // namespace studentfile
