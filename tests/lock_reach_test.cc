// Where the file's locks do not reach other mounts or machines (sshfs, rclone, s3fs, NFS
// without its lock manager or with local locks, CIFS without byte-range locks), the file
// is read but never written: found in the mount table by the file's device. The table is
// prepared here: no real mount is needed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/file_system.h"
#include "platform/mount_table.h"
#include "platform/posix/file_system.h"
#include "screen_fixture.h"
#include "screens/file_failures.h"
#include "screens/screens.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/command_run.h"
#include "support/real_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

using screens::altas;
using screens::bajas;
using screens::ExitNotice;
using screens::take_pending_exit_message;

namespace {

namespace fs = std::filesystem;
using platform::mount_lock_refusal;

// A line of /proc/self/mountinfo for device 0:DEV.
std::string line(int dev, const std::string& mount_options, const std::string& type,
                 const std::string& super_options, const std::string& tags = "shared:1") {
  // The " - " ends the optional tags, whose number varies; the type, the source and the super
  // options follow it. For example, line(50, "rw", "nfs", "rw,nolock") gives "36 25 0:50 / /mnt/x
  // rw shared:1 - nfs server:/srv rw,nolock". With empty tags two spaces are left before the dash.
  return "36 25 0:" + std::to_string(dev) + " / /mnt/x " + mount_options + " " + tags + " - " +
         type + " server:/srv " + super_options + "\n";
}

struct Case {
  const char* name;
  std::string table;
  std::string refused;  // the file system as the refusal names it; "" when written
};

// The refusal the table gives device 0:50, "" for none.
std::string refusal(const std::string& table, std::uint32_t major = 0, std::uint32_t minor = 50) {
  // A null pointer means that writing is allowed. It is turned into "" here, since a string cannot
  // be built from null.
  const char* why = mount_lock_refusal(table, major, minor);
  return why == nullptr ? "" : why;
}

// The whole sentence is spelled out, so a change of wording in the refusal fails the table test.
// Only the file system's name varies.
std::string refused_on(const std::string& where) {
  return "escritura rechazada: en " + where +
         " los bloqueos no alcanzan a otros montajes ni a otras maquinas";
}

TEST(MountTable, RefusesTheFileSystemsWhoseLocksStayOnOneMachine) {
  // This line goes before each case's own, so the search has to pass over another device before it
  // reaches 0:50.
  const std::string root = "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  // FUSE types are refused by their exact type, NFS and CIFS by their options. An option counts
  // whether it stands among the mount's options or the super options, but only as a whole word, so
  // "nobrlx" passes. Where nolock and local_lock=all come together, nolock is the one named. An
  // unknown local_lock value is still refused, without repeating the value. A missing, foreign or
  // cut line refuses nothing.
  const std::vector<Case> cases = {
      {"sshfs", line(50, "rw,nosuid", "fuse.sshfs", "rw,user_id=1000"), "fuse.sshfs"},
      {"rclone", line(50, "rw", "fuse.rclone", "rw"), "fuse.rclone"},
      {"s3fs", line(50, "rw", "fuse.s3fs", "rw"), "fuse.s3fs"},
      {"another FUSE file system", line(50, "rw", "fuse.gocryptfs", "rw"), ""},
      {"NFS v3 with its lock manager", line(50, "rw", "nfs", "rw,vers=3,local_lock=none"), ""},
      {"NFS v3 nolock", line(50, "rw", "nfs", "rw,vers=3,nolock,local_lock=all"),
       "nfs montado con nolock"},
      {"NFS v4 local flock locks", line(50, "rw", "nfs4", "rw,vers=4.2,local_lock=flock"),
       "nfs4 montado con local_lock=flock"},
      {"NFS v4 local posix locks", line(50, "rw", "nfs4", "rw,local_lock=posix"),
       "nfs4 montado con local_lock=posix"},
      {"NFS v4 local locks of a kind not known", line(50, "rw", "nfs4", "rw,local_lock=otro"),
       "nfs4 montado con local_lock"},
      {"NFS v3 local flock locks", line(50, "rw", "nfs", "rw,vers=3,local_lock=flock"),
       "nfs montado con local_lock=flock"},
      {"NFS v4", line(50, "rw", "nfs4", "rw,vers=4.2,local_lock=none"), ""},
      {"NFS without a local_lock word", line(50, "rw", "nfs4", "rw,vers=4.2"), ""},
      {"CIFS nobrl", line(50, "rw", "cifs", "rw,vers=3.1.1,nobrl"), "cifs montado con nobrl"},
      {"SMB3 nobrl", line(50, "rw", "smb3", "rw,nobrl,cache=strict"), "smb3 montado con nobrl"},
      {"CIFS", line(50, "rw", "cifs", "rw,vers=3.1.1,cache=strict"), ""},
      {"an option that only begins with nobrl", line(50, "rw", "cifs", "rw,nobrlx"), ""},
      {"nolock among the mount's own options", line(50, "rw,nolock", "nfs", "rw"),
       "nfs montado con nolock"},
      {"no optional tags", line(50, "rw", "fuse.sshfs", "rw", ""), "fuse.sshfs"},
      {"several optional tags", line(50, "rw", "fuse.sshfs", "rw", "shared:3 master:1"),
       "fuse.sshfs"},
      {"another device's line", line(51, "rw", "fuse.sshfs", "rw"), ""},
      {"a device no line names", "", ""},
      {"a line cut short", "36 25 0:50 / /mnt/x rw", ""},
      {"the first line of the device counts",
       line(50, "rw", "nfs4", "rw,local_lock=none") + line(50, "rw", "nfs4", "rw,nolock"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The device is left at its default, 0:50, so the case built with line(51, ...) must find no
    // match.
    EXPECT_EQ(refusal(root + c.table), c.refused.empty() ? "" : refused_on(c.refused));
  }
  EXPECT_EQ(refusal(root, 8, 1), "");  // the local disk
}

// The real file system, with a mount table that names the file's device as `type` with
// `super_options`.
class MountedFileSystem : public platform::FileSystemWrapper {
 public:
  explicit MountedFileSystem(std::string type, std::string super_options = "rw")
      : FileSystemWrapper(support::posix_file_system()),
        type_(std::move(type)),
        options_(std::move(super_options)) {}
  // The device comes from fstat on the open handle, so the prepared line carries the numbers of
  // the file system that really holds the scratch file. A file on device 0:45 gets "36 22 0:45 /
  // /mnt rw shared:2 - fuse.sshfs host:/srv rw".
  platform::FileStatus mount_table(const platform::FileHandle& file, std::string& lines) override {
    struct stat st {};
    if (::fstat(file.fd, &st) != 0)
      return platform::FileStatus::failure(platform::FileOp::kStat, errno, file.path);
    // Counted once fstat has succeeded, so a test can tell that a table was really handed out.
    ++looks;
    lines = "22 1 8:1 / / rw shared:1 - ext4 /dev/sda1 rw\n36 22 " +
            std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev)) +
            " / /mnt rw shared:2 - " + type_ + " host:/srv " + options_ + "\n";
    return {};
  }
  int looks = 0;

 private:
  std::string type_, options_;
};

const char kSshfsRefusal[] =
    "escritura rechazada: en fuse.sshfs los bloqueos no alcanzan a otros montajes ni a otras "
    "maquinas";

class LockReachTest : public ::testing::Test {
 protected:
  // The file is written afresh for each test, so no test depends on what another left in it.
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    data_ = scratch_.path("alumno.dat");
    ASSERT_TRUE(scratch_.write("alumno.dat", kTable));
  }
  support::Outcome run(cmd::CommandFunction command, const std::vector<std::string>& args,
                       platform::FileSystem& fs, const std::string& input = "") {
    return support::run_command(command, data_, support::file_options(fs), args, input);
  }
  // Directory order is not specified, so the names are sorted before they are compared. The list
  // shows files left beside the data file as well as the file itself.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(scratch_.dir())) {
      names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // CI 1000 is the record to delete, edit and show. CI 5, whose last value is 0, is the one given
  // to undelete.
  const std::string kTable =
      support::file_image({{111, 1000, "Ana", "Perez", "Gomez"}, {5, 5, "Borrado", "B", "C", 0}});
  support::ScratchDir scratch_;
  std::string data_;
};

// Every command that writes says so, naming the file system, and writes nothing; the
// commands that read go on.
TEST_F(LockReachTest, CommandsThatWriteAreRefusedAndReadsGoOn) {
  MountedFileSystem sshfs("fuse.sshfs");
  const std::string refused = "alumnos: " + data_ + ": " + kSshfsRefusal + "\n";
  struct Write {
    cmd::CommandFunction command;
    std::vector<std::string> args;
    std::string input;
  };
  // The arguments fit the table: 2000 is not in it yet, 1000 is, and 5 is there to be undeleted.
  // That way the refusal is the reason to fail, not a bad CI.
  const std::vector<Write> writes = {
      {cmd::add_command, {"2000", "Eva", "Paz", "Sol"}, ""},
      {cmd::delete_command, {"1000"}, ""},
      {cmd::edit_command, {"1000", "--nombre=Ada"}, ""},
      {cmd::undelete_command, {"5"}, ""},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.args.front());
    const support::Outcome r = run(w.command, w.args, sshfs, w.input);
    EXPECT_EQ(r.status, 1);
    // The whole error output is compared, so a second message would fail the test too.
    EXPECT_EQ(r.err, refused);
    EXPECT_EQ(scratch_.read("alumno.dat"), kTable);
  }
  // These two are checked apart from the others: their error must begin with the program and the
  // path and contain the refusal, but other text may stand around it. They also check the folder,
  // where nothing new may remain.
  for (const std::string& what : {std::string("purge"), std::string("import")}) {
    SCOPED_TRACE(what);
    // Import takes "-" as its source, so its CSV text comes from the command's input. It holds one
    // valid new student.
    const support::Outcome r = what == "purge" ? run(cmd::purge_command, {}, sshfs)
                                               : run(cmd::import_command, {"-"}, sshfs,
                                                     "ci,nombre,appat,apmat\n2000,Eva,Paz,Sol\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(kSshfsRefusal), std::string::npos) << r.err;
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the error begins with the prefix.
    EXPECT_EQ(r.err.rfind("alumnos: " + data_ + ": ", 0), 0u) << r.err;
    EXPECT_EQ(scratch_.read("alumno.dat"), kTable);
    EXPECT_EQ(entries(), std::vector<std::string>{"alumno.dat"});
  }
  const support::Outcome shown = run(cmd::show_command, {"1000"}, sshfs);
  EXPECT_EQ(shown.status, 0) << shown;
  EXPECT_NE(shown.out.find("Ana"), std::string::npos);
  EXPECT_EQ(run(cmd::check_command, {}, sshfs).status, 0);
  // At least one look shows that the prepared table was consulted during these commands.
  EXPECT_GT(sshfs.looks, 0);
}

// A new file is never made there; on a file system whose locks hold, everything is written.
TEST_F(LockReachTest, ANewFileIsNotMadeThereAndSharedLocksWrite) {
  // With the file gone, add would have to create it.
  fs::remove(data_);
  MountedFileSystem sshfs("fuse.sshfs");
  const support::Outcome r = run(cmd::add_command, {"2000", "Eva", "Paz", "Sol"}, sshfs);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "alumnos: " + data_ + ": " + kSshfsRefusal + "\n");
  // Not even an empty file may stay behind after the refusal.
  EXPECT_TRUE(entries().empty());

  // The same wrapper now names a mount whose locks are shared, so what changes between the two
  // halves is the table, not the command.
  MountedFileSystem nfs("nfs4", "rw,vers=4.2,local_lock=none");
  EXPECT_EQ(run(cmd::add_command, {"2000", "Eva", "Paz", "Sol"}, nfs).status, 0);
  // The add above has made a file with only its own student. The table is put back so that purge
  // and delete work on known records, and CI 1000 is there for the delete.
  ASSERT_TRUE(scratch_.write("alumno.dat", kTable));
  EXPECT_EQ(run(cmd::purge_command, {}, nfs).status, 0);
  EXPECT_EQ(run(cmd::delete_command, {"1000"}, nfs).status, 0);
}

class LockReachScreenTest : public testing_support::ScreenTest {
 protected:
  // The pending exit message lives outside the fixture, so it is taken here and dropped; otherwise
  // one test's message could show up in the next.
  void TearDown() override { take_pending_exit_message(); }
  // The run's notice, as the program's entry gives it to the screens.
  ExitNotice exit_notice_{nullptr};
};

// The add and delete screens read on, tell each refused change as a failed write, and one
// line at the exit names the file system.
TEST_F(LockReachScreenTest, AddAndDeleteShowAFailedWriteAndTheExitNamesTheFileSystem) {
  // The image is kept to compare with the file at the end, after both screens have tried to write.
  const std::string before = support::file_image({{111, 1000, "Ana", "Perez", "Gomez", 1}});
  write_file(before);
  MountedFileSystem sshfs("fuse.sshfs");
  // The options pass through the notice, so it can see the refusals that both screens meet while
  // they use the same file system.
  options_ = exit_notice_.watching(support::file_options(sshfs));
  // The keys are queued before the screen runs, since run returns only when the screen has ended.
  keys.type("2000\nEva\nPaz\nSol\nxn");
  EXPECT_EQ(run(altas), -1);
  EXPECT_NE(frame_with(texts::kWriteError), nullptr);
  // The frames of both screens pile up in one list. This count marks where the delete screen's
  // begin; without it, the add screen's write error would pass for the delete screen's.
  const std::size_t add_frames = keys.frames().size();
  keys.type("1000\nSN");
  EXPECT_EQ(run(bajas), -1);
  // The record and the error may appear in different frames, so each flag stays set once any frame
  // has shown its text.
  bool shown = false, told = false;
  for (std::size_t i = add_frames; i < keys.frames().size(); ++i) {
    const con::Screen& s = keys.frames()[i];
    shown = shown || dump(s).find("Numero CI         : 1000") != std::string::npos;
    // The message must stand at this exact place, not just anywhere on the screen. The stretch
    // read is as many cells wide as the message.
    told = told ||
           text_at(s, 10, 20, testing_support::cells(texts::kWriteError)) == texts::kWriteError;
  }
  EXPECT_TRUE(shown);  // reading goes on
  EXPECT_TRUE(told);
  EXPECT_EQ(read_file(), before);
  // Two changes were refused, yet one line is expected, and without the newline that ends a
  // command's error output.
  EXPECT_EQ(exit_notice_.take_lines(), "alumnos: " + data_path() + ": " + kSshfsRefusal);
}

}  // namespace
