// The files beside the student file (FILE.journal, FILE.bak and its temporary) as another
// local user or an unlucky cut leaves them: a journal is applied only when whoever made it
// could have written the file, and only over the table it was written for; whatever stands
// under the journal's name never traps the file, and is told naming the journal. The side
// files a rewrite makes are no more readable than the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "e2e/records.h"
#include "platform/posix/file_system.h"
#include "screen_fixture.h"
#include "screens/file_failures.h"
#include "screens/screens.h"
#include "studentfile/journal.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/real_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"

using screens::altas;
using screens::bajas;
using screens::consultas;
using screens::ExitNotice;
using screens::take_pending_exit_message;

using studentfile::alumno;
using studentfile::delete_record;
using studentfile::DeleteResult;
using studentfile::empty_alumno;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::StudentFile;

namespace {

namespace fs = std::filesystem;
using e2e::journal_bytes;
using support::file_image;

// Ana (1000) live in slot 111, a deleted record in slot 5: a purge would free slot 5.
const std::string kTable =
    file_image({{111, 1000, "Ana", "Perez", "Gomez"}, {5, 5, "Borrado", "B", "C", 0}});
const std::string kEmpty = file_image({});

using support::Outcome;

// Runs the command on `file` over `fs` (the real file system unless given).
Outcome run(cmd::CommandFunction command, const std::string& file,
            const std::vector<std::string>& args, const std::string& input = "",
            platform::FileSystem& fs = support::posix_file_system()) {
  return support::run_command(command, file, support::file_options(fs), args, input);
}

// What a journal is, as the file's every command treats it.
enum class Kind {
  kUntrusted,   // told, never applied or removed; only purge and import refuse
  kIncomplete,  // removed by the next writer, silently
  kStale,       // told, never applied or removed; every change refused, reads go on
};

// What stands under FILE.journal, and what becomes of it.
struct SideCase {
  const char* name;
  // Makes it beside `data` (the file holds kTable); its journal, when it has one, would
  // empty the table.
  std::function<void(const std::string& data)> make;
  Kind kind;
  bool needs_root;  // another user's file
};

void put_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

std::string forged(const std::string& data) { return journal_bytes(data, kTable, kEmpty); }

// The user nobody (65534), who is in no group of the scratch folder's files.
constexpr uid_t kOutsider = 65534;

// Lets the user `uid` write `path` by an access ACL, its own group only read it:
// user::rw-, user:UID:rw-, group::r--, mask::rw-, other::r--, written as the kernel keeps
// it. The group permission bits then show the mask, rw-.
bool grant_write_acl(const std::string& path, uid_t uid) {
  std::string acl;
  const auto put = [&acl](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) acl += static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  constexpr std::uint32_t kNoId = 0xFFFFFFFFu;
  put(2, 4);  // version
  const std::uint32_t entries[][3] = {
      {0x01, 6, kNoId}, {0x02, 6, uid}, {0x04, 4, kNoId}, {0x10, 6, kNoId}, {0x20, 4, kNoId}};
  for (const auto& e : entries) {
    put(e[0], 2);
    put(e[1], 2);
    put(e[2], 4);
  }
  return ::setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
}

constexpr const char* kBackupFitsCase = "a stale journal whose table before is in FILE.bak";

const SideCase kCases[] = {
    {"a FIFO", [](const std::string& d) { ASSERT_EQ(mkfifo((d + ".journal").c_str(), 0600), 0); },
     Kind::kUntrusted, false},
    {"a directory",
     [](const std::string& d) { ASSERT_EQ(mkdir((d + ".journal").c_str(), 0700), 0); },
     Kind::kUntrusted, false},
    {"a symbolic link to a whole journal",
     [](const std::string& d) {
       put_file(d + ".elsewhere", forged(d));
       fs::create_symlink(d + ".elsewhere", d + ".journal");
     },
     Kind::kUntrusted, false},
    {"a journal with a second name",
     [](const std::string& d) {
       put_file(d + ".journal", forged(d));
       fs::create_hard_link(d + ".journal", d + ".other");
     },
     Kind::kUntrusted, false},
    {"a journal its group may write, of a file it may not",
     [](const std::string& d) { put_file(d + ".journal", forged(d), 0664); }, Kind::kUntrusted,
     false},
    {"a journal anyone may write",
     [](const std::string& d) { put_file(d + ".journal", forged(d), 0666); }, Kind::kUntrusted,
     false},
    {"another user's journal",
     [](const std::string& d) {
       put_file(d + ".journal", forged(d));
       ASSERT_EQ(::chown((d + ".journal").c_str(), kOutsider, 65534), 0);
     },
     Kind::kUntrusted, true},
    // A setgid folder gives every file made in it the folder's group: an outsider's journal
    // then has the group of a file that group may write, but its maker is in no such group.
    {"an outsider's journal with the file's group, from a setgid folder",
     [](const std::string& d) {
       const std::string folder = fs::path(d).parent_path().string();
       ASSERT_EQ(::chmod(d.c_str(), 0664), 0);
       ASSERT_EQ(::chmod(folder.c_str(), 02777), 0);
       put_file(d + ".journal", forged(d));
       ASSERT_EQ(::chown((d + ".journal").c_str(), kOutsider, ::getegid()), 0);
     },
     Kind::kUntrusted, true},
    // With an access ACL, only its owner's and root's journals are trusted: the group bits
    // are the ACL's mask, here rw- for another user, while the file's own group may only
    // read. nobody, of the file's group (nogroup, its own), makes the journal.
    {"a journal by the read-only group of a file with an access ACL",
     [](const std::string& d) {
       ASSERT_EQ(::chown(d.c_str(), 0, 65534), 0);
       ASSERT_EQ(::chmod(d.c_str(), 0664), 0);
       ASSERT_TRUE(grant_write_acl(d, 4321));
       struct stat st {};
       ASSERT_EQ(::stat(d.c_str(), &st), 0);
       ASSERT_EQ(st.st_mode & 0070, 0060u) << "the group bits show the mask";
       put_file(d + ".journal", forged(d));
       ASSERT_EQ(::chown((d + ".journal").c_str(), kOutsider, 65534), 0);
     },
     Kind::kUntrusted, true},
    // A maker no user database names may have been in the file's group: never applied, and
    // never taken for a forgery either.
    {"a journal of a user who cannot be looked up, of a file its group may write",
     [](const std::string& d) {
       ASSERT_EQ(::chmod(d.c_str(), 0664), 0);
       put_file(d + ".journal", forged(d));
       ASSERT_EQ(::chown((d + ".journal").c_str(), 3999999999u, ::getegid()), 0);
     },
     Kind::kStale, true},
    {"a stale journal (the table changed since)",
     [](const std::string& d) {
       put_file(d + ".journal", journal_bytes(d, file_image({{7, 7, "X", "Y", "Z"}}), kEmpty));
     },
     Kind::kStale, false},
    {kBackupFitsCase,
     [](const std::string& d) {
       const std::string before = file_image({{7, 7, "X", "Y", "Z"}});
       put_file(d + ".journal", journal_bytes(d, before, kEmpty));
       put_file(d + ".bak", before);
     },
     Kind::kStale, false},
    // Of another file: a backup of the table it was written from would not make it fit.
    {"a journal of another file",
     [](const std::string& d) {
       put_file(d + ".twin", kTable);
       put_file(d + ".journal", journal_bytes(d + ".twin", kTable, kEmpty));
       put_file(d + ".bak", kTable);
     },
     Kind::kStale, false},
    {"a journal with a wrong checksum",
     [](const std::string& d) {
       std::string j = forged(d);
       j[j.size() - 1] ^= 1;
       put_file(d + ".journal", j);
     },
     Kind::kIncomplete, false},
};

bool skip(const SideCase& c) { return c.needs_root && ::geteuid() != 0; }
bool stays(const SideCase& c) { return c.kind != Kind::kIncomplete; }
// Whether FILE.bak holds the table the case's journal was written from, on this file.
bool backup_fits(const SideCase& c) { return c.name == std::string_view(kBackupFitsCase); }

class SideFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    data_ = fs::canonical(scratch_.dir()).string() + "/alumno.dat";
  }
  void reset(const SideCase& c) {
    ::chmod(scratch_.dir().c_str(), 0700);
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

// What a stale journal's refusal says: the journal, what removing it keeps, and, where
// FILE.bak holds the table the journal was written from (`backup_fits`), that restoring it
// makes the journal fit again.
void expect_stale_refusal(const std::string& err, const std::string& journal, bool backup_fits) {
  EXPECT_NE(err.find("no se cambia nada mientras este " + journal + ": "), std::string::npos)
      << err;
  EXPECT_NE(err.find("quitarlo conserva la tabla como esta"), std::string::npos) << err;
  const std::string restore = "restaurar " + fs::path(journal).replace_extension(".bak").string() +
                              " con cp mientras este lo hace encajar, y el siguiente cambio "
                              "termina la reescritura";
  EXPECT_EQ(err.find(restore) != std::string::npos, backup_fits) << err;
  if (err.find("no se sabe si quien lo hizo puede escribir el archivo") != std::string::npos) {
    return;  // its maker's groups not known: no table would make it fit
  }
  EXPECT_NE(err.find(journal + ": no encaja con la tabla"), std::string::npos) << err;
}

TEST_F(SideFilesTest, NoCommandAppliesOrIsTrappedByWhatStandsUnderTheJournalsName) {
  int skipped = 0;
  const std::string ana = "1000,Ana,Perez,Gomez\r\n";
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
    EXPECT_EQ(r.out, "ci,nombre,appat,apmat\r\n" + ana);
    if (stays(c)) {
      EXPECT_EQ(r.err.rfind(named, 0), 0u) << r.err;
      EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "told once: " << r.err;
    } else {
      EXPECT_EQ(r.err, "");
    }
    // check counts it as a problem.
    r = run(cmd::check_command, data_, {});
    EXPECT_EQ(r.status, stays(c) ? 1 : 0) << r.out;
    EXPECT_EQ(r.out.find(journal()) != std::string::npos, stays(c)) << r.out;
    EXPECT_EQ(read(), kTable);
    EXPECT_TRUE(journal_there()) << "a reader removed it";

    // add, edit, delete and undelete: refused naming a stale journal; else made.
    const Outcome added = run(cmd::add_command, data_, {"3000", "Eva", "Paz", "Sol"});
    const Outcome edited = run(cmd::edit_command, data_, {"1000", "--nombre=Ane"});
    const Outcome deleted = run(cmd::delete_command, data_, {"1000"});
    const Outcome undeleted = run(cmd::undelete_command, data_, {"5"});
    for (const Outcome* o : {&added, &edited, &deleted, &undeleted}) {
      if (c.kind == Kind::kStale) {
        EXPECT_EQ(o->status, 1);
        expect_stale_refusal(o->err, journal(), backup_fits(c));
      } else {
        EXPECT_EQ(o->status, 0) << o->err;
      }
    }
    if (c.kind == Kind::kStale) {
      EXPECT_EQ(read(), kTable);
    } else {
      EXPECT_NE(read(), kTable);
      put_file(data_, kTable);  // back, for purge and import
    }

    // import and purge: refused naming the journal while it stands; else they remove it
    // and go on.
    r = run(cmd::import_command, data_, {"-"}, "ci,nombre,appat,apmat\n2000,Eva,Paz,Sol\n");
    if (stays(c)) {
      EXPECT_EQ(r.status, 1);
      if (c.kind == Kind::kStale) {
        expect_stale_refusal(r.err, journal(), backup_fits(c));
      } else {
        EXPECT_NE(r.err.find("importacion no hecha: " + journal()), std::string::npos) << r.err;
      }
      EXPECT_EQ(r.err.find("queda decidida"), std::string::npos) << r.err;
      EXPECT_EQ(read(), kTable);
      r = run(cmd::purge_command, data_, {});
      EXPECT_EQ(r.status, 1);
      if (c.kind == Kind::kStale) {
        expect_stale_refusal(r.err, journal(), backup_fits(c));
      } else {
        EXPECT_NE(r.err.find("purga no hecha: " + journal()), std::string::npos) << r.err;
      }
      EXPECT_EQ(r.err.find("queda decidida"), std::string::npos) << r.err;
      EXPECT_EQ(read(), kTable);
      EXPECT_TRUE(journal_there());
    } else {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_FALSE(journal_there());
      r = run(cmd::purge_command, data_, {});
      EXPECT_EQ(r.status, 0) << r.err;
      StudentFile fp;
      ASSERT_TRUE(fp.open(data_, "rb", support::real_file_options()));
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
  void SetUp() override {
    ScreenTest::SetUp();
    options_ = exit_notice_.watching(options_);
  }
  void TearDown() override {
    take_pending_exit_message();
    ScreenTest::TearDown();
  }
  // The run's notice, as the program's entry gives it to the screens.
  ExitNotice exit_notice_{nullptr};
};

TEST_F(SideFilesScreenTest, TheScreensGoOnAndTellTheJournalOnceTheTerminalIsRestored) {
  int skipped = 0;
  for (const SideCase& c : kCases) {
    SCOPED_TRACE(c.name);
    if (skip(c)) {
      ++skipped;
      continue;
    }
    ::chmod(dir_.c_str(), 0700);
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove_all(e.path());
    // The file by its real name, as the journal's message names it.
    const std::string data = fs::canonical(dir_).string() + "/alumno.dat";
    put_file(data, kTable);
    c.make(data);
    exit_notice_.take_lines();
    const bool refused = c.kind == Kind::kStale;
    // Query, add and delete, each as a first screen of the program. A refused change shows
    // the screens' write error, and waits for a key.
    keys.type("1000\nPn");
    EXPECT_EQ(run(consultas), -1);
    keys.type(refused ? "2000\nEva\nPaz\nSol\n n" : "2000\nEva\nPaz\nSol\nn");
    EXPECT_EQ(run(altas), -1);
    if (refused) {
      EXPECT_NE(frame_with("ERROR::  Escritura de Archivo"), nullptr);
    }
    keys.type("1000\nSN");
    EXPECT_EQ(run(bajas), -1);
    if (refused) {
      EXPECT_NE(frame_with("ERROR::  Escritura de Archivo"), nullptr);
    }
    EXPECT_EQ(keys.pending(), 0u);
    const alumno ana = slot(111);
    EXPECT_EQ(ana.ci, 1000u);
    EXPECT_EQ(ana.borrado, refused ? 1 : 0) << "the delete";
    StudentFile fp;
    ASSERT_TRUE(fp.open(data, "rb", support::real_file_options()));
    alumno found = empty_alumno();
    std::int16_t at = -1;
    EXPECT_EQ(localizar(fp, 2000, found, at),
              refused ? LookupResult::kNotFound : LookupResult::kFound)
        << "the add";
    fp.close();
    const std::string told = exit_notice_.take_lines();
    if (stays(c)) {
      EXPECT_EQ(told.rfind("alumnos: " + data + ".journal: diario no aplicado: ", 0), 0u) << told;
      EXPECT_TRUE(fs::exists(fs::symlink_status(data + ".journal")));
    } else {
      EXPECT_EQ(told, "");
    }
    // The refusal's reason, once, after the journal's line.
    EXPECT_EQ(
        told.find("alumnos: " + data + ": no se cambia nada mientras este ") != std::string::npos,
        refused)
        << told;
  }
  if (skipped > 0) GTEST_SKIP() << skipped << " case(s) need root to play another user";
}

// A file of two names at the screens: the query goes on; an add and a delete show the
// write error, and the reason is told once the terminal is restored.
TEST_F(SideFilesScreenTest, TheScreensNeverChangeAFileOfTwoNames) {
  const std::string data = fs::canonical(dir_).string() + "/alumno.dat";
  put_file(data, kTable);
  fs::create_hard_link(data, fs::canonical(dir_).string() + "/otro.dat");
  exit_notice_.take_lines();
  keys.type("1000\nPn");
  EXPECT_EQ(run(consultas), -1);
  keys.type("2000\nEva\nPaz\nSol\n n");
  EXPECT_EQ(run(altas), -1);
  EXPECT_NE(frame_with("ERROR::  Escritura de Archivo"), nullptr);
  keys.type("1000\nSN");
  EXPECT_EQ(run(bajas), -1);
  EXPECT_EQ(keys.pending(), 0u);
  EXPECT_EQ(read_file(), kTable);
  const std::string told = exit_notice_.take_lines();
  EXPECT_EQ(told,
            "alumnos: " + data +
                ": tiene 2 nombres (enlaces duros): no se cambia un archivo "
                "de mas de un nombre, porque un cambio por un nombre no ve el diario que deja "
                "otro; quite los demas nombres")
      << told;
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
    ASSERT_TRUE(fp.open(data_, "rb+", support::real_file_options()));
    alumno found = empty_alumno();
    std::int16_t slot = -1;
    ASSERT_EQ(localizar(fp, 1000, found, slot), LookupResult::kFound);
    ASSERT_EQ(delete_record(fp, slot, found), DeleteResult::kDeleted);
  }
  for (const char* mode : {"rb", "rb+"}) {
    StudentFile fp;
    ASSERT_TRUE(fp.open(link, mode, support::real_file_options()));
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
    ASSERT_TRUE(fp.open(data_, mode, support::real_file_options()));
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
    // The journal is looked at as the table's write fails, leaving it in place: the purge
    // is decided, and the next writer ends it.
    support::FaultyFileSystem faulty;
    faulty.fail_nth(support::FsCall::kPwrite, 3, EIO);
    EXPECT_EQ(run(cmd::purge_command, data_, {}, "", faulty).status, 0);
    struct stat st {};
    EXPECT_EQ(::stat(journal().c_str(), &st), 0);
    journal_mode = st.st_mode & 07777;
  }
  EXPECT_EQ(run(cmd::purge_command, data_, {}).status, 0);  // ends it: slot 5 is free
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
  const Outcome r = run(cmd::import_command, data_, {"-"},
                        "ci,nombre,appat,apmat\n1000,Ana,Perez,Gomez\n", faulty);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(), file_image({{111, 1000, "Ana", "Perez", "Gomez"}}));
  put_file(data_, kTable, 0640);
  EXPECT_EQ(run(cmd::purge_command, data_, {}, "", faulty).status, 0);
  EXPECT_EQ(scratch_.read("alumno.dat.bak"), kTable);
}

}  // namespace
