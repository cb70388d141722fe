// The commands on a student file they cannot use, and import on a list it cannot read, in
// process: every message says what stands in the way, in words, naming the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/posix/file_system.h"
#include "studentfile/student_file.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/real_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"
#include "support/string_streams.h"

namespace {

const std::string kList = "ci,nombre,appat,apmat\n5,a,b,c\n";

struct CommandRun {
  const char* name;
  std::vector<std::string> args;  // after the command's name
  cmd::CommandFunction command;
};

const CommandRun kEveryCommand[] = {
    {"export", {}, cmd::export_command},
    {"check", {}, cmd::check_command},
    {"import", {"-"}, cmd::import_command},
    {"import --dry-run", {"--dry-run", "-"}, cmd::import_command},
    {"purge", {}, cmd::purge_command},
};

using support::Outcome;

// Runs the command on `file` over `fs` (the real file system unless given).
Outcome run(const CommandRun& r, const std::string& file,
            platform::FileSystem& fs = support::posix_file_system()) {
  return support::run_command(r.command, file, support::file_options(fs), r.args, kList);
}

class CommandFailures : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
  support::ScratchDir scratch_;
};

// A lock another program holds is waited for (on the file system's own clock here) and
// then given up: the file is in use, not a system error.
TEST_F(CommandFailures, ALockHeldElsewhereIsTheFileInUseByAnotherProgram) {
  const std::string file = scratch_.path("alumno.dat");
  // A table with a deleted record, so that purge has something to do.
  const std::string image =
      support::file_image({{0, 127, "a", "b", "c", 0}, {1, 254, "d", "e", "f"}});
  ASSERT_TRUE(scratch_.write("alumno.dat", image));
  const int holder = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX), 0);
  support::FaultyFileSystem clocked;
  for (const CommandRun& r : kEveryCommand) {
    SCOPED_TRACE(r.name);
    const Outcome o = run(r, file, clocked);
    EXPECT_EQ(o.status, cmd::kFailure);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "alumnos: " + file + ": archivo en uso por otro programa\n");
  }
  ::close(holder);
  EXPECT_EQ(scratch_.read("alumno.dat"), image);
}

TEST_F(CommandFailures, AFifoOrADeviceAsTheStudentFileIsNotARegularFile) {
  const std::string fifo = scratch_.path("fifo.dat");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& file : {fifo, std::string("/dev/null")}) {
    for (const CommandRun& r : kEveryCommand) {
      SCOPED_TRACE(std::string(r.name) + " on " + file);
      const Outcome o = run(r, file);
      EXPECT_EQ(o.status, cmd::kFailure);
      EXPECT_EQ(o.out, "");
      EXPECT_EQ(o.err, "alumnos: " + file + ": no es un archivo regular\n");
    }
  }
}

// The list is read before the student file is looked at; what stops it is told as it is.
TEST_F(CommandFailures, AListThatCannotBeReadSaysWhy) {
  ASSERT_TRUE(scratch_.write("alumno.dat", support::file_image({})));
  const std::string file = scratch_.path("alumno.dat");
  const std::string folder = scratch_.path("carpeta");
  std::filesystem::create_directory(folder);
  struct Case {
    const char* name;
    std::string list;  // the operand
    support::StringInput in;
    std::string err;
  };
  Case cases[] = {
      {"a folder by name", folder, support::StringInput(kList),
       "alumnos: " + folder + ": es un directorio\n"},
      {"standard input from a folder", "-", support::StringInput::failing_after("", 0, EISDIR),
       "alumnos: -: no se puede leer la entrada estandar: es un directorio\n"},
      {"standard input closed", "-", support::StringInput::failing_after("", 0, EBADF),
       "alumnos: -: entrada estandar cerrada\n"},
      {"standard input failing part-way", "-",
       support::StringInput::failing_after(kList, kList.size() - 3, EIO),
       "alumnos: -: no se puede leer la entrada estandar: error de entrada/salida\n"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome r = support::run_command(cmd::import_command, file, support::real_file_options(),
                                           {c.list}, c.in);
    EXPECT_EQ(r.status, cmd::kFailure);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(scratch_.read("alumno.dat"), support::file_image({}));
  }
}

}  // namespace
