// The terminal backend over a scripted terminal device: when frames go out, what they cost,
// and what the window and the keys do. Every byte written is played through the strict VT
// model, so each test also checks that the terminal ends up showing the screen.
#include "console/terminal.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/fake_terminal.h"
#include "support/screen_texts.h"
#include "support/test_backend.h"

namespace con {
namespace {

using Settings = TerminalBackend::Settings;

Settings settings(bool colour = true, int escape_delay_ms = 100) {
  Settings s;
  s.colour = colour;
  s.escape_delay_ms = escape_delay_ms;
  return s;
}

// A printer that keeps the jobs it is given and, when asked, what the terminal had been sent
// by then.
struct KeptJobs : platform::Printer {
  std::vector<std::string> jobs;
  std::function<void()> on_print;
  platform::PrintOutcome print(const platform::PrintJob& job) override {
    jobs.emplace_back(job.bytes);
    if (on_print) on_print();
    return {true, ""};
  }
};

// The backend on a fake terminal, and a field the keys are typed into: a character key
// is written at the cursor, Backspace takes the last one back.
struct Typing {
  FakeTerminal term;
  KeptJobs printer;
  TerminalBackend backend;
  Screen screen;
  std::vector<Key> keys;

  explicit Typing(Settings s = settings(), int cols = kCols, int rows = kRows)
      : term(cols, rows), backend(term, printer, s) {
    screen.move_to(10, 5);
  }

  // Takes keys until the input ends, `work_ms` of the fake clock spent on each.
  void run(int work_ms = 0) {
    for (;;) {
      const Key k = backend.wait_key(screen);
      if (k.kind == Key::kEnd) return;
      keys.push_back(k);
      term.advance(work_ms);
      if (k.kind != Key::kChar) continue;
      if (k.code == kBackspace) {
        screen.back();
        screen.put(U' ');
        screen.back();
      } else if (k.code >= 0x20) {
        screen.put(k.code);
      }
    }
  }

  void expect_shows_screen() const {
    EXPECT_EQ(term.vt().errors(), "");
    EXPECT_EQ(term.vt().differences(screen), "") << dump(screen);
  }
};

TEST(TerminalBackend, StartsOnTheAlternateScreenAndLeavesItClearedOnEveryWayOut) {
  {
    Typing t;
    ASSERT_TRUE(t.backend.ok());
    EXPECT_TRUE(t.term.vt().alternate());
    t.term.arrive("ab");
    t.run();
    t.screen.move_to(1, 1);
    t.screen.write("texto que no debe quedar");
    t.backend.refresh(t.screen);
    EXPECT_THROW(t.backend.exit_program(0), ProgramExit);
    EXPECT_FALSE(t.term.vt().alternate());
    // Cleared and homed before leaving, for terminals without an alternate screen.
    EXPECT_EQ(t.term.vt().row_text(1), std::string(kCols, ' '));
    EXPECT_EQ(t.term.vt().x(), 1);
    EXPECT_EQ(t.term.vt().y(), 1);
    EXPECT_EQ(t.term.writes().back(), TerminalBackend::kLeave);
  }
  // The same on destruction, and nothing when the device could not start.
  FakeTerminal term;
  KeptJobs printer;
  { TerminalBackend backend(term, printer, settings()); }
  EXPECT_EQ(term.writes().back(), TerminalBackend::kLeave);
  FakeTerminal refused;
  refused.fail_start("la entrada no es una terminal");
  {
    TerminalBackend backend(refused, printer, settings());
    EXPECT_FALSE(backend.ok());
    EXPECT_STREQ(backend.error(), "la entrada no es una terminal");
  }
  EXPECT_TRUE(refused.writes().empty());
}

// ---- Coalescing ----

TEST(TerminalBackend, KeysAlreadyWaitingMakeOneFrameWithTheSameResult) {
  const std::string text = "Ana Perez\bz Lopez";  // 17 keys, a Backspace among them
  Typing at_once;
  at_once.term.arrive(text);
  at_once.run();
  Typing one_by_one;
  for (char c : text) one_by_one.term.arrive(std::string(1, c), 30);
  one_by_one.run();

  ASSERT_EQ(at_once.keys, one_by_one.keys);
  ASSERT_EQ(at_once.keys.size(), text.size());
  EXPECT_EQ(at_once.screen, one_by_one.screen);
  // The first frame, then one for all the keys.
  EXPECT_EQ(at_once.term.frames().size(), 2u);
  EXPECT_EQ(one_by_one.term.frames().size(), text.size() + 1);
  at_once.expect_shows_screen();
  one_by_one.expect_shows_screen();
}

TEST(TerminalBackend, AFloodStillShowsProgressAtLeastEvery50ms) {
  Typing t;
  t.term.arrive(std::string(40, 'x'));
  t.run(/*work_ms=*/10);  // 400 ms of work on keys already waiting
  const std::size_t frames = t.term.frames().size();
  EXPECT_GE(frames, 1 + 400 / TerminalBackend::kProgressMs - 1);
  EXPECT_LE(frames, 1 + 400 / TerminalBackend::kProgressMs + 1);
  t.expect_shows_screen();
}

// ---- The cost of a key ----

TEST(TerminalBackend, AKeyCostsOneWaitOneReadOneWriteAndFewBytes) {
  Typing t;
  t.term.arrive("a", 10);
  t.term.arrive("b", 10);
  t.term.arrive("\x7f", 10);
  t.run();
  const auto frames = t.term.frames();
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_EQ(frames[1], "a");
  EXPECT_EQ(frames[2], "b");
  EXPECT_EQ(frames[3], "\b \b");
  // Three keys and the end of input: a wait and a read each; the window measured once.
  EXPECT_EQ(t.term.waits(), 4);
  EXPECT_EQ(t.term.reads(), 4);
  EXPECT_EQ(t.term.size_queries(), 1);
  t.expect_shows_screen();
}

// ---- Ctrl-L ----

TEST(TerminalBackend, CtrlLClearsAndDrawsEverythingAndIsNoKey) {
  Typing t;
  t.screen.move_to(1, 1);
  t.screen.write("   M E N U   ");
  t.screen.move_to(10, 5);
  t.term.arrive("a", 10);
  t.term.arrive("\x0c", 10);
  t.run();
  ASSERT_EQ(t.keys.size(), 1u);  // only the a
  const auto frames = t.term.frames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].rfind("\x1b[m\x1b[2J", 0), 0u) << testing::PrintToString(frames[2]);
  EXPECT_NE(frames[2].find("M E N U"), std::string::npos);
  t.expect_shows_screen();
}

// ---- NO_COLOR ----

TEST(TerminalBackend, WithoutColourNoColourSequenceGoesOut) {
  Typing t(settings(/*colour=*/false));
  t.screen.set_colour(4);
  t.screen.move_to(55, 20);
  t.screen.write(" soporte@ejemplo.test  ");
  t.screen.set_colour(14);
  t.screen.move_to(55, 21);
  t.screen.write("   Autor del Programa  ");
  t.term.arrive("x");
  t.run();
  EXPECT_EQ(t.term.vt().colour_sequences(), 0);
  EXPECT_EQ(t.term.vt().errors(), "");
  EXPECT_EQ(t.term.vt().differences(t.screen, /*colour=*/false), "");
  // With colour, the same screen does send colours.
  Typing coloured;
  coloured.screen = t.screen;
  coloured.run();
  EXPECT_GT(coloured.term.vt().colour_sequences(), 0);
}

TEST(TerminalBackend, SettingsComeFromNoColorAndEscdelay) {
  struct Case {
    const char* no_color;  // nullptr: not set
    const char* escdelay;
    bool colour;
    int delay;
  };
  const int d = Settings{}.escape_delay_ms;
  const Case cases[] = {
      {nullptr, nullptr, true, d},
      {"", "", true, d},
      {"1", "25", false, 25},
      {"no", "0", false, 0},
      {nullptr, "x5", true, d},
      {nullptr, "-3", true, d},
      {nullptr, "99999999999", true, 10000},
  };
  for (const Case& c : cases) {
    if (c.no_color)
      ::setenv("NO_COLOR", c.no_color, 1);
    else
      ::unsetenv("NO_COLOR");
    if (c.escdelay)
      ::setenv("ESCDELAY", c.escdelay, 1);
    else
      ::unsetenv("ESCDELAY");
    const Settings s = TerminalBackend::settings_from_environment();
    EXPECT_EQ(s.colour, c.colour) << (c.no_color ? c.no_color : "(unset)");
    EXPECT_EQ(s.escape_delay_ms, c.delay) << (c.escdelay ? c.escdelay : "(unset)");
  }
  ::unsetenv("NO_COLOR");
  ::unsetenv("ESCDELAY");
  EXPECT_GE(d, 500) << "long enough for a slow link";
}

// ---- The window ----

TEST(TerminalBackend, AResizeToTheSameSizeWritesNothing) {
  Typing t;
  std::size_t before = 0;
  t.term.arrive("a", 10);
  t.term.then(10, [&] {
    before = t.term.writes().size();
    t.term.resize(kCols, kRows);
  });
  t.term.then(10, [&] {
    EXPECT_EQ(t.term.writes().size(), before);
    EXPECT_EQ(t.term.size_queries(), 2);
    t.term.resize(100, 30);  // another size draws everything again
  });
  t.term.arrive("b", 10);
  t.run();
  ASSERT_EQ(t.term.writes().size(), before + 2);  // everything, then the b
  const std::string& frame = t.term.writes()[before];
  EXPECT_EQ(frame.rfind("\x1b[m\x1b[2J", 0), 0u) << testing::PrintToString(frame);
  t.expect_shows_screen();
}

TEST(TerminalBackend, AResumeDrawsEverythingAgain) {
  Typing t;
  t.term.arrive("a", 10);
  t.term.then(10, [&] { t.term.resume(); });
  t.run();
  EXPECT_EQ(t.term.writes().back().rfind("\x1b[m\x1b[2J", 0), 0u);
  t.expect_shows_screen();
}

TEST(TerminalBackend, WindowsOf22RowsOrMoreShowTheRowsThatFit) {
  for (int rows : {22, 24}) {
    Typing t(settings(), kCols, rows);
    t.screen.move_to(27, 21);
    t.screen.write(texts::kMenuPrompt);
    t.term.arrive("A", 10);
    t.run();
    ASSERT_EQ(t.keys.size(), 1u) << rows;
    EXPECT_EQ(t.term.vt().errors(), "") << rows;
    EXPECT_EQ(t.term.vt().differences(t.screen, true, rows), "") << rows;
    EXPECT_EQ(t.term.vt().bells(), 0);
  }
}

TEST(TerminalBackend, ASmallerWindowShowsTheNoticeAndAKeyRingsTheBell) {
  const struct { int cols, rows; } sizes[] = {{79, 25}, {80, 21}, {40, 10}};
  for (const auto& size : sizes) {
    Typing t(settings(), size.cols, size.rows);
    const std::string notice = "Agrande la ventana a 80x22 como minimo (ahora " +
                               std::to_string(size.cols) + "x" + std::to_string(size.rows) + ")";
    t.term.arrive("S", 10);
    t.term.arrive("x", 10);
    t.term.then(10, [&] {
      EXPECT_TRUE(t.keys.empty()) << size.cols << "x" << size.rows;
      EXPECT_EQ(t.term.vt().bells(), 2);
      EXPECT_EQ(t.term.vt().row_text(1).substr(0, notice.size()),
                notice.substr(0, static_cast<std::size_t>(size.cols)));
    });
    // Made large enough, the screen is drawn and keys count again.
    t.term.then(10, [&] { t.term.resize(kCols, 24); });
    t.term.arrive("k", 10);
    t.run();
    ASSERT_EQ(t.keys.size(), 1u);
    EXPECT_EQ(t.term.vt().differences(t.screen, true, 24), "");
  }
}

// ---- Sequences split by a slow link ----

TEST(TerminalBackend, ASequenceSplitAcrossReadsWaitsUpToTheEscapeDelay) {
  const struct {
    const char* name;
    int gap_ms;  // between the two halves; the escape delay is 100 ms
    std::vector<Key> want;
  } cases[] = {
      {"below", 60, {Key{Key::kExtended, scan::kUp}}},
      {"just below", 99, {Key{Key::kExtended, scan::kUp}}},
      // Past the delay the begun sequence is dropped and its tail arrives as a key.
      {"above", 150, {Key{Key::kChar, 'A'}}},
  };
  for (const auto& c : cases) {
    Typing t(settings(true, 100));
    t.term.arrive("\x1b[");
    t.term.arrive("A", c.gap_ms);
    t.run();
    EXPECT_EQ(t.keys, c.want) << c.name;
  }
  // A longer delay keeps the sequence whole.
  Typing slow(settings(true, 1000));
  slow.term.arrive("\x1b[1");
  slow.term.arrive("8~", 700);
  slow.run();
  EXPECT_EQ(slow.keys, (std::vector<Key>{Key{Key::kExtended, scan::kF1 + 6}}));
}

TEST(TerminalBackend, AKeyTypedAfterALoneEscIsAKeyOfItsOwn) {
  Typing t(settings(true, 1000));
  t.term.arrive("\x1b");
  t.term.arrive("s", 200);
  t.term.arrive("\x1bx");  // Alt-x: one piece, swallowed
  t.run();
  EXPECT_EQ(t.keys, (std::vector<Key>{Key{Key::kChar, kEsc}, Key{Key::kChar, 's'}}));
}

TEST(TerminalBackend, DiscardInputDropsWhatWasTypedAndNotRead) {
  Typing t;
  t.term.arrive("ab");
  ASSERT_EQ(t.backend.wait_key(t.screen), (Key{Key::kChar, 'a'}));
  t.backend.discard_input();
  EXPECT_EQ(t.backend.wait_key(t.screen).kind, Key::kEnd);
}

TEST(TerminalBackend, ABellGoesOutWithTheFrame) {
  Typing t;
  t.screen.ring();
  t.run();
  ASSERT_EQ(t.term.frames().size(), 1u);
  EXPECT_EQ(t.term.frames()[0].back(), '\a');
  EXPECT_EQ(t.term.vt().bells(), 1);
}

// In a single-byte locale a typed byte is its character there, and the echo goes out in the
// same set; a byte that is no character of the terminal's set rings the bell, in UTF-8 too.
TEST(TerminalBackend, KeysAndTextInTheTerminalsCharset) {
  Settings latin1 = settings();
  latin1.charset = text::Charset::kLatin1;
  Typing t(latin1);
  t.term.arrive(
      "Pe\xf1"
      "a");
  t.run();
  EXPECT_EQ(t.keys, (std::vector<Key>{Key{Key::kChar, 'P'}, Key{Key::kChar, 'e'},
                                      Key{Key::kChar, U'ñ'}, Key{Key::kChar, 'a'}}));
  EXPECT_EQ(text_at(t.screen, 10, 5, 4), "Peña");
  ASSERT_FALSE(t.term.frames().empty());
  EXPECT_NE(t.term.frames().back().find("Pe\xf1"
                                        "a"),
            std::string::npos)
      << testing::PrintToString(t.term.frames().back());

  struct Case {
    text::Charset charset;
    std::string bytes;
  };
  const Case unreadable[] = {
      {text::Charset::kUtf8,
       "a\xf1"
       "b"},                              // an ISO-8859-1 ñ on a terminal taken to be UTF-8
      {text::Charset::kUtf8, "a\xc3"},    // a character cut short by the end of the input
      {text::Charset::kCp1252, "a\x81"},  // a byte the set leaves unassigned
      {text::Charset::kAscii, "a\xf1"},
      // 0x80 to 0x9F are C1 controls in ISO-8859-1 and -15, never a typed character
      // (a terminal set to another charset sent them).
      {text::Charset::kLatin1, "a\x80"},
      {text::Charset::kLatin1, "a\x9f"},
      {text::Charset::kLatin9, "a\x85"},
  };
  for (const Case& c : unreadable) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    Settings s = settings();
    s.charset = c.charset;
    Typing u(s);
    u.term.arrive(c.bytes);
    u.run();
    ASSERT_FALSE(u.keys.empty());
    EXPECT_EQ(u.keys.front(), (Key{Key::kChar, 'a'}));
    EXPECT_EQ(u.term.vt().bells(), 1);
  }
}

TEST(TerminalBackend, PrintShowsTheScreenFirstThenHandsTheJobOver) {
  FakeTerminal term;
  KeptJobs printer;
  std::size_t writes_when_printed = 0;
  printer.on_print = [&] { writes_when_printed = term.writes().size(); };
  TerminalBackend backend(term, printer, settings());
  Screen shown;
  shown.write("Mandando Registro...");
  EXPECT_TRUE(backend.print(shown, PrintJob{"CI: 1\n\r", "alumno 1"}).printed);
  ASSERT_EQ(printer.jobs.size(), 1u);
  EXPECT_EQ(printer.jobs[0], "CI: 1\n\r");
  EXPECT_EQ(writes_when_printed, 2u);  // entering, then the screen
  EXPECT_NE(term.writes()[1].find("Mandando Registro..."), std::string::npos);
}

}  // namespace
}  // namespace con
