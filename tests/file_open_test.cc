// Tests of opening and creating alumno.dat: every way an open can fail, files shorter and
// longer than the table, and a copy killed while it creates the file.
#include "student_file_fixture.h"
#include "support/real_system.h"

using studentfile::alumno;
using studentfile::delete_record;
using studentfile::DeleteResult;
using studentfile::FileLock;
using studentfile::insertar;
using studentfile::InsertResult;
using studentfile::kTableBytes;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::max;
using studentfile::StudentFile;
using studentfile::t_reg;

namespace studentfile_testing {

// ---------------------------------------------------------------------------------------
// Opening and creating alumno.dat
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, NewFileIsZeroTableWithUmaskMode) {
  const mode_t masks[] = {022, 002, 077, 0};
  const mode_t old = umask(0);
  for (mode_t mask : masks) {
    SCOPED_TRACE(mask);
    umask(mask);
    fs::remove(path_);
    reset_counters();
    {
      StudentFile fp;
      ASSERT_TRUE(fp.open(path(), "wb+", options_));
      ASSERT_TRUE(fp.crear_archivo());
      EXPECT_EQ(writes(), max);
      EXPECT_GE(syncs(), 1);
      alumno reg = support::make_alumno(7);
      ASSERT_TRUE(fp.read_slot(124, reg));  // fp is on the published file
      EXPECT_EQ(encoded(reg), Bytes(t_reg, 0));
    }
    EXPECT_EQ(contents(), Bytes(kTableBytes, 0));
    EXPECT_EQ(entries(), kOnlyAlumnoDat);
    struct stat st {};
    ASSERT_EQ(stat(path(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
  umask(old);
}

TEST_F(StudentFileTest, AddScreenOpenCreatesOnlyWhenMissing) {
  StudentFile fp;
  ASSERT_TRUE(open_for_add(fp));
  EXPECT_EQ(insertar(fp, support::make_alumno(1000, "Ana")), InsertResult::kStored);
  fp.close();
  ASSERT_TRUE(open_for_add(fp));  // "rb+" finds it: nothing re-created
  fp.close();
  EXPECT_EQ(contents(), table({{111, 1000, "Ana"}}));
}

// Every way an open can fail: false, nothing left open, the reason in fp.failure, nothing
// made in the folder, and never a wait (a FIFO opens without a writer).
TEST_F(StudentFileTest, OpenFailuresSayWhy) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;  // what stands under the name
    const char* mode;
    int error;
    const char* reason;
    std::vector<std::string> entries_after;
  };
  const auto nothing = [](const std::string&) {};
  const auto directory = [](const std::string& p) { fs::create_directory(p); };
  const auto fifo = [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); };
  const auto device = [](const std::string& p) { fs::create_symlink("/dev/null", p); };
  const auto file = [this](const std::string&) { prepare(table({})); };
  const Case cases[] = {
      {"missing, read only", nothing, "rb", ENOENT, "no existe el archivo", {}},
      {"missing, read and write", nothing, "rb+", ENOENT, "no existe el archivo", {}},
      {"unknown mode", file, "r+", EINVAL, "argumento no valido", kOnlyAlumnoDat},
      {"directory, read only", directory, "rb", EISDIR, "es un directorio", kOnlyAlumnoDat},
      {"directory, read and write", directory, "rb+", EISDIR, "es un directorio", kOnlyAlumnoDat},
      {"FIFO, read only", fifo, "rb", EINVAL, "no es un archivo regular", kOnlyAlumnoDat},
      {"FIFO, read and write", fifo, "rb+", EINVAL, "no es un archivo regular", kOnlyAlumnoDat},
      {"character device", device, "rb+", EINVAL, "no es un archivo regular", kOnlyAlumnoDat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(path_);
    c.make(path_);
    StudentFile fp;
    EXPECT_FALSE(fp.open(path(), c.mode, options_));
    EXPECT_FALSE(fp.is_open());
    EXPECT_FALSE(fp.failure().ok());
    EXPECT_EQ(fp.failure().error(), c.error);
    EXPECT_EQ(fp.failure().reason(), c.reason);
    EXPECT_EQ(entries(), c.entries_after);
  }
}

// A reason is in the program's own Spanish words whatever the locale; the system's text
// only for an error the program has no words for; a lock held elsewhere says so.
TEST(FileStatusReason, SpanishWordsForTheErrorsTheProgramMeets) {
  using platform::FileOp;
  using platform::FileStatus;
  // The operation takes part in the choice of words: on Linux EWOULDBLOCK and EAGAIN are one
  // number, which reads as a file in use for kLock and as a resource not available for kRead.
  struct Case {
    FileOp op;
    int error;
    const char* reason;
  } cases[] = {
      {FileOp::kOpen, ENOENT, "no existe el archivo"},
      {FileOp::kCreate, EACCES, "permiso denegado"},
      {FileOp::kWrite, ENOSPC, "no queda espacio en el dispositivo"},
      {FileOp::kSync, EIO, "error de entrada/salida"},
      {FileOp::kOpen, EMFILE, "demasiados archivos abiertos"},
      {FileOp::kLock, EWOULDBLOCK, "archivo en uso por otro programa"},
      {FileOp::kRead, EAGAIN, "recurso no disponible por ahora"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileStatus::failure(c.op, c.error, "alumno.dat").reason(), c.reason) << c.reason;
  }
  EXPECT_EQ(FileStatus::failure(FileOp::kRead, ENOLINK, "alumno.dat").reason(),
            std::string("error del sistema (") + std::strerror(ENOLINK) + ")");
  // A reason given by the caller replaces the words for the error number; EINVAL alone would read
  // "argumento no valido".
  EXPECT_EQ(FileStatus::failure(FileOp::kOpen, EINVAL, "x", "no es un archivo regular").to_string(),
            "open x: no es un archivo regular");
}

TEST_F(StudentFileTest, AddScreenOpenRefusesWhatIsNotAFileAndMakesNothing) {
  const std::function<void(const std::string&)> makes[] = {
      [](const std::string& p) { fs::create_directory(p); },
      [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
  };
  for (const auto& make : makes) {
    fs::remove_all(path_);
    make(path_);
    StudentFile fp;
    EXPECT_FALSE(fp.open_or_create(path(), options_));
    EXPECT_FALSE(fp.is_open());
    EXPECT_EQ(entries(), kOnlyAlumnoDat);
    EXPECT_FALSE(fs::is_regular_file(path_));
  }
  fs::remove_all(path_);
  StudentFile fp;
  const std::string nombre = dir_ + "/no-such-dir/alumno.dat";
  EXPECT_FALSE(fp.open_or_create(nombre, options_));
  EXPECT_EQ(fp.failure().error(), ENOENT);
  EXPECT_TRUE(entries().empty());
}

TEST_F(StudentFileTest, UnpublishedFileLeavesNothingBehind) {
  // Unnamed where the file system allows it; a hidden temporary where it does not.
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named temporary");
    if (!unnamed) fs_.fail_nth(support::FsCall::kCreateUnnamed, 1, EOPNOTSUPP);
    {
      StudentFile fp;
      ASSERT_TRUE(fp.open(path(), "wb+", options_));
      EXPECT_EQ(entries().size(), unnamed ? 0u : 1u);
      fp.close();
      EXPECT_TRUE(entries().empty());
    }
    if (!unnamed) fs_.fail_nth(support::FsCall::kCreateUnnamed, 1, EOPNOTSUPP);
    {
      StudentFile fp;
      ASSERT_TRUE(fp.open(path(), "wb+", options_));
    }  // the destructor closes it
    EXPECT_TRUE(entries().empty());
  }
}

TEST_F(StudentFileTest, FailedCreationLeavesNothingBehind) {
  // The size limit makes the zero slots fail to write past byte 100.
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named temporary");
    const int status = run_in_child(
        [&] {
          if (!unnamed) fs_.fail_nth(support::FsCall::kCreateUnnamed, 1, EOPNOTSUPP);
          StudentFile fp;
          if (!fp.open(path(), "wb+", options_)) return 1;
          return fp.crear_archivo() ? 2 : 0;
        },
        100);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(entries().empty());
  }
}

TEST_F(StudentFileTest, CrearArchivoNeverZeroesAVisibleFile) {
  Bytes before = table({{3, 3, "Ana"}, {124, 251}});
  const Bytes tail(40, 0xAB);
  before.insert(before.end(), tail.begin(), tail.end());
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  EXPECT_FALSE(fp.crear_archivo());
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(contents(), before);
  alumno reg{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 3, reg, slot), LookupResult::kFound);  // still open and usable
}

// Where the file system has no unnamed files nor hard links (FAT), the file is written
// under its hidden temporary and renamed without replacing; where it cannot even do that,
// it is made under its own name and zero-filled under the lock. A file another copy made
// first is kept either way.
TEST_F(StudentFileTest, CreateWithoutLinks) {
  for (const bool renames : {true, false}) {
    for (const bool other_copy_first : {false, true}) {
      SCOPED_TRACE(std::string(renames ? "renamed" : "in place") +
                   (other_copy_first ? ", another copy made it first" : ", made here"));
      fs::remove(path_);
      StudentFile fp;
      fs_.fail_nth(support::FsCall::kCreateUnnamed, 1, EOPNOTSUPP);
      ASSERT_TRUE(fp.open(path(), "wb+", options_));
      fs_.fail_nth(support::FsCall::kLink, 1, EPERM);
      if (!renames) fs_.fail_nth(support::FsCall::kRename, 1, EINVAL);
      if (other_copy_first) prepare(table({{111, 1000, "Ana"}}, 66 * 112));
      ASSERT_TRUE(fp.crear_archivo());
      EXPECT_FALSE(fp.unpublished());
      EXPECT_EQ(entries(), kOnlyAlumnoDat);
      const Bytes expected =
          other_copy_first ? table({{111, 1000, "Ana"}}, 66 * 112) : Bytes(kTableBytes, 0);
      EXPECT_EQ(contents(), expected);
      EXPECT_EQ(insertar(fp, support::make_alumno(5)), InsertResult::kStored);
      alumno reg{};
      std::int16_t slot = -1;
      EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kFound);
      EXPECT_EQ(slot, 5);
      fp.close();
      fs_.clear_faults();
    }
  }
}

TEST_F(StudentFileTest, PublishRaceSecondCopyUsesFirstFile) {
  StudentFile first, second;
  ASSERT_TRUE(first.open(path(), "wb+", options_));
  ASSERT_TRUE(second.open(path(), "wb+", options_));
  ASSERT_TRUE(first.crear_archivo());
  ASSERT_EQ(insertar(first, support::make_alumno(1000, "Ana")), InsertResult::kStored);
  ASSERT_TRUE(second.crear_archivo());  // finds the published file and keeps it
  EXPECT_FALSE(second.unpublished());

  alumno reg{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(second, 1000, reg, slot), LookupResult::kFound);
  EXPECT_EQ(slot, 111);
  EXPECT_EQ(insertar(second, support::make_alumno(1127, "Eva")), InsertResult::kStored);
  EXPECT_EQ(localizar(first, 1127, reg, slot), LookupResult::kFound);  // both use one file
  EXPECT_EQ(slot, 112);
  first.close();
  second.close();
  EXPECT_EQ(contents(), table({{111, 1000, "Ana"}, {112, 1127, "Eva"}}));
  EXPECT_EQ(entries(), kOnlyAlumnoDat);
}

// ---------------------------------------------------------------------------------------
// Short and long files
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, ShortFileReadsPastItsEndAsNeverUsed) {
  Bytes before = table({{2, 2}}, 1000);
  // Slot 15 spans bytes 990..1055: only its ci and six name bytes are in the file.
  const unsigned char partial[10] = {15, 0, 0, 0, 'A', 'B', 'C', 'D', 'E', 'F'};
  std::copy(std::begin(partial), std::end(partial), before.begin() + 990);
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  alumno reg = support::make_alumno(77, "Stale");
  ASSERT_TRUE(fp.read_slot(15, reg));
  EXPECT_EQ(reg.ci, 15u);
  EXPECT_EQ(std::string(reg.nombre, 20), std::string("ABCDEF") + std::string(14, '\0'));
  EXPECT_EQ(reg.borrado, 0);
  for (int i : {16, 111, 124}) {
    reg = support::make_alumno(77, "Stale");
    ASSERT_TRUE(fp.read_slot(i, reg));
    EXPECT_EQ(encoded(reg), Bytes(t_reg, 0)) << "slot " << i;
  }
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kNotFound);
  EXPECT_EQ(localizar(fp, 2, reg, slot), LookupResult::kFound);
  fp.close();
  ASSERT_TRUE(open_for_add(fp));  // "rb+" takes it as it is
  fp.close();
  EXPECT_EQ(contents(), before);  // never resized by opening or reading
}

TEST_F(StudentFileTest, FileShortenedWhileOpenReadsLostSlotsAsNeverUsed) {
  prepare(table({{20, 20, "Ana"}, {100, 100, "Eva"}}));
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb", options_));
  alumno reg{};
  std::int16_t slot = -1;
  ASSERT_EQ(localizar(fp, 20, reg, slot), LookupResult::kFound);
  {
    FileLock lock(fp, false);
    ASSERT_TRUE(fp.read_slot(99, reg));
    ASSERT_TRUE(fp.read_slot(100, reg));  // slots 100..124 read at once
    EXPECT_EQ(reg.ci, 100u);
  }
  ASSERT_EQ(truncate(path(), 1000), 0);
  EXPECT_EQ(localizar(fp, 20, reg, slot), LookupResult::kNotFound);
  {
    FileLock lock(fp, false);
    ASSERT_TRUE(fp.read_slot(99, reg));
    ASSERT_TRUE(fp.read_slot(100, reg));
    EXPECT_EQ(encoded(reg), Bytes(t_reg, 0));
  }
}

TEST_F(StudentFileTest, InsertIntoShortFileExtendsToEndOfThatSlotOnly) {
  struct Case {
    std::size_t size;
    std::uint32_t ci;
    int slot;
    std::size_t size_after;
  };
  const Case cases[] = {
      {1000, 16, 16, 17 * 66},                            // wholly past the end
      {1000, 1000, 111, 112 * 66}, {1000, 14, 14, 1000},  // inside the file
      {1000, 15, 15, 16 * 66},                            // partly past the end
      {0, 1000, 111, 112 * 66},    {0, 127, 0, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, CI " + std::to_string(c.ci));
    const Bytes before = table({{2, 2}}, c.size);
    prepare(before);
    StudentFile fp;
    ASSERT_TRUE(fp.open(path(), "rb+", options_));
    const alumno reg = support::make_alumno(c.ci, "Ana");
    ASSERT_EQ(insertar(fp, reg), InsertResult::kStored);
    Bytes expected = before;
    put(expected, c.slot, reg);
    EXPECT_EQ(expected.size(), c.size_after);
    EXPECT_EQ(contents(), expected);
  }
}

TEST_F(StudentFileTest, EmptyFileLookupFindsNothing) {
  prepare(Bytes{});
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb", options_));
  alumno reg{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kNotFound);
  // The walk read the home slot, 111, and stopped at the never-used slot after it: both
  // read as zeros past the end of the file.
  EXPECT_EQ(slot, 112);
  EXPECT_EQ(encoded(reg), Bytes(t_reg, 0));
  EXPECT_TRUE(contents().empty());
}

TEST_F(StudentFileTest, LongFileKeepsBytesAfterTheTable) {
  Bytes before = table({{123, 123}});
  const Bytes tail = {0xAB, 0xCD, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF};
  before.insert(before.end(), tail.begin(), tail.end());
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  ASSERT_EQ(insertar(fp, support::make_alumno(251)), InsertResult::kStored);  // slot 124
  ASSERT_EQ(insertar(fp, support::make_alumno(250)),
            InsertResult::kStored);  // 123 taken: 124 taken: 0
  ASSERT_EQ(delete_record(fp, 124, support::make_alumno(251)), DeleteResult::kDeleted);
  alumno reg{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 5000, reg, slot), LookupResult::kNotFound);
  fp.close();
  Bytes expected = before;
  put(expected, 124, support::make_alumno(251, "", "", "", 0));
  put(expected, 0, support::make_alumno(250));
  EXPECT_EQ(contents(), expected);
  EXPECT_EQ(contents().size(), kTableBytes + tail.size());
}

// ---------------------------------------------------------------------------------------
// A copy killed while it creates the file
// ---------------------------------------------------------------------------------------

// The real file system, but the process kills itself at the nth call of one kind.
class KillingFileSystem : public platform::FileSystemWrapper {
 public:
  KillingFileSystem(support::FsCall call, long nth)
      : FileSystemWrapper(support::posix_file_system()), call_(call), nth_(nth) {}
  platform::FileStatus pwrite(const platform::FileHandle& f, const void* b, std::size_t n,
                              std::uint64_t off, std::size_t& done) override {
    maybe_die(support::FsCall::kPwrite);
    return FileSystemWrapper::pwrite(f, b, n, off, done);
  }
  platform::FileStatus sync(const platform::FileHandle& f) override {
    maybe_die(support::FsCall::kSync);
    return FileSystemWrapper::sync(f);
  }
  platform::FileStatus link_unnamed(const platform::FileHandle& f, const std::string& p) override {
    maybe_die(support::FsCall::kLinkUnnamed);
    return FileSystemWrapper::link_unnamed(f, p);
  }

 private:
  void maybe_die(support::FsCall call) {
    // Calls of other kinds leave the count alone, since && stops before the increment. SIGKILL
    // cannot be caught, so no destructor gets to clean up and only the kernel closes the file.
    if (call == call_ && ++seen_ == nth_) raise(SIGKILL);
  }
  support::FsCall call_;
  long nth_, seen_ = 0;
};

TEST_F(StudentFileTest, ACopyKilledWhileCreatingTheFileLeavesNothingBehind) {
  using support::FsCall;
  struct Case {
    const char* name;
    FsCall call;
    long nth;
  };
  const Case cases[] = {
      {"at the first slot", FsCall::kPwrite, 1},
      {"half way", FsCall::kPwrite, 60},
      {"at the last slot", FsCall::kPwrite, 125},
      {"at the sync", FsCall::kSync, 1},
      {"as it is linked into place", FsCall::kLinkUnnamed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    const pid_t pid = fork();
    if (pid == 0) {
      KillingFileSystem killing(c.call, c.nth);
      StudentFile fp;
      _exit(fp.open_or_create(path(), support::file_options(killing)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // Nothing at all, not even a hidden temporary: the file had no name yet.
    EXPECT_TRUE(entries().empty());
    // The next copy makes the file as on first use.
    StudentFile fp;
    ASSERT_TRUE(fp.open_or_create(path(), options_));
    EXPECT_EQ(contents(), Bytes(kTableBytes, 0));
    struct stat st {};
    ASSERT_EQ(stat(path(), &st), 0);
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

}  // namespace studentfile_testing
