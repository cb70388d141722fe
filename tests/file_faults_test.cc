// The screens when the student file fails them: a file that cannot be opened, a failing
// read, lock, write or sync at each step of the add, query and delete paths, a file in use
// elsewhere, and a file removed or replaced under an open screen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "screen_fixture.h"
#include "screens/file_failures.h"
#include "screens/screens.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/faulty_file_system.h"
#include "support/screen_texts.h"

using screens::altas;
using screens::bajas;
using screens::consultas;
using screens::menu;
using screens::take_pending_exit_message;

using studentfile::alumno;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::StudentFile;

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
  const std::string file = data_path();
  const auto directory = [&file] { ASSERT_EQ(mkdir(file.c_str(), 0755), 0); };
  const auto fifo = [&file] { ASSERT_EQ(mkfifo(file.c_str(), 0600), 0); };
  const Case cases[] = {
      {"add, directory", directory, "A", texts::kAltasOpenError, "es un directorio"},
      {"add, FIFO", fifo, "A", texts::kAltasOpenError, "no es un archivo regular"},
      {"delete, missing", missing, "B", texts::kOpenError, "no existe el archivo"},
      {"delete, directory", directory, "B", texts::kOpenError, "es un directorio"},
      {"delete, FIFO", fifo, "B", texts::kOpenError, "no es un archivo regular"},
      {"query, missing", missing, "C", texts::kOpenError, "no existe el archivo"},
      {"query, directory", directory, "C", texts::kOpenError, "es un directorio"},
      {"query, FIFO", fifo, "C", texts::kOpenError, "no es un archivo regular"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(file);
    c.make();
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(file));
    con::TestBackend backend;
    backend.keep_frames(true);
    backend.type(c.menu_key);
    backend.type("x");
    EXPECT_EQ(run(menu), 1);
    EXPECT_EQ(backend.pending(), 0u);
    const con::Screen& s = backend.frames().back();
    EXPECT_TEXT_AT(s, 22, 22, c.text);
    EXPECT_TEXT_AT(s, 20, 3, texts::kMenuTitle);
    EXPECT_EQ(take_pending_exit_message(), "alumnos: " + file + ": " + c.reason);
    // Nothing made: no file where there was none, and no hidden temporary.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_)) {
      names.push_back(e.path().filename());
    }
    EXPECT_EQ(names, existed ? std::vector<std::string>{"alumno.dat"} : std::vector<std::string>{});
  }
}

TEST_F(FileFaultsTest, TheDataPathGivenNamesTheFileEverywhere) {
  const std::string other = scratch_.path("otro.dat");
  keys.type("1000\nAna\nPerez\nGomez\nn");
  EXPECT_EQ(run([&] { altas(other, options_); }), -1);
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_FALSE(file_exists());
  std::filesystem::remove(other);
  keys.type("Cx");
  EXPECT_EQ(run([&] { menu(other, options_); }), 1);
  EXPECT_EQ(take_pending_exit_message(), "alumnos: " + other + ": no existe el archivo");
}

// ---- A failing call at each step of the add, query and delete paths ----

enum class Screen { add, query, remove };

struct Fault {
  const char* name;
  Screen screen;
  std::function<void(support::FaultyFileSystem&)> inject;
  const char* keys;  // after the screen is entered
  int x, y;
  const char* text;  // shown where the outcome is told
  bool may_change;   // the failed call came after the write: the change may be on disk
};

void fail(support::FaultyFileSystem& fs, FsCall call, int nth, int error) {
  fs.fail_nth(call, nth, error);
}

using texts::kReadError;
using texts::kWriteError;

// Ana (CI 1000) lives in slot 111. The add screen stores CI 2000 (home slot 95), with
// one read, one write and one sync. A lookup of 1000 reads once; the delete screen reads
// the slot again before showing it, and once more under the lock before the write.
const Fault kFaults[] = {
    {"add: read fails", Screen::add, [](auto& fs) { fail(fs, FsCall::kPread, 1, EIO); },
     "2000\nEva\nP\nM\nxn", 22, 22, kReadError, false},
    {"add: read ends early inside the file", Screen::add,
     [](auto& fs) { fs.short_nth(FsCall::kPread, 1, 0); }, "2000\nEva\nP\nM\nxn", 22, 22,
     kReadError, false},
    {"add: lock held elsewhere", Screen::add,
     [](auto& fs) { fs.fail_from(FsCall::kTryLock, 1, EWOULDBLOCK); }, "2000\nEva\nP\nM\nxn", 22,
     22, kReadError, false},
    {"add: the name cannot be checked", Screen::add,
     [](auto& fs) { fail(fs, FsCall::kStat, 1, EIO); }, "2000\nEva\nP\nM\nxn", 22, 22, kReadError,
     false},
    {"add: write fails", Screen::add, [](auto& fs) { fail(fs, FsCall::kPwrite, 1, ENOSPC); },
     "2000\nEva\nP\nM\nxn", 22, 22, texts::kWriteError, false},
    {"add: sync fails", Screen::add, [](auto& fs) { fail(fs, FsCall::kSync, 1, EIO); },
     "2000\nEva\nP\nM\nxn", 22, 22, texts::kWriteError, true},
    {"query: read fails", Screen::query, [](auto& fs) { fail(fs, FsCall::kPread, 1, EIO); },
     "1000\nn", 10, 14, kReadError, false},
    {"query: read ends early inside the file", Screen::query,
     [](auto& fs) { fs.short_nth(FsCall::kPread, 1, 0); }, "1000\nn", 10, 14, kReadError, false},
    {"query: lock held elsewhere", Screen::query,
     [](auto& fs) { fs.fail_from(FsCall::kTryLock, 1, EWOULDBLOCK); }, "1000\nn", 10, 14,
     kReadError, false},
    {"query: the name cannot be checked", Screen::query,
     [](auto& fs) { fail(fs, FsCall::kStat, 1, EACCES); }, "1000\nn", 10, 14, kReadError, false},
    {"delete: lookup read fails", Screen::remove,
     [](auto& fs) { fail(fs, FsCall::kPread, 1, EIO); }, "1000\nN", 10, 13, kReadError, false},
    {"delete: lookup lock held elsewhere", Screen::remove,
     [](auto& fs) { fs.fail_from(FsCall::kTryLock, 1, EWOULDBLOCK); }, "1000\nN", 10, 13,
     kReadError, false},
    {"delete: reading the slot again to show it fails", Screen::remove,
     [](auto& fs) { fail(fs, FsCall::kPread, 2, EIO); }, "1000\nN", 10, 13, kReadError, false},
    {"delete: reading the slot under the lock fails", Screen::remove,
     [](auto& fs) { fail(fs, FsCall::kPread, 3, EIO); }, "1000\nSN", 10, 13, kReadError, false},
    {"delete: lock for the write held elsewhere", Screen::remove,
     [](auto& fs) { fs.fail_from(FsCall::kTryLock, 3, EWOULDBLOCK); }, "1000\nSN", 10, 20,
     texts::kWriteError, false},
    {"delete: write fails", Screen::remove, [](auto& fs) { fail(fs, FsCall::kPwrite, 1, EIO); },
     "1000\nSN", 10, 20, texts::kWriteError, false},
    {"delete: sync fails", Screen::remove, [](auto& fs) { fail(fs, FsCall::kSync, 1, EIO); },
     "1000\nSN", 10, 20, texts::kWriteError, true},
};

TEST_F(FileFaultsTest, EachFailingCallIsToldAndLeavesTheFileReadable) {
  const std::string before = file_image({{111, 1000, "Ana", "Perez", "Gomez", 1}});
  for (const Fault& f : kFaults) {
    SCOPED_TRACE(f.name);
    write_file(before);
    support::FaultyFileSystem fs;
    {
      options_ = support::file_options(fs);
      con::TestBackend backend;
      backend.keep_frames(true);
      f.inject(fs);
      backend.type(f.keys);
      const auto screen = f.screen == Screen::add     ? altas
                          : f.screen == Screen::query ? consultas
                                                      : bajas;
      EXPECT_EQ(run(screen), -1);
      EXPECT_EQ(backend.pending(), 0u);
      EXPECT_GE(fs.injected(), 1);
      const con::Screen* told = nullptr;
      for (const con::Screen& s : backend.frames()) {
        if (text_at(s, f.x, f.y, testing_support::cells(f.text)) == f.text) told = &s;
      }
      ASSERT_NE(told, nullptr) << dump(backend.frames().back());
      // Nothing claims the record was stored, found or deleted.
      for (const con::Screen& s : backend.frames()) {
        EXPECT_FALSE(dump(s).find("Registro Eliminado") != std::string::npos) << dump(s);
        EXPECT_FALSE(dump(s).find("Numero CI") != std::string::npos && f.screen != Screen::remove)
            << dump(s);
        EXPECT_FALSE(dump(s).find("No se encuentra") != std::string::npos) << dump(s);
        EXPECT_FALSE(dump(s).find("No Existe") != std::string::npos) << dump(s);
      }
    }
    // The file as it was (or, after a failed sync, with the change the write made), and
    // readable as ever.
    const std::string after = read_file();
    if (!f.may_change) {
      EXPECT_EQ(after, before);
    } else {
      EXPECT_EQ(after.size(), before.size());
    }
    StudentFile fp;
    ASSERT_TRUE(fp.open(data_path(), "rb", support::real_file_options()));
    alumno reg{};
    std::int16_t slot = -1;
    EXPECT_NE(localizar(fp, 1000, reg, slot), LookupResult::kReadError);
  }
}

// ---- A lock held elsewhere ----

TEST_F(FileFaultsTest, AWaitForTheLockIsShownAndItsKeysAreDropped) {
  const std::string before = file_image({{111, 1000, "Ana", "Perez", "Gomez", 1}});
  write_file(before);
  support::FaultyFileSystem fs;
  options_ = support::file_options(fs);
  // The lookup finds the lock taken for a while (about 1.5 s on the file system's clock),
  // then gets it. An S typed blind meanwhile must not answer the question that follows.
  for (int i = 1; i <= 40; ++i) fs.fail_nth(FsCall::kTryLock, i, EWOULDBLOCK);
  keys.type("1000\n");
  keys.type_while_busy("S");
  keys.type("nN");
  EXPECT_EQ(run(bajas), -1);
  EXPECT_EQ(keys.pending(), 0u);
  EXPECT_EQ(keys.discarded(), 1u);
  EXPECT_EQ(read_file(), before);  // not deleted
  ASSERT_EQ(keys.refreshes().size(), 1u);
  const con::Screen& waiting = keys.refreshes().front();
  EXPECT_TEXT_AT(waiting, 22, 1, texts::kBusy);  // a row every window of 22 rows shows
  EXPECT_TEXT_AT(waiting, 5, 5, "Registro a dar de Baja, CI : 1000");
  // The notice is gone once the wait is over, and the record was shown as usual.
  const con::Screen* shown = frame_with(texts::kConfirmar);
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(row_text(*shown, 1), std::string(80, ' '));
  EXPECT_TEXT_AT(*shown, 10, 7, "Numero CI         : 1000");
  EXPECT_GE(fs.paused(), std::chrono::milliseconds(500));
  EXPECT_LT(fs.paused(), std::chrono::milliseconds(10000));
}

TEST_F(FileFaultsTest, AShortWaitShowsNothing) {
  write_file(file_image({{111, 1000, "Ana", "Perez", "Gomez", 1}}));
  support::FaultyFileSystem fs;
  options_ = support::file_options(fs);
  for (int i = 1; i <= 3; ++i) fs.fail_nth(FsCall::kTryLock, i, EWOULDBLOCK);
  keys.type("1000\nPn");
  EXPECT_EQ(run(consultas), -1);
  EXPECT_TRUE(keys.refreshes().empty());
  EXPECT_EQ(keys.discarded(), 0u);
  EXPECT_NE(frame_with("Numero CI        : 1000"), nullptr);
}

TEST_F(FileFaultsTest, AWaitThatNeverEndsGivesUpAfterTheLimit) {
  write_file(file_image({}));
  support::FaultyFileSystem fs;
  options_ = support::file_options(fs);
  fs.fail_from(FsCall::kTryLock, 1, EWOULDBLOCK);
  keys.type("1000\n");
  keys.type_while_busy("SSS");
  keys.type("n");
  EXPECT_EQ(run(consultas), -1);
  EXPECT_EQ(keys.pending(), 0u);
  EXPECT_EQ(keys.discarded(), 3u);
  EXPECT_TEXT_AT(keys.frames().back(), 10, 14, texts::kReadError);
  EXPECT_EQ(row_text(keys.frames().back(), 1), std::string(80, ' '));
  EXPECT_GE(fs.paused(), std::chrono::milliseconds(10000));
  EXPECT_LT(fs.paused(), std::chrono::milliseconds(10100));
}

}  // namespace
