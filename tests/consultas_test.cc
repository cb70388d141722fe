// The query screen, on the screen and on the printer, driven by scripted keys.
#include <gtest/gtest.h>

#include <string>

#include "console/terminal.h"
#include "screen_fixture.h"
#include "screens/screens.h"
#include "support/fake_terminal.h"
#include "support/screen_texts.h"
#include "text/text.h"

using screens::consultas;

namespace {

using testing_support::file_image;
using testing_support::ScreenTest;

class ConsultasTest : public ScreenTest {
 protected:
  void SetUp() override {
    // GoogleTest calls only the most derived SetUp, so the base's has to be called here.
    ScreenTest::SetUp();
    // Each record's home is slot CI % 127: 1000 = 7 * 127 + 111 stands in 111, 4294967295 in 15,
    // 3000000000 in 31. The home of 254 is 0, which the deleted 127 holds, so it stands in slot 1
    // and a query has to go on past a deleted record to find it. A last field of 0 marks the
    // deleted one.
    write_file(file_image({
        {111, 1000, "Ana", "Perez", "Gomez", 1},
        {0, 127, "Borrado", "X", "Y", 0},
        {1, 254, "Lejos", "De", "Casa", 1},
        {15, 4294967295u, "Menos", "Uno", "Signo", 1},
        {31, 3000000000u, "Tres", "Mil", "Millones", 1},
        {20, 20, "ABCDEFGHIJKLMNOPQRST", "UVWXYZ", "Z", 1},  // a name of 20 bytes, no NUL
    }));
  }
};

TEST_F(ConsultasTest, FoundAndShownOnTheScreen) {
  // The keys are queued before the run. The CI ends with Enter; the choice and the closing answer
  // are single keys.
  keys.type("1000\n");
  keys.type("P");
  keys.type("n");
  EXPECT_EQ(run(consultas), -1);

  const con::Screen* entry = frame_with(texts::kConsultaCi);
  ASSERT_NE(entry, nullptr);
  EXPECT_TEXT_AT(*entry, 10, 5, texts::kConsultaTitle);
  EXPECT_TEXT_AT(*entry, 10, 7, texts::kConsultaCi);

  const con::Screen* choice = frame_with("(P) Consulta a Pantalla");
  ASSERT_NE(choice, nullptr);
  EXPECT_TEXT_AT(*choice, 35, 5, texts::kConsultasTitle);
  EXPECT_TEXT_AT(*choice, 27, 7, "(P) Consulta a Pantalla");
  EXPECT_TEXT_AT(*choice, 27, 8, "(I) Consulta a Impresora");
  EXPECT_TEXT_AT(*choice, 32, 21, texts::kEncontrado);

  const con::Screen& s = keys.frames().back();
  EXPECT_TEXT_AT(s, 15, 2, texts::kConsultasTitle);
  // Columns count from 1, so column 10 is index 9 of the row's text.
  EXPECT_EQ(row_text(s, 5).substr(9, 23), "Numero CI        : 1000");
  EXPECT_EQ(row_text(s, 6), std::string(80, ' '));
  EXPECT_TEXT_AT(s, 10, 7, "Nombre           : Ana");
  EXPECT_TEXT_AT(s, 10, 8, "Apellido Paterno : Perez");
  EXPECT_TEXT_AT(s, 10, 9, "Apellido Materno : Gomez");
  EXPECT_TEXT_AT(s, 10, 22, texts::kConsultaOtro);
  EXPECT_EQ(keys.jobs().size(), 0u);
}

TEST_F(ConsultasTest, FoundAndPrintedAsOneJobOfFiveLines) {
  keys.type("1000\n");
  keys.type("i");  // lower case works like I
  keys.type("n");
  EXPECT_EQ(run(consultas), -1);
  ASSERT_EQ(keys.jobs().size(), 1u);
  EXPECT_EQ(keys.jobs()[0],
            "* Registro *\n\r"
            "Numero CI        : 1000\n\r"
            "Nombre           : Ana\n\r"
            "Apellido Paterno : Perez\n\r"
            "Apellido Materno : Gomez\n\r");
  const con::Screen& s = keys.frames().back();
  EXPECT_TEXT_AT(s, 10, 2, texts::kConsultasPrintTitle);
  EXPECT_TEXT_AT(s, 10, 15, texts::kMandando);
  // Row 17 is where a printer error would stand; blank means none was shown.
  EXPECT_EQ(row_text(s, 17), std::string(80, ' '));
  EXPECT_TEXT_AT(s, 10, 22, texts::kConsultaOtro);
}

// A printer whose job takes two seconds of the terminal's clock, during which the operator
// types `typed`.
struct SlowPrinter : platform::Printer {
  con::FakeTerminal& term;
  std::string typed;
  int jobs = 0;
  SlowPrinter(con::FakeTerminal& t, std::string keys) : term(t), typed(std::move(keys)) {}
  platform::PrintOutcome print(const platform::PrintJob&) override {
    ++jobs;
    // These keys arrive before the clock moves, so they are already waiting when the job ends and
    // would answer the closing question if they were not discarded.
    term.arrive(typed);
    term.advance(2000);
    term.arrive("n", 10);  // the answer, typed once the job is out and the question shown
    return {true, ""};
  }
};

TEST_F(ConsultasTest, KeysTypedWhileTheJobIsWaitedForDoNotAnswerTheClosingQuestion) {
  // "S" typed during the job would start another query unseen.
  con::FakeTerminal term;
  SlowPrinter printer(term, "S");
  con::TerminalBackend terminal(term, printer, con::TerminalBackend::Settings{});
  term.arrive("1000\rI");
  // The backend is global and `terminal` is local, so `keys` must be put back before the test
  // returns. The screen is copied while this backend is still set, and the checks come after the
  // switch back.
  con::set_backend(&terminal);
  const int status = run(consultas);
  const con::Screen last = con::screen();
  con::set_backend(&keys);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(printer.jobs, 1);
  // The question stood, answered by the n typed after the job; no second query began.
  EXPECT_TEXT_AT(last, 10, 15, texts::kMandando);
  EXPECT_TEXT_AT(last, 10, 22, std::string(texts::kConsultaOtro) + "n");
}

TEST_F(ConsultasTest, PrinterFailureIsShown) {
  keys.set_print_ok(false);
  keys.type("1000\nIn");
  run(consultas);
  const con::Screen& s = keys.frames().back();
  EXPECT_TEXT_AT(s, 10, 15, texts::kMandando);
  EXPECT_TEXT_AT(s, 10, 17, texts::kNoImprimir);
  EXPECT_TEXT_AT(s, 10, 22, texts::kConsultaOtro);
}

// The job is titled with the CI as the screen shows it, and goes out with the sending
// message on the screen.
TEST_F(ConsultasTest, JobTitledWithTheShownCiAndSentWithTheMessageOnTheScreen) {
  // One script for two queries: 1000, I, s for another, 4294967295, I, n. The second CI is 2^32 -
  // 1, which as a signed 32-bit number is -1, hence its title.
  keys.type("1000\nIs4294967295\nIn");
  run(consultas);
  ASSERT_EQ(keys.job_titles().size(), 2u);
  EXPECT_EQ(keys.job_titles()[0], "alumno 1000");
  EXPECT_EQ(keys.job_titles()[1], "alumno -1");
  for (const con::Screen& s : keys.job_screens()) {
    EXPECT_TEXT_AT(s, 10, 2, texts::kConsultasPrintTitle);
    EXPECT_TEXT_AT(s, 10, 15, texts::kMandando);
    EXPECT_EQ(row_text(s, 17), std::string(80, ' '));
  }
}

// The spooler's reason stands under the error message: its control characters left out,
// cut at the end of the row; nothing else on the screen moves.
TEST_F(ConsultasTest, SpoolersReasonUnderThePrinterError) {
  struct Case {
    const char* said;
    std::string shown;
  };
  // In the second row only the control characters go: without ESC, "[2J" and "[1;1H" stay as plain
  // text, and \xc2\x9b is one character, the control U+009B, so both its bytes go.
  const Case cases[] = {
      {"lp: Error - No default destination.", "lp: Error - No default destination."},
      {"lp: \x1b[2J\x1b[1;1H\a\tboom\r\x7f\xc2\x9bX", "lp: [2J[1;1HboomX"},
      {"lp: Peña", "lp: Peña"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    keys.set_print_refused(c.said);
    keys.type("1000\nIn");
    run(consultas);
    const con::Screen& s = keys.frames().back();
    EXPECT_TEXT_AT(s, 10, 15, texts::kMandando);
    EXPECT_TEXT_AT(s, 10, 17, texts::kNoImprimir);
    // 9 blanks and 71 cells make the row of 80. The padding counts decoded characters, not bytes:
    // "lp: Peña" is 9 bytes but 8 cells, so 63 blanks follow.
    EXPECT_EQ(row_text(s, 18), std::string(9, ' ') + c.shown +
                                   std::string(71 - text::decode_text(c.shown).size(), ' '));
    EXPECT_TEXT_AT(s, 10, 22, texts::kConsultaOtro);
    EXPECT_EQ(row_text(s, 19), std::string(80, ' '));
  }
}

TEST_F(ConsultasTest, SpoolersLongReasonIsCutAtTheEndOfTheRow) {
  keys.set_print_refused("lp: " + std::string(200, 'x'));
  keys.type("1000\nIn");
  run(consultas);
  const con::Screen& s = keys.frames().back();
  // Of the 200 x, 80 - 9 - 4 = 67 fit; the blank row 19 shows that the rest does not wrap.
  EXPECT_EQ(row_text(s, 18), std::string(9, ' ') + "lp: " + std::string(67, 'x'));
  EXPECT_EQ(row_text(s, 19), std::string(80, ' '));
  EXPECT_TEXT_AT(s, 10, 22, texts::kConsultaOtro);
}

TEST_F(ConsultasTest, LowerCasePShowsTheRecord) {
  keys.type("254\npn");
  run(consultas);
  EXPECT_TEXT_AT(keys.frames().back(), 10, 7, "Nombre           : Lejos");
}

TEST_F(ConsultasTest, NotFoundAbsentDeletedAndZero) {
  // After a miss no choice between screen and printer is offered, so the script is just the CI and
  // the closing answer.
  for (const char* ci : {"999", "127", "0"}) {
    SCOPED_TRACE(ci);
    keys.type(std::string(ci) + "\n");
    keys.type("n");
    EXPECT_EQ(run(consultas), -1);
    const con::Screen& s = keys.frames().back();
    EXPECT_TEXT_AT(s, 10, 14, texts::kNoSeEncuentra);
    EXPECT_TEXT_AT(s, 10, 7, texts::kConsultaCi);
    EXPECT_TEXT_AT(s, 10, 22, texts::kConsultaOtro);
  }
}

TEST_F(ConsultasTest, OtherKeyAtTheChoiceLeavesTheChoiceScreen) {
  keys.type("1000\nxn");
  run(consultas);
  const con::Screen& s = keys.frames().back();
  EXPECT_TEXT_AT(s, 27, 7, "(P) Consulta a Pantalla");
  EXPECT_TEXT_AT(s, 32, 21, "Registro encontrado, y tu opcion : x");
  EXPECT_TEXT_AT(s, 10, 22, texts::kConsultaOtro);
  EXPECT_EQ(keys.jobs().size(), 0u);
}

TEST_F(ConsultasTest, OnlySRepeats) {
  keys.type("1000\nPS");  // S: another query
  keys.type("254\nPs");   // s: another
  keys.type("20\nP\n");   // Enter: back to the menu
  EXPECT_EQ(run(consultas), -1);
  // No key is left over: S and s each began another query, and Enter ended the screen.
  EXPECT_EQ(keys.pending(), 0u);
  EXPECT_NE(frame_with("Nombre           : Lejos"), nullptr);
  EXPECT_TEXT_AT(keys.frames().back(), 10, 7, "Nombre           : ABCDEFGHIJKLMNOPQRST");
}

TEST_F(ConsultasTest, LargeCisShowAsSignedNumbers) {
  // A typed -1 finds the record stored as 4294967295, and 3000000000 shows as 3000000000 -
  // 4294967296 = -1294967296.
  struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"4294967295\n", "Numero CI        : -1"},
               {"-1\n", "Numero CI        : -1"},
               {"3000000000\n", "Numero CI        : -1294967296"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    keys.type(c.typed);
    keys.type("In");
    run(consultas);
    ASSERT_FALSE(keys.jobs().empty());
    // Jobs pile up over the turns, so the newest is read. The line end is part of the search
    // because "-1" alone would also match the start of "-1294967296".
    EXPECT_NE(keys.jobs().back().find(std::string(c.shown) + "\n\r"), std::string::npos);
  }
  keys.type("3000000000\nPn");
  run(consultas);
  EXPECT_TEXT_AT(keys.frames().back(), 10, 5, "Numero CI        : -1294967296");
}

TEST_F(ConsultasTest, NameWithoutNulStopsAtTwentyBytes) {
  keys.type("20\nIn");
  run(consultas);
  ASSERT_EQ(keys.jobs().size(), 1u);
  // The line end straight after the T shows that the name did not run on into the surname UVWXYZ.
  EXPECT_NE(keys.jobs()[0].find("Nombre           : ABCDEFGHIJKLMNOPQRST\n\r"), std::string::npos);
  keys.type("20\nPn");
  run(consultas);
  const con::Screen& s = keys.frames().back();
  EXPECT_EQ(row_text(s, 7).substr(9, 40), "Nombre           : ABCDEFGHIJKLMNOPQRST ");
}

// Names stored decomposed (a letter, then its accent, as text from some systems comes)
// show as the composed letters, each in one cell.
TEST_F(ConsultasTest, DecomposedNamesShowComposed) {
  // This replaces the fixture's table. \xcc\x81 is U+0301, the combining acute accent, and
  // \xcc\x83 is U+0303, the combining tilde. No composed letter exists for q with an acute, so its
  // accent shows as U+FFFD in a cell of its own.
  write_file(file_image({{111, 1000, "Jose\xcc\x81", "Mun\xcc\x83oz", "q\xcc\x81", 1}}));
  keys.type("1000\nPn");
  run(consultas);
  const con::Screen& s = keys.frames().back();
  EXPECT_TEXT_AT(s, 10, 7, "Nombre           : José ");
  EXPECT_TEXT_AT(s, 10, 8, "Apellido Paterno : Muñoz ");
  EXPECT_TEXT_AT(s, 10, 9, "Apellido Materno : q\uFFFD ");
}

TEST_F(ConsultasTest, BadCiIsRefusedAndAskedAgain) {
  keys.type("abc\n1000\nPn");
  run(consultas);
  const con::Screen* err = frame_with(texts::kCiNoValido);
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->x(), 30);
  EXPECT_EQ(err->y(), 7);
  EXPECT_TEXT_AT(keys.frames().back(), 10, 7, "Nombre           : Ana");
}

TEST_F(ConsultasTest, TheFileIsNeverChanged) {
  const std::string before = read_file();
  // One run takes in a query on the screen, a printed one and a miss, and the file must come out
  // byte for byte the same.
  keys.type("1000\nPS254\nIS999\nn");
  run(consultas);
  EXPECT_EQ(read_file(), before);
}

}  // namespace
