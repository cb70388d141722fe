// The journal of an in-place rewrite of the table: what finish_rewrite does with each kind
// of journal a cut can leave, and that the open path and a running copy's next change end
// an unfinished rewrite before they read.
#include "studentfile/journal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/posix/file_system.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/real_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"

using studentfile::alumno;
using studentfile::Backup;
using studentfile::backup_path;
using studentfile::empty_alumno;
using studentfile::FileLock;
using studentfile::finish_rewrite;
using studentfile::insertar;
using studentfile::InsertResult;
using studentfile::journal_path;
using studentfile::journal_trust;
using studentfile::JournalLook;
using studentfile::JournalState;
using studentfile::kFitBlockBytes;
using studentfile::kTableBytes;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::rewrite_table;
using studentfile::RewriteEnd;
using studentfile::StudentFile;
using studentfile::table_fits;
using studentfile::TableBytes;
using studentfile::Trust;
using studentfile::TrustVerdict;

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
    EXPECT_FALSE(
        rewrite_table(faulty, h, path_, b, std::min(before.size(), b.size()), a, Backup::kKeep, end)
            .ok());
    EXPECT_EQ(end, RewriteEnd::kDecided);
    faulty.close(h);
    EXPECT_EQ(read(path_), before) << "the failed table write wrote nothing";
    const std::string journal = read(journal_path(path_));
    fs::remove(journal_path(path_));
    fs::remove(backup_path(path_));
    return journal;
  }

  JournalState finish(platform::FileSystem& real = support::posix_file_system()) {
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
  for (const std::uint32_t mask :
       {0u, 1u, 1u << 16, 0x0ffffu, 0x1fffeu, 0x15555u, 0x0aaaau, 0x0ff00u, 0x1ffffu}) {
    SCOPED_TRACE(mask);
    EXPECT_TRUE(fits(torn(before, after, mask)));
  }
  for (std::uint32_t bit = 0; bit < kBlocks; ++bit) {
    EXPECT_TRUE(fits(torn(before, after, 1u << bit)));
  }
  // A block torn inside itself, wherever: the bytes are neither table's there.
  for (const std::size_t cut : {std::size_t{1}, std::size_t{66}, std::size_t{511}, std::size_t{513},
                                std::size_t{4096 + 100}, kTableBytes - 1}) {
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
  const std::string before =
      file_image({{0, 127, "a", "b", "c", 0}, {7, 134, "h", "i", "j"}, {124, 124, "x", "y", "z"}});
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
    ASSERT_TRUE(fp.open(path_, mode, support::real_file_options()));
    alumno found = empty_alumno();
    std::int16_t slot = -1;
    ASSERT_EQ(localizar(fp, 254, found, slot), LookupResult::kFound);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(localizar(fp, 127, found, slot), LookupResult::kNotFound);
    fp.close();
    // A reader never writes: the rewrite waits for the next writer.
    EXPECT_EQ(read(path_), writer ? kAfter : torn);
    EXPECT_EQ(fs::exists(journal_path(path_)), !writer);
  }
}

// A copy that may only read takes a fitting journal's table as the table, in its read cache,
// for the length of one lock; the next lock's look at the journal reads the file's own bytes
// again. Here the table changes on disk between the two locks, to one the journal does not
// fit: the second lock finds the journal stale and reads the file's table, never the
// journal's from a cache.
TEST_F(JournalTest, EachLocksLookAtTheJournalReadsTheFilesOwnTable) {
  const std::string journal = journal_for(kBefore, kAfter);
  write(path_, kBefore);
  write(journal_path(path_), journal);
  StudentFile fp;
  ASSERT_TRUE(fp.open(path_, "rb", support::real_file_options()));
  TableBytes table{};
  {
    FileLock lock(fp, false);
    ASSERT_TRUE(lock.ok());
    ASSERT_TRUE(fp.read_table(table));
    EXPECT_EQ(std::string(table.begin(), table.end()), kAfter.substr(0, kTableBytes));
  }
  const std::string other = file_image({{0, 381, "g", "h", "i"}, {1, 508, "j", "k", "l"}});
  write(path_, other);
  {
    FileLock lock(fp, false);
    ASSERT_TRUE(lock.ok());
    ASSERT_TRUE(fp.read_table(table));
    EXPECT_EQ(std::string(table.begin(), table.end()), other.substr(0, kTableBytes));
    EXPECT_TRUE(fp.journal_left());  // stale: set aside, never applied
  }
  fp.close();
  EXPECT_EQ(read(path_), other);
  EXPECT_EQ(read(journal_path(path_)), journal);
}

TEST_F(JournalTest, ARunningCopyEndsAnUnfinishedRewriteBeforeItsNextChange) {
  write(path_, kBefore);
  StudentFile fp;  // open since before the cut
  ASSERT_TRUE(fp.open(path_, "rb+", support::real_file_options()));
  const std::string journal = journal_for(kBefore, kAfter);
  write(path_, kBefore);  // cut before the table's write
  write(journal_path(path_), journal);
  alumno reg = empty_alumno();
  reg.ci = 381;  // home 0: goes after 254 in the purged table
  std::strcpy(reg.nombre, "g");
  reg.borrado = 1;
  ASSERT_EQ(insertar(fp, reg), InsertResult::kStored);
  fp.close();
  EXPECT_EQ(read(path_), file_image({{0, 254, "d", "e", "f"}, {1, 381, "g", "", ""}}));
  EXPECT_FALSE(fs::exists(journal_path(path_)));
}

// --- Who made it: the trust rule over made-up owners, groups and ACLs ---------------------

// A file system whose user database is made up: the groups of each user it knows.
class MadeUpUsers : public platform::FileSystemWrapper {
 public:
  explicit MadeUpUsers(std::map<std::uint32_t, std::vector<std::uint32_t>> users)
      : FileSystemWrapper(support::posix_file_system()), users_(std::move(users)) {}
  bool user_groups(std::uint32_t uid, std::vector<std::uint32_t>& groups) override {
    const auto it = users_.find(uid);
    if (it == users_.end()) return false;
    groups = it->second;
    return true;
  }

 private:
  std::map<std::uint32_t, std::vector<std::uint32_t>> users_;
};

TEST(JournalTrust, ByWhoMadeItNeverByTheGroupAFolderHandsOut) {
  // The data file is 1000's, of group 100. 1001 is in group 100; 1002 is not; 1003 cannot be
  // looked up.
  MadeUpUsers users({{1000, {1000}}, {1001, {1001, 100}}, {1002, {1002}}, {0, {0}}});
  using platform::FileType;
  struct Case {
    const char* name;
    unsigned data_mode;
    bool acl;
    std::uint32_t owner, group;
    unsigned mode;
    std::uint64_t links;
    FileType type;
    Trust expected;
  } cases[] = {
      {"the file's owner's", 0644, false, 1000, 1000, 0600, 1, FileType::kRegular, Trust::kTrusted},
      {"root's", 0644, false, 0, 0, 0600, 1, FileType::kRegular, Trust::kTrusted},
      {"a member of the group that may write", 0664, false, 1001, 1001, 0600, 1, FileType::kRegular,
       Trust::kTrusted},
      {"a member of a group that may not write", 0644, false, 1001, 100, 0600, 1,
       FileType::kRegular, Trust::kUntrusted},
      {"an outsider's with the file's group (a setgid folder)", 0664, false, 1002, 100, 0660, 1,
       FileType::kRegular, Trust::kUntrusted},
      {"an outsider's of a file anyone may write", 0666, false, 1002, 1002, 0666, 1,
       FileType::kRegular, Trust::kTrusted},
      {"a maker not looked up, the group may write", 0664, false, 1003, 100, 0600, 1,
       FileType::kRegular, Trust::kMakerUnknown},
      {"a maker not looked up, the group may not write", 0644, false, 1003, 100, 0600, 1,
       FileType::kRegular, Trust::kUntrusted},
      {"a group member's, the file with an ACL", 0664, true, 1001, 100, 0600, 1, FileType::kRegular,
       Trust::kUntrusted},
      {"an outsider's, the file with an ACL anyone may write", 0666, true, 1002, 1002, 0600, 1,
       FileType::kRegular, Trust::kUntrusted},
      {"the owner's, the file with an ACL", 0664, true, 1000, 1000, 0600, 1, FileType::kRegular,
       Trust::kTrusted},
      {"root's, the file with an ACL", 0664, true, 0, 0, 0600, 1, FileType::kRegular,
       Trust::kTrusted},
      {"the owner's, anyone may write it", 0644, false, 1000, 1000, 0666, 1, FileType::kRegular,
       Trust::kUntrusted},
      {"the owner's, another group may write it", 0664, false, 1000, 1000, 0660, 1,
       FileType::kRegular, Trust::kUntrusted},
      {"the owner's, the file's group may write it", 0664, false, 1000, 100, 0660, 1,
       FileType::kRegular, Trust::kTrusted},
      {"the owner's, the file's group may write it, the file with an ACL", 0664, true, 1000, 100,
       0660, 1, FileType::kRegular, Trust::kUntrusted},
      {"the owner's, with two names", 0644, false, 1000, 1000, 0600, 2, FileType::kRegular,
       Trust::kUntrusted},
      {"a FIFO", 0644, false, 1000, 1000, 0600, 1, FileType::kFifo, Trust::kUntrusted},
      {"a directory", 0644, false, 1000, 1000, 0700, 1, FileType::kDirectory, Trust::kUntrusted},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::FileInfo data, journal;
    data.type = FileType::kRegular;
    data.links = 1;
    data.owner = 1000;
    data.group = 100;
    data.mode = c.data_mode;
    journal.type = c.type;
    journal.links = c.links;
    journal.owner = c.owner;
    journal.group = c.group;
    journal.mode = c.mode;
    const TrustVerdict v = journal_trust(users, data, c.acl, journal);
    EXPECT_EQ(v.trust, c.expected) << v.why;
    EXPECT_EQ(v.why.empty(), c.expected == Trust::kTrusted) << v.why;
  }
}

// --- The journal and the file it was written for --------------------------------------------

// The journal with another number in the field that once held the data file's device, its
// checksum made again: as after a remount, or a USB stick in another port.
std::string with_device(std::string journal, std::uint64_t device) {
  constexpr std::size_t kDeviceAt = 24;
  for (int i = 0; i < 8; ++i) journal[kDeviceAt + i] = static_cast<char>(device >> (8 * i));
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t i = 0; i + 8 < journal.size(); ++i) {
    h = (h ^ static_cast<unsigned char>(journal[i])) * 1099511628211ull;
  }
  for (int i = 0; i < 8; ++i) journal[journal.size() - 8 + i] = static_cast<char>(h >> (8 * i));
  return journal;
}

TEST_F(JournalTest, AJournalFitsAfterARemountGaveTheFileAnotherDeviceNumber) {
  const std::string journal = journal_for(kBefore, kAfter);
  for (const std::uint64_t device : {std::uint64_t{0}, std::uint64_t{0x0803}, ~std::uint64_t{0}}) {
    SCOPED_TRACE(device);
    write(path_, kBefore);
    write(journal_path(path_), with_device(journal, device));
    EXPECT_EQ(finish(), JournalState::kFits);
    EXPECT_EQ(read(path_), kAfter);
  }
}

// A file system that makes its inode numbers up at each mount, as FAT does.
class NoInodeNumbers : public platform::FileSystemWrapper {
 public:
  NoInodeNumbers() : FileSystemWrapper(support::posix_file_system()) {}
  bool keeps_inode_numbers(const platform::FileHandle& /*file*/) override { return false; }
};

TEST_F(JournalTest, OnFatTheFileIsKnownByItsTablesAlone) {
  const std::string journal = journal_for(kBefore, kAfter);
  // The same table under a new inode number, as the next mount of a FAT disk gives it. The
  // file the journal was written for is kept, so that its number is not given again.
  fs::rename(path_, (dir_ / "kept.dat").string());
  const std::string again = (dir_ / "again.dat").string();
  write(again, kBefore);
  fs::rename(again, path_);
  write(journal_path(path_), journal);
  NoInodeNumbers fat;
  EXPECT_EQ(finish(fat), JournalState::kFits);
  EXPECT_EQ(read(path_), kAfter);
  // Where inode numbers are kept, the same is another file's journal.
  write(again, kBefore);
  fs::rename(again, path_);
  write(journal_path(path_), journal);
  EXPECT_EQ(finish(), JournalState::kStale);
  EXPECT_EQ(read(path_), kBefore);
}

// --- What the commands say of a rewrite and of a journal that stays --------------------------

class JournalCommandTest : public JournalTest {
 protected:
  support::Outcome run(cmd::CommandFunction command, const std::vector<std::string>& args,
                       platform::FileSystem& fs = support::posix_file_system(),
                       const std::string& input = "") {
    return support::run_command(command, path_, support::file_options(fs), args, input);
  }
  std::string journal() const { return journal_path(fs::canonical(path_).string()); }
};

// Ana live in slot 111 and a deleted record in slot 5: a purge frees slot 5.
const std::string kPurgeable =
    file_image({{111, 1000, "Ana", "Perez", "Gomez"}, {5, 5, "Borrado", "B", "C", 0}});
const std::string kPurged = file_image({{111, 1000, "Ana", "Perez", "Gomez"}});

TEST_F(JournalCommandTest, ARewriteWhoseTableWriteFailsIsDoneWhenEveryBlockIsOldOrNew) {
  // The table's write (the third, after the backup's and the journal's) fails whole.
  write(path_, kPurgeable);
  {
    support::FaultyFileSystem faulty;
    faulty.fail_nth(support::FsCall::kPwrite, 3, ENOSPC);
    const support::Outcome r = run(cmd::purge_command, {}, faulty);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("liberados 1"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("queda decidida en " + journal() + " y la termina el siguiente"),
              std::string::npos)
        << r.err;
  }
  EXPECT_EQ(read(path_), kPurgeable);
  // Every reader sees it done; the next writer ends it.
  support::Outcome r = run(cmd::export_command, {"--all"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("Borrado"), std::string::npos) << r.out;
  r = run(cmd::add_command, {"2000", "Eva", "Paz", "Sol"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_FALSE(fs::exists(journal()));
  r = run(cmd::export_command, {"--all"});
  EXPECT_EQ(r.out, "slot,ci,nombre,appat,apmat,borrado\r\n" + std::to_string(2000 % 127) +
                       ",2000,Eva,Paz,Sol,1\r\n111,1000,Ana,Perez,Gomez,1\r\n");
}

// A rewrite whose table write stops inside a block: `nth` is the table's write (after the
// backup's, for purge, and the journal's), `bytes` where it stops.
struct HalfWrite {
  const char* name;
  cmd::CommandFunction command;
  std::vector<std::string> args;
  std::string input;
  int nth;
  std::size_t bytes;
  const char* decided;  // what the command calls what it decided
  bool backup;          // it keeps FILE.bak
};

const HalfWrite kHalfWrites[] = {
    // 350 bytes: into slot 5, which the purge clears, in block 0.
    {"purge", cmd::purge_command, {}, "", 3, 350, "purga", true},
    // 6300 bytes: into slot 95 (2000 % 127), which the import fills, in block 12.
    {"import",
     cmd::import_command,
     {"-"},
     "ci,nombre,appat,apmat\n2000,Eva,Paz,Sol\n",
     2,
     6300,
     "importacion",
     false},
};

TEST_F(JournalCommandTest, ARewriteWhoseTableWriteIsShortAndThenEndedReportsAsOneWrittenAtOnce) {
  for (const HalfWrite& c : kHalfWrites) {
    SCOPED_TRACE(c.name);
    write(path_, kPurgeable);
    const support::Outcome whole = run(c.command, c.args, support::posix_file_system(), c.input);
    ASSERT_EQ(whole.status, 0) << whole.err;
    const std::string done = read(path_);
    fs::remove(backup_path(path_));
    write(path_, kPurgeable);
    support::FaultyFileSystem faulty;
    faulty.short_nth(support::FsCall::kPwrite, c.nth, c.bytes);
    const support::Outcome r = run(c.command, c.args, faulty, c.input);
    EXPECT_EQ(faulty.injected(), 1);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, whole.out);
    EXPECT_EQ(r.err, whole.err);
    EXPECT_EQ(read(path_), done);
    EXPECT_FALSE(fs::exists(journal()));
    fs::remove(backup_path(path_));
  }
}

// Cut before the rest is written, the table is neither: the journal is stale, and every
// change is refused saying the table is half written, and what mends it.
TEST_F(JournalCommandTest, ARewriteWhoseTableWriteStopsInsideABlockSaysTheTableIsHalfWritten) {
  for (const HalfWrite& c : kHalfWrites) {
    SCOPED_TRACE(c.name);
    write(path_, kPurgeable);
    support::FaultyFileSystem faulty;
    faulty.short_nth(support::FsCall::kPwrite, c.nth, c.bytes);
    faulty.fail_nth(support::FsCall::kPwrite, c.nth + 1, EIO);
    support::Outcome r = run(c.command, c.args, faulty, c.input);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(std::string(c.decided) + " decidida en " + journal() +
                         "; la tabla quedo a medias"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("queda decidida"), std::string::npos) << r.err;
    const std::string half = read(path_);
    ASSERT_NE(half, kPurgeable);

    const std::string warned = "alumnos: " + journal() +
                               ": diario no aplicado: la tabla quedo a medias: un bloque es en "
                               "parte el de antes y en parte el nuevo\n";
    r = run(cmd::export_command, {});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, warned);
    r = run(cmd::add_command, {"3000", "Luis", "Rey", "Diaz"});
    EXPECT_EQ(r.status, 1);
    std::string refusal = "no se cambia nada mientras este " + journal() +
                          ": no encaja con la tabla (la tabla quedo a medias: un bloque es en "
                          "parte el de antes y en parte el nuevo); quitarlo deja la tabla a medias";
    if (c.backup) {
      refusal += "; restaurar ";
      refusal += backup_path(fs::canonical(path_).string());
      refusal +=
          " con cp mientras este lo hace encajar, y el siguiente cambio termina la "
          "reescritura\n";
    } else {
      refusal += ", y no hay copia de la tabla de antes en ";
      refusal += backup_path(fs::canonical(path_).string());
      refusal += "\n";
    }
    EXPECT_NE(r.err.find(refusal), std::string::npos) << r.err;
    EXPECT_EQ(read(path_), half);
    EXPECT_TRUE(fs::exists(journal()));
    fs::remove(journal());
    fs::remove(backup_path(path_));
  }
}

TEST_F(JournalCommandTest, AJournalAppliedButNotRemovableIsToldSoAndStopsEveryChange) {
  // The purge's own journal: done, and told as applied.
  write(path_, kPurgeable);
  {
    support::FaultyFileSystem faulty;
    faulty.fail_from(support::FsCall::kUnlink, 1, EACCES);
    const support::Outcome r = run(cmd::purge_command, {}, faulty);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(journal() + ": aplicado, no se pudo quitar"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("no aplicado"), std::string::npos) << r.err;
  }
  EXPECT_EQ(read(path_), kPurged);
  ASSERT_TRUE(fs::exists(journal()));
  // The next writer applies it again and cannot remove it either: it changes nothing of its
  // own, and says why, naming the journal.
  support::FaultyFileSystem faulty;
  faulty.fail_from(support::FsCall::kUnlink, 1, EACCES);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"1000"}, std::vector<std::string>{"2000", "Eva", "Paz", "Sol"}}) {
    const support::Outcome r =
        run(args.size() == 1 ? cmd::delete_command : cmd::add_command, args, faulty);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(journal() + ": diario aplicado, no se pudo quitar"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("no se cambia nada mientras este " + journal() + ": aplicado"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("no aplicado"), std::string::npos) << r.err;
  }
  EXPECT_EQ(read(path_), kPurged);
  // Once it can be removed, the change goes on.
  EXPECT_EQ(run(cmd::delete_command, {"1000"}).status, 0);
  EXPECT_FALSE(fs::exists(journal()));
  EXPECT_EQ(read(path_), file_image({{111, 1000, "Ana", "Perez", "Gomez", 0}}));
}

// Purge and import judge the journal they are about to write by the rule its reader will
// apply: one whose maker's groups cannot be looked up would stop every change.
class JournalsOfAnUnknownUser : public platform::FileSystemWrapper {
 public:
  JournalsOfAnUnknownUser() : FileSystemWrapper(support::posix_file_system()) {}
  platform::FileStatus fstat(const platform::FileHandle& file, platform::FileInfo& info) override {
    platform::FileStatus s = target().fstat(file, info);
    const std::string suffix = ".journal";
    if (s.ok() && file.path.size() > suffix.size() &&
        file.path.compare(file.path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      info.owner = 4000000123u;
    }
    return s;
  }
  bool user_groups(std::uint32_t /*uid*/, std::vector<std::uint32_t>& groups) override {
    groups.clear();
    return false;
  }
};

TEST_F(JournalCommandTest, PurgeAndImportRefuseToWriteAJournalThatWouldNotBeTrusted) {
  write(path_, kPurgeable);
  ASSERT_EQ(::chmod(path_.c_str(), 0664), 0);
  JournalsOfAnUnknownUser unknown;
  support::Outcome r = run(cmd::purge_command, {}, unknown);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("purga no hecha: " + journal() + ": su diario no seria de confianza: "),
            std::string::npos)
      << r.err;
  r = run(cmd::import_command, {"-"}, unknown, "ci,nombre,appat,apmat\n2000,Eva,Paz,Sol\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("importacion no hecha: " + journal() + ": su diario no seria de confianza"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(read(path_), kPurgeable);
  EXPECT_FALSE(fs::exists(journal()));
}

// --- A second name ----------------------------------------------------------------------------

TEST_F(JournalCommandTest, AFileOfTwoNamesIsReadButNeverChanged) {
  write(path_, kPurgeable);
  const std::string other = (dir_ / "otro.dat").string();
  fs::create_hard_link(path_, other);
  const std::string says = "tiene 2 nombres (enlaces duros): no se cambia";
  const struct {
    cmd::CommandFunction command;
    std::vector<std::string> args;
  } changes[] = {{cmd::add_command, {"2000", "Eva", "Paz", "Sol"}},
                 {cmd::delete_command, {"1000"}},
                 {cmd::edit_command, {"1000", "--nombre=Ane"}},
                 {cmd::undelete_command, {"5"}},
                 {cmd::purge_command, {}}};
  for (const auto& c : changes) {
    const support::Outcome r = run(c.command, c.args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("alumnos: " + path_ + ": " + says), std::string::npos) << r.err;
  }
  const support::Outcome r = run(cmd::import_command, {"-"}, support::posix_file_system(),
                                 "ci,nombre,appat,apmat\n2000,Eva,Paz,Sol\n");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
  EXPECT_EQ(read(path_), kPurgeable);
  EXPECT_EQ(run(cmd::show_command, {"1000"}).status, 0);
  // With one name again, changes go on.
  fs::remove(other);
  EXPECT_EQ(run(cmd::purge_command, {}).status, 0);
  EXPECT_EQ(read(path_), kPurged);
}

// A journal that stands when a second name is made: never applied, nothing changed through
// either name, reads warned. A delete through the other name can then never be undone by
// the journal coming back.
TEST_F(JournalCommandTest, AJournalThatStandsWhenASecondNameIsMadeStopsEveryChange) {
  const std::string journal_bytes = journal_for(kBefore, kAfter);
  write(path_, kBefore);
  write(journal_path(fs::canonical(path_).string()), journal_bytes);
  const std::string other = (dir_ / "otro.dat").string();
  fs::create_hard_link(path_, other);
  support::Outcome r = run(cmd::delete_command, {"254"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("el archivo tiene mas de un nombre"), std::string::npos) << r.err;
  EXPECT_EQ(read(path_), kBefore) << "the journal was applied";
  r = run(cmd::show_command, {"254"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find(journal() + ": diario no aplicado: el archivo tiene mas de un nombre"),
            std::string::npos)
      << r.err;
  const support::Outcome through_other = support::run_command(
      cmd::delete_command, other, support::file_options(support::posix_file_system()), {"254"});
  EXPECT_EQ(through_other.status, 1) << through_other.err;
  EXPECT_EQ(read(path_), kBefore);
  // The second name gone, the next writer ends the rewrite.
  fs::remove(other);
  EXPECT_EQ(run(cmd::delete_command, {"254"}).status, 0);
  EXPECT_EQ(read(path_), file_image({{0, 254, "d", "e", "f", 0}}));
}

}  // namespace
