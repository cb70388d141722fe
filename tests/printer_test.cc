// The printer stream: bytes handed to a print command, with stand-in commands written as
// shell scripts into a temporary directory.
#include "platform/posix/printer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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
    char tmpl[] = "/tmp/printer_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes an executable shell script named `name` with `body` after the #! line.
  std::string command(const std::string& name, const std::string& body) {
    fs::path path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  // A command that records its standard input in `received`.
  std::string recorder() { return command("record", "exec cat > '" + received().string() + "'"); }
  fs::path received() const { return dir_ / "received"; }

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
  EXPECT_TRUE(con::run_print_command(recorder().c_str(), bytes));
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
  bool ok = con::run_print_command("alumnos-test-print", "CI: 7\n\r");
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
  EXPECT_FALSE(con::run_print_command(cmd.c_str(), std::string(c.input_size, 'x')));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrinterFailureTest,
    ::testing::Values(FailureCase{"ReadsThenExitsOne", "cat > /dev/null; exit 1", 100},
                      FailureCase{"ExitsOneWithoutReading", "exit 1", 10},
                      FailureCase{"KilledBySignal", "cat > /dev/null; kill -TERM $$", 10},
                      // Exits 0, but most of the job was never taken: not handed over.
                      FailureCase{"ExitsAtOnceOnLargeInput", "exit 0", 1 << 20},
                      FailureCase{"Missing", nullptr, 10}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

TEST_F(PrinterTest, MissingCommandOnPathFails) {
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  setenv("PATH", dir_.c_str(), 1);
  bool ok = con::run_print_command("alumnos-no-such-print-command", "x");
  setenv("PATH", saved.c_str(), 1);
  EXPECT_FALSE(ok);
}

// --- What the command does stays out of this program ------------------------------------

TEST_F(PrinterTest, EarlyExitLeavesSigpipeAsItWas) {
  struct sigaction before = {};
  struct sigaction after = {};
  ASSERT_EQ(sigaction(SIGPIPE, nullptr, &before), 0);
  // Had the SIGPIPE of the failed write reached this process, the test would die here.
  EXPECT_FALSE(
      con::run_print_command(command("quit", "exit 0").c_str(), std::string(1 << 20, 'x')));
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
  bool ok = con::run_print_command(cmd.c_str(), "x");
  sigaction(SIGPIPE, &previous, nullptr);
  EXPECT_TRUE(ok);
  std::string line = read_file(received());  // "SigIgn:\t0000000000001000\n"
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u) << line;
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
  std::string seen = capture_output(dir_ / "console",
                                    [&] { ok = con::run_print_command(cmd.c_str(), "CI: 1\n\r"); });
  EXPECT_TRUE(ok);
  EXPECT_EQ(seen, "");
}

TEST_F(PrinterTest, LeavesNoDescriptorOpen) {
  int before = open("/dev/null", O_RDONLY);
  close(before);
  con::run_print_command(recorder().c_str(), "x");
  con::run_print_command((dir_ / "no-such-command").c_str(), "x");
  int after = open("/dev/null", O_RDONLY);
  close(after);
  EXPECT_EQ(after, before);
}

}  // namespace
