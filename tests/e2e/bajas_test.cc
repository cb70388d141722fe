// The delete screen of the real program in tmux at 80x25, and the whole cycle of adding,
// finding and deleting students as an operator goes through it, with the bytes it leaves
// in alumno.dat.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "e2e/command.h"
#include "e2e/records.h"
#include "e2e/tmux.h"

namespace {

using e2e::typed_as;
using support::file_image;
using support::Stored;

// The CI as the screens show it: its 32 bits as a signed number.
std::string shown(std::uint32_t ci) { return std::to_string(static_cast<std::int32_t>(ci)); }

class BajasJourney : public e2e::SessionTest {
 protected:
  // From the menu: B, then the CI typed at a fresh delete screen.
  void open_delete_and_type(const std::string& typed) {
    auto& s = session();
    ASSERT_TRUE(s.send_text("B"));
    ASSERT_TRUE(e2e::wait_screen(s, e2e::delete_entry_screen(), "the delete screen's CI entry"));
    ASSERT_TRUE(e2e::type_line(s, typed));
  }

  // After the CI of `r`, typed as `typed`: its record shown, the confirmation waiting.
  void expect_shown_for_deletion(const std::string& typed, const Stored& r) {
    ASSERT_TRUE(e2e::wait_screen(
        session(), e2e::delete_record_screen(typed, shown(r.ci), r.nombre, r.appat, r.apmat),
        "the record shown and the confirmation"));
  }

  // From the menu: the record of `r` found, shown, confirmed with S and deleted; N at the
  // closing question, back at the menu.
  void delete_student(const Stored& r) {
    auto& s = session();
    const std::string typed = std::to_string(r.ci);
    ASSERT_NO_FATAL_FAILURE(open_delete_and_type(typed));
    ASSERT_NO_FATAL_FAILURE(expect_shown_for_deletion(typed, r));
    ASSERT_TRUE(s.send_text("S"));
    ASSERT_TRUE(
        e2e::wait_screen(s,
                         e2e::delete_record_screen(typed, shown(r.ci), r.nombre, r.appat, r.apmat)
                             .put(10, 20, texts::kEliminado)
                             .put(10, 22, texts::kBajasOtro)
                             .cursor(e2e::kDeleteQuestionEndX, 22),
                         "the deletion reported, then the closing question"));
    ASSERT_TRUE(s.send_text("N"));
    ASSERT_TRUE(e2e::wait_menu(s));
  }

  // From the menu: C, the CI of `r`, P, the record on the screen; N back to the menu.
  void find_on_screen(const Stored& r) {
    auto& s = session();
    ASSERT_TRUE(s.send_text("C"));
    ASSERT_TRUE(e2e::wait_screen(s, e2e::query_entry_screen(), "the query screen's CI entry"));
    ASSERT_TRUE(e2e::type_line(s, std::to_string(r.ci)));
    ASSERT_TRUE(e2e::wait_screen(s, e2e::query_choice_screen(), "the choice screen"));
    ASSERT_TRUE(s.send_text("P"));
    ASSERT_TRUE(e2e::wait_screen(
        s, e2e::query_record_screen(shown(r.ci), r.nombre, r.appat, r.apmat), "the record"));
    ASSERT_TRUE(s.send_text("N"));
    ASSERT_TRUE(e2e::wait_menu(s));
  }

  // From the menu: C, a CI that is not found; N back to the menu.
  void find_none(std::uint32_t ci) {
    auto& s = session();
    const std::string typed = std::to_string(ci);
    ASSERT_TRUE(s.send_text("C"));
    ASSERT_TRUE(e2e::wait_screen(s, e2e::query_entry_screen(), "the query screen's CI entry"));
    ASSERT_TRUE(e2e::type_line(s, typed));
    ASSERT_TRUE(e2e::wait_screen(s, e2e::query_not_found_screen(typed), "not found"));
    ASSERT_TRUE(s.send_text("N"));
    ASSERT_TRUE(e2e::wait_menu(s));
  }
};

Stored deleted(Stored r) {
  r.borrado = 0;
  return r;
}

// ---- The whole cycle ----

TEST_F(BajasJourney, AddFindDeleteFindNoMoreAddAgainAndDeleteAwayFromHome) {
  // Home slots worked out by hand: 127 and 254 are 0 mod 127, and 125 folds into slot 0;
  // 1000 and 1127 are 111 mod 127. Each group fills its home slot and the ones after it.
  const Stored luis{0, 127, "Luis", "Rojas", "Vera"};
  const Stored maria{1, 254, "María", "Ibáñez", "Soto"};
  const Stored pedro{2, 125, "Pedro", "Paz", "Luna"};
  const Stored ana{111, 1000, "Ana", "Perez", "Gomez"};
  const Stored juan{112, 1127, "Juan", "Mar", "Sol"};
  const Stored luis_again{0, 127, "Luis", "Rojas", "Nuevo"};

  auto& s = session();
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(e2e::add_students(
      s, {typed_as(luis), typed_as(maria), typed_as(pedro), typed_as(ana), typed_as(juan)}));
  EXPECT_TRUE(e2e::file_is(s, file_image({luis, maria, pedro, ana, juan})));

  // Found where it lives, then deleted: only its borrado changes.
  ASSERT_NO_FATAL_FAILURE(find_on_screen(luis));
  ASSERT_NO_FATAL_FAILURE(delete_student(luis));
  EXPECT_TRUE(e2e::file_is(s, file_image({deleted(luis), maria, pedro, ana, juan})));
  ASSERT_NO_FATAL_FAILURE(find_none(127));
  // The two behind it in the probe are still found past the deleted record.
  ASSERT_NO_FATAL_FAILURE(find_on_screen(maria));
  ASSERT_NO_FATAL_FAILURE(find_on_screen(pedro));

  // Added again: back in its home slot, over the deleted record, live, with the new names.
  ASSERT_TRUE(e2e::add_students(s, {typed_as(luis_again)}));
  EXPECT_TRUE(e2e::file_is(s, file_image({luis_again, maria, pedro, ana, juan})));
  ASSERT_NO_FATAL_FAILURE(find_on_screen(luis_again));

  // A record away from its home slot (254 in slot 1, its home 0 held by 127).
  ASSERT_NO_FATAL_FAILURE(delete_student(maria));
  ASSERT_NO_FATAL_FAILURE(find_none(254));
  ASSERT_NO_FATAL_FAILURE(find_on_screen(pedro));
  ASSERT_NO_FATAL_FAILURE(find_on_screen(juan));

  EXPECT_TRUE(e2e::quit_from_menu(s));
  EXPECT_TRUE(e2e::file_is(s, file_image({luis_again, deleted(maria), pedro, ana, juan})));
}

// ---- The confirmation ----

class DeclinedJourney : public BajasJourney, public ::testing::WithParamInterface<const char*> {};

TEST_P(DeclinedJourney, AnswerOtherThanSDeletesNothingAndShowsNothing) {
  auto& s = session();
  const Stored ana{111, 1000, "Ana", "Perez", "Gomez"};
  const std::string before = file_image({ana});
  ASSERT_TRUE(s.write_file("alumno.dat", before));
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_NO_FATAL_FAILURE(open_delete_and_type("1000"));
  ASSERT_NO_FATAL_FAILURE(expect_shown_for_deletion("1000", ana));
  ASSERT_TRUE(s.send_key(GetParam()));
  ASSERT_TRUE(e2e::wait_screen(s,
                               e2e::delete_record_screen("1000", "1000", "Ana", "Perez", "Gomez")
                                   .put(10, 22, texts::kBajasOtro)
                                   .cursor(e2e::kDeleteQuestionEndX, 22),
                               "the closing question, and no deletion reported"));
  ASSERT_TRUE(s.send_text("n"));
  ASSERT_TRUE(e2e::wait_menu(s));
  EXPECT_TRUE(e2e::file_is(s, before));
  ASSERT_NO_FATAL_FAILURE(find_on_screen(ana));
}

INSTANTIATE_TEST_SUITE_P(Keys, DeclinedJourney, ::testing::Values("N", "Enter"),
                         [](const auto& p) { return std::string(p.param); });

// ---- The closing question ----

TEST_F(BajasJourney, ClosingQuestionRepeatsOnEnterAndEndsOnN) {
  auto& s = session();
  const Stored ana{111, 1000, "Ana", "Perez", "Gomez"};
  ASSERT_TRUE(s.write_file("alumno.dat", file_image({ana})));
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_NO_FATAL_FAILURE(open_delete_and_type("999"));
  ASSERT_TRUE(e2e::wait_screen(s,
                               e2e::delete_entry_screen("999")
                                   .put(10, 13, texts::kNoExiste)
                                   .put(10, 22, texts::kBajasOtro)
                                   .cursor(e2e::kDeleteQuestionEndX, 22),
                               "the absent CI reported, then the closing question"));
  // Enter, not echoed, starts another deletion on a fresh screen.
  ASSERT_TRUE(s.send_key("Enter"));
  ASSERT_TRUE(e2e::wait_screen(s, e2e::delete_entry_screen(), "a fresh delete screen"));
  ASSERT_TRUE(e2e::type_line(s, "1000"));
  ASSERT_NO_FATAL_FAILURE(expect_shown_for_deletion("1000", ana));
  ASSERT_TRUE(s.send_text("s"));
  ASSERT_TRUE(e2e::wait_screen(s,
                               e2e::delete_record_screen("1000", "1000", "Ana", "Perez", "Gomez")
                                   .put(10, 20, texts::kEliminado)
                                   .put(10, 22, texts::kBajasOtro)
                                   .cursor(e2e::kDeleteQuestionEndX, 22),
                               "the deletion reported, then the closing question"));
  ASSERT_TRUE(s.send_text("n"));
  ASSERT_TRUE(e2e::wait_menu(s));
  EXPECT_TRUE(e2e::file_is(s, file_image({deleted(ana)})));
  EXPECT_TRUE(e2e::quit_from_menu(s));
}

// ---- Another copy at work ----

TEST_F(BajasJourney, ARecordMovedByAPurgeWhileShownIsDeletedWhereItNowStands) {
  // 254 waits in slot 1 behind the deleted 127 in its home slot 0; the purge, run while the
  // record is shown, frees slot 0 and moves 254 there.
  const Stored luis{0, 127, "Luis", "Rojas", "Vera", 0};
  const Stored maria{1, 254, "María", "Ibáñez", "Soto"};
  auto& s = session();
  ASSERT_TRUE(s.write_file("alumno.dat", file_image({luis, maria})));
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_NO_FATAL_FAILURE(open_delete_and_type("254"));
  ASSERT_NO_FATAL_FAILURE(expect_shown_for_deletion("254", maria));
  const e2e::CommandResult purged = e2e::run_command(s.dir(), {"purge"});
  ASSERT_EQ(purged.status, 0) << purged.err;
  ASSERT_TRUE(s.send_text("S"));
  ASSERT_TRUE(e2e::wait_screen(
      s,
      e2e::delete_record_screen("254", "254", maria.nombre, maria.appat, maria.apmat)
          .put(10, 20, texts::kEliminado)
          .put(10, 22, texts::kBajasOtro)
          .cursor(e2e::kDeleteQuestionEndX, 22),
      "the moved record deleted"));
  ASSERT_TRUE(s.send_text("N"));
  ASSERT_TRUE(e2e::wait_menu(s));
  Stored moved = deleted(maria);
  moved.slot = 0;
  EXPECT_TRUE(e2e::file_is(s, file_image({moved})));
  EXPECT_TRUE(e2e::quit_from_menu(s));
}

// ---- No student file ----

TEST_F(BajasJourney, MissingFileEndsTheProgramAfterOneKeyAndCreatesNothing) {
  auto& s = session();
  ASSERT_TRUE(e2e::start_at_menu(s));
  // The message stands on the menu, which is not cleared first.
  ASSERT_TRUE(
      e2e::open_failure_ends_the_program(s, "B", texts::kOpenError, "no existe el archivo"));
  EXPECT_EQ(s.files(), std::vector<std::string>{});
}

}  // namespace
