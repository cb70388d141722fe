// Tests of the locks and the file's identity: the locks each use takes, several copies at
// once, a lock held elsewhere, and a file removed or replaced while it is open.
#include "student_file_fixture.h"

using studentfile::alumno;
using studentfile::decode_alumno;
using studentfile::delete_record;
using studentfile::DeleteResult;
using studentfile::divisor;
using studentfile::FileLock;
using studentfile::FileObserver;
using studentfile::FileOptions;
using studentfile::insertar;
using studentfile::InsertResult;
using studentfile::kTableBytes;
using studentfile::localizar;
using studentfile::LockWait;
using studentfile::LookupResult;
using studentfile::max;
using studentfile::StudentFile;
using studentfile::t_reg;

namespace studentfile_testing {

// ---------------------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, LocksKeepOutWhatTheyShould) {
  struct Case {
    const char* mode;
    bool exclusive;
    bool others_share;  // another open file can take a shared lock meanwhile
  };
  const Case cases[] = {{"rb+", true, false}, {"rb", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exclusive ? "exclusive" : "shared");
    prepare(table({}));
    StudentFile fp;
    ASSERT_TRUE(fp.open(path(), c.mode, options_));
    {
      FileLock lock(fp, c.exclusive);
      ASSERT_TRUE(lock.ok());
      // LOCK_SH tells the two kinds of lock apart: it is refused while the exclusive lock is held
      // and granted beside the shared one. LOCK_EX is refused in both cases.
      EXPECT_EQ(others_can_lock(path_, LOCK_SH), c.others_share);
      EXPECT_FALSE(others_can_lock(path_, LOCK_EX));
    }
    // fp is still open here, so the release comes from the end of the FileLock's scope and not
    // from closing the file.
    EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  }
}

TEST_F(StudentFileTest, NestedLocksShareTheOutermost) {
  prepare(table({}));
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  {
    FileLock outer(fp, true);
    ASSERT_TRUE(outer.ok());
    {
      // A shared request is already covered by the exclusive lock around it, so it succeeds and
      // the depth goes to 2.
      FileLock inner(fp, false);
      EXPECT_TRUE(inner.ok());
      EXPECT_EQ(fp.lock_depth(), 2);
    }
    EXPECT_EQ(fp.lock_depth(), 1);
    EXPECT_FALSE(others_can_lock(path_, LOCK_SH));  // the inner end kept the lock
  }
  EXPECT_EQ(fp.lock_depth(), 0);
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  {
    FileLock shared(fp, false);
    ASSERT_TRUE(shared.ok());
    // The refused request must leave the outer lock as it was: the depth stays 1, and LOCK_SH
    // still being granted elsewhere shows that the held lock did not turn exclusive.
    FileLock upgrade(fp, true);
    EXPECT_FALSE(upgrade.ok());  // no exclusive inside shared
    EXPECT_EQ(fp.lock_depth(), 1);
    EXPECT_TRUE(others_can_lock(path_, LOCK_SH));
  }
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
}

TEST_F(StudentFileTest, LockOnClosedFileFails) {
  StudentFile fp;
  // fp was never opened, so there is nothing to lock. A constructor returns no result, so callers
  // have to ask ok() before relying on the lock.
  FileLock lock(fp, false);
  EXPECT_FALSE(lock.ok());
}

TEST_F(StudentFileTest, OperationsReleaseTheirLocks) {
  prepare(table({{111, 1000}}));
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  alumno reg{};
  std::int16_t slot = -1;
  ASSERT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kFound);
  // LOCK_EX is the strict probe: a lock left behind by the operation would refuse it, whether
  // shared or exclusive.
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  ASSERT_EQ(insertar(fp, support::make_alumno(5)), InsertResult::kStored);
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  ASSERT_EQ(delete_record(fp, 111, support::make_alumno(1000)), DeleteResult::kDeleted);
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  // Here the slot calls run with no FileLock around them, and they too must leave the file
  // unlocked and the depth at 0.
  ASSERT_TRUE(fp.read_slot(3, reg));
  ASSERT_TRUE(fp.write_slot(3, reg));
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  EXPECT_EQ(fp.lock_depth(), 0);
}

TEST_F(StudentFileTest, InsertarWaitsForAnotherCopysLock) {
  const FileOptions real = support::real_file_options();  // waits on the real clock
  prepare(table({}));
  // A flock belongs to the open file description. The child inherits this descriptor through fork,
  // but its own fp.open makes a new description, so the two conflict. The parent's LOCK_UN later
  // frees the lock although the child still has a copy of holder.
  const int holder = open(path(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    // SIGALRM ends a child that waits forever. The 30 seconds outlast the parent's polls of 200 ms
    // and 20 s.
    alarm(30);
    close(done[0]);
    StudentFile fp;
    const bool stored = fp.open(path(), "rb+", real) &&
                        insertar(fp, support::make_alumno(1000)) == InsertResult::kStored;
    const char byte = stored ? 'y' : 'n';
    // _exit skips the exit handlers and stream buffers copied from the parent, so the child does
    // not run the test program's own ending.
    _exit(write(done[1], &byte, 1) == 1 ? 0 : 1);
  }
  // With the parent's write end closed, a child that dies early causes end of file: poll then
  // returns 1 at once instead of timing out, and the read yields 0 bytes instead of 1.
  close(done[1]);
  pollfd p{done[0], POLLIN, 0};
  EXPECT_EQ(poll(&p, 1, 200), 0) << "insertar wrote while another copy held the lock";
  EXPECT_EQ(contents(), table({}));
  ASSERT_EQ(flock(holder, LOCK_UN), 0);
  EXPECT_EQ(poll(&p, 1, 20000), 1);
  char byte = 0;
  EXPECT_EQ(read(done[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(done[0]);
  close(holder);
  EXPECT_EQ(contents(), table({{111, 1000}}));
}

// ---------------------------------------------------------------------------------------
// Several copies at once
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, ConcurrentInsertsOfOneHomeSlotAreAllStoredOnce) {
  const FileOptions real = support::real_file_options();  // waits on the real clock
  constexpr int kChildren = 8;
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    // Odd rounds start without a file, so the copies also race to create it.
    const bool missing = round % 2 == 1;
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + (missing ? " (no file)" : ""));
    fs::remove(path_);
    if (!missing) prepare(table({}));
    const int home = 1 + round * 9;  // 1..100, so the 8 slots after it do not wrap
    int barrier[2];
    ASSERT_EQ(pipe(barrier), 0);
    std::vector<pid_t> pids;
    for (int k = 0; k < kChildren; ++k) {
      // Every CI leaves the remainder home, so all the children compete for one slot. With divisor
      // 127, round 0 has home 1 and the CIs 128, 255, up to 1017.
      const std::uint32_t ci = static_cast<std::uint32_t>(home + divisor * (k + 1));
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(30);
        // End of file comes only when every copy of the write end is closed, so a child that kept
        // its own would block itself and its siblings.
        close(barrier[1]);
        char byte;
        while (read(barrier[0], &byte, 1) < 0 && errno == EINTR) {
        }  // end of file: every child starts now
        // Each child opens the file for itself, since a descriptor inherited through fork would
        // share one flock with its siblings and exclude none of them.
        StudentFile fp;
        // The exit codes tell a failed open (2) from a failed insert (3) in the status printed by
        // the parent.
        if (!open_for_add(fp, real)) _exit(2);
        _exit(insertar(fp, support::make_alumno(ci)) == InsertResult::kStored ? 0 : 3);
      }
      ASSERT_GT(pid, 0);
      pids.push_back(pid);
    }
    close(barrier[0]);
    close(barrier[1]);  // releases the barrier
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const Bytes after = contents();
    ASSERT_EQ(after.size(), kTableBytes);
    EXPECT_EQ(entries(), kOnlyAlumnoDat);
    std::vector<int> seen(kChildren, 0);
    for (int i = 0; i < max; ++i) {
      const alumno reg = decode_alumno(after.data() + i * t_reg);
      if (reg.ci == 0) continue;
      EXPECT_EQ(reg.borrado, 1);
      // Colliding records go to the next free slot, so eight of them in an empty table fill
      // exactly home to home + 7.
      EXPECT_GE(i, home);
      EXPECT_LT(i, home + kChildren);
      // Undoes the CI formula to find the child: in round 0, CI 255 gives (255 - 1) / 127 - 1 = 1.
      const int k = static_cast<int>((reg.ci - static_cast<std::uint32_t>(home)) / divisor) - 1;
      ASSERT_TRUE(k >= 0 && k < kChildren) << "CI " << reg.ci;
      ++seen[k];
    }
    // A count of 0 would mean a record overwritten by another copy, and a count of 2 one stored
    // twice.
    EXPECT_EQ(seen, std::vector<int>(kChildren, 1));
  }
}

// ---------------------------------------------------------------------------------------
// A lock held elsewhere
// ---------------------------------------------------------------------------------------

// Counts what the observer is told.
struct WaitWatcher : FileObserver {
  void lock_wait_began() override { ++began; }
  void lock_wait_ended() override { ++ended; }
  int began = 0, ended = 0;
};

TEST_F(StudentFileTest, ALockHeldElsewhereIsWaitedForABoundedTimeThenRefused) {
  prepare(table({{111, 1000}}));
  const int holder = open(path(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  struct Case {
    const char* name;
    LockWait wait;
  };
  const Case cases[] = {
      {"the program's own limits", LockWait{}},
      {"shorter limits", LockWait{std::chrono::milliseconds(100), std::chrono::milliseconds(300)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitWatcher watcher;
    StudentFile fp;
    // Opening succeeds although the lock is held elsewhere; the wait starts with the first
    // operation.
    ASSERT_TRUE(fp.open(path(), "rb+", support::file_options(fs_, &watcher, c.wait)));
    // paused() is a running total, so the wait of this lookup is the difference between two
    // readings.
    const auto paused_before = fs_.paused();
    alumno reg{};
    std::int16_t slot = -1;
    // The lookup has no result of its own for a refused lock. It returns kReadError, and
    // fp.failure() holds the real reason.
    EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kReadError);
    EXPECT_EQ(fp.failure().op(), platform::FileOp::kLock);
    EXPECT_EQ(fp.failure().error(), EWOULDBLOCK);
    EXPECT_FALSE(fp.lost());
    const auto waited = fs_.paused() - paused_before;
    EXPECT_GE(waited, c.wait.give_up_after);
    EXPECT_LT(waited, c.wait.give_up_after + std::chrono::milliseconds(100));
    EXPECT_EQ(watcher.began, 1);
    EXPECT_EQ(watcher.ended, 1);
    // Each operation waits anew, so these two bring the counts from 1 to 3. A refused lock comes
    // back as kReadError from insertar but as kWriteError from delete_record.
    EXPECT_EQ(insertar(fp, support::make_alumno(5)), InsertResult::kReadError);
    EXPECT_EQ(delete_record(fp, 111, support::make_alumno(1000)), DeleteResult::kWriteError);
    EXPECT_EQ(watcher.began, 3);
    EXPECT_EQ(watcher.ended, 3);
    EXPECT_EQ(writes(), 0);
  }
  // Once the other holder lets go, the same file works again.
  ASSERT_EQ(flock(holder, LOCK_UN), 0);
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  alumno reg{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kFound);
  close(holder);
}

// ---------------------------------------------------------------------------------------
// A file removed or replaced while it is open
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, AFileSwappedBetweenTwoAddsLosesNothing) {
  struct Case {
    const char* name;
    std::function<void()> swap;
    std::vector<PreparedSlot> expected;  // alumno.dat at the end
  };
  // The copy lies in the same folder, so the rename stays within one file system and replaces the
  // name in one step.
  const std::string other = dir_ + "/restored.dat";
  const Case cases[] = {
      {"removed", [&] { fs::remove(path_); }, {{5, 5, "Segundo"}}},
      {"renamed over (a restore)",
       [&] {
         write_file(other, table({{20, 20, "Copia"}}));
         fs::rename(other, path_);
       },
       {{5, 5, "Segundo"}, {20, 20, "Copia"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    StudentFile fp;
    ASSERT_TRUE(fp.open_or_create(path(), options_));
    ASSERT_EQ(insertar(fp, support::make_alumno(1000, "Primero")), InsertResult::kStored);
    // fp still has the old file open, but the name no longer leads to it. Primero stays in that
    // old file, which is why no expected table lists it.
    c.swap();
    // insertar has to notice the swap and store in the file now under the name, making a new one
    // if there is none.
    ASSERT_EQ(insertar(fp, support::make_alumno(5, "Segundo")), InsertResult::kStored);
    EXPECT_FALSE(fp.lost());
    EXPECT_EQ(contents(), table(c.expected));
    EXPECT_EQ(entries(), kOnlyAlumnoDat);
    // Lookups work on the file the name names now.
    alumno reg{};
    std::int16_t slot = -1;
    EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kFound);
    EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kNotFound);
  }
}

TEST_F(StudentFileTest, AFileRemovedUnderAReaderIsLost) {
  prepare(table({{111, 1000}}));
  for (const char* mode : {"rb", "rb+"}) {
    SCOPED_TRACE(mode);
    prepare(table({{111, 1000}}));
    StudentFile fp;
    ASSERT_TRUE(fp.open(path(), mode, options_));
    // The open descriptor could still read the removed file, so the error must come from checking
    // the name. Unlike a file opened with open_or_create, this one is not made again, even in
    // "rb+".
    fs::remove(path_);
    alumno reg{};
    std::int16_t slot = -1;
    EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kReadError);
    EXPECT_TRUE(fp.lost());
    EXPECT_EQ(fp.failure().error(), ENOENT);
    EXPECT_TRUE(entries().empty());  // the query and delete screens never make the file
  }
  // Renamed over: the reader goes on with the file now under the name.
  prepare(table({{111, 1000}}));
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb", options_));
  write_file(dir_ + "/new.dat", table({{5, 5}}));
  fs::rename(dir_ + "/new.dat", path_);
  alumno reg{};
  std::int16_t slot = -1;
  // CI 1000 was only in the replaced file. Finding it here would mean that fp still reads the old
  // one.
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kNotFound);
  EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kFound);
}

}  // namespace studentfile_testing
