// The add screen, driven by scripted keys against a student file in a fresh directory.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "screen_fixture.h"
#include "screens/screens.h"
#include "studentfile/alumno.h"
#include "support/screen_texts.h"

using screens::altas;

using studentfile::alumno;
using studentfile::max;

namespace {

using testing_support::file_image;
using testing_support::ScreenTest;
using testing_support::Stored;

class AltasTest : public ScreenTest {
 protected:
  // Types one whole student: the CI line and the three name lines.
  void student(const std::string& ci, const std::string& nombre, const std::string& appat,
               const std::string& apmat) {
    keys.type(ci + "\n" + nombre + "\n" + appat + "\n" + apmat + "\n");
  }
  static std::string field(const char (&f)[20]) { return std::string(f, 20); }
  static std::string padded(const std::string& s) { return s + std::string(20 - s.size(), '\0'); }
};

TEST_F(AltasTest, FirstUseCreatesTheFileAndStoresInTheHomeSlot) {
  ASSERT_FALSE(file_exists());
  student("1000", "Ana", "Perez", "Gomez");
  keys.type("n");
  EXPECT_EQ(run(altas), -1);

  const std::string bytes = read_file();
  ASSERT_EQ(bytes.size(), 8250u);
  const alumno reg = slot(111);
  EXPECT_EQ(reg.ci, 1000u);
  EXPECT_EQ(field(reg.nombre), padded("Ana"));
  EXPECT_EQ(field(reg.appat), padded("Perez"));
  EXPECT_EQ(field(reg.apmat), padded("Gomez"));
  EXPECT_EQ(reg.borrado, 1);
  // Every other byte of the file is zero.
  std::string expected = file_image({{111, 1000, "Ana", "Perez", "Gomez", 1}});
  EXPECT_EQ(bytes, expected);
}

TEST_F(AltasTest, EntryScreenTextsAndPlaces) {
  student("1000", "Ana", "Perez", "Gomez");
  keys.type("n");
  run(altas);
  // The screen at the wait for the closing answer.
  const con::Screen& s = keys.frames().back();
  EXPECT_TEXT_AT(s, 10, 3, texts::kAltasTitle);
  EXPECT_TEXT_AT(s, 10, 5, "Introduzca Nro. CI      : 1000");
  EXPECT_TEXT_AT(s, 10, 7, "Introduzca  Nombre      : Ana");
  EXPECT_TEXT_AT(s, 10, 8, "Introduzca  AP. Paterno : Perez");
  EXPECT_TEXT_AT(s, 10, 9, "Introduzca  AP. Materno : Gomez");
  EXPECT_TEXT_AT(s, 22, 22, texts::kAltasOtro);
  EXPECT_EQ(s.x(), 60);
  EXPECT_EQ(s.y(), 22);
  // The CI is typed just after its prompt.
  EXPECT_EQ(keys.frames()[0].x(), 36);
  EXPECT_EQ(keys.frames()[0].y(), 5);
}

TEST_F(AltasTest, EmptyNamesAreStoredAsNulBytes) {
  student("5", "", "", "");
  keys.type("n");
  run(altas);
  const alumno reg = slot(5);
  EXPECT_EQ(reg.ci, 5u);
  EXPECT_EQ(field(reg.nombre), std::string(20, '\0'));
  EXPECT_EQ(field(reg.apmat), std::string(20, '\0'));
  EXPECT_EQ(reg.borrado, 1);
}

TEST_F(AltasTest, TwoStudentsWithOneHomeSlotInOneVisit) {
  student("127", "Uno", "A", "B");
  keys.type("S");
  student("254", "Dos", "C", "D");
  keys.type("s");  // lower case repeats too
  student("0x1F", "Tres", "E", "F");
  keys.type("x");
  EXPECT_EQ(run(altas), -1);
  EXPECT_EQ(slot(0).ci, 127u);
  EXPECT_EQ(slot(1).ci, 254u);
  EXPECT_EQ(slot(31).ci, 31u);
  EXPECT_EQ(field(slot(1).nombre), padded("Dos"));
}

TEST_F(AltasTest, DuplicateIsReportedAfterTheNamesAndNothingIsWritten) {
  const std::string before = file_image({{111, 1000, "Ana", "Perez", "Gomez", 1}});
  write_file(before);
  student("1000", "Otra", "Persona", "Distinta");
  keys.type("x");  // the key after the message
  keys.type("n");
  EXPECT_EQ(run(altas), -1);
  EXPECT_EQ(read_file(), before);

  const con::Screen* dup = frame_with(texts::kRepetido);
  ASSERT_NE(dup, nullptr);
  EXPECT_TEXT_AT(*dup, 22, 22, texts::kRepetido);
  EXPECT_TEXT_AT(*dup, 10, 9, "Introduzca  AP. Materno : Distinta");
  // The closing question is written over the message at the same place.
  const con::Screen& last = keys.frames().back();
  EXPECT_EQ(row_text(last, 22).substr(21, 38), texts::kAltasOtro);
  EXPECT_EQ(row_text(last, 22).find("Repetido"), std::string::npos);
}

TEST_F(AltasTest, AwayFromHomeALiveCiIsADuplicateAndADeletedOneComesBack) {
  for (std::int16_t borrado : {0, 1}) {  // the first with no message shown
    SCOPED_TRACE(borrado);
    const std::string before =
        file_image({{0, 127, "A", "B", "C", 1}, {1, 254, "D", "E", "F", borrado}});
    write_file(before);
    student("254", "Nuevo", "X", "Y");
    keys.type(borrado == 1 ? "xn" : "n");
    EXPECT_EQ(run(altas), -1);
    EXPECT_EQ(keys.pending(), 0u);
    if (borrado == 1) {
      EXPECT_EQ(read_file(), before);
      EXPECT_NE(frame_with(texts::kRepetido), nullptr);
    } else {
      // Written over its own deleted record, in that slot, where lookups find it.
      EXPECT_EQ(read_file(),
                file_image({{0, 127, "A", "B", "C", 1}, {1, 254, "Nuevo", "X", "Y", 1}}));
      EXPECT_EQ(frame_with("ERROR::"), nullptr);
    }
  }
}

TEST_F(AltasTest, ReAddingACiDeletedInItsHomeSlotStoresItLive) {
  write_file(file_image({{111, 1000, "Viejo", "Nombre", "Borrado", 0}}));
  student("1000", "Nuevo", "Nombre", "Vivo");
  keys.type("n");
  run(altas);
  const alumno reg = slot(111);
  EXPECT_EQ(reg.borrado, 1);
  EXPECT_EQ(field(reg.nombre), padded("Nuevo"));
  EXPECT_EQ(field(reg.apmat), padded("Vivo"));
  EXPECT_EQ(frame_with("Repetido"), nullptr);
}

TEST_F(AltasTest, FullTableIsToldAndNothingIsWritten) {
  std::vector<Stored> slots;
  for (int i = 0; i < max; ++i) {
    // Every slot taken, a third of them by deleted records; none holds CI 500.
    slots.push_back({i, static_cast<std::uint32_t>(i + 127 * 1000), "N", "P", "M",
                     static_cast<std::int16_t>(i % 3 != 0)});
  }
  const std::string before = file_image(slots);
  write_file(before);
  student("500", "Sin", "Lugar", "Alguno");
  keys.type("x");  // the key after the message
  keys.type("n");
  EXPECT_EQ(run(altas), -1);
  EXPECT_EQ(keys.pending(), 0u);
  EXPECT_EQ(read_file(), before);
  const con::Screen* full = frame_with(texts::kArchivoLleno);
  ASSERT_NE(full, nullptr);
  EXPECT_TEXT_AT(*full, 22, 22, texts::kArchivoLleno);
  EXPECT_TEXT_AT(*full, 10, 5, "Introduzca Nro. CI      : 500");
  // The closing question is written over the message at the same place.
  const con::Screen& last = keys.frames().back();
  EXPECT_TEXT_AT(last, 22, 22, texts::kAltasOtro);
  EXPECT_EQ(row_text(last, 22).find("Lleno"), std::string::npos);
}

TEST_F(AltasTest, ZeroAndBadCisAreRefusedAndAskedAgain) {
  keys.type("0 12\n");  // 0, and what follows it on the line goes with it
  keys.type("00\n");
  keys.type("4294967296\n");
  keys.type("abc\n");
  keys.type("- 5\n");
  student("7", "Siete", "P", "M");
  keys.type("n");
  EXPECT_EQ(run(altas), -1);

  // After each refusal the entry is erased back to the prompt and the message shown.
  int refusals = 0;
  for (const con::Screen& s : keys.frames()) {
    if (text_at(s, 22, 22, 21) == texts::kCiNoValido && s.y() == 5 && s.x() == 36) {
      ++refusals;
      EXPECT_EQ(row_text(s, 5).substr(9),
                std::string(texts::kAltasCi) + std::string(80 - 9 - 26, ' '))
          << dump(s);
    }
  }
  // Five refused lines: the wait for the first key of each new try shows the message.
  EXPECT_EQ(refusals, 5);
  EXPECT_EQ(slot(7).ci, 7u);
  EXPECT_EQ(slot(12).ci, 0u);  // the 12 after the refused 0 was dropped, not stored
  EXPECT_EQ(read_file().substr(0, 66), std::string(66, '\0')) << "nothing stored with CI 0";
  // Once a CI is accepted the message is gone.
  const con::Screen* names = frame_with(texts::kAltasNombre);
  ASSERT_NE(names, nullptr);
  EXPECT_EQ(text_at(*names, 22, 22, 21), std::string(21, ' '));
}

TEST_F(AltasTest, EmptyLinesBeforeTheCiKeepTheEntryOnItsRow) {
  keys.type("\n   \n\n");  // lines with no number yet: the read waits for another
  keys.type("abc\n");      // refused
  for (int i = 0; i < 30; ++i) keys.type("\n");  // enough to scroll a screen that followed
  student("1000", "Ana", "P", "M");
  keys.type("n");
  run(altas);
  for (const con::Screen& s : keys.frames()) {
    EXPECT_EQ(row_text(s, 6), std::string(80, ' ')) << dump(s);
    EXPECT_TEXT_AT(s, 10, 3, texts::kAltasTitle);
  }
  const con::Screen& last = keys.frames().back();
  EXPECT_TEXT_AT(last, 10, 5, "Introduzca Nro. CI      : 1000 ");
  EXPECT_EQ(text_at(last, 22, 22, 21).find("CI no valido"), std::string::npos);
  EXPECT_EQ(slot(111).ci, 1000u);
}

TEST_F(AltasTest, LongNameIsRefusedKeyByKeyAndStoredAsNineteenBytes) {
  student("9", "ABCDEFGHIJKLMNOPQRSTUVWXY", "P", "M");  // 25 characters
  keys.type("n");
  run(altas);
  EXPECT_EQ(field(slot(9).nombre), padded("ABCDEFGHIJKLMNOPQRS"));
  EXPECT_EQ(keys.bells(), 6);
  const con::Screen& last = keys.frames().back();
  EXPECT_TEXT_AT(last, 10, 7, "Introduzca  Nombre      : ABCDEFGHIJKLMNOPQRS ");
}

// A combining accent typed after a letter is composed with it and stored so (NFC); one with
// nothing to join, a wide character, and an accent whose composed letter no longer fits,
// each ring the bell and are not taken.
TEST_F(AltasTest, TypedAccentsComposeAndWhatCannotBeShownRings) {
  student("12", "Jose\u0301", "\u0301Pe\u65e5n\u0303a", "ABCDEFGHIJKLMNOPQRS\u0301");
  keys.type("n");
  run(altas);
  EXPECT_EQ(field(slot(12).nombre), padded("Jos\xc3\xa9"));
  EXPECT_EQ(field(slot(12).appat), padded("Pe\xc3\xb1"
                                          "a"));
  EXPECT_EQ(field(slot(12).apmat), padded("ABCDEFGHIJKLMNOPQRS"));  // an Ś makes 20 bytes
  EXPECT_EQ(keys.bells(), 3);
  const con::Screen& last = keys.frames().back();
  EXPECT_TEXT_AT(last, 36, 7, "José ");
  EXPECT_TEXT_AT(last, 36, 8, "Peña ");
  EXPECT_TEXT_AT(last, 36, 9, "ABCDEFGHIJKLMNOPQRS ");
}

// Invisible characters that change how a name reads (a zero-width space, a right-to-left
// override, a byte order mark, the line and paragraph separators) ring the bell and are not
// taken, as the commands refuse them.
TEST_F(AltasTest, InvisibleFormatCharactersRingAndAreNotTaken) {
  student("13", "A\u200Bna", "Pe\u202Erez", "\uFEFFX\u2028\u2029\u00AD");
  keys.type("n");
  run(altas);
  EXPECT_EQ(field(slot(13).nombre), padded("Ana"));
  EXPECT_EQ(field(slot(13).appat), padded("Perez"));
  EXPECT_EQ(field(slot(13).apmat), padded("X"));
  EXPECT_EQ(keys.bells(), 6);
}

TEST_F(AltasTest, Utf8NamesAreStoredAsTheirBytesAndNeverCut) {
  // "Peña Muñoz" is 12 bytes; 9 two-byte "ñ" are 18 bytes, and a tenth would make 20.
  student("11", "Peña Muñoz", "ññññññññññ", "Ob\bñ");
  keys.type("n");
  run(altas);
  EXPECT_EQ(field(slot(11).nombre), padded("Peña Muñoz"));
  EXPECT_EQ(field(slot(11).appat), padded("ñññññññññ"));
  EXPECT_EQ(field(slot(11).apmat), padded("Oñ"));  // Backspace removed the b
  const con::Screen& last = keys.frames().back();
  EXPECT_TEXT_AT(last, 36, 7, "Peña Muñoz");
  EXPECT_TEXT_AT(last, 36, 9, "Oñ ");
}

TEST_F(AltasTest, AfterACharacterRefusedForLengthTheRestIsRefusedUntilBackspace) {
  // 9 "ñ" take 18 bytes: the tenth does not fit, nor may the A after it, or the field would
  // hold a name that was never typed. After Backspace the entry takes keys again.
  student("11", "ñññññññññññA", "ññññññññññA\bB", "M");
  keys.type("n");
  run(altas);
  EXPECT_EQ(field(slot(11).nombre), padded("ñññññññññ"));
  EXPECT_EQ(field(slot(11).appat), padded("ññññññññB"));
  EXPECT_EQ(keys.bells(), 3 + 2);
  const con::Screen& last = keys.frames().back();
  EXPECT_TEXT_AT(last, 36, 7, "ñññññññññ ");
  EXPECT_TEXT_AT(last, 36, 8, "ññññññññB ");
}

TEST_F(AltasTest, TwoNumbersOnOneLineGiveTwoRecords) {
  keys.type("12 34\nA\nB\nC\nS");
  keys.type("D\nE\nF\nn");  // the second CI comes from the line typed before
  run(altas);
  EXPECT_EQ(slot(12).ci, 12u);
  EXPECT_EQ(slot(34).ci, 34u);
  EXPECT_EQ(field(slot(34).nombre), padded("D"));
}

}  // namespace
