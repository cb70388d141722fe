// Tests of the 66-byte record: its bytes in the file, field by field.
#include "student_file_fixture.h"

using studentfile::alumno;
using studentfile::decode_alumno;
using studentfile::empty_alumno;
using studentfile::t_reg;

namespace studentfile_testing {

// ---------------------------------------------------------------------------------------
// The record and its 66 bytes
// ---------------------------------------------------------------------------------------

TEST(AlumnoLayout, GoldenBytes) {
  // The four bytes of the CI all differ, so any change in byte order shows up in the golden bytes.
  alumno reg = support::make_alumno(0x0A0B0C0Du, "Ana", "Perez", "Gomez");
  reg.apmat[19] = 'Z';  // a byte after the NUL is kept as it is
  // Integers are stored low byte first and the fields have no padding between them: 4 + 3 * 20 + 2
  // = 66 bytes, with borrado at offset 64.
  const Bytes golden = {
      0x0D, 0x0C, 0x0B, 0x0A,                                                      // ci
      'A',  'n',  'a',  0,    0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // nombre
      'P',  'e',  'r',  'e',  'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // appat
      'G',  'o',  'm',  'e',  'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'Z',  // apmat
      0x01, 0x00,                                                                  // borrado
  };
  ASSERT_EQ(golden.size(), static_cast<std::size_t>(t_reg));
  EXPECT_EQ(encoded(reg), golden);
  // Decoding and encoding again must give back all 66 bytes, including the 'Z' that a copy
  // stopping at the NUL would lose.
  EXPECT_EQ(encoded(decode_alumno(golden.data())), golden);
  const alumno back = decode_alumno(golden.data());
  EXPECT_EQ(back.ci, 0x0A0B0C0Du);
  EXPECT_EQ(back.borrado, 1);
  EXPECT_STREQ(back.nombre, "Ana");
  EXPECT_EQ(back.apmat[19], 'Z');
}

TEST(AlumnoLayout, IntegerByteOrderAndSign) {
  struct Case {
    std::uint32_t ci;
    std::int16_t borrado;
    Bytes ci_bytes, borrado_bytes;
  };
  // Values at the sign and range limits, plus one with distinct bytes: 1000 is 0x3E8, stored as E8
  // 03 00 00, and borrado 0x0102 as 02 01.
  const Case cases[] = {
      {4294967295u, -1, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}},
      {1000, 0x0102, {0xE8, 0x03, 0x00, 0x00}, {0x02, 0x01}},
      {0x80000000u, -32768, {0x00, 0x00, 0x00, 0x80}, {0x00, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ci);
    const Bytes b = encoded(support::make_alumno(c.ci, "", "", "", c.borrado));
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), c.ci_bytes);
    EXPECT_EQ(Bytes(b.begin() + 64, b.end()), c.borrado_bytes);
    // The sign has to survive the trip: FF FF must come back as -1, not 65535.
    const alumno back = decode_alumno(b.data());
    EXPECT_EQ(back.ci, c.ci);
    EXPECT_EQ(back.borrado, c.borrado);
  }
}

// A slot of zero bytes and an empty record are thus the same thing in the file.
TEST(AlumnoLayout, EmptyRecordIsZeroBytes) { EXPECT_EQ(encoded(empty_alumno()), Bytes(t_reg, 0)); }

}  // namespace studentfile_testing
