// The journal of an in-place rewrite of the table: what finish_rewrite does with each kind
// of journal a cut can leave, and that the open path and a running copy's next change end
// an unfinished rewrite before they read.
#include "studentfile/journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "support/records.h"
#include "platform/posix/file_system.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::file_image;

class JournalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.dir();
    path_ = (dir_ / "alumno.dat").string();
  }

  void write(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(f.good());
  }
  static std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

  // The journal a rewrite of this test's file from `before` to `after` writes: the rewrite
  // is run with its third write (the table's, after the backup's and the journal's)
  // failing, which leaves the journal in place and the file as it was.
  std::string journal_for(const std::string& before, const std::string& after) {
    write(path_, before);
    support::FaultyFileSystem faulty;
    platform::FileHandle h;
    EXPECT_TRUE(faulty.open(path_, true, h).ok());
    TableBytes b{}, a{};
    std::memcpy(b.data(), before.data(), std::min(before.size(), b.size()));
    std::memcpy(a.data(), after.data(), a.size());
    faulty.fail_nth(support::FsCall::kPwrite, 3, EIO);
    RewriteEnd end = RewriteEnd::kDone;
    EXPECT_FALSE(rewrite_table(faulty, h, path_, b, std::min(before.size(), b.size()), a,
                               Backup::kKeep, end)
                     .ok());
    EXPECT_EQ(end, RewriteEnd::kDecided);
    faulty.close(h);
    EXPECT_EQ(read(path_), before) << "the failed table write wrote nothing";
    const std::string journal = read(journal_path(path_));
    fs::remove(journal_path(path_));
    fs::remove(backup_path(path_));
    return journal;
  }

  JournalState finish() {
    platform::FileSystem& real = platform::posix_file_system();
    platform::FileHandle h;
    EXPECT_TRUE(real.open(path_, true, h).ok());
    JournalLook look;
    EXPECT_TRUE(finish_rewrite(real, h, path_, look).ok());
    real.close(h);
    return look.state;
  }

  support::ScratchDir scratch_;
  fs::path dir_;
  std::string path_;
};

const std::string kBefore = file_image({{0, 127, "a", "b", "c", 0}, {1, 254, "d", "e", "f"}});
const std::string kAfter = file_image({{0, 254, "d", "e", "f"}});

TEST_F(JournalTest, NoJournalNothingDone) {
  write(path_, kBefore);
  EXPECT_EQ(finish(), JournalState::kNone);
  EXPECT_EQ(read(path_), kBefore);
}

// A table of `blocks` blocks, block i taken from `after` where bit i of `mask` is set and
// from `before` otherwise: a write torn at block boundaries, in any order.
std::string torn(const std::string& before, const std::string& after, std::uint32_t mask) {
  std::string out = before;
  for (std::size_t b = 0; b * kFitBlockBytes < kTableBytes; ++b) {
    if ((mask >> b & 1u) == 0) continue;
    const std::size_t at = b * kFitBlockBytes;
    const std::size_t n = std::min(kFitBlockBytes, kTableBytes - at);
    out.replace(at, n, after, at, n);
  }
  return out;
}

TEST(TableFits, EveryMixOfWholeBlocksFitsAndNothingElseDoes) {
  // Two tables that differ in every block, so that each mix is a table of its own.
  std::string before(kTableBytes, '\0'), after(kTableBytes, '\0');
  for (std::size_t i = 0; i < kTableBytes; ++i) {
    before[i] = static_cast<char>(i * 7 + 1);
    after[i] = static_cast<char>(i * 7 + 2);
  }
  const auto* b = reinterpret_cast<const unsigned char*>(before.data());
  const auto* a = reinterpret_cast<const unsigned char*>(after.data());
  const auto fits = [&](const std::string& now) {
    TableBytes t{};
    std::memcpy(t.data(), now.data(), kTableBytes);
    return table_fits(t, b, a);
  };
  constexpr std::size_t kBlocks = (kTableBytes + kFitBlockBytes - 1) / kFitBlockBytes;
  static_assert(kBlocks == 17, "16 whole blocks and the 58-byte tail");
  // Each block alone, alternate blocks, and the page in the middle alone (blocks 8..15 of
  // the first 4 KiB page and the second).
  for (const std::uint32_t mask : {0u, 1u, 1u << 16, 0x0ffffu, 0x1fffeu, 0x15555u, 0x0aaaau,
                                   0x0ff00u, 0x1ffffu}) {
    SCOPED_TRACE(mask);
    EXPECT_TRUE(fits(torn(before, after, mask)));
  }
  for (std::uint32_t bit = 0; bit < kBlocks; ++bit) EXPECT_TRUE(fits(torn(before, after, 1u << bit)));
  // A block torn inside itself, wherever: the bytes are neither table's there.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{66}, std::size_t{511},
                                std::size_t{513}, std::size_t{4096 + 100}, kTableBytes - 1}) {
    SCOPED_TRACE(cut);
    EXPECT_FALSE(fits(after.substr(0, cut) + before.substr(cut)));
  }
  // One byte that is neither table's, in a table otherwise mixed of whole blocks.
  std::string changed = torn(before, after, 0x0aaaau);
  changed[8249] = 0;
  EXPECT_FALSE(fits(changed));
}

TEST_F(JournalTest, ACompleteJournalIsCopiedInWhicheverOfTheTablesBlocksWereWritten) {
  // Tables that differ in the first and the last block and in a slot across a block
  // boundary (slot 7, bytes 462..527).
  const std::string before = file_image({{0, 127, "a", "b", "c", 0}, {7, 134, "h", "i", "j"},
                                         {124, 124, "x", "y", "z"}});
  const std::string after = file_image({{0, 254, "d", "e", "f"}, {7, 261, "k", "l", "m"}});
  const std::string journal = journal_for(before, after);
  ASSERT_FALSE(journal.empty());
  for (const std::uint32_t mask : {0u, 1u, 2u, 1u << 16, 0x10001u, 0x1fffeu, 0x1ffffu}) {
    SCOPED_TRACE(mask);
    write(path_, torn(before, after, mask));
    write(journal_path(path_), journal);
    EXPECT_EQ(finish(), JournalState::kFits);
    EXPECT_EQ(read(path_), after);
    EXPECT_FALSE(fs::exists(journal_path(path_)));
  }
}

TEST_F(JournalTest, AnIncompleteJournalIsDroppedAndTheFileLeftAsItIs) {
  const std::string journal = journal_for(kBefore, kAfter);
  for (const std::size_t kept :
       {std::size_t{0}, std::size_t{10}, journal.size() / 2, journal.size() - 1}) {
    SCOPED_TRACE(kept);
    write(path_, kBefore);
    write(journal_path(path_), journal.substr(0, kept));
    EXPECT_EQ(finish(), JournalState::kIncomplete);
    EXPECT_EQ(read(path_), kBefore);
    EXPECT_FALSE(fs::exists(journal_path(path_)));
  }
  // A damaged byte anywhere.
  std::string damaged = journal;
  damaged[damaged.size() / 3] ^= 0x20;
  write(path_, kBefore);
  write(journal_path(path_), damaged);
  EXPECT_EQ(finish(), JournalState::kIncomplete);
  EXPECT_EQ(read(path_), kBefore);
}

// A stale journal is never applied and never removed: the table may hold changes reported
// done since, and only the operator can tell which table is wanted.
TEST_F(JournalTest, AStaleJournalIsKeptAndNeverApplied) {
  const std::string journal = journal_for(kBefore, kAfter);
  // Rewritten by other means after the cut: it holds a record neither table has.
  const std::string other = file_image({{5, 5, "x", "y", "z"}, {1, 254, "d", "e", "f"}});
  write(path_, other);
  write(journal_path(path_), journal);
  EXPECT_EQ(finish(), JournalState::kStale);
  EXPECT_EQ(read(path_), other);
  EXPECT_TRUE(fs::exists(journal_path(path_)));
  // The old table copied back into the file (as cp FILE.bak FILE does): it fits again.
  write(path_, kBefore);
  EXPECT_EQ(finish(), JournalState::kFits);
  EXPECT_EQ(read(path_), kAfter);
  EXPECT_FALSE(fs::exists(journal_path(path_)));
  // Replaced by another file after the cut (a new file renamed over it), whatever it holds.
  write(journal_path(path_), journal);
  const std::string replacement = (dir_ / "nuevo.dat").string();
  write(replacement, kBefore);
  fs::rename(replacement, path_);
  EXPECT_EQ(finish(), JournalState::kStale);
  EXPECT_EQ(read(path_), kBefore);
  EXPECT_TRUE(fs::exists(journal_path(path_)));
}

TEST_F(JournalTest, AWriterEndsAnUnfinishedRewriteAtItsOpenAndAReaderReadsItAsEnded) {
  const std::string journal = journal_for(kBefore, kAfter);
  // Cut right after the journal was made durable: the table is still the old one.
  const std::string torn = kBefore;
  for (const char* mode : {"rb", "rb+"}) {
    SCOPED_TRACE(mode);
    const bool writer = std::string(mode) == "rb+";
    write(path_, torn);
    write(journal_path(path_), journal);
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, path_, mode, support::real_file_options()));
    alumno found = empty_alumno();
    std::int16_t slot = -1;
    ASSERT_EQ(localizar(fp, 254, found, slot), LookupResult::kFound);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(localizar(fp, 127, found, slot), LookupResult::kNotFound);
    close_file(fp);
    // A reader never writes: the rewrite waits for the next writer.
    EXPECT_EQ(read(path_), writer ? kAfter : torn);
    EXPECT_EQ(fs::exists(journal_path(path_)), !writer);
  }
}

TEST_F(JournalTest, ARunningCopyEndsAnUnfinishedRewriteBeforeItsNextChange) {
  write(path_, kBefore);
  StudentFile fp;  // open since before the cut
  ASSERT_TRUE(open_file(fp, path_, "rb+", support::real_file_options()));
  const std::string journal = journal_for(kBefore, kAfter);
  write(path_, kBefore);  // cut before the table's write
  write(journal_path(path_), journal);
  alumno reg = empty_alumno();
  reg.ci = 381;  // home 0: goes after 254 in the purged table
  std::strcpy(reg.nombre, "g");
  reg.borrado = 1;
  ASSERT_EQ(insertar(fp, reg), InsertResult::kStored);
  close_file(fp);
  EXPECT_EQ(read(path_), file_image({{0, 254, "d", "e", "f"}, {1, 381, "g", "", ""}}));
  EXPECT_FALSE(fs::exists(journal_path(path_)));
}

}  // namespace
