// The look at which file a name names, made under the lock at every operation: it asks the
// kernel for less than a stat, and must still tell what a stat tells of the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/posix/file_system.h"
#include "support/scratch_dir.h"

namespace {

using platform::FileInfo;
using platform::FileOp;
using platform::FileStatus;

TEST(FileIdentity, AgreesWithStatOnWhatItAsksFor) {
  support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  ASSERT_TRUE(scratch.write("alumno.dat", std::string(132, 'x')));
  ASSERT_EQ(::link(scratch.path("alumno.dat").c_str(), scratch.path("otro.dat").c_str()), 0);
  platform::FileSystem& fs = platform::posix_file_system();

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
  platform::FileSystem& fs = platform::posix_file_system();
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
  platform::FileSystem& fs = platform::posix_file_system();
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

}  // namespace
