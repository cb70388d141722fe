// Tests of slot access: reading and writing slots, the read counts and the read cache, and
// failed reads and writes each reported as what they are.
#include "student_file_fixture.h"

using studentfile::alumno;
using studentfile::delete_record;
using studentfile::DeleteResult;
using studentfile::FileLock;
using studentfile::insertar;
using studentfile::InsertResult;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::max;
using studentfile::StudentFile;

namespace studentfile_testing {

// ---------------------------------------------------------------------------------------
// Slot access: read, write
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, ReadSlotReadsTheSlotAskedInAnyOrder) {
  // Each entry gives a slot, then a ci; the trailing 0 on slot 4 is `borrado`, which marks a
  // deleted record. The slots fit ci modulo 127: 127 gives 0 and 251 gives 124.
  prepare(table({{0, 127}, {3, 3}, {4, 4, "", "", "", 0}, {124, 251}}));
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb", options_));
  alumno reg{};
  ASSERT_TRUE(fp.read_slot(3, reg));
  EXPECT_EQ(reg.ci, 3u);
  // A deleted record still reads as a success with its ci intact; telling deleted from live is
  // left to whoever looks at `borrado`.
  ASSERT_TRUE(fp.read_slot(4, reg));
  EXPECT_EQ(reg.ci, 4u);
  EXPECT_EQ(reg.borrado, 0);
  ASSERT_TRUE(fp.read_slot(124, reg));
  EXPECT_EQ(reg.ci, 251u);
  // Going back from the last slot to the first shows that a read goes by the slot number, not by
  // where the previous read ended.
  ASSERT_TRUE(fp.read_slot(0, reg));
  EXPECT_EQ(reg.ci, 127u);
}

TEST_F(StudentFileTest, SlotsOutsideTheTableAreRefused) {
  const Bytes before = table({{124, 251}});
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  const alumno sentinel = support::make_alumno(99, "Sentinel");
  alumno reg = sentinel;
  // One below the first slot, one past the last (124), and the largest value a 16-bit slot number
  // can hold.
  for (int i : {-1, 125, 32767}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(fp.read_slot(i, reg));
    EXPECT_EQ(encoded(reg), encoded(sentinel));  // left as it was
    EXPECT_FALSE(fp.write_slot(i, sentinel));
  }
  // The refusal comes before any write call. With 66-byte records, slot 125 would start at byte
  // 8250, so letting it through would lengthen the file.
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(contents(), before);
}

TEST_F(StudentFileTest, WriteSlotWritesOneSyncedRecord) {
  // The neighbours on both sides are filled, so a write that is misplaced or too long would damage
  // slot 9 or 11 and show in the comparison of the whole file.
  const Bytes before = table({{9, 9}, {11, 11}});
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  // 1270 is 10 * 127, so modulo 127 it belongs in slot 0, yet it is written to slot 10:
  // `write_slot` stores where it is told and does not work out a home from the ci.
  const alumno reg = support::make_alumno(1270, "Luis", "Rojas", "Vega");
  ASSERT_TRUE(fp.write_slot(10, reg));
  EXPECT_EQ(writes(), 1);
  // The one sync belongs to `write_slot` itself, so a caller that got true needs no flush of its
  // own.
  EXPECT_EQ(syncs(), 1);
  Bytes expected = before;
  put(expected, 10, reg);
  EXPECT_EQ(contents(), expected);
}

// ---------------------------------------------------------------------------------------
// Read counts and the read cache
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, LoneReadsAreOneCallEach) {
  prepare(table({{3, 3}, {4, 4}}));
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb", options_));
  alumno reg{};
  ASSERT_TRUE(fp.read_slot(3, reg));
  ASSERT_TRUE(fp.read_slot(4, reg));
  // Slot 5 holds no record, and reading it still succeeds. No `FileLock` is held here, so nothing
  // is kept between reads and three reads cost three calls.
  ASSERT_TRUE(fp.read_slot(5, reg));
  EXPECT_EQ(read_calls(), 3);
}

TEST_F(StudentFileTest, LockedOperationReadsTableInAtMostTwoCalls) {
  // Every slot holds a record of its own, so a slot served from the wrong place shows.
  const Bytes image = table(full_table());
  prepare(image);
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb", options_));
  // The cache works while this lock is held. Declared after `fp`, the lock is destroyed first,
  // while the file is still open.
  FileLock lock(fp, false);
  ASSERT_TRUE(lock.ok());
  alumno reg{};
  // The first read under the lock fetches just what was asked, so an operation that ends at its
  // first slot does not pay for the whole table.
  ASSERT_TRUE(fp.read_slot(3, reg));
  EXPECT_EQ(encoded(reg), slot_bytes(image, 3));
  EXPECT_EQ(read_calls(), 1);
  ASSERT_TRUE(fp.read_slot(4, reg));  // miss: reads the whole table at once
  EXPECT_EQ(encoded(reg), slot_bytes(image, 4));
  EXPECT_EQ(read_calls(), 2);
  for (int i = 5; i < max; ++i) {
    ASSERT_TRUE(fp.read_slot(i, reg));
    EXPECT_EQ(encoded(reg), slot_bytes(image, i)) << "slot " << i;
  }
  ASSERT_TRUE(fp.read_slot(0, reg));  // the wrap: already read
  EXPECT_EQ(encoded(reg), slot_bytes(image, 0));
  for (int i = 1; i < max; ++i) {
    ASSERT_TRUE(fp.read_slot(i, reg));
    EXPECT_EQ(encoded(reg), slot_bytes(image, i)) << "slot " << i;
  }
  // Still two calls after two passes over the table: one for slot 3 alone, one for the whole table
  // at the first miss.
  EXPECT_EQ(read_calls(), 2);
}

TEST_F(StudentFileTest, WriteInsideOperationUpdatesCache) {
  prepare(table({}));
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb+", options_));
  FileLock lock(fp, true);
  ASSERT_TRUE(lock.ok());
  alumno reg{};
  ASSERT_TRUE(fp.read_slot(5, reg));
  // The second read is the miss that loads the whole table, so slot 10 is already cached as empty
  // when it is written below. Without an update by the write, the next read would return that old
  // empty slot.
  ASSERT_TRUE(fp.read_slot(6, reg));
  const long calls = read_calls();
  const alumno added = support::make_alumno(10, "Ana");
  ASSERT_TRUE(fp.write_slot(10, added));
  ASSERT_TRUE(fp.read_slot(10, reg));
  EXPECT_EQ(read_calls(), calls);  // served from the cache
  EXPECT_EQ(encoded(reg), encoded(added));
}

TEST_F(StudentFileTest, NothingStaleSurvivesBetweenOperations) {
  prepare(table({}));
  StudentFile reader, writer;
  ASSERT_TRUE(reader.open(path(), "rb", options_));
  ASSERT_TRUE(writer.open(path(), "rb+", options_));
  alumno reg{};
  std::int16_t slot = -1;
  // This lookup sees 1000 missing. Had the reader kept those slots after the operation ended, the
  // lookup after the other handle's insertion would miss the record too.
  EXPECT_EQ(localizar(reader, 1000, reg, slot), LookupResult::kNotFound);
  ASSERT_EQ(insertar(writer, support::make_alumno(1000)), InsertResult::kStored);
  EXPECT_EQ(localizar(reader, 1000, reg, slot), LookupResult::kFound);

  // The same rule for lone reads with no lock held: slot 20 is read empty, changed through the
  // other handle, and must be read from the file again.
  ASSERT_TRUE(reader.read_slot(20, reg));
  EXPECT_EQ(reg.ci, 0u);
  ASSERT_TRUE(writer.write_slot(20, support::make_alumno(20)));
  ASSERT_TRUE(reader.read_slot(20, reg));
  EXPECT_EQ(reg.ci, 20u);
}

// ---------------------------------------------------------------------------------------
// Failed writes are reported
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, ReadOnlyDescriptorReportsWriteErrors) {
  const Bytes before = table({{111, 1000}});
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb", options_));
  // Opening with "rb" succeeds, and each kind of change then reports a write error of its own
  // instead of appearing to work.
  EXPECT_EQ(insertar(fp, support::make_alumno(5)), InsertResult::kWriteError);
  EXPECT_EQ(delete_record(fp, 111, support::make_alumno(1000)), DeleteResult::kWriteError);
  EXPECT_FALSE(fp.write_slot(7, support::make_alumno(7)));
  EXPECT_EQ(contents(), before);
  alumno reg{};
  std::int16_t slot = -1;
  // The failed insertion must not linger in memory either: 5 is not found, and 1000 is still live
  // after its refused deletion.
  EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kNotFound);
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kFound);
}

TEST_F(StudentFileTest, RefusedAndShortWritesReportError) {
  // Under a file size limit a write past it fails (EFBIG); a limit inside the slot lets
  // the first 30 bytes through and fails the rest, a short write.
  struct Case {
    const char* name;
    rlim_t limit;
  };
  // Record 1000 goes to slot 111, which starts at byte 111 * 66 = 7326. A limit of 0 refuses the
  // write outright; 7356 cuts it 30 bytes into the slot.
  const Case cases[] = {{"refused", 0}, {"short", 111 * 66 + 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made afresh for each case, because a short write can leave part of a record in the slot.
    prepare(table({}));
    // The insertion runs in a child under the limit, so this process can still write its own
    // files. The outcome comes back as an int, with 100 standing for a failed open.
    const int status = run_in_child(
        [&] {
          StudentFile fp;
          if (!fp.open(path(), "rb+", options_)) return 100;
          return static_cast<int>(insertar(fp, support::make_alumno(1000)));
        },
        c.limit);
    EXPECT_EQ(status, static_cast<int>(InsertResult::kWriteError));
  }
}

TEST_F(StudentFileTest, RefusedDeletionWriteReportsError) {
  const Bytes before = table({{111, 1000}});
  prepare(before);
  const int status = run_in_child(
      [&] {
        StudentFile fp;
        if (!fp.open(path(), "rb+", options_)) return 100;
        return static_cast<int>(delete_record(fp, 111, support::make_alumno(1000)));
      },
      0);
  EXPECT_EQ(status, static_cast<int>(DeleteResult::kWriteError));
  // With a limit of 0 not one byte gets through, so the whole file must be unchanged and the
  // record still live.
  EXPECT_EQ(contents(), before);
}

// ---------------------------------------------------------------------------------------
// Failing calls: every failure is an outcome of its own, never "not found"
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, FailingCallsGiveTheirOutcomeAndWriteNothing) {
  using support::FsCall;
  // One fault, with the outcome expected of a lookup and of an insertion. A lookup neither writes
  // nor syncs, so the write and sync faults leave it at `kFound`.
  struct Case {
    const char* name;
    FsCall call;
    int nth;
    int error;  // 0: the call comes back with nothing read (a short read)
    LookupResult lookup;
    InsertResult insert;
  };
  // Lookups of 1000 (found at home) and insertions of 5 (home slot 5, free).
  const Case cases[] = {
      {"read error", FsCall::kPread, 1, EIO, LookupResult::kReadError, InsertResult::kReadError},
      {"short read inside the file", FsCall::kPread, 1, 0, LookupResult::kReadError,
       InsertResult::kReadError},
      {"lock refused", FsCall::kTryLock, 1, ENOLCK, LookupResult::kReadError,
       InsertResult::kReadError},
      {"name cannot be looked at", FsCall::kStat, 1, EACCES, LookupResult::kReadError,
       InsertResult::kReadError},
      {"write error", FsCall::kPwrite, 1, ENOSPC, LookupResult::kFound, InsertResult::kWriteError},
      {"sync error", FsCall::kSync, 1, EIO, LookupResult::kFound, InsertResult::kWriteError},
  };
  const Bytes before = table({{111, 1000, "Ana"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(before);
    StudentFile fp;
    ASSERT_TRUE(fp.open(path(), "rb+", options_));
    alumno reg = support::make_alumno(77, "Stale");
    std::int16_t slot = -1;
    // Called after the file is open, so the fault strikes the operation under test and not the
    // opening.
    const auto inject = [&] {
      if (c.error == 0) {
        fs_.short_nth(c.call, c.nth, 0);
      } else {
        fs_.fail_nth(c.call, c.nth, c.error);
      }
    };
    inject();
    EXPECT_EQ(localizar(fp, 1000, reg, slot), c.lookup);
    if (c.lookup == LookupResult::kReadError) {
      // A read that comes back empty inside the file sets no error number of its own, so it is
      // reported as EIO; other faults keep theirs, such as ENOLCK for the lock.
      EXPECT_EQ(fp.failure().error(), c.error == 0 ? EIO : c.error);
      EXPECT_EQ(fp.failure().path(), path_);
    }
    // The lookup may not have used up its fault, as with a write error, so it is cleared and armed
    // again for the insertion.
    fs_.clear_faults();
    inject();
    EXPECT_EQ(insertar(fp, support::make_alumno(5)), c.insert);
    fs_.clear_faults();
    // The contents are compared just for read errors, where nothing may be written. When the sync
    // fails, the record's bytes have already been handed to the file.
    if (c.insert == InsertResult::kReadError) {
      EXPECT_EQ(contents(), before);
    }
    // The file stays usable: the next operations, without the fault, work.
    EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kFound);
    EXPECT_EQ(slot, 111);
  }
}

TEST_F(StudentFileTest, ShortFileStillReadsPastItsEndAsNeverUsedButNotInside) {
  // A file of 1000 bytes: slot 111 is wholly past the end, slot 5 inside.
  prepare(table({{5, 5, "Eva"}}, 1000));
  StudentFile fp;
  ASSERT_TRUE(fp.open(path(), "rb", options_));
  alumno reg{};
  std::int16_t slot = -1;
  // Slot 111 starts at byte 7326, beyond the 1000 bytes, so an empty read there means a slot never
  // used, and the search ends with not found.
  fs_.short_nth(support::FsCall::kPread, 1, 0);  // as if the file ended at the read
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kNotFound);  // past the end
  fs_.clear_faults();
  // Slot 5 covers bytes 330 to 395, inside the file, so the same empty read cannot be its end.
  // Taking it for an unused slot would hide a stored record.
  fs_.short_nth(support::FsCall::kPread, 1, 0);
  EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kReadError);  // inside: a fault
  fs_.clear_faults();
  EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kFound);
}

}  // namespace studentfile_testing
