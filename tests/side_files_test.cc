// The files beside the student file (FILE.journal, FILE.bak and its temporary) as another
// local user or an unlucky cut leaves them: a journal is applied only when whoever made it
// could have written the file, and only over the table it was written for; whatever stands
// under the journal's name never traps the file, and is told naming the journal. The side
// files a rewrite makes are no more readable than the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/posix/file_system.h"
#include "e2e/records.h"
#include "support/records.h"
#include "screen_fixture.h"
#include "screens/file_failures.h"
#include "screens/screens.h"
#include "studentfile/journal.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::file_image;
using e2e::journal_bytes;

// Ana (1000) live in slot 111, a deleted record in slot 5: a purge would free slot 5.
const std::string kTable =
    file_image({{111, 1000, "Ana", "Perez", "Gomez"}, {5, 5, "Borrado", "B", "C", 0}});
const std::string kEmpty = file_image({});

using support::Outcome;

// Runs the command on `file` over `fs` (the real file system unless given).
Outcome run(cmd::CommandFunction command, const std::string& file,
            const std::vector<std::string>& args, const std::string& input = "",
            platform::FileSystem& fs = platform::posix_file_system()) {
  return support::run_command(command, file, support::file_options(fs), args, input);
}

// What stands under FILE.journal, and what becomes of it.
struct SideCase {
  const char* name;
  // Makes it beside `data` (the file holds kTable); its journal, when it has one, would
  // empty the table.
  std::function<void(const std::string& data)> make;
  bool stays;       // never removed: purge and import refuse while it stands
  bool told;        // told (on stderr, in check's report) naming the journal
  bool needs_root;  // another user's file
};

void put_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::string forged(const std::string& data) { return journal_bytes(data, kTable, kEmpty); }

const SideCase kCases[] = {
    {"a FIFO", [](const std::string& d) { ASSERT_EQ(mkfifo((d + ".journal").c_str(), 0600), 0); },
     true, true, false},
    {"a directory", [](const std::string& d) { ASSERT_EQ(mkdir((d + ".journal").c_str(), 0700), 0); },
     true, true, false},
    {"a symbolic link to a whole journal",
     [](const std::string& d) {
       put_file(d + ".elsewhere", forged(d));
       fs::create_symlink(d + ".elsewhere", d + ".journal");
     },
     true, true, false},
    {"a journal with a second name",
     [](const std::string& d) {
       put_file(d + ".journal", forged(d));
       fs::create_hard_link(d + ".journal", d + ".other");
     },
     true, true, false},
    {"a journal its group may write, of a file it may not",
     [](const std::string& d) { put_file(d + ".journal", forged(d), 0664); }, true, true, false},
    {"a journal anyone may write", [](const std::string& d) { put_file(d + ".journal", forged(d), 0666); },
     true, true, false},
    {"another user's journal",
     [](const std::string& d) {
       put_file(d + ".journal", forged(d));
       ASSERT_EQ(::chown((d + ".journal").c_str(), 65534, 65534), 0);
     },
     true, true, true},
    {"a stale journal (the table changed since)",
     [](const std::string& d) {
       put_file(d + ".journal", journal_bytes(d, file_image({{7, 7, "X", "Y", "Z"}}), kEmpty));
     },
     false, true, false},
    {"a journal of another file",
     [](const std::string& d) {
       put_file(d + ".twin", kTable);
       put_file(d + ".journal", journal_bytes(d + ".twin", kTable, kEmpty));
     },
     false, true, false},
    {"a journal with a wrong checksum",
     [](const std::string& d) {
       std::string j = forged(d);
       j[j.size() - 1] ^= 1;
       put_file(d + ".journal", j);
     },
     false, false, false},
};

bool skip(const SideCase& c) { return c.needs_root && ::geteuid() != 0; }

class SideFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    data_ = fs::canonical(scratch_.dir()).string() + "/alumno.dat";
  }
  void reset(const SideCase& c) {
    for (const auto& e : fs::directory_iterator(scratch_.dir())) fs::remove_all(e.path());
    put_file(data_, kTable);
    c.make(data_);
  }
  std::string journal() const { return data_ + ".journal"; }
  std::string read() const { return scratch_.read("alumno.dat"); }
  bool journal_there() const { return fs::exists(fs::symlink_status(journal())); }

  support::ScratchDir scratch_;
  std::string data_;
};

TEST_F(SideFilesTest, NoCommandAppliesOrIsTrappedByWhatStandsUnderTheJournalsName) {
  int skipped = 0;
  for (const SideCase& c : kCases) {
    SCOPED_TRACE(c.name);
    if (skip(c)) {
      ++skipped;
      continue;
    }
    const std::string named = "alumnos: " + journal() + ": diario no aplicado: ";
    // export reads the file's own table, and says once which journal it set aside.
    reset(c);
    Outcome r = run(cmd::export_command, data_, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "ci,nombre,appat,apmat\r\n1000,Ana,Perez,Gomez\r\n");
    if (c.told) {
      EXPECT_EQ(r.err.rfind(named, 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "told once: " << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    // check counts it as a problem.
    r = run(cmd::check_command, data_, {});
    EXPECT_EQ(r.status, c.told ? 1 : 0) << r.out;
    EXPECT_EQ(r.out.find(journal()) != std::string::npos, c.told) << r.out;
    EXPECT_EQ(read(), kTable);
    EXPECT_TRUE(journal_there()) << "a reader removed it";

    // import and purge: refused naming the journal while it stands; else they remove it
    // and go on.
    r = run(cmd::import_command, data_, {"-"}, "ci,nombre,appat,apmat\n2000,Eva,Paz,Sol\n");
    if (c.stays) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("importacion no hecha: " + journal()), std::string::npos) << r.err;
      EXPECT_EQ(read(), kTable);
      r = run(cmd::purge_command, data_, {});
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("purga no hecha: " + journal()), std::string::npos) << r.err;
      EXPECT_EQ(read(), kTable);
      EXPECT_TRUE(journal_there());
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_FALSE(journal_there());
      r = run(cmd::purge_command, data_, {});
      EXPECT_EQ(r.status, 0) << r.err;
      StudentFile fp;
      ASSERT_TRUE(open_file(fp, data_, "rb", support::real_file_options()));
      alumno found = empty_alumno();
      std::int16_t slot = -1;
      EXPECT_EQ(localizar(fp, 1000, found, slot), LookupResult::kFound);
      EXPECT_EQ(localizar(fp, 2000, found, slot), LookupResult::kFound);
    }
    EXPECT_FALSE(fs::exists(data_ + ".bak.new"));
  }
  if (skipped > 0) GTEST_SKIP() << skipped << " case(s) need root to play another user";
}

class SideFilesScreenTest : public testing_support::ScreenTest {
 protected:
  void TearDown() override {
    take_pending_exit_message();
    ScreenTest::TearDown();
  }
};

TEST_F(SideFilesScreenTest, TheScreensGoOnAndTellTheJournalOnceTheTerminalIsRestored) {
  int skipped = 0;
  for (const SideCase& c : kCases) {
    SCOPED_TRACE(c.name);
    if (skip(c)) {
      ++skipped;
      continue;
    }
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    // The file by its real name, as the journal's message names it.
    const std::string data = fs::canonical(dir_).string() + "/alumno.dat";
    put_file(data, kTable);
    c.make(data);
    take_pending_exit_message();
    // Query, add and delete, each as a first screen of the program.
    keys.type("1000\nPn");
    EXPECT_EQ(run(consultas), -1);
    keys.type("2000\nEva\nPaz\nSol\nn");
    EXPECT_EQ(run(altas), -1);
    keys.type("1000\nSN");
    EXPECT_EQ(run(bajas), -1);
    EXPECT_EQ(keys.pending(), 0u);
    const alumno ana = slot(111);
    EXPECT_EQ(ana.ci, 1000u);
    EXPECT_EQ(ana.borrado, 0) << "the delete was not made";
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, data, "rb", support::real_file_options()));
    alumno found = empty_alumno();
    std::int16_t at = -1;
    EXPECT_EQ(localizar(fp, 2000, found, at), LookupResult::kFound) << "the add was not made";
    close_file(fp);
    const std::string told = take_pending_exit_message();
    if (c.told) {
      EXPECT_EQ(told.rfind("alumnos: " + data + ".journal: diario ", 0), 0u) << told;
    } else {
      EXPECT_EQ(told, "");
    }
    if (c.stays) {
      EXPECT_TRUE(fs::exists(fs::symlink_status(data + ".journal")));
    }
  }
  if (skipped > 0) GTEST_SKIP() << skipped << " case(s) need root to play another user";
}

// A purge through a symbolic link, killed after its table write (its journal left); a
// delete through the real name; then a start through the link: the delete stays.
TEST_F(SideFilesTest, ADeleteAfterAPurgeCutThroughALinkIsNeverUndone) {
  put_file(data_, kTable);
  const std::string link = scratch_.path("link.dat");
  fs::create_symlink(data_, link);
  {
    // Killed after the table's sync: the journal's removal fails, and so does all after.
    support::FaultyFileSystem faulty;
    faulty.fail_from(support::FsCall::kUnlink, 1, EIO);
    EXPECT_EQ(run(cmd::purge_command, link, {}, "", faulty).status, 0);
  }
  const std::string purged = read();
  ASSERT_NE(purged, kTable);
  ASSERT_TRUE(journal_there()) << "the journal sits by the real name";
  EXPECT_FALSE(fs::exists(link + ".journal"));
  {
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, data_, "rb+", support::real_file_options()));
    alumno found = empty_alumno();
    std::int16_t slot = -1;
    ASSERT_EQ(localizar(fp, 1000, found, slot), LookupResult::kFound);
    ASSERT_EQ(delete_record(fp, slot, found), DeleteResult::kDeleted);
  }
  for (const char* mode : {"rb", "rb+"}) {
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, link, mode, support::real_file_options()));
    alumno found = empty_alumno();
    std::int16_t slot = -1;
    EXPECT_EQ(localizar(fp, 1000, found, slot), LookupResult::kNotFound) << mode;
  }
}

// And a journal left over a table that changed since, by a delete in a slot the purge had
// filled from a free one (the one byte the delete changes is the old table's byte there).
TEST_F(SideFilesTest, AJournalOverATableChangedByOneByteIsNeverApplied) {
  const std::string before = file_image({{0, 127, "A", "B", "C", 0}, {1, 254, "D", "E", "F"}});
  const std::string after = file_image({{0, 254, "D", "E", "F"}});
  const std::string deleted = file_image({{0, 254, "D", "E", "F", 0}});
  put_file(data_, deleted);
  put_file(journal(), journal_bytes(data_, before, after));
  for (const char* mode : {"rb", "rb+"}) {
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, data_, mode, support::real_file_options()));
    alumno found = empty_alumno();
    std::int16_t slot = -1;
    EXPECT_EQ(localizar(fp, 254, found, slot), LookupResult::kNotFound) << mode;
  }
  EXPECT_EQ(read(), deleted);
}

TEST_F(SideFilesTest, TheBackupAndTheJournalAreNoMoreReadableThanTheFile) {
  const mode_t old = ::umask(0);
  put_file(data_, kTable, 0600);
  mode_t journal_mode = 0;
  {
    // The journal is looked at as the table's write fails, leaving it in place.
    support::FaultyFileSystem faulty;
    faulty.fail_nth(support::FsCall::kPwrite, 3, EIO);
    EXPECT_EQ(run(cmd::purge_command, data_, {}, "", faulty).status, 1);
    struct stat st {};
    EXPECT_EQ(::stat(journal().c_str(), &st), 0);
    journal_mode = st.st_mode & 07777;
  }
  EXPECT_EQ(run(cmd::purge_command, data_, {}).status, 0);  // ends it, then frees slot 5
  ::umask(old);
  struct stat st {};
  ASSERT_EQ(::stat((data_ + ".bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(journal_mode, 0600u);
  EXPECT_FALSE(fs::exists(data_ + ".bak.new"));
}

// A temporary left by an earlier cut, whatever it is, is never written through.
TEST_F(SideFilesTest, AStaleBackupTemporaryIsReplacedNeverWrittenThrough) {
  put_file(data_, kTable);
  const std::string target = scratch_.path("target");
  put_file(target, "not yours");
  fs::create_symlink(target, data_ + ".bak.new");
  EXPECT_EQ(run(cmd::purge_command, data_, {}).status, 0);
  EXPECT_EQ(scratch_.read("target"), "not yours");
  EXPECT_EQ(scratch_.read("alumno.dat.bak"), kTable);
  EXPECT_FALSE(fs::exists(fs::symlink_status(data_ + ".bak.new")));
}

// Where the file system keeps no permission bits, a refused change of mode is no failure:
// the file is made with its mode at once.
TEST_F(SideFilesTest, CreationNeedsNoChangeOfMode) {
  support::FaultyFileSystem faulty;
  faulty.fail_from(support::FsCall::kSetMode, 1, ENOSYS);
  faulty.fail_from(support::FsCall::kCreateUnnamed, 1, EOPNOTSUPP);  // as on FAT
  faulty.fail_from(support::FsCall::kLink, 1, EPERM);
  const Outcome r =
      run(cmd::import_command, data_, {"-"}, "ci,nombre,appat,apmat\n1000,Ana,Perez,Gomez\n",
          faulty);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(), file_image({{111, 1000, "Ana", "Perez", "Gomez"}}));
  put_file(data_, kTable, 0640);
  EXPECT_EQ(run(cmd::purge_command, data_, {}, "", faulty).status, 0);
  EXPECT_EQ(scratch_.read("alumno.dat.bak"), kTable);
}

}  // namespace
