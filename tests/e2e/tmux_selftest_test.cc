// The harness itself, proven against small stand-in programs, apart from alumnos.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/tmux.h"

namespace {

using e2e::kDefault;
using e2e::kOther;
using e2e::Screen;

// ---- Colour order: PC colour from the SGR code a terminal is sent for it ----

TEST(PcFromAnsi, EverySgrForegroundGivesItsPcColour) {
  // PC colour n is shown by this SGR foreground code.
  const int sgr_for_pc[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int pc = 0; pc < 16; ++pc) {
    const int sgr = sgr_for_pc[pc];
    // SGR 30-37 are ANSI colours 0-7 and 90-97 are 8-15. SGR 34 gives 4, which must map to PC 1;
    // SGR 94 gives 94 - 90 + 8 = 12, which must map to PC 9.
    const int ansi = sgr < 90 ? sgr - 30 : sgr - 90 + 8;
    EXPECT_EQ(e2e::pc_from_ansi(ansi), pc) << "SGR " << sgr;
  }
}

// ---- Parsing what capture-pane -e prints ----

struct ParseCase {
  const char* name;
  // Raw bytes as capture-pane would print them, escape sequences included.
  const char* capture;
  // The one cell to look at, column then row, both from 1.
  int x, y;
  const char* ch;
  // Expected PC colours of that cell, not ANSI indexes, or kDefault / kOther.
  int fg, bg;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failing case would be shown as the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseCaptureTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCaptureTest, CellHasItsCharacterAndColours) {
  const ParseCase& c = GetParam();
  const Screen s = e2e::parse_capture(c.capture, 80, 25);
  const e2e::Cell& cell = s.at(c.x, c.y);
  EXPECT_EQ(cell.ch, c.ch) << s.dump();
  EXPECT_EQ(cell.fg, c.fg) << s.dump();
  EXPECT_EQ(cell.bg, c.bg) << s.dump();
}

// Several cases look at the cell after the interesting one, to show that a sequence was consumed
// whole: in Rgb the numbers 2;1;2;3 must not be taken as codes of their own, and the later 31 must
// still give red. Indexed16 goes through the same mapping as the plain codes: index 12 is PC 9. A
// combining mark adds to the cell before it, so its expected text is three bytes in one cell.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseCaptureTest,
    ::testing::Values(
        ParseCase{"PlainText", "abc", 3, 1, "c", kDefault, kDefault},
        ParseCase{"Red", "\x1b[31mab", 2, 1, "b", 4, kDefault},
        ParseCase{"DefaultAfterColour", "\x1b[31ma\x1b[39mb", 2, 1, "b", kDefault, kDefault},
        ParseCase{"ResetAfterColour", "\x1b[93;44ma\x1b[0mb", 2, 1, "b", kDefault, kDefault},
        ParseCase{"EmptyResetAfterColour", "\x1b[93ma\x1b[mb", 2, 1, "b", kDefault, kDefault},
        ParseCase{"ColourCarriesToNextLine", "\x1b[93ma\nb", 1, 2, "b", 14, kDefault},
        ParseCase{"BoldDoesNotChangeColour", "\x1b[1m\x1b[32mg", 1, 1, "g", 2, kDefault},
        ParseCase{"BoldAndColourTogether", "\x1b[1;97mw", 1, 1, "w", 15, kDefault},
        ParseCase{"Indexed16", "\x1b[38;5;12mx", 1, 1, "x", 9, kDefault},
        ParseCase{"IndexedBeyond16", "\x1b[38;5;200mx", 1, 1, "x", kOther, kDefault},
        ParseCase{"Rgb", "\x1b[38;2;1;2;3mx\x1b[31my", 2, 1, "y", 4, kDefault},
        ParseCase{"Background", "\x1b[44mx", 1, 1, "x", kDefault, 1},
        ParseCase{"BrightBackground", "\x1b[103mx", 1, 1, "x", kDefault, 14},
        ParseCase{"Utf8IsOneCell", "\xc3\xa9x", 2, 1, "x", kDefault, kDefault},
        ParseCase{"Utf8Cell", "a\xc3\xb1", 2, 1, "\xc3\xb1", kDefault, kDefault},
        ParseCase{"CombiningMarkStaysWithItsBase", "e\xcc\x81x", 1, 1, "e\xcc\x81", kDefault,
                  kDefault},
        ParseCase{"OtherEscapesTakeNoCell", "\x1b(0\x1b[?25la", 1, 1, "a", kDefault, kDefault},
        ParseCase{"UnwrittenCellIsBlank", "ab", 5, 1, " ", kDefault, kDefault},
        ParseCase{"ColouredBlankKeepsItsColour", "\x1b[97m   ", 3, 1, " ", 15, kDefault},
        ParseCase{"LastRow", "\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\nz", 1, 25, "z",
                  kDefault, kDefault}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(ParseCapture, TextBeyondTheEdgesIsDropped) {
  const std::string wide(90, 'w');
  // Ten of the 90 letters lie past column 80; row 2 staying blank shows they are cut, not wrapped.
  // The x comes after 31 line ends, so it would stand on row 32, below the screen.
  const Screen s = e2e::parse_capture(wide + "\n" + std::string(30, '\n') + "x", 80, 25);
  EXPECT_EQ(s.row(1), std::string(80, 'w'));
  EXPECT_EQ(s.row(2), std::string(80, ' '));
  EXPECT_FALSE(s.contains("x"));
}

// ---- Reading the screen ----

TEST(ScreenText, RowsTextFindAndColoured) {
  // The leading line end puts the text on row 2. After two blanks, "Hola" fills columns 3-6, a
  // blank column 7, and "mundo" columns 8-12.
  const Screen s = e2e::parse_capture("\n  \x1b[31mHola \x1b[93mmundo\x1b[0m", 80, 25);
  EXPECT_EQ(s.text(3, 2, 10), "Hola mundo");
  EXPECT_EQ(s.row(2), "  Hola mundo" + std::string(68, ' '));
  // Only columns 79 and 80 are left, so five cells asked for give two.
  EXPECT_EQ(s.text(79, 2, 5), "  ");  // cut at the right edge
  EXPECT_EQ(s.find("mundo"), (std::pair{8, 2}));
  EXPECT_FALSE(s.find("adios").has_value());
  EXPECT_TRUE(s.coloured(3, 2, 5, 4));           // "Hola " is red, its blank does not count
  EXPECT_FALSE(s.coloured(3, 2, 10, 4));         // "mundo" is yellow
  EXPECT_FALSE(s.coloured(20, 2, 5, kDefault));  // all blank: nothing to see
}

TEST(ScreenText, DumpShowsRowsCursorAndColours) {
  Screen s = e2e::parse_capture("\x1b[31mR\x1b[39m-", 80, 25);
  // The captured text does not carry the cursor, so a parsed screen has it at 1, 1 until the
  // caller sets these members.
  s.cursor_x = 5;
  s.cursor_y = 1;
  const std::string dump = s.dump();
  EXPECT_NE(dump.find("|R-" + std::string(78, ' ') + "|"), std::string::npos) << dump;
  // The colour line has one sign per cell: 4 for the red R, a dot for the dash back in the default
  // colour, then 78 dots for the blanks.
  EXPECT_NE(dump.find("fg 4." + std::string(78, '.')), std::string::npos) << dump;
  EXPECT_NE(dump.find("column 5 row 1"), std::string::npos) << dump;
}

// ---- A session with stand-in programs ----

class TmuxSelfTest : public e2e::SessionTest {};

struct ColourCase {
  // The parameters alone, without the escape and bracket before them or the m after them.
  const char* sgr;
  int pc;
};

// Each SGR code tmux passes on, printed by a stand-in on its own row, comes back as the
// PC colour the program would have asked for.
TEST_F(TmuxSelfTest, ColoursAndPositionsOfAStandIn) {
  // "1;31" must stay 4: bold does not turn red into its bright form. "38;5;12" must give the same
  // 9 as "94".
  const std::vector<ColourCase> cases = {
      {"31", 4}, {"93", 14}, {"32", 2}, {"97", 15}, {"30", 0},   {"34", 1},      {"36", 3},
      {"33", 6}, {"37", 7},  {"90", 8}, {"94", 9},  {"1;31", 4}, {"38;5;12", 9}, {"39", kDefault}};
  // The backslashes are doubled so that the shell's printf, not the C++ compiler, turns \033 into
  // an escape. The sequences home the cursor and clear the pane, and the single quote opened here
  // is closed after the loop.
  std::string script = "printf '\\033[H\\033[2J";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Case i goes to row i + 1, column 5. The reset after each X keeps one case's colour from
    // reaching the next, which would let a code that had no effect look right.
    script += "\\033[" + std::to_string(i + 1) + ";5H\\033[" + cases[i].sgr + "mX\\033[0m";
  }
  // The octal bytes are one two-byte UTF-8 character. The final `read x` keeps the program alive
  // while the screen is looked at.
  script += "\\033[20;10H\\303\\251x\\033[7;3H'; read x";
  auto& s = session();
  ASSERT_TRUE(s.start(e2e::shell(script))) << s.error();
  // This text is printed after all the X cells, so once it shows, they are there for the capture
  // below.
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return sc.text(10, 20, 2) == "\xc3\xa9x"; },
                         "the stand-in's last text"));
  const Screen screen = s.capture();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const int row = static_cast<int>(i) + 1;
    EXPECT_EQ(screen.text(5, row, 1), "X") << "SGR " << cases[i].sgr << "\n" << screen.dump();
    EXPECT_EQ(screen.colour(5, row), cases[i].pc) << "SGR " << cases[i].sgr;
    // Column 4 is never written; a colour here would mean that the cells are shifted or that
    // colour leaks sideways.
    EXPECT_EQ(screen.colour(4, row), kDefault);
  }
  // The accented letter at column 10 takes two bytes but one cell, so x stands at 11.
  EXPECT_EQ(screen.text(11, 20, 1), "x");
  EXPECT_EQ(screen.width(), 80);
  EXPECT_EQ(screen.height(), 25);
  // The escape sequence gives the row first: 7;3 is row 7, column 3.
  EXPECT_EQ(screen.cursor_x, 3) << screen.dump();
  EXPECT_EQ(screen.cursor_y, 7) << screen.dump();
  EXPECT_TRUE(screen.cursor_visible);
}

TEST_F(TmuxSelfTest, TheLastRowOfTheWholeScreenBelongsToThePane) {
  auto& s = session();
  // A status line would leave the pane only 24 rows, and the move to row 25 would be clamped to
  // the row above. Moving the cursor home afterwards takes it away from the last cell, where
  // further output would wrap and scroll.
  ASSERT_TRUE(s.start(e2e::shell("printf '\\033[25;80HZ\\033[1;1H'; read x")));
  EXPECT_TRUE(s.wait_for_text(80, 25, "Z"));
}

struct ExitCase {
  const char* name;
  const char* script;
  // A plain exit code, or 128 + the signal: SIGTERM is 15, so 143; SIGHUP is 1, so 129; SIGINT is
  // 2, so 130.
  int status;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

// Uses WithParamInterface and not TestWithParam, which would bring in a second ::testing::Test
// base beside the one from SessionTest.
class TmuxSelfExitTest : public e2e::SessionTest, public ::testing::WithParamInterface<ExitCase> {};

// The status as the shell sees it, and nothing of the wrapper's own on the screen (a
// shell reports a death by signal on its standard error): the text printed after the
// program is the first thing in the pane.
TEST_P(TmuxSelfExitTest, StatusAsTheShellSeesIt) {
  auto& s = session();
  e2e::Program program = e2e::shell(GetParam().script);
  program.after = "END";
  ASSERT_TRUE(s.start(program));
  EXPECT_EQ(s.wait_exit(), GetParam().status);
  // A known exit status does not say that the pane has already drawn the text, hence the wait. The
  // whole row is compared, 3 letters and 77 blanks, so a message before or after END on that row
  // fails the test.
  EXPECT_TRUE(s.wait_for([](const Screen& sc) { return sc.row(1) == "END" + std::string(77, ' '); },
                         "only the text after the program"));
}

INSTANTIATE_TEST_SUITE_P(Cases, TmuxSelfExitTest,
                         ::testing::Values(ExitCase{"Zero", "exit 0", 0},
                                           ExitCase{"Seven", "exit 7", 7},
                                           ExitCase{"Sigterm", "kill -TERM $$", 143},
                                           ExitCase{"Sighup", "kill -HUP $$", 129},
                                           ExitCase{"Sigint", "kill -INT $$", 130}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(TmuxSelfTest, NotEndedIsNoStatus) {
  auto& s = session();
  ASSERT_TRUE(s.start(e2e::shell("read x")));
  // Nothing is typed, so `read x` never returns and the wait runs its full length; 200 ms keeps
  // the test from taking the default five seconds.
  EXPECT_EQ(s.wait_exit(std::chrono::milliseconds(200)), std::nullopt);
  EXPECT_EQ(s.exit_status(), std::nullopt);
}

TEST_F(TmuxSelfTest, SignalGoesToTheProgramItself) {
  auto& s = session();
  // The pid is written before "ready" is printed, so the file is complete once that text shows.
  ASSERT_TRUE(s.start(e2e::shell("echo $$ > mine; printf ready; read x")));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ready"));
  const auto pid = s.pid();
  ASSERT_TRUE(pid.has_value());
  // The pid the harness recorded must be the one the program sees as its own; a wrapper's pid here
  // would mean that signals go to the wrong process.
  EXPECT_EQ(s.read_file("mine"), std::to_string(*pid) + "\n");
  ASSERT_TRUE(s.kill(SIGTERM));
  EXPECT_EQ(s.wait_exit(), 143);
}

// Ctrl-C from the terminal reaches the whole foreground group; the wrapper must outlive
// it to record the program's death.
TEST_F(TmuxSelfTest, CtrlCEndsTheProgramAndIsRecorded) {
  auto& s = session();
  ASSERT_TRUE(s.start(e2e::shell("printf ready; read x")));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ready"));
  ASSERT_TRUE(s.send_key("C-c"));
  EXPECT_EQ(s.wait_exit(), 130);
}

TEST_F(TmuxSelfTest, TerminalSettingsBeforeAndAfter) {
  auto& s = session();
  ASSERT_TRUE(s.start(e2e::shell("true")));
  ASSERT_EQ(s.wait_exit(), 0);
  // Two records that were never written would both be "" and compare equal below, so this is
  // checked first.
  EXPECT_FALSE(s.stty_before().empty());
  EXPECT_EQ(s.stty_after(), s.stty_before());

  // A program that leaves the terminal raw is seen as such.
  ASSERT_TRUE(s.start(e2e::shell("stty raw -echo")));
  ASSERT_EQ(s.wait_exit(), 0);
  // An empty record would also differ from the settings before, and the next check would pass for
  // the wrong reason.
  EXPECT_FALSE(s.stty_after().empty());
  EXPECT_NE(s.stty_after(), s.stty_before());
}

// What send_text and send_keys deliver, byte for byte, to a program in raw mode.
TEST_F(TmuxSelfTest, KeysArriveAsSent) {
  // Quotes, the dollar, the semicolon and the dash can mean something to a shell or to tmux; they
  // must arrive as plain characters.
  const std::string text = "a'b\"c $x; -1";
  const std::vector<std::string> keys = {"DC", "F7", "Up", "Enter", "BSpace", "Escape", "C-c"};
  // The bytes of the keys in the order of the list: Delete, F7 and Up are escape sequences, then
  // carriage return, 0x7f, a lone escape and 0x03.
  const std::string expected = text + "\x1b[3~\x1b[18~\x1b[A\r\x7f\x1b\x03";
  auto& s = session();
  // Raw mode hands over each byte unchanged: no line editing, no carriage return turned into a
  // line end, no signal from Ctrl-C. dd ends by itself after exactly the expected 12 + 16 = 28
  // bytes, so the program's end means they have all arrived; if one is lost, dd goes on waiting
  // and wait_exit() times out.
  ASSERT_TRUE(s.start(e2e::shell("stty raw -echo; printf ready; dd bs=1 count=" +
                                 std::to_string(expected.size()) + " of=keys 2>/dev/null")));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ready"));
  ASSERT_TRUE(s.send_text(text)) << s.error();
  ASSERT_TRUE(s.send_keys(keys)) << s.error();
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.read_file("keys"), expected);
}

TEST_F(TmuxSelfTest, WorkingDirectoryEnvironmentAndPath) {
  auto& s = session();
  // The script quotes the variable, so its blanks survive, and writes to a relative name, so the
  // file shows which directory it ran in.
  ASSERT_TRUE(s.install_program("standin", "#!/bin/sh\nprintf '%s' \"$E2E_VALUE\" > from-path\n"));
  // `standin` is called without a path, so it runs only if aux/bin is on the program's PATH.
  e2e::Program program = e2e::shell("pwd > where; standin");
  // A blank, a quote and a dollar show that the value is passed on without being split or expanded
  // by a shell.
  program.env = {{"E2E_VALUE", "a b'c $d"}};
  ASSERT_TRUE(s.start(program));
  ASSERT_EQ(s.wait_exit(), 0);
  EXPECT_EQ(s.read_file("where"), s.dir() + "\n");
  EXPECT_EQ(s.read_file("from-path"), "a b'c $d");
  // Nothing of the harness lands where the program works.
  EXPECT_EQ(s.files(), (std::vector<std::string>{"from-path", "where"}));
}

TEST_F(TmuxSelfTest, FilesWrittenAreReadBack) {
  auto& s = session();
  // The length is given because the first byte is NUL: without it the string would be empty. The
  // other bytes would show a text conversion, as 0xff is not valid UTF-8 and \r\n could be
  // shortened.
  const std::string bytes("\x00\x01\xff\r\n", 5);
  ASSERT_TRUE(s.write_file("datos", bytes));
  EXPECT_TRUE(s.file_exists("datos"));
  EXPECT_EQ(s.read_file("datos"), bytes);
  EXPECT_EQ(s.read_file(s.dir() + "/datos"), bytes);
  EXPECT_FALSE(s.file_exists("otro"));
  EXPECT_EQ(s.read_file("otro"), std::nullopt);
}

// The shell's screen, printed before the program, is back once it leaves the alternate
// screen; the text printed after it shows the colour the program left behind.
TEST_F(TmuxSelfTest, AlternateScreenAndTheTextsAroundTheProgram) {
  auto& s = session();
  e2e::Program program =
      e2e::shell("printf '\\033[?1049h\\033[H\\033[2JALT'; read x; printf '\\033[?1049l'");
  // The carriage return brings the cursor back to column 1 whatever the terminal does with a bare
  // line end.
  program.before = "shell screen\r\n";
  program.after = "after";
  ASSERT_TRUE(s.start(program));
  ASSERT_TRUE(s.wait_for(
      [](const Screen& sc) {
        // The earlier text must be gone as well, which shows that the capture reads the alternate
        // screen and not the main one.
        return sc.alternate && sc.text(1, 1, 3) == "ALT" && !sc.contains("shell screen");
      },
      "the alternate screen"));
  ASSERT_TRUE(s.send_key("Enter"));
  ASSERT_EQ(s.wait_exit(), 0);
  ASSERT_TRUE(s.wait_for(
      [](const Screen& sc) {
        return !sc.alternate && sc.text(1, 1, 12) == "shell screen" && sc.contains("after");
      },
      "the shell's screen back"));
  const Screen screen = s.capture();
  const auto where = screen.find("after");
  ASSERT_TRUE(where.has_value());
  EXPECT_TRUE(screen.coloured(where->first, where->second, 5, kDefault)) << screen.dump();
}

TEST_F(TmuxSelfTest, ColourLeftBehindShowsInTheTextAfter) {
  auto& s = session();
  // Sets bright white and ends without a reset, so the text printed next takes that colour: SGR 97
  // is PC 15.
  e2e::Program program = e2e::shell("printf '\\033[97m'");
  program.after = "after";
  ASSERT_TRUE(s.start(program));
  ASSERT_EQ(s.wait_exit(), 0);
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return sc.contains("after"); }, "after"));
  const Screen screen = s.capture();
  const auto where = screen.find("after");
  ASSERT_TRUE(where.has_value());
  EXPECT_TRUE(screen.coloured(where->first, where->second, 5, 15)) << screen.dump();
}

TEST_F(TmuxSelfTest, TimeoutShowsWhatWasAwaitedAndTheScreen) {
  auto& s = session();
  ASSERT_TRUE(s.start(e2e::shell("printf 'en pantalla'; read x")));
  ASSERT_TRUE(s.wait_for_text(1, 1, "en pantalla"));
  // The text never comes, so the wait always runs out; a short timeout keeps the test quick.
  const auto result = s.wait_for_text(30, 12, "nunca", std::chrono::milliseconds(100));
  EXPECT_FALSE(result);
  const std::string message = result.message();
  EXPECT_NE(message.find("\"nunca\" at column 30 row 12"), std::string::npos) << message;
  // The dump draws a bar before each row, so the bar right before the text also shows that it
  // starts at column 1.
  EXPECT_NE(message.find("|en pantalla"), std::string::npos) << message;
}

TEST_F(TmuxSelfTest, TimeoutSaysTheProgramEnded) {
  auto& s = session();
  ASSERT_TRUE(s.start(e2e::shell("exit 3")));
  // The program must have ended before the next wait begins, so that the failure message has a
  // status to report.
  ASSERT_EQ(s.wait_exit(), 3);
  const auto result = s.wait_for_text(1, 1, "nunca", std::chrono::milliseconds(50));
  EXPECT_FALSE(result);
  EXPECT_NE(std::string(result.message()).find("ended, status 3"), std::string::npos)
      << result.message();
}

TEST_F(TmuxSelfTest, ResizeReachesThePaneAndTheProgram) {
  auto& s = session();
  // A shell runs a trap only once its foreground command has finished, so short sleeps let it run
  // soon after the signal. The loop ends when the file has content. "ready" is printed after the
  // trap is set, so the resize below cannot come too early.
  ASSERT_TRUE(s.start(e2e::shell(
      "trap 'stty size > size' WINCH; printf ready; while [ ! -s size ]; do sleep 0.05; done")));
  ASSERT_TRUE(s.wait_for_text(1, 1, "ready"));
  ASSERT_TRUE(s.resize(100, 30)) << s.error();
  EXPECT_TRUE(s.wait_for([](const Screen& sc) { return sc.width() == 100 && sc.height() == 30; },
                         "a 100x30 pane"));
  EXPECT_EQ(s.wait_exit(), 0);
  // `stty size` prints rows before columns, the reverse of the arguments of resize().
  EXPECT_EQ(s.read_file("size"), "30 100\n");
}

// A process that still runs: a zombie waiting to be reaped has ended.
bool running(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the process exists. It still succeeds for a
  // zombie, so the state is read as well.
  if (::kill(pid, 0) != 0) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  // The line starts with the pid, the name in parentheses and a one-letter state, where Z is a
  // zombie.
  std::string pid_field, name, state;
  if (!(stat >> pid_field >> name >> state)) return true;  // no /proc: kill is the answer
  return state != "Z";
}

// A plain TEST, not the fixture, because the Session has to be destroyed in the middle of the test
// so that what is left can be looked at. For the same reason the check for tmux is made here.
TEST(SessionCleanup, ServerProgramAndDirectoryGoWithTheSession) {
  if (!e2e::tmux_available()) GTEST_SKIP() << "tmux is not installed";
  // Declared outside the inner block, since these values are needed after the session they come
  // from is gone.
  std::string root;
  std::string socket;
  std::string socket_path;
  pid_t pid = 0;
  {
    e2e::Session s;
    ASSERT_TRUE(s.ok()) << s.error();
    ASSERT_TRUE(s.start(e2e::shell("read x")));
    const auto known = s.pid();
    ASSERT_TRUE(known.has_value());
    pid = *known;
    root = s.root();
    socket = s.socket();
    // tmux keeps its sockets in a directory named after the user's id, under /tmp unless
    // TMUX_TMPDIR names another place.
    socket_path = "/tmp/tmux-" + std::to_string(getuid()) + "/" + socket;
    if (const char* tmpdir = std::getenv("TMUX_TMPDIR")) {
      socket_path = std::string(tmpdir) + "/tmux-" + std::to_string(getuid()) + "/" + socket;
    }
    // Both paths must exist while the session lives; otherwise finding them absent later would
    // prove nothing, for instance if the socket path were worked out wrongly.
    ASSERT_TRUE(std::filesystem::exists(root));
    ASSERT_TRUE(std::filesystem::exists(socket_path)) << socket_path;
  }
  EXPECT_FALSE(std::filesystem::exists(root));
  EXPECT_FALSE(std::filesystem::exists(socket_path)) << socket_path;
  // The socket name is ours and plain: letters, digits and dashes only.
  EXPECT_NE(std::system(("tmux -L " + socket + " has-session 2>/dev/null").c_str()), 0);
  // The program may take a moment to die after its terminal is gone, so it is polled every 20 ms
  // for up to five seconds. The steady clock keeps a change of the system time from altering that
  // limit.
  const auto deadline = std::chrono::steady_clock::now() + e2e::kDefaultTimeout;
  while (running(pid) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_FALSE(running(pid)) << "the program outlived its session";
}

}  // namespace
