// A copy of the program killed at any moment while it makes the backup or a new student
// file leaves no litter and no damaged file: the table is before or after, never a short
// file of zeros, and any temporary it leaves is one the next writer recognises and removes.
// Run as a user who is not root (nobody, when the tests run as root), since root may do
// what no user can (link an unnamed file by its descriptor, pass every permission check):
// each run is a child process that kills itself (SIGKILL) right after its n-th call that
// changes something on disk, for every n until a run finishes.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/file_system.h"
#include "platform/posix/file_system.h"
#include "studentfile/student_file.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/real_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"

using studentfile::StudentFile;

namespace {

namespace fs = std::filesystem;
using platform::FileHandle;
using platform::FileStatus;

constexpr uid_t kNobody = 65534;

// Kills the process right after the n-th call that changes the disk (its result made).
class KillAfter : public platform::FileSystemWrapper {
 public:
  KillAfter(platform::FileSystem& target, long n) : FileSystemWrapper(target), n_(n) {}

  FileStatus pwrite(const FileHandle& f, const void* b, std::size_t n, std::uint64_t at,
                    std::size_t& done) override {
    return step(FileSystemWrapper::pwrite(f, b, n, at, done));
  }
  FileStatus sync(const FileHandle& f) override { return step(FileSystemWrapper::sync(f)); }
  FileStatus create_unnamed(const std::string& d, FileHandle& out) override {
    return step(FileSystemWrapper::create_unnamed(d, out));
  }
  FileStatus link_unnamed(const FileHandle& f, const std::string& p) override {
    return step(FileSystemWrapper::link_unnamed(f, p));
  }
  FileStatus create_exclusive(const std::string& p, unsigned m, FileHandle& out) override {
    return step(FileSystemWrapper::create_exclusive(p, m, out));
  }
  FileStatus set_mode(const FileHandle& f, unsigned m) override {
    return step(FileSystemWrapper::set_mode(f, m));
  }
  FileStatus link(const std::string& a, const std::string& b) override {
    return step(FileSystemWrapper::link(a, b));
  }
  FileStatus unlink(const std::string& p) override { return step(FileSystemWrapper::unlink(p)); }
  FileStatus rename(const std::string& a, const std::string& b) override {
    return step(FileSystemWrapper::rename(a, b));
  }
  FileStatus rename_no_replace(const std::string& a, const std::string& b) override {
    return step(FileSystemWrapper::rename_no_replace(a, b));
  }
  FileStatus sync_directory(const std::string& d) override {
    return step(FileSystemWrapper::sync_directory(d));
  }

 private:
  FileStatus step(FileStatus s) {
    if (++calls_ == n_) ::raise(SIGKILL);
    return s;
  }
  long n_;
  long calls_ = 0;
};

// As FAT: no unnamed files, no hard links (a rename that never replaces works).
class FatLike : public platform::FileSystemWrapper {
 public:
  FatLike() : FileSystemWrapper(support::posix_file_system()) {}
  explicit FatLike(platform::FileSystem& target) : FileSystemWrapper(target) {}
  FileStatus create_unnamed(const std::string& d, FileHandle&) override {
    return FileStatus::failure(platform::FileOp::kCreate, EOPNOTSUPP, d);
  }
  FileStatus link(const std::string&, const std::string& to) override {
    return FileStatus::failure(platform::FileOp::kLink, EPERM, to);
  }
};

// Runs `body` in a child process as a user who is not root; its exit status, or -SIGNAL
// when a signal ended it. 90: it could not become another user.
int as_user(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(90);
    }
    if (::geteuid() == 0) ::_exit(90);
    ::_exit(body());
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

const std::string kBefore = support::file_image(
    {{111, 1000, "Ana", "Perez", "Gomez"}, {5, 5, "Borrado", "B", "C", 0}, {6, 6, "Eva"}});
const std::string kOldBackup = support::file_image({{7, 7, "Viejo"}});

struct Scenario {
  const char* name;
  bool fat;
  bool has_file;    // the data file stands before the command
  bool old_backup;  // FILE.bak stands before it (the backup then replaces one)
  cmd::CommandFunction command;
  std::vector<std::string> args;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class KillLitterTest : public ::testing::TestWithParam<Scenario> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(scratch_.dir().c_str(), kNobody, kNobody), 0);
    }
    data_ = scratch_.path("alumno.dat");
  }
  void prepare(const Scenario& s) {
    for (const auto& e : fs::directory_iterator(scratch_.dir())) fs::remove_all(e.path());
    if (s.has_file) put("alumno.dat", kBefore);
    if (s.old_backup) put("alumno.dat.bak", kOldBackup);
  }
  void put(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(scratch_.write(name, bytes));
    ::chmod(scratch_.path(name).c_str(), 0644);
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(scratch_.path(name).c_str(), kNobody, kNobody), 0);
    }
  }
  // The command, as a user, killed after its n-th change (0: never).
  int run(const Scenario& s, long n) {
    return as_user([&] {
      FatLike fat;
      platform::FileSystem& base =
          s.fat ? static_cast<platform::FileSystem&>(fat) : support::posix_file_system();
      KillAfter killing(base, n);
      const support::Outcome r =
          support::run_command(s.command, data_, support::file_options(killing), s.args);
      return r.status;
    });
  }
  // The next writer: a writable open, as any change makes first; a creation where no
  // file stands.
  int next_writer(const Scenario& s) {
    return as_user([&] {
      FatLike fat;
      platform::FileSystem& base =
          s.fat ? static_cast<platform::FileSystem&>(fat) : support::posix_file_system();
      StudentFile fp;
      const bool opened = fp.open_or_create(data_, support::file_options(base));
      fp.close();
      return opened ? 0 : 1;
    });
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(scratch_.dir())) {
      found.insert(e.path().filename().string());
    }
    return found;
  }

  support::ScratchDir scratch_;
  std::string data_;
};

TEST_P(KillLitterTest, AKillAtAnyMomentLeavesNoLitterAndNoDamagedFile) {
  const Scenario& s = GetParam();
  prepare(s);
  ASSERT_EQ(run(s, 0), 0) << "the command fails even when not killed";
  const std::string after = scratch_.read("alumno.dat");
  const std::string empty = support::file_image({});
  ASSERT_EQ(after.size(), support::kFileBytes);
  // What may stand after a kill: the register, its backup, its journal (a decided
  // rewrite), and the temporary the next writer recognises: the backup's, or a new file's
  // where the file system has no unnamed files (elsewhere a new file leaves nothing).
  std::set<std::string> recognised = {"alumno.dat", "alumno.dat.bak", "alumno.dat.journal"};
  recognised.insert(s.has_file ? "alumno.dat.bak.new" : s.fat ? ".alumno.dat.new" : "alumno.dat");
  int kills = 0;
  for (long n = 1; n < 200; ++n) {
    SCOPED_TRACE("killed after change " + std::to_string(n));
    prepare(s);
    const int status = run(s, n);
    ASSERT_NE(status, 90) << "could not run as another user";
    if (status != -SIGKILL) {
      EXPECT_EQ(status, 0);
      break;
    }
    ++kills;
    for (const std::string& name : names()) EXPECT_EQ(recognised.count(name), 1u) << name;
    if (fs::exists(data_)) {
      const std::string now = scratch_.read("alumno.dat");
      // Never a short file; the journal, when it stands, decides which of the two.
      EXPECT_EQ(now.size(), support::kFileBytes);
      if (!fs::exists(data_ + ".journal")) {
        EXPECT_TRUE(now == (s.has_file ? kBefore : empty) || now == after);
      }
    }
    if (fs::exists(data_ + ".bak")) {
      const std::string bak = scratch_.read("alumno.dat.bak");
      EXPECT_TRUE(bak == kBefore || (s.old_backup && bak == kOldBackup));
    }
    ASSERT_EQ(next_writer(s), 0);
    std::set<std::string> left = names();
    left.erase("alumno.dat");
    left.erase("alumno.dat.bak");
    EXPECT_TRUE(left.empty()) << "left after the next writer: " << *left.begin();
    const std::string now = scratch_.read("alumno.dat");
    EXPECT_TRUE(now == (s.has_file ? kBefore : empty) || now == after);
  }
  EXPECT_GE(kills, 3);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KillLitterTest,
    ::testing::Values(Scenario{"PurgeReplacingABackup", false, true, true, cmd::purge_command, {}},
                      Scenario{"PurgeFirstBackup", false, true, false, cmd::purge_command, {}},
                      Scenario{"AddMakingTheFile",
                               false,
                               false,
                               false,
                               cmd::add_command,
                               {"2000", "Eva", "Paz", "Sol"}},
                      Scenario{
                          "FatPurgeReplacingABackup", true, true, true, cmd::purge_command, {}},
                      Scenario{"FatAddMakingTheFile",
                               true,
                               false,
                               false,
                               cmd::add_command,
                               {"2000", "Eva", "Paz", "Sol"}}),
    [](const ::testing::TestParamInfo<Scenario>& param) { return std::string(param.param.name); });

}  // namespace

namespace {

// A temporary whose maker still holds its lock, or that the side-file rule does not trust,
// stays; one whose lock is free goes at the next writer's open.
TEST(LeftTemporaries, OnlyAnUnlockedTrustedTemporaryIsRemoved) {
  support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::string data = fs::canonical(scratch.dir()).string() + "/alumno.dat";
  ASSERT_TRUE(scratch.write("alumno.dat", kBefore));
  ::chmod(data.c_str(), 0644);
  for (const std::string name : {".alumno.dat.new", "alumno.dat.bak.new"}) {
    SCOPED_TRACE(name);
    const std::string temporary = scratch.path(name);
    ASSERT_TRUE(scratch.write(name, kBefore));
    ::chmod(temporary.c_str(), 0644);
    const int maker = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(maker, 0);
    ASSERT_EQ(::flock(maker, LOCK_EX), 0);
    StudentFile fp;
    ASSERT_TRUE(fp.open(data, "rb+", support::real_file_options()));
    fp.close();
    EXPECT_TRUE(fs::exists(temporary)) << "removed while its maker holds it";
    ::close(maker);

    ::chmod(temporary.c_str(), 0666);  // anyone may write it: not trusted
    ASSERT_TRUE(fp.open(data, "rb+", support::real_file_options()));
    fp.close();
    EXPECT_TRUE(fs::exists(temporary)) << "a temporary anyone may write was removed";

    ::chmod(temporary.c_str(), 0644);
    ASSERT_TRUE(fp.open(data, "rb", support::real_file_options()));
    fp.close();
    EXPECT_TRUE(fs::exists(temporary)) << "a reader removed it";
    ASSERT_TRUE(fp.open(data, "rb+", support::real_file_options()));
    fp.close();
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(scratch.read("alumno.dat"), kBefore);
  }
}

}  // namespace

namespace {

// Where a new file is made under its hidden temporary: a maker that holds the temporary's
// lock is waited for, a bounded time; a temporary the side-file rule does not trust is
// never removed and stops the creation, naming it; one left unlocked is removed and the
// file made.
TEST(LeftTemporaries, ANewFileUnderItsTemporaryWaitsForALiveMaker) {
  support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  ::chmod(scratch.dir().c_str(), 0755);
  const std::string data = scratch.path("alumno.dat");
  const std::string temporary = scratch.path(".alumno.dat.new");
  ASSERT_TRUE(scratch.write(".alumno.dat.new", "a maker's first bytes"));
  ::chmod(temporary.c_str(), 0644);
  support::FaultyFileSystem clocked;  // its pauses pass at once
  FatLike fat(clocked);
  const int maker = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(maker, 0);
  ASSERT_EQ(::flock(maker, LOCK_EX), 0);
  StudentFile fp;
  // With unnamed files the temporary is not in the way.
  EXPECT_TRUE(fp.open(data, "wb+", support::file_options(clocked)));
  fp.close();
  EXPECT_FALSE(fp.open(data, "wb+", support::file_options(fat)));
  EXPECT_EQ(fp.failure().op(), platform::FileOp::kLock);
  EXPECT_EQ(fp.failure().path(), fs::canonical(scratch.dir()).string() + "/.alumno.dat.new");
  EXPECT_GE(clocked.paused(), std::chrono::milliseconds(10000));
  EXPECT_EQ(scratch.read(".alumno.dat.new"), "a maker's first bytes");
  ::close(maker);

  ::chmod(temporary.c_str(), 0666);  // anyone may write it: not trusted
  EXPECT_FALSE(fp.open(data, "wb+", support::file_options(fat)));
  EXPECT_EQ(fp.failure().error(), EEXIST);
  EXPECT_EQ(scratch.read(".alumno.dat.new"), "a maker's first bytes");

  ::chmod(temporary.c_str(), 0644);
  ASSERT_TRUE(fp.open(data, "wb+", support::file_options(fat)));
  ASSERT_TRUE(fp.crear_archivo()) << fp.failure().to_string();
  fp.close();
  EXPECT_EQ(scratch.read("alumno.dat"), support::file_image({}));
  EXPECT_FALSE(fs::exists(temporary));
}

}  // namespace
