// End-to-end harness: runs a real program in a tmux pane of 80x25 and reads what it shows.
//
// Each Session owns a tmux server on its own socket (`tmux -L <unique> -f /dev/null`) and a
// fresh temporary directory; both are removed when the Session is destroyed, whether the
// test passed or not. The pane has no status line, TERM=tmux-256color, and stays open
// after the program ends, so the screen it left behind can still be read.
//
// Layout of the session's directory (`root()`):
//   work/      the program's current directory (`dir()`): alumno.dat goes here, and
//              nothing of the harness, so a test may list it (`files()`).
//   aux/       for the test's own things: stand-in programs and what they record.
//   aux/bin/   first on the program's PATH; `install_program` puts stand-ins here.
//   run.sh, pid, status, stty.before, stty.after   the harness's own bookkeeping.
//
// A journey:
//
//   class MenuJourney : public e2e::SessionTest {};   // skips when tmux is missing
//
//   TEST_F(MenuJourney, SEnds) {
//     auto& s = session();
//     s.start();                                          // build/alumnos in dir()
//     ASSERT_TRUE(s.wait_for_text(27, 21, texts::kMenuPrompt));
//     s.send_text("s");
//     EXPECT_EQ(s.wait_exit(), 0);
//     EXPECT_EQ(s.stty_after(), s.stty_before());
//   }
//
// Columns and rows count from 1, as the program counts them. Colours are PC colours 0-15
// (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light gray, 8-15 their
// bright forms: 14 yellow, 15 white), kDefault for the terminal's own colour.
//
// Notes for journeys:
// - Wait for the program's first screen before sending keys: keys sent before it has set
//   up the terminal are echoed by the terminal and may be dropped by the program.
// - Keys sent one right after another arrive together. A lone Escape followed at once by
//   another key makes one escape sequence for the program; wait for what the Escape does
//   on the screen before sending the next key.
// - A file the program should find (alumno.dat) is written with write_file() before
//   start(). start() may be called again in the same session: dir() keeps its files, so a
//   second run sees what the first one wrote.
// - Faults: kill(SIGTERM / SIGHUP / SIGKILL) reaches the program's own process; the status
//   is then 128 + the signal. stty_after() shows what it left, even after SIGKILL.
// - The wrapper prints nothing of its own: the pane shows the text given as `before`,
//   then what the program leaves, then the text given as `after`.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"
#include "support/screen_texts.h"

namespace e2e {

#ifdef ALUMNOS_BINARY
// The program under test, as built.
inline constexpr const char* kProgram = ALUMNOS_BINARY;
#else
inline constexpr const char* kProgram = "";
#endif
#ifdef ALUMNOS_SOURCE_DIR
// The top of the source tree, for test data kept there.
inline constexpr const char* kSourceDir = ALUMNOS_SOURCE_DIR;
#else
inline constexpr const char* kSourceDir = "";
#endif

using Duration = std::chrono::milliseconds;
// How long a wait lasts when none is given.
inline constexpr Duration kDefaultTimeout{5000};

// Cell colours: a PC colour 0-15, or one of these.
inline constexpr int kDefault = -1;  // the terminal's own colour (SGR 39 / 49)
inline constexpr int kOther = -2;    // a colour outside the 16 (256-colour or RGB)

// Maps an ANSI colour index (0-15: SGR 30-37, then 90-97) to the PC colour shown the same.
int pc_from_ansi(int ansi);

struct Cell {
  std::string ch = " ";  // one character, UTF-8 (a combining mark stays with its base)
  int fg = kDefault;
  int bg = kDefault;
};

// One capture of the pane.
class Screen {
 public:
  explicit Screen(int width = 80, int height = 25);

  int width() const { return width_; }
  int height() const { return height_; }

  // The cell at column x, row y; a blank default cell when off the screen.
  const Cell& at(int x, int y) const;
  // The whole row y, trailing blanks included; "" when off the screen.
  std::string row(int y) const;
  // `len` cells from column x of row y (fewer at the right edge).
  std::string text(int x, int y, int len) const;
  // Foreground colour of the cell at (x, y).
  int colour(int x, int y) const { return at(x, y).fg; }
  int background(int x, int y) const { return at(x, y).bg; }
  // Column and row of the first cell where `needle` stands, row by row; nullopt if none.
  std::optional<std::pair<int, int>> find(std::string_view needle) const;
  bool contains(std::string_view needle) const { return find(needle).has_value(); }
  // True when every non-blank cell of the `len` cells from (x, y) has foreground `fg`, and
  // at least one of them is not blank.
  bool coloured(int x, int y, int len, int fg) const;

  // The whole screen for a failure message: each row between bars, the cursor, and under
  // every row that has colours a line of them (hex digit per cell, '.' default, '?' other).
  std::string dump() const;

  // Cursor, from 1.
  int cursor_x = 1;
  int cursor_y = 1;
  bool cursor_visible = true;
  bool alternate = false;  // the pane is showing its alternate screen

 private:
  friend Screen parse_capture(std::string_view output, int width, int height);

  int width_;
  int height_;
  std::vector<Cell> cells_;
};

// Number of cells `text` fills (one per character; combining marks add none).
int cell_count(std::string_view text);

// Parses the output of `capture-pane -p -e -N` (the SGR state carries from line to line,
// as tmux writes it) into a screen of the given size. Other escape sequences are skipped.
Screen parse_capture(std::string_view output, int width, int height);

// What start() runs. Defaults: the program under test, no arguments.
struct Program {
  std::string path = kProgram;
  std::vector<std::string> args;
  // Set in the program's environment. PATH is aux/bin then the test's own PATH, unless
  // given here, which replaces it whole.
  std::vector<std::pair<std::string, std::string>> env;
  std::string before;  // printed in the pane just before the program starts
  std::string after;   // printed in the pane just after it ends (shows the colours it left)
};

// A stand-in program: `sh -c script`.
Program shell(std::string script);

// True when tmux can be run.
bool tmux_available();

class Session {
 public:
  Session();  // check ok() before use
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ok() const { return ok_; }
  // What went wrong last in the harness (a tmux command that failed, and its message).
  const std::string& error() const { return error_; }

  const std::string& socket() const { return socket_; }
  const std::string& root() const { return root_; }
  const std::string& dir() const { return dir_; }  // the program's current directory
  const std::string& aux_dir() const { return aux_; }

  // Runs `program` in the pane, in dir(), through a shell wrapper that records the
  // terminal settings before and after (`stty -g`), the program's pid and its exit status
  // as the shell sees it (death by signal N gives 128 + N). A later start() replaces a
  // program still running (tmux respawn-pane -k) and forgets the previous run's records.
  bool start(const Program& program = {});

  // Literal text, typed as it stands (`send-keys -l`).
  bool send_text(std::string_view text);
  // tmux key names, one key each: "Enter", "Escape", "BSpace", "DC", "Up", "F7", "C-c"...
  bool send_keys(const std::vector<std::string>& keys);
  bool send_key(const std::string& key) { return send_keys({key}); }

  // The pane now. A failed capture gives a blank screen.
  Screen capture();

  // Polls the screen about every 20 ms until `pred` holds or `timeout` passes. The failure
  // says what was awaited, whether the program has ended, and shows the whole screen.
  ::testing::AssertionResult wait_for(const std::function<bool(const Screen&)>& pred,
                                      std::string_view what, Duration timeout = kDefaultTimeout);
  // Waits until `text` stands at column x, row y.
  ::testing::AssertionResult wait_for_text(int x, int y, std::string_view text,
                                           Duration timeout = kDefaultTimeout);

  // The program's exit status once it has ended, else nullopt.
  std::optional<int> exit_status() const;
  // Waits for the program to end; its exit status, or nullopt when it is still running.
  std::optional<int> wait_exit(Duration timeout = kDefaultTimeout);
  // `stty -g` just before the program started and just after it ended ("" if not yet).
  std::string stty_before() const;
  std::string stty_after() const;

  // The program's pid, waiting up to `timeout` for it to be known.
  std::optional<pid_t> pid(Duration timeout = kDefaultTimeout) const;
  // Sends `signal` to the program's own process. False if it is not known or kill failed.
  bool kill(int signal);

  // Resizes the pane's window (the program gets SIGWINCH).
  bool resize(int width, int height);

  // Files: a relative name is taken in dir(), an absolute one as it stands.
  std::string path(std::string_view name) const;
  std::optional<std::string> read_file(std::string_view name) const;  // nullopt: unreadable
  bool write_file(std::string_view name, std::string_view bytes, unsigned mode = 0644) const;
  bool file_exists(std::string_view name) const;
  // Names in dir(), sorted.
  std::vector<std::string> files() const;
  // Writes an executable script aux/bin/<name>, found first on the program's PATH.
  bool install_program(std::string_view name, std::string_view script) const;

 private:
  // Runs tmux on this session's socket; its standard output into *out if given.
  bool tmux(const std::vector<std::string>& args, std::string* out = nullptr);

  bool ok_ = false;
  std::string error_;
  std::string socket_;
  std::string socket_path_;
  support::ScratchDir scratch_;  // the session's own folder, root_
  std::string root_;
  std::string dir_;
  std::string aux_;
};

// Fixture: skips the test when tmux is missing, else gives a fresh session. For a table
// of cases: `class T : public e2e::SessionTest, public ::testing::WithParamInterface<Case>`.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override;
  Session& session() { return *session_; }

 private:
  std::optional<Session> session_;
};

}  // namespace e2e
