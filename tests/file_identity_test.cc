// The look at which file a name names, made under the lock at every operation: it asks the
// kernel for less than a stat, and must still tell what a stat tells of the file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/posix/file_system.h"
#include "studentfile/student_file.h"
#include "support/faulty_file_system.h"  // file_options
#include "support/real_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"

using studentfile::alumno;
using studentfile::empty_alumno;
using studentfile::StudentFile;

namespace {

using platform::FileInfo;
using platform::FileOp;
using platform::FileStatus;

TEST(FileIdentity, AgreesWithStatOnWhatItAsksFor) {
  support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  ASSERT_TRUE(scratch.write("alumno.dat", std::string(132, 'x')));
  ASSERT_EQ(::link(scratch.path("alumno.dat").c_str(), scratch.path("otro.dat").c_str()), 0);
  platform::FileSystem& fs = support::posix_file_system();

  for (const std::string& path : {scratch.path("alumno.dat"), scratch.dir()}) {
    SCOPED_TRACE(path);
    FileInfo full, named;
    ASSERT_TRUE(fs.stat(path, full).ok());
    ASSERT_TRUE(fs.identify(path, named).ok());
    EXPECT_EQ(named.device, full.device);
    EXPECT_EQ(named.inode, full.inode);
    EXPECT_EQ(named.links, full.links);
    EXPECT_EQ(named.type, full.type);
    if (named.type == platform::FileType::kRegular) {
      EXPECT_EQ(named.size, 132u);
      EXPECT_EQ(named.links, 2u);
    }
  }
}

TEST(FileIdentity, TellsAReplacedFileAndAMissingName) {
  support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  ASSERT_TRUE(scratch.write("alumno.dat", "a"));
  ASSERT_TRUE(scratch.write("nuevo.dat", "b"));
  platform::FileSystem& fs = support::posix_file_system();
  const std::string path = scratch.path("alumno.dat");
  FileInfo before, after;
  ASSERT_TRUE(fs.identify(path, before).ok());
  ASSERT_EQ(std::rename(scratch.path("nuevo.dat").c_str(), path.c_str()), 0);
  ASSERT_TRUE(fs.identify(path, after).ok());
  EXPECT_EQ(after.device, before.device);
  EXPECT_NE(after.inode, before.inode);

  const FileStatus missing = fs.identify(scratch.path("nada.dat"), after);
  EXPECT_FALSE(missing.ok());
  EXPECT_EQ(missing.op(), FileOp::kStat);
  EXPECT_EQ(missing.error(), ENOENT);
  EXPECT_EQ(missing.path(), scratch.path("nada.dat"));
}

// The look for a side file before it is opened: only a name surely free says no, so that a
// link, a dangling one included, or a name that cannot be looked at is still opened (and
// refused there for what it is).
TEST(FileIdentity, MayExistIsFalseOnlyForAFreeName) {
  support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  ASSERT_TRUE(scratch.write("alumno.dat", "a"));
  ASSERT_EQ(::symlink("nada.dat", scratch.path("colgado").c_str()), 0);
  platform::FileSystem& fs = support::posix_file_system();
  const struct {
    std::string path;
    bool may_exist;
  } cases[] = {
      {scratch.path("alumno.dat"), true},
      {scratch.dir(), true},
      {scratch.path("colgado"), true},                 // a link to nothing: not followed
      {scratch.path("alumno.dat") + "/diario", true},  // ENOTDIR: not surely free
      {scratch.path("nada.dat"), false},
      {scratch.path("falta/alumno.dat"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs.may_exist(c.path), c.may_exist);
  }
}

// The look at an open file asks for what identify asks for; fstat and stat tell the owner,
// group and mode besides (and still no time of the file).
TEST(FileIdentity, TheLookAtAnOpenFileAgreesWithStat) {
  support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  ASSERT_TRUE(scratch.write("alumno.dat", std::string(132, 'x')));
  const std::string path = scratch.path("alumno.dat");
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  platform::FileSystem& fs = support::posix_file_system();
  platform::FileHandle file;
  ASSERT_TRUE(fs.open(path, false, file).ok());
  FileInfo open_look, full, named;
  ASSERT_TRUE(fs.identify_open(file, open_look).ok());
  ASSERT_TRUE(fs.fstat(file, full).ok());
  ASSERT_TRUE(fs.stat(path, named).ok());
  (void)fs.close(file);
  for (const FileInfo* info : {&open_look, &full, &named}) {
    EXPECT_EQ(info->device, static_cast<std::uint64_t>(st.st_dev));
    EXPECT_EQ(info->device_major, major(st.st_dev));
    EXPECT_EQ(info->device_minor, minor(st.st_dev));
    EXPECT_EQ(info->inode, st.st_ino);
    EXPECT_EQ(info->links, 1u);
    EXPECT_EQ(info->size, 132u);
    EXPECT_EQ(info->type, platform::FileType::kRegular);
  }
  for (const FileInfo* info : {&full, &named}) {
    EXPECT_EQ(info->owner, st.st_uid);
    EXPECT_EQ(info->group, st.st_gid);
    EXPECT_EQ(info->mode, 0640u);
  }
}

// The real file system, every fstat and stat refused.
class NoFullLook : public platform::FileSystemWrapper {
 public:
  NoFullLook() : FileSystemWrapper(support::posix_file_system()) {}
  FileStatus fstat(const platform::FileHandle& file, FileInfo&) override {
    ++refused;
    return FileStatus::failure(FileOp::kStat, EIO, file.path);
  }
  FileStatus stat(const std::string& path, FileInfo&) override {
    ++refused;
    return FileStatus::failure(FileOp::kStat, EIO, path);
  }
  int refused = 0;
};

// Opening the file, and reading and writing it, ask nothing of it but which file it is:
// with every fstat and stat failing, they still work (where no side file stands).
TEST(FileIdentity, OpeningAndWritingNeedNoFullLook) {
  support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  ASSERT_TRUE(scratch.write("alumno.dat", support::file_image({{111, 1000, "Ana"}})));
  NoFullLook faulty;
  StudentFile fp;
  ASSERT_TRUE(fp.open(scratch.path("alumno.dat"), "rb+", support::file_options(faulty)))
      << fp.failure().to_string();
  alumno reg = empty_alumno();
  ASSERT_TRUE(fp.read_slot(111, reg)) << fp.failure().to_string();
  EXPECT_EQ(reg.ci, 1000u);
  reg.borrado = 0;
  EXPECT_TRUE(fp.write_slot(111, reg)) << fp.failure().to_string();
  fp.close();
  EXPECT_EQ(faulty.refused, 0);
}

}  // namespace
