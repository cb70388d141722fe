// Where the real program writes what it makes, run as a user who is not root (as nobody,
// by setpriv, when the tests run as root): never into the register or a file of its by any
// name, never through a folder, FIFO or device, never into standard output when that is
// the register; a workbook on standard output when asked with `-`; and a workbook killed
// at any moment leaves the old file or the new one whole, and at most its temporary name,
// which the next run removes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/command.h"
#include "e2e/tmux.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// A whole zip archive: its first member's header first, its directory's end last.
bool whole_workbook(const std::string& bytes) {
  return bytes.size() > 22 && bytes.compare(0, 4, "PK\x03\x04") == 0 &&
         bytes.compare(bytes.size() - 22, 4, "PK\x05\x06") == 0;
}

class Output : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok()) << scratch_.error();
    // As root, the folder and the program's runs are nobody's; as anyone else, their own.
    if (::geteuid() == 0) {
      const passwd* nobody = ::getpwnam("nobody");
      ASSERT_NE(nobody, nullptr);
      ASSERT_EQ(::chown(scratch_.dir().c_str(), nobody->pw_uid, nobody->pw_gid), 0);
      as_user_ = {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                  "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups", "--"};
    }
    ASSERT_EQ(run({"-f", "v.dat", "add", "1000", "Ana", "Perez", "Lopez"}).status, 0);
    ASSERT_EQ(run({"-f", "v.dat", "add", "127", "Jose", "Munoz", "Pena"}).status, 0);
    register_ = read_file(path("v.dat"));
    ASSERT_EQ(register_.size(), 8250u);
  }
  std::string path(const std::string& name) const { return scratch_.path(name); }
  // The program with `args` in the folder, as the user; `through` a shell line instead
  // when given (the program as "$0").
  e2e::CommandResult run(const std::vector<std::string>& args, const std::string& output = "") {
    std::vector<std::string> argv = as_user_;
    argv.push_back(e2e::kProgram);
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_process(argv, scratch_.dir(), e2e::RunOptions{"", output, {}});
  }
  e2e::CommandResult shell(const std::string& line) {
    std::vector<std::string> argv = as_user_;
    for (const char* word : {"sh", "-c", line.c_str(), e2e::kProgram}) argv.push_back(word);
    return e2e::run_process(argv, scratch_.dir());
  }
  // The register as it was, and check finds it right.
  void expect_register_untouched() {
    EXPECT_EQ(read_file(path("v.dat")), register_);
    EXPECT_EQ(run({"-f", "v.dat", "check"}).status, 0);
  }
  // The names in the folder but the run's own standard streams.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(scratch_.dir())) {
      const std::string name = e.path().filename();
      if (name != ".stdout" && name != ".stderr") out.push_back(name);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  support::ScratchDir scratch_;
  std::vector<std::string> as_user_;
  std::string register_;
};

TEST_F(Output, NoNameOfTheRegisterOrItsSideFilesTakesAWorkbook) {
  ASSERT_EQ(::symlink("v.dat", path("enlace").c_str()), 0);
  ASSERT_EQ(shell("printf x > v.dat.journal").status, 0);
  struct Case {
    const char* output;
    const char* why;
  } cases[] = {
      {"v.dat", "es el archivo de alumnos v.dat: nada escrito"},
      {"./v.dat", "es el archivo de alumnos v.dat: nada escrito"},
      {"enlace", "es el archivo de alumnos v.dat: nada escrito"},
      {"v.dat.bak", "es un archivo auxiliar de v.dat (v.dat.bak): nada escrito"},
      {"v.dat.journal", "es un archivo auxiliar de v.dat (v.dat.journal): nada escrito"},
  };
  for (const Case& c : cases) {
    for (const char* command : {"export", "list"}) {
      SCOPED_TRACE(std::string(command) + " " + c.output);
      const e2e::CommandResult r =
          run({"-f", "v.dat", command, "--format=xlsx", std::string("--output=") + c.output});
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.err, std::string("alumnos: ") + c.output + ": " + c.why + "\n");
    }
  }
  expect_register_untouched();
  EXPECT_TRUE(fs::is_symlink(path("enlace")));
  EXPECT_EQ(read_file(path("v.dat.journal")), "x");
  EXPECT_EQ(names(), (std::vector<std::string>{"enlace", "v.dat", "v.dat.journal"}));
}

// Refused at once with the reason: the program never opens them, so a FIFO without a reader
// never holds it up (the shell's timeout would end it, with another status).
TEST_F(Output, FoldersFifosAndDevicesAreRefusedWithTheReason) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0666), 0);
  ASSERT_TRUE(fs::create_directory(path("carpeta")));
  struct Case {
    const char* output;
    const char* why;
  } cases[] = {
      {"fifo", "es un FIFO, no un archivo regular (la salida estandar es --output=-)"},
      {"carpeta", "es un directorio"},
      {"/dev/null", "es un dispositivo, no un archivo regular (la salida estandar es --output=-)"},
      {"/dev/full", "es un dispositivo, no un archivo regular (la salida estandar es --output=-)"},
      {"/no-existe/libro.xlsx", "no existe el archivo"},
      {"/libro.xlsx", "permiso denegado"},  // a folder the user may not write
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const e2e::CommandResult r = shell(std::string("exec timeout 10 \"$0\" -f v.dat export "
                                                   "--format=xlsx --output=") +
                                       c.output);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, std::string("alumnos: ") + c.output + ": " + c.why + "\n");
  }
  EXPECT_EQ(fs::status(path("fifo")).type(), fs::file_type::fifo);
  EXPECT_TRUE(fs::is_directory(path("carpeta")));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // Standard output on a full device: the device's own reason.
  const e2e::CommandResult full = run({"-f", "v.dat", "export"}, "/dev/full");
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err,
            "alumnos: no se pudo escribir la salida: no queda espacio en el dispositivo\n");
  expect_register_untouched();
}

// As cat refuses its input file as output: `>> v.dat` for every command that writes
// records or a report there, every format.
TEST_F(Output, StandardOutputThatIsTheRegisterIsRefused) {
  for (const char* args : {"export", "export --format=jsonl", "export --format=xlsx --output=-",
                           "list", "list --format=csv", "find ana", "show 1000", "check"}) {
    SCOPED_TRACE(args);
    const e2e::CommandResult r = shell(std::string("exec \"$0\" -f v.dat ") + args + " >> v.dat");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "alumnos: -: la salida estandar es el archivo de alumnos v.dat: nada escrito\n");
  }
  expect_register_untouched();
  // `-` anywhere else: the workbook itself.
  const e2e::CommandResult r =
      run({"-f", "v.dat", "export", "--format=xlsx", "--output=-"}, path("libro.xlsx"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(whole_workbook(read_file(path("libro.xlsx"))));
}

// A symbolic link is followed: its target replaced by a rename, the link kept, the
// target's permission bits kept less those the register lacks; a new file gets the register's.
TEST_F(Output, ALinkIsFollowedAndTheReplacedFileKeepsItsBits) {
  ASSERT_EQ(shell("printf old > viejo.xlsx && chmod 604 viejo.xlsx && chmod 640 v.dat").status, 0);
  ASSERT_EQ(::symlink("viejo.xlsx", path("enlace.xlsx").c_str()), 0);
  ASSERT_EQ(run({"-f", "v.dat", "export", "--format=xlsx", "--output=enlace.xlsx"}).status, 0);
  ASSERT_EQ(run({"-f", "v.dat", "list", "--format=xlsx", "--output=nuevo.xlsx"}).status, 0);
  EXPECT_TRUE(fs::is_symlink(path("enlace.xlsx")));
  EXPECT_TRUE(whole_workbook(read_file(path("viejo.xlsx"))));
  struct stat st;
  ASSERT_EQ(::stat(path("viejo.xlsx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // never more readable than the register
  ASSERT_EQ(::stat(path("nuevo.xlsx").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(names(),
            (std::vector<std::string>{"enlace.xlsx", "nuevo.xlsx", "v.dat", "viejo.xlsx"}));
}

// Killed at any moment, a workbook run leaves the old file or a whole new one, and at most
// its temporary name; the next run removes that.
TEST_F(Output, AKillLeavesTheOldFileOrTheNewOneWhole) {
  ASSERT_EQ(shell("printf old > libro.xlsx").status, 0);
  std::mt19937 random(12345);
  std::vector<std::string> argv = as_user_;
  for (const char* word :
       {e2e::kProgram, "-f", "v.dat", "export", "--format=xlsx", "--output=libro.xlsx"}) {
    argv.push_back(word);
  }
  std::vector<char*> words;
  for (std::string& a : argv) words.push_back(a.data());
  words.push_back(nullptr);
  const std::string dir = scratch_.dir();
  int killed = 0;  // rounds the kill ended, not the program
  for (int round = 0; round < 30; ++round) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null < 0 || ::chdir(dir.c_str()) != 0) ::_exit(126);
      ::dup2(null, 0);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execvp(words[0], words.data());
      ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 15000));
    ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) ++killed;
    const std::string book = read_file(path("libro.xlsx"));
    EXPECT_TRUE(book == "old" || whole_workbook(book)) << "round " << round;
    for (const std::string& name : names()) {
      EXPECT_TRUE(name == "libro.xlsx" || name == "v.dat" || name == ".libro.xlsx.alumnos-tmp")
          << name << " after round " << round;
    }
  }
  EXPECT_GE(killed, 5) << "too few runs were cut to show anything";
  ASSERT_EQ(run({"-f", "v.dat", "export", "--format=xlsx", "--output=libro.xlsx"}).status, 0);
  EXPECT_TRUE(whole_workbook(read_file(path("libro.xlsx"))));
  EXPECT_EQ(names(), (std::vector<std::string>{"libro.xlsx", "v.dat"}));
  expect_register_untouched();
}

}  // namespace
