// The printer process: bytes handed to a print command, its arguments, its time limit and
// its error line, with stand-in commands written as shell scripts into a temporary
// directory.
#include "platform/posix/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every byte value once, 0x00 to 0xFF.
std::string all_bytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

class PrinterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.dir();
  }

  // Writes an executable shell script named `name` with `body` after the #! line.
  std::string command(const std::string& name, const std::string& body) {
    fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  // Runs `cmd` (a path, or a name found on PATH) as the print command for `bytes`.
  static platform::PrintOutcome print(const std::string& cmd, std::string_view bytes,
                                      std::string_view title = "",
                                      std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    platform::PrintSettings settings;
    settings.command = {cmd};
    settings.title_option = "-t";
    settings.time_limit = limit;
    platform::ProcessPrinter printer(settings);
    return printer.print(platform::PrintJob{bytes, title});
  }
  // A command that records its standard input in `received`.
  std::string recorder() { return command("record", "exec cat > '" + received().string() + "'"); }
  fs::path received() const { return dir_ / "received"; }

  support::ScratchDir scratch_;
  fs::path dir_;
};

// --- Bytes reach the command unchanged ---------------------------------------------------

struct BytesCase {
  const char* name;
  std::string bytes;
};

void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class PrinterBytesTest : public PrinterTest, public ::testing::WithParamInterface<BytesCase> {};

TEST_P(PrinterBytesTest, CommandReceivesExactlyTheBytes) {
  const std::string& bytes = GetParam().bytes;
  EXPECT_TRUE(print(recorder(), bytes).printed);
  std::string got = read_file(received());
  EXPECT_EQ(got.size(), bytes.size());
  EXPECT_TRUE(got == bytes) << "the bytes were changed on the way";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterBytesTest,
    ::testing::Values(
        // A printed record: lines end in line feed then carriage return, left as they are.
        BytesCase{"RecordLines",
                  "\n\rCI: 1000\n\rNombre: Ana\n\rAp. paterno: P\xA2rez\n\rAp. materno: "
                  "Mu\xA4oz\n\r"},
        BytesCase{"EveryByteValue", all_bytes()},
        BytesCase{"Utf8Text",
                  "Nombre: Jos\xC3\xA9 Pe\xC3\xB1"
                  "a\n\r"},
        BytesCase{"Empty", ""},
        // More than a pipe holds at once: the writer must go on after short writes.
        BytesCase{"OneMebibyte", std::string(1 << 20, '\xB1') + all_bytes()}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// --- The result reports whether the job was handed over ----------------------------------

TEST_F(PrinterTest, CommandFoundThroughPath) {
  command("alumnos-test-print", "exec cat > '" + received().string() + "'");
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", (dir_.string() + ":" + saved).c_str(), 1);
  bool ok = print("alumnos-test-print", "CI: 7\n\r").printed;
  setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(ok);
  EXPECT_EQ(read_file(received()), "CI: 7\n\r");
}

struct FailureCase {
  const char* name;
  const char* script;  // nullptr: the command does not exist
  std::size_t input_size;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class PrinterFailureTest : public PrinterTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(PrinterFailureTest, ReportsFailure) {
  const FailureCase& c = GetParam();
  std::string cmd = c.script ? command("failing", c.script) : (dir_ / "no-such-command").string();
  const platform::PrintOutcome outcome = print(cmd, std::string(c.input_size, 'x'));
  EXPECT_FALSE(outcome.printed);
  EXPECT_EQ(outcome.error_line, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterFailureTest,
    ::testing::Values(FailureCase{"ReadsThenExitsOne", "cat > /dev/null; exit 1", 100},
                      FailureCase{"ExitsOneWithoutReading", "exit 1", 10},
                      FailureCase{"KilledBySignal", "cat > /dev/null; kill -TERM $$", 10},
                      FailureCase{"Missing", nullptr, 10}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(PrinterTest, MissingCommandOnPathFails) {
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", dir_.c_str(), 1);
  bool ok = print("alumnos-no-such-print-command", "x").printed;
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(ok);
}

// --- What the command does stays out of this program ------------------------------------

TEST_F(PrinterTest, EarlyExitLeavesSigpipeAsItWas) {
  struct sigaction before = {};
  struct sigaction after = {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
  // Had the SIGPIPE of the failed write reached this process, the test would die here.
  EXPECT_TRUE(print(command("quit", "exit 0"), std::string(1 << 20, 'x')).printed);
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(PrinterTest, CommandGetsDefaultSigpipeEvenWhenIgnoredHere) {
  // The stand-in records the mask of signals it ignores, as the kernel reports it.
  std::string cmd = command("ignored", "cat > /dev/null; exec grep SigIgn /proc/self/status > '" +
                                           received().string() + "'");
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGPIPE, &ignore, &previous), 0);
  bool ok = print(cmd, "x").printed;
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_TRUE(ok);
  std::string line = read_file(received());  // "SigIgn:\t0000000000001000\n"
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
}

// A parent may start the program with SIGCHLD ignored, which makes the system reap children
// unasked: the command's exit status must still decide, and the disposition stay as it was.
TEST_F(PrinterTest, StatusCountsEvenWithSigchldIgnored) {
  struct sigaction ignore = {};
  struct sigaction previous = {};
  struct sigaction after = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ASSERT_EQ(sigaction(SIGCHLD, &ignore, &previous), 0);
  const bool printed = print(recorder(), "CI: 1\n\r").printed;
  const bool refused = print(command("refuses", "exit 1"), "x").printed;
  sigaction(SIGCHLD, &previous, &after);
  EXPECT_TRUE(printed);
  EXPECT_FALSE(refused);
  EXPECT_EQ(after.sa_handler, SIG_IGN);
}

// Runs fn with this process's standard output and error sent to a file; returns what
// reached them.
template <typename Fn>
std::string capture_output(const fs::path& file, Fn fn) {
  fflush(stdout);
  fflush(stderr);
  int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int saved_out = dup(1), saved_err = dup(2);
  dup2(out, 1);
  dup2(out, 2);
  close(out);
  fn();
  fflush(stdout);
  fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  return read_file(file);
}

TEST_F(PrinterTest, CommandOutputDoesNotReachTheConsole) {
  std::string cmd = command("chatty",
                            "cat > /dev/null; echo 'request id is Q-1 (0 file(s))'; "
                            "echo 'lp: Error - No default destination.' >&2");
  bool ok = false;
  std::string seen =
      capture_output(dir_ / "console", [&] { ok = print(cmd, "CI: 1\n\r").printed; });
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen, "");
}

TEST_F(PrinterTest, LeavesNoDescriptorOpen) {
  int before = open("/dev/null", O_RDONLY);
  close(before);
  print(recorder(), "x");
  print((dir_ / "no-such-command").string(), "x");
  print(command("refuses", "echo 'lp: refused' >&2; exit 1"), "x");
  print(command("hangs", "exec sleep 30"), "x", "", std::chrono::milliseconds(100));
  int after = open("/dev/null", O_RDONLY);
  close(after);
  EXPECT_EQ(after, before);
}

// --- The outcome is the exit status alone ----------------------------------------------

// A command that exits 0 without taking all of its input printed the job, every time,
// however the exit and the writes fall in time.
TEST_F(PrinterTest, ExitingZeroWithoutReadingAllTheInputIsPrintedEveryTime) {
  struct Case {
    const char* script;
    std::size_t input_size;
  };
  const Case cases[] = {{"exit 0", 10},
                        {"exit 0", 1 << 20},
                        {"head -c 5 > /dev/null", 1 << 20},
                        {"exec 0<&-; sleep 0.05", 1 << 20}};
  for (const Case& c : cases) {
    const std::string cmd = command("partial", c.script);
    for (int round = 0; round < 20; ++round) {
      const platform::PrintOutcome outcome = print(cmd, std::string(c.input_size, 'x'));
      ASSERT_TRUE(outcome.printed)
          << c.script << " with " << c.input_size << " bytes, round " << round;
    }
  }
}

// --- The spooler's reason: the first line of its error output -----------------------------

struct ReasonCase {
  const char* name;
  const char* script;
  bool printed;
  const char* error_line;
};

void PrintTo(const ReasonCase& c, std::ostream* os) { *os << c.name; }

class PrinterReasonTest : public PrinterTest, public ::testing::WithParamInterface<ReasonCase> {};

TEST_P(PrinterReasonTest, FirstErrorLineComesBackWhenNotPrinted) {
  const ReasonCase& c = GetParam();
  const platform::PrintOutcome outcome = print(command("lp", c.script), "CI: 1\n\r");
  EXPECT_EQ(outcome.printed, c.printed);
  EXPECT_EQ(outcome.error_line, c.error_line);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterReasonTest,
    ::testing::Values(
        ReasonCase{"NoDefaultDestination",
                   "cat > /dev/null; echo 'lp: Error - No default destination.' >&2; "
                   "echo 'second line' >&2; exit 1",
                   false, "lp: Error - No default destination."},
        ReasonCase{"WithoutReadingTheJob",
                   "echo 'lp: Error - The printer or class does not exist.' >&2; exit 1", false,
                   "lp: Error - The printer or class does not exist."},
        ReasonCase{"CrLfEnd", "printf 'lp: refused\\r\\nmore\\n' >&2; exit 1", false,
                   "lp: refused"},
        ReasonCase{"NoLineEnd", "printf 'lp: cut short' >&2; exit 2", false, "lp: cut short"},
        ReasonCase{"InPieces", "printf 'lp: ' >&2; sleep 0.05; printf 'late\\nx' >&2; exit 1",
                   false, "lp: late"},
        ReasonCase{"BytesKeptAsTheyCame", "printf 'lp: \\033[2J\\tPe\\303\\261a\\n' >&2; exit 1",
                   false,
                   "lp: \033[2J\tPe\xC3\xB1"
                   "a"},
        ReasonCase{"SaysNothing", "exit 1", false, ""},
        ReasonCase{"PrintedSaysNothingBack",
                   "cat > /dev/null; echo 'lp: warning, but printed' >&2; exit 0", true, ""}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// An endless error output is kept to its first line and read to its end, so the command
// never blocks on a full pipe and the job still ends by its status.
TEST_F(PrinterTest, EndlessErrorOutputIsDrained) {
  const platform::PrintOutcome outcome =
      print(command("noisy", "head -c 3000000 /dev/zero | tr '\\0' 'e' >&2; exit 1"), "x");
  EXPECT_FALSE(outcome.printed);
  EXPECT_EQ(outcome.error_line, std::string(512, 'e'));
}

// A command that exits 0 while a child of its keeps its error output open is done when it
// exits, not when that child is.
TEST_F(PrinterTest, EndsWithTheCommandNotWithAChildHoldingItsErrorOutput) {
  const fs::path child = dir_ / "child";
  const platform::PrintOutcome outcome = print(
      command("leaves", "cat > /dev/null; sleep 30 & echo $! > '" + child.string() + "'; exit 0"),
      "x", "", std::chrono::seconds(20));
  EXPECT_TRUE(outcome.printed) << "waited for the child until the time limit";
  const std::string pid = read_file(child);
  if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
}

// --- The time limit -----------------------------------------------------------------------

// True once no process has `pid` any more; waits for it at most five seconds.
bool gone(pid_t pid) {
  for (int i = 0; i < 500; ++i) {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct HangCase {
  const char* name;
  const char* script;  // writes its own pid and its child's to the files pid and child
  const char* error_line;
};

void PrintTo(const HangCase& c, std::ostream* os) { *os << c.name; }

class PrinterHangTest : public PrinterTest, public ::testing::WithParamInterface<HangCase> {};

TEST_P(PrinterHangTest, AtTheTimeLimitTheWholeGroupIsEndedAndTheJobFails) {
  const HangCase& c = GetParam();
  const std::string cmd =
      command("hangs", "cd '" + dir_.string() + "' || exit 1\necho $$ > pid\n" + c.script);
  const platform::PrintOutcome outcome =
      print(cmd, "CI: 1\n\r", "", std::chrono::milliseconds(300));
  EXPECT_FALSE(outcome.printed);
  EXPECT_EQ(outcome.error_line, c.error_line);
  for (const char* file : {"pid", "child"}) {
    const std::string pid = read_file(dir_ / file);
    ASSERT_FALSE(pid.empty()) << file;
    EXPECT_TRUE(gone(std::stoi(pid))) << file << " " << pid << " still runs";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterHangTest,
    ::testing::Values(
        // Reads the job, then waits for a child that never ends.
        HangCase{"WaitsForItsChild", "cat > /dev/null\nsleep 1000 &\necho $! > child\nwait\n", ""},
        // Never reads its input, says why first.
        HangCase{"NeverReads",
                 "echo 'lp: waiting for the server' >&2\nsleep 1000 &\necho $! > child\nwait\n",
                 "lp: waiting for the server"},
        // Ignores SIGTERM: SIGKILL ends it after the grace period.
        HangCase{"IgnoresSigterm", "trap '' TERM\nsleep 1000 &\necho $! > child\nwait\nwait\n",
                 ""}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

struct LimitCase {
  const char* text;  // nullptr: unset
  long long milliseconds;
};

TEST(PrintTimeLimit, SecondsFromTheEnvironmentOrThirty) {
  const LimitCase cases[] = {{nullptr, 30000}, {"", 30000},        {"5", 5000},    {"0.25", 250},
                             {"120", 120000},  {"0", 30000},       {"-1", 30000},  {"abc", 30000},
                             {"5s", 30000},    {" 5", 5000},       {"1e9", 30000}, {"inf", 30000},
                             {"nan", 30000},   {"86400", 86400000}};
  for (const LimitCase& c : cases) {
    EXPECT_EQ(platform::print_time_limit(c.text).count(), c.milliseconds)
        << (c.text ? c.text : "(unset)");
  }
}

// --- The command line ---------------------------------------------------------------------

TEST(PrintArguments, CommandThenDestinationThenTitle) {
  struct Case {
    std::vector<std::string> command;
    const char* destination_option;
    const char* destination;
    const char* title_option;
    const char* title;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{"lp"}, "-d", "", "-t", "alumno 1000", {"lp", "-t", "alumno 1000"}},
      {{"lp"}, "-d", "oficina", "-t", "alumno -1", {"lp", "-d", "oficina", "-t", "alumno -1"}},
      // A destination at run time comes after the built-in one: lp takes the last -d.
      {{"lp", "-d", "oficina"},
       "-d",
       "sala",
       "-t",
       "alumno 7",
       {"lp", "-d", "oficina", "-d", "sala", "-t", "alumno 7"}},
      {{"lpr"}, "-P", "sala", "-T", "alumno 7", {"lpr", "-P", "sala", "-T", "alumno 7"}},
      // No option for it: the setting is not passed.
      {{"cat"}, "", "sala", "", "alumno 7", {"cat"}},
      {{"lp", "-o", "raw"}, "-d", "", "-t", "", {"lp", "-o", "raw"}},
  };
  for (const Case& c : cases) {
    platform::PrintSettings settings;
    settings.command = c.command;
    settings.destination_option = c.destination_option;
    settings.destination = c.destination;
    settings.title_option = c.title_option;
    EXPECT_EQ(platform::print_arguments(settings, c.title), c.expected) << c.command[0];
  }
}

// The arguments reach the command one by one as they are: no shell splits or expands them.
TEST_F(PrinterTest, ArgumentsReachTheCommandUnchangedWithoutAShell) {
  const fs::path args = dir_ / "args";
  platform::PrintSettings settings;
  settings.command = {command("lp", "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" +
                                        args.string() + "'; cat > /dev/null"),
                      "-o", "a b"};
  settings.destination_option = "-d";
  settings.destination = "$(touch pwned); sala*";
  settings.title_option = "-t";
  platform::ProcessPrinter printer(settings);
  ASSERT_TRUE(printer.print(platform::PrintJob{"CI: 1\n\r", "alumno -1"}).printed);
  EXPECT_EQ(read_file(args), "[-o]\n[a b]\n[-d]\n[$(touch pwned); sala*]\n[-t]\n[alumno -1]\n");
  EXPECT_FALSE(fs::exists(dir_ / "pwned"));
}

// Sets an environment variable for the life of the object, and puts it back afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

TEST(PrintSettings, DestinationAndTimeLimitFromTheEnvironment) {
  struct Case {
    const char* printer;
    const char* timeout;
    const char* destination;
    long long milliseconds;
  };
  const Case cases[] = {
      {nullptr, nullptr, "", 30000}, {"oficina", "2", "oficina", 2000}, {"", "x", "", 30000}};
  for (const Case& c : cases) {
    ScopedEnv printer("ALUMNOS_PRINTER", c.printer);
    ScopedEnv timeout("ALUMNOS_PRINT_TIMEOUT", c.timeout);
    const platform::PrintSettings s = platform::print_settings_from_environment();
    EXPECT_FALSE(s.command.empty());
    EXPECT_EQ(s.destination, c.destination);
    EXPECT_EQ(s.time_limit.count(), c.milliseconds);
    EXPECT_EQ(s.destination_option, "-d");
    EXPECT_EQ(s.title_option, "-t");
  }
}

}  // namespace
