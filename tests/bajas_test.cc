// The delete screen, driven by scripted keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "commands/commands.h"
#include "screen_fixture.h"
#include "screens/screens.h"
#include "studentfile/alumno.h"
#include "support/command_run.h"
#include "support/screen_texts.h"

using screens::bajas;

namespace {

using testing_support::file_image;
using testing_support::ScreenTest;

class BajasTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    before_ = file_image({
        {111, 1000, "Ana", "Perez", "Gomez", 1},
        {0, 127, "Borrado", "X", "Y", 0},
        {1, 254, "Lejos", "De", "Casa", 1},
        {15, 4294967295u, "Menos", "Uno", "Signo", 1},
    });
    write_file(before_);
  }
  // The byte offsets at which the file now differs from how the test prepared it.
  std::vector<std::size_t> changed_bytes() const {
    const std::string now_bytes = read_file();
    std::vector<std::size_t> diff;
    EXPECT_EQ(now_bytes.size(), before_.size());
    for (std::size_t i = 0; i < std::min(now_bytes.size(), before_.size()); ++i) {
      if (now_bytes[i] != before_[i]) diff.push_back(i);
    }
    return diff;
  }
  std::string before_;
};

TEST_F(BajasTest, FoundShownAndDeletedChangesOnlyBorrado) {
  keys.type("1000\n");
  keys.type("S");  // confirm
  keys.type("N");  // no other
  EXPECT_EQ(run(bajas), -1);

  const con::Screen* shown = frame_with("Ok, Desea Eliminarlo ? (S/N) :");
  ASSERT_NE(shown, nullptr);
  EXPECT_TEXT_AT(*shown, 5, 2, texts::kBajasTitle);
  EXPECT_TEXT_AT(*shown, 5, 5, "Registro a dar de Baja, CI : 1000");
  EXPECT_TEXT_AT(*shown, 10, 7, "Numero CI         : 1000");
  EXPECT_EQ(row_text(*shown, 8), std::string(80, ' '));
  EXPECT_TEXT_AT(*shown, 10, 9, "Nombre            : Ana");
  EXPECT_TEXT_AT(*shown, 10, 10, "Apellido Paterno  : Perez");
  EXPECT_TEXT_AT(*shown, 10, 11, "Apellido Materno  : Gomez");
  EXPECT_TEXT_AT(*shown, 10, 17, texts::kConfirmar);

  const con::Screen& last = keys.frames().back();
  EXPECT_TEXT_AT(last, 10, 20, texts::kEliminado);
  EXPECT_TEXT_AT(last, 10, 22, texts::kBajasOtro);
  // The confirmation is not echoed.
  EXPECT_EQ(text_at(last, 41, 17, 1), " ");

  const std::size_t borrado = 111 * 66 + 64;
  EXPECT_EQ(changed_bytes(), (std::vector<std::size_t>{borrado}));  // 1 → 0: low byte only
  EXPECT_EQ(slot(111).borrado, 0);
  EXPECT_EQ(slot(111).ci, 1000u);
}

TEST_F(BajasTest, LowerCaseSDeletesToo) {
  keys.type("254\nsn");
  run(bajas);
  EXPECT_EQ(slot(1).borrado, 0);
}

TEST_F(BajasTest, AnyOtherAnswerLeavesTheRecordLive) {
  for (const char* answer : {"N", "\n", "x"}) {
    SCOPED_TRACE(answer);
    keys.type(std::string("1000\n") + answer + "n");
    EXPECT_EQ(run(bajas), -1);
    EXPECT_TRUE(changed_bytes().empty());
    const con::Screen& last = keys.frames().back();
    EXPECT_EQ(row_text(last, 20), std::string(80, ' '));
    EXPECT_TEXT_AT(last, 10, 22, texts::kBajasOtro);
  }
}

TEST_F(BajasTest, AlreadyDeletedAndAbsentDoNotExist) {
  for (const char* ci : {"127", "999"}) {
    SCOPED_TRACE(ci);
    keys.type(std::string(ci) + "\nn");
    run(bajas);
    const con::Screen& last = keys.frames().back();
    EXPECT_TEXT_AT(last, 10, 13, texts::kNoExiste);
    EXPECT_EQ(frame_with("Ok, Desea Eliminarlo"), nullptr);
    EXPECT_TRUE(changed_bytes().empty());
  }
}

TEST_F(BajasTest, ClosingQuestionRepeatsOnEveryKeyButN) {
  keys.type("999\n\n");  // Enter: again
  keys.type("999\nx");   // any key: again
  keys.type("999\nS");   // S: again
  keys.type("999\nn");   // n ends
  EXPECT_EQ(run(bajas), -1);
  EXPECT_EQ(keys.pending(), 0u);
  int entries = 0;
  for (const con::Screen& s : keys.frames()) entries += s.x() == 34 && s.y() == 5;
  EXPECT_EQ(entries, 4);

  keys.type("999\nN");  // capital N ends too
  EXPECT_EQ(run(bajas), -1);
  EXPECT_EQ(keys.pending(), 0u);
}

TEST_F(BajasTest, DeletedRecordIsNotFoundAfterwardsAndDeletesOnce) {
  keys.type("1000\nS\n");  // delete, then another
  keys.type("1000\nn");    // now it does not exist
  run(bajas);
  EXPECT_TEXT_AT(keys.frames().back(), 10, 13, texts::kNoExiste);
  EXPECT_EQ(changed_bytes().size(), 1u);
}

TEST_F(BajasTest, SignedCiIsShown) {
  keys.type("-1\nNn");
  run(bajas);
  EXPECT_NE(frame_with("Numero CI         : -1"), nullptr);
}

// While the operator looks at the record, a purge in another copy moves it from slot 1
// to its home slot 0 (the record deleted there is freed). The deletion, confirmed
// afterwards, must find the record where it stands now, or refuse when it is no longer the
// record shown.
TEST_F(BajasTest, AConfirmationAfterAPurgeDeletesTheRecordWhereItNowStands) {
  const auto purge = [this] {
    const support::Outcome r = support::run_command(cmd::purge_command, data_path(), options_);
    ASSERT_EQ(r.status, 0) << r.err;
  };
  struct Case {
    const char* name;
    std::function<void()> meanwhile;
    std::string after;  // the file at the end
    const char* message;
    int row;
  };
  const Case cases[] = {
      {"moved by the purge", purge,
       file_image({{0, 254, "Lejos", "De", "Casa", 0},
                   {15, 4294967295u, "Menos", "Uno", "Signo"},
                   {111, 1000, "Ana", "Perez", "Gomez"}}),
       texts::kEliminado, 20},
      {"moved, then deleted and stored again with other names",
       [&] {
         purge();
         write_file(file_image({{0, 254, "Otro", "De", "Casa"}}));
       },
       file_image({{0, 254, "Otro", "De", "Casa"}}), texts::kModificado, 20},
      {"moved, then deleted",
       [&] {
         purge();
         write_file(file_image({{0, 254, "Lejos", "De", "Casa", 0}}));
       },
       file_image({{0, 254, "Lejos", "De", "Casa", 0}}), texts::kNoExiste, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(before_);
    keys.type("254\n");
    keys.then(c.meanwhile);  // while the question waits for its answer
    // A record changed meanwhile is told, and waits for one key before the question.
    const bool changed = std::string(c.message) == texts::kModificado;
    keys.type(changed ? "S n" : "Sn");
    EXPECT_EQ(run(bajas), -1);
    EXPECT_EQ(keys.pending(), 0u);
    ASSERT_NE(frame_with("Numero CI         : 254"), nullptr);
    EXPECT_TEXT_AT(keys.frames().back(), 10, c.row, c.message);
    EXPECT_EQ(read_file(), c.after);
  }
}

// While the operator looks at the record, another copy corrects its names. The deletion
// confirmed afterwards writes nothing and says the record changed (never that it does not
// exist: the student is live), and waits for one key before the closing question.
TEST_F(BajasTest, AConfirmationAfterAnotherCopyChangedTheNamesIsRefusedAsModified) {
  keys.type("1000\n");
  keys.then([this] {
    const support::Outcome r =
        support::run_command(cmd::edit_command, data_path(), options_, {"1000", "--apmat=Lopez"});
    ASSERT_EQ(r.status, 0) << r.err;
  });
  keys.type("S");  // confirm what was shown
  keys.type("x");  // the key the message waits for
  keys.type("n");  // no other
  EXPECT_EQ(run(bajas), -1);
  EXPECT_EQ(keys.pending(), 0u);
  const con::Screen* told = frame_with(texts::kModificado);
  ASSERT_NE(told, nullptr);
  EXPECT_TEXT_AT(*told, 10, 20, texts::kModificado);
  EXPECT_EQ(frame_with(texts::kNoExiste), nullptr);
  EXPECT_TEXT_AT(keys.frames().back(), 10, 22, "Desea Eliminar Otro Registro (S/N)? :");
  EXPECT_EQ(read_file(), file_image({{111, 1000, "Ana", "Perez", "Lopez", 1},
                                     {0, 127, "Borrado", "X", "Y", 0},
                                     {1, 254, "Lejos", "De", "Casa", 1},
                                     {15, 4294967295u, "Menos", "Uno", "Signo", 1}}));
}

}  // namespace
