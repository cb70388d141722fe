// The program as a user who is not root (nobody, when the tests run as root): root may
// link an unnamed file by its descriptor and passes every permission check, so what a
// user's copy does is tried as a user. A new register, backups made and replaced, and
// nothing beside them but the backup.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "e2e/command.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;

class NotRootProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.dir();
    if (::geteuid() == 0) {
      ASSERT_EQ(::chown(dir_.c_str(), kNobody, kNobody), 0);
    }
  }
  // The program as the user, in the folder.
  e2e::CommandResult run(const std::vector<std::string>& args) {
    std::vector<std::string> argv;
    if (::geteuid() == 0) {
      argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    }
    argv.push_back(ALUMNOS_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_process(argv, dir_);
  }
  std::set<std::string> names() const {
    std::set<std::string> found;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != ".stdout" && name != ".stderr") found.insert(name);  // the test's own
    }
    return found;
  }

  support::ScratchDir scratch_;
  fs::path dir_;
};

TEST_F(NotRootProcess, ANewRegisterAndItsBackupsLeaveNothingElse) {
  const e2e::CommandResult made = run({"add", "1000", "Ana", "Perez", "Gomez"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(names(), std::set<std::string>{"alumno.dat"});
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "alumno.dat").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 8250);
  if (::geteuid() == 0) {
    EXPECT_EQ(st.st_uid, kNobody);  // really made by the user
  }
  for (const char* ci : {"1000", "2000"}) {
    ASSERT_EQ(run({"add", "2000", "Eva", "Paz", "Sol"}).status, ci[0] == '1' ? 0 : 1);
    ASSERT_EQ(run({"delete", ci}).status, 0);
    const e2e::CommandResult purged = run({"purge"});
    EXPECT_EQ(purged.status, 0) << purged.err;  // the first makes the backup, the next replaces it
    EXPECT_EQ(names(), (std::set<std::string>{"alumno.dat", "alumno.dat.bak"}));
  }
  const e2e::CommandResult checked = run({"check"});
  EXPECT_EQ(checked.status, 0) << checked.err;
  EXPECT_EQ(run({"-f", "alumno.dat.bak", "check"}).status, 0);
  ASSERT_EQ(::stat((dir_ / "alumno.dat.bak").c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 8250);
}

}  // namespace
