// The journal between two real users, as whole processes of the real program: a journal
// made by a user outside the file's group, whose group a setgid folder handed it, is never
// applied; a journal its reader may apply but not remove (root's, in a sticky folder) stops
// that reader's every change. The second user is nobody, run with setpriv from a test run
// as root; as anyone else these cannot be played and say so.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/command.h"
#include "e2e/records.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::journal_bytes;
using support::file_image;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

const std::string kTable = file_image({{111, 1000, "Ana", "Perez", "Gomez"}});
const std::string kEmpty = file_image({});

class JournalUsersProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "playing a second user needs root";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "setpriv (util-linux) is missing";
    ASSERT_TRUE(scratch_.ok());
    ASSERT_EQ(::chmod(scratch_.dir().c_str(), 0755), 0);
    folder_ = fs::path(scratch_.dir()) / "compartida";
    fs::create_directory(folder_);
    data_ = (fs::canonical(folder_) / "alumno.dat").string();
  }

  static void put(const std::string& path, const std::string& bytes, mode_t mode) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
  }
  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }

  // The program as root, or as nobody (in no group but its own).
  e2e::CommandResult as_root(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {ALUMNOS_BINARY, "-f", data_};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_process(argv, folder_);
  }
  e2e::CommandResult as_nobody(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/setpriv",
                                     "--reuid=65534",
                                     "--regid=65534",
                                     "--clear-groups",
                                     ALUMNOS_BINARY,
                                     "-f",
                                     data_};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::run_process(argv, folder_);
  }

  support::ScratchDir scratch_;
  fs::path folder_;
  std::string data_;
};

// nobody writes FILE.journal in a setgid folder of the file's group: the kernel gives the
// journal the file's group, which the group may write, but nobody is in no such group.
TEST_F(JournalUsersProcess, AJournalWhoseGroupASetgidFolderHandedOutIsNeverApplied) {
  constexpr gid_t kGroup = 4242;  // a group nobody is not in
  ASSERT_EQ(::chown(folder_.c_str(), 0, kGroup), 0);
  ASSERT_EQ(::chmod(folder_.c_str(), 02777), 0);
  put(data_, kTable, 0664);
  ASSERT_EQ(::chown(data_.c_str(), 0, kGroup), 0);
  const std::string forged = (fs::path(scratch_.dir()) / "forged").string();
  put(forged, journal_bytes(data_, kTable, kEmpty), 0644);
  const e2e::CommandResult made = e2e::run_process(
      {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
       "umask 002 && cat \"$0\" > \"$1\"", forged, data_ + ".journal"},
      folder_);
  ASSERT_EQ(made.status, 0) << made.err;
  struct stat st {};
  ASSERT_EQ(::stat((data_ + ".journal").c_str(), &st), 0);
  ASSERT_EQ(st.st_uid, kNobody);
  ASSERT_EQ(st.st_gid, kGroup) << "the folder handed its group to nobody's file";

  e2e::CommandResult r = as_root({"export"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ci,nombre,appat,apmat\r\n1000,Ana,Perez,Gomez\r\n");
  EXPECT_NE(r.err.find(data_ + ".journal: diario no aplicado: es de otro usuario (65534)"),
            std::string::npos)
      << r.err;
  // Adds go on beside it; purge refuses while it holds the name; nothing is replaced.
  r = as_root({"add", "2000", "Eva", "Paz", "Sol"});
  EXPECT_EQ(r.status, 0) << r.err;
  r = as_root({"purge"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("purga no hecha: " + data_ + ".journal"), std::string::npos) << r.err;
  r = as_root({"show", "1000"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(data_ + ".journal"));
}

// root's journal, in a sticky folder, over a file nobody owns: nobody may apply it (root may
// write anything) but not remove it. nobody's delete then changes nothing of its own.
TEST_F(JournalUsersProcess, AJournalItsReaderCannotRemoveStopsThatReadersEveryChange) {
  ASSERT_EQ(::chmod(folder_.c_str(), 01777), 0);
  const std::string after =
      file_image({{111, 1000, "Ana", "Perez", "Gomez"}, {2000 % 127, 2000, "Eva", "Paz", "Sol"}});
  put(data_, kTable, 0644);
  ASSERT_EQ(::chown(data_.c_str(), kNobody, kNoGroup), 0);
  put(data_ + ".journal", journal_bytes(data_, kTable, after), 0644);  // root's

  e2e::CommandResult r = as_nobody({"delete", "1000"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(data_ + ".journal: diario aplicado, no se pudo quitar"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("no se cambia nada mientras este " + data_ + ".journal: aplicado"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read(data_), after) << "applied, and nothing of the delete";
  EXPECT_TRUE(fs::exists(data_ + ".journal"));
  // Reads go on, seeing the applied table.
  r = as_nobody({"show", "2000"});
  EXPECT_EQ(r.status, 0) << r.err;
  // Removed by one who may, the delete goes on.
  fs::remove(data_ + ".journal");
  r = as_nobody({"delete", "1000"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read(data_), file_image({{111, 1000, "Ana", "Perez", "Gomez", 0},
                                     {2000 % 127, 2000, "Eva", "Paz", "Sol"}}));
}

}  // namespace
