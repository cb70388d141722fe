// The screens when the student file fails them: a file that cannot be opened, a failing
// read, lock, write or sync at each step of the add, query and delete paths, a file in use
// elsewhere, and a file removed or replaced under an open screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "screens/file_failures.h"
#include "screens/screens.h"
#include "studentfile/student_file.h"
#include "support/faulty_file_system.h"

namespace {

using support::FsCall;
using testing_support::file_image;
using testing_support::ScreenTest;

class FileFaultsTest : public ScreenTest {
 protected:
  void TearDown() override {
    take_pending_exit_message();
    ScreenTest::TearDown();
  }
};

// From the menu, so the message stands on the menu screen; the key after it ends the
// program with status 1, and the line for standard error names the file and the reason.
TEST_F(FileFaultsTest, OpenFailureEndsTheProgramWithStatusOne) {
  struct Case {
    const char* name;
    std::function<void()> make;  // what stands as alumno.dat
    const char* menu_key;
    const char* text;
    const char* reason;
  };
  const auto missing = [] {};
  const auto directory = [] { ASSERT_EQ(mkdir("alumno.dat", 0755), 0); };
  const auto fifo = [] { ASSERT_EQ(mkfifo("alumno.dat", 0600), 0); };
  const Case cases[] = {
      {"add, directory", directory, "A", "ERROR:: Apertura de Archivo !!!", "Is a directory"},
      {"add, FIFO", fifo, "A", "ERROR:: Apertura de Archivo !!!", "Not a regular file"},
      {"delete, missing", missing, "B", "ERROR::  Apertura de Archivo",
       "No such file or directory"},
      {"delete, directory", directory, "B", "ERROR::  Apertura de Archivo", "Is a directory"},
      {"delete, FIFO", fifo, "B", "ERROR::  Apertura de Archivo", "Not a regular file"},
      {"query, missing", missing, "C", "ERROR::  Apertura de Archivo",
       "No such file or directory"},
      {"query, directory", directory, "C", "ERROR::  Apertura de Archivo", "Is a directory"},
      {"query, FIFO", fifo, "C", "ERROR::  Apertura de Archivo", "Not a regular file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("alumno.dat");
    c.make();
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status("alumno.dat"));
    con::TestBackend backend;
    backend.keep_frames(true);
    backend.type(c.menu_key);
    backend.type("x");
    EXPECT_EQ(run(menu), 1);
    EXPECT_EQ(backend.pending(), 0u);
    const con::Screen& s = backend.frames().back();
    EXPECT_TEXT_AT(s, 22, 22, c.text);
    EXPECT_TEXT_AT(s, 20, 3, "   M E N U     P R I N C I P A L   ");
    EXPECT_EQ(take_pending_exit_message(), std::string("alumnos: alumno.dat: ") + c.reason);
    // Nothing made: no file where there was none, and no hidden temporary.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(".")) {
      names.push_back(e.path().filename());
    }
    EXPECT_EQ(names, existed ? std::vector<std::string>{"alumno.dat"} : std::vector<std::string>{});
  }
}

TEST_F(FileFaultsTest, TheDataPathSettingNamesTheFileEverywhere) {
  set_data_path("otro.dat");
  keys.type("1000\nAna\nPerez\nGomez\nn");
  EXPECT_EQ(run(altas), -1);
  EXPECT_TRUE(std::filesystem::exists("otro.dat"));
  EXPECT_FALSE(file_exists());
  std::filesystem::remove("otro.dat");
  keys.type("Cx");
  EXPECT_EQ(run(menu), 1);
  EXPECT_EQ(take_pending_exit_message(), "alumnos: otro.dat: No such file or directory");
  set_data_path("alumno.dat");
}

}  // namespace
