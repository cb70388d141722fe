// The power-cut file system itself: what it keeps of unsynced bytes and names, the crash
// states it draws from them, and the states it puts back in its folder. (The program's
// operations cut at every call are tests/crash_states_test.cc.)
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/faulty_file_system.h"
#include "support/power_cut_file_system.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::CrashState;

// ---- The power-cut file system itself ----

class PowerCut : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works on a folder that was
  // not made.
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
  std::string path(const std::string& name) const { return scratch_.path(name); }
  // Sorted because directory iteration has no set order; the tests compare the result with lists
  // written in name order.
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(scratch_.dir())) {
      found.push_back(e.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }
  support::ScratchDir scratch_;
};

TEST_F(PowerCut, DropsWhatWasNotSyncedAndKeepsWhatWas) {
  ASSERT_TRUE(scratch_.write("old", "old bytes"));
  ASSERT_TRUE(scratch_.write("gone", "removed, never synced"));
  ASSERT_TRUE(scratch_.write("moved", "renamed, never synced"));
  // The three files are written before this object exists, so they count as durable:
  // drop_unsynced() later brings back even the removed and the renamed one.
  support::PowerCutFileSystem pc(scratch_.dir());
  platform::FileHandle old_file, kept, lost;
  ASSERT_TRUE(pc.open(path("old"), true, old_file).ok());
  ASSERT_TRUE(platform::write_all(pc, old_file, "NEW", 3, 0).ok());  // never synced
  // A file made and synced, and its folder synced: it stays, as synced.
  ASSERT_TRUE(pc.create_exclusive(path("kept"), 0600, kept).ok());
  ASSERT_TRUE(platform::write_all(pc, kept, "synced", 6, 0).ok());
  ASSERT_TRUE(pc.sync(kept).ok());
  ASSERT_TRUE(pc.sync_directory(scratch_.dir()).ok());
  ASSERT_TRUE(platform::write_all(pc, kept, "++", 2, 6).ok());  // after the sync
  // A file made and synced, but its name never made durable: it goes.
  ASSERT_TRUE(pc.create_exclusive(path("lost"), 0600, lost).ok());
  ASSERT_TRUE(platform::write_all(pc, lost, "x", 1, 0).ok());
  ASSERT_TRUE(pc.sync(lost).ok());
  ASSERT_TRUE(pc.unlink(path("gone")).ok());
  ASSERT_TRUE(pc.rename(path("moved"), path("there")).ok());
  // After the cut each sync must fail, or bytes and names could still become durable. The handles
  // are closed all the same.
  pc.cut();
  EXPECT_FALSE(pc.sync(old_file).ok());
  EXPECT_FALSE(pc.sync_directory(scratch_.dir()).ok());
  for (platform::FileHandle* h : {&old_file, &kept, &lost}) (void)pc.close(*h);
  // The cut alone undoes nothing: the folder still shows the names as the calls left them. Only
  // drop_unsynced() below takes it back to what was made durable, so "there" is "moved" again and
  // "lost" is gone.
  EXPECT_EQ(names(), (std::vector<std::string>{"kept", "lost", "old", "there"}));
  pc.drop_unsynced();
  EXPECT_EQ(names(), (std::vector<std::string>{"gone", "kept", "moved", "old"}));
  EXPECT_EQ(scratch_.read("old"), "old bytes");
  EXPECT_EQ(scratch_.read("kept"), "synced");
  EXPECT_EQ(scratch_.read("gone"), "removed, never synced");
  EXPECT_EQ(scratch_.read("moved"), "renamed, never synced");
}

// The bytes `name` holds in each state, and which states lack it ("-").
std::set<std::string> contents_of(const std::vector<CrashState>& states, const std::string& name) {
  // A set, so states that differ only in other files count once here. The order of the states is
  // lost with it.
  std::set<std::string> found;
  for (const CrashState& s : states) {
    const std::string* bytes = s.bytes_of(name);
    found.insert(bytes != nullptr ? *bytes : "-");
  }
  return found;
}

std::string blocks_of(const std::string& pattern) {
  std::string bytes;
  // One whole disk block for each character: "aaaa" gives four blocks, 2048 bytes when a block is
  // 512.
  for (const char c : pattern) bytes += std::string(support::kDiskBlockBytes, c);
  return bytes;
}

// Writes `bytes` at `offset` of `name` through pc, and syncs it when told to.
void write_through(support::PowerCutFileSystem& pc, const std::string& path,
                   const std::string& bytes, std::uint64_t offset, bool synced) {
  platform::FileHandle f;
  // A failed ASSERT returns from this helper only; the test that called it goes on, with the
  // failure recorded.
  ASSERT_TRUE(pc.open(path, true, f).ok());
  ASSERT_TRUE(platform::write_all(pc, f, bytes.data(), bytes.size(), offset).ok());
  if (synced) {
    ASSERT_TRUE(pc.sync(f).ok());
  }
  ASSERT_TRUE(pc.close(f).ok());
}

TEST_F(PowerCut, AShortWriteThatStopsInsideABlockLeavesOnlyWhatItWrote) {
  ASSERT_TRUE(scratch_.write("f", blocks_of("aaaa")));
  support::FaultyFileSystem faulty;
  faulty.short_nth(support::FsCall::kPwrite, 1, 700);  // stops 188 bytes into block 1
  support::PowerCutFileSystem pc(scratch_.dir(), faulty);
  platform::FileHandle f;
  ASSERT_TRUE(pc.open(path("f"), true, f).ok());
  const std::string ones(1500, 'b');
  std::size_t done = 0;
  // A single pwrite, so that the short count comes back in `done`. The 1500 bytes asked for would
  // reach into block 2, but the 700 written touch only blocks 0 and 1.
  ASSERT_TRUE(pc.pwrite(f, ones.data(), ones.size(), 0, done).ok());
  ASSERT_EQ(done, 700u);
  pc.cut();
  (void)pc.close(f);
  const std::string a = std::string(512, 'a'), b = std::string(512, 'b');
  // Block 1 as the short write left it: 188 new bytes, then 324 old ones, 512 in all. With two
  // changed blocks, each old or new, there are four states, and blocks 2 and 3 stay old in all of
  // them.
  const std::string torn = std::string(188, 'b') + std::string(324, 'a');
  EXPECT_EQ(
      contents_of(pc.crash_states(), "f"),
      (std::set<std::string>{a + a + a + a, b + a + a + a, a + torn + a + a, b + torn + a + a}));
}

TEST_F(PowerCut, AFileThatGrewKeepsItsNewSizeOrNotAndZerosPastItsEndChangeNoBlock) {
  ASSERT_TRUE(scratch_.write("f", std::string(512, 'a')));
  support::PowerCutFileSystem pc(scratch_.dir());
  // The file grows from 512 to 1537 bytes. Blocks 1 and 2 get zeros, which is also what they read
  // as when their write is lost, so only the "x" in block 3 can differ. That leaves three states:
  // the old size, the new size with a zero last byte, and the new size with the "x".
  write_through(pc, path("f"), std::string(1024, '\0') + "x", 512, false);
  pc.cut();
  const std::string old_bytes(512, 'a'), zeros(1024, '\0');
  EXPECT_EQ(contents_of(pc.crash_states(), "f"),
            (std::set<std::string>{old_bytes, old_bytes + zeros + '\0', old_bytes + zeros + 'x'}));
}

TEST_F(PowerCut, EveryFirstFewNameChangesSinceTheFolderSyncAndNoLaterOne) {
  ASSERT_TRUE(scratch_.write("a", "bytes of a"));
  ASSERT_TRUE(scratch_.write("c", "bytes of c"));
  support::PowerCutFileSystem pc(scratch_.dir());
  platform::FileHandle x, b;
  ASSERT_TRUE(pc.create_exclusive(path("x"), 0600, x).ok());  // made durable: in every state
  ASSERT_TRUE(pc.sync(x).ok());
  ASSERT_TRUE(pc.sync_directory(scratch_.dir()).ok());
  ASSERT_TRUE(pc.create_exclusive(path("b"), 0600, b).ok());
  ASSERT_TRUE(platform::write_all(pc, b, "B", 1, 0).ok());
  // With the bytes of b synced, its content has one possible value and each state differs in names
  // alone.
  ASSERT_TRUE(pc.sync(b).ok());
  // A rename is one change: a state holds a or d, never both and never neither.
  ASSERT_TRUE(pc.rename(path("a"), path("d")).ok());
  ASSERT_TRUE(pc.unlink(path("c")).ok());
  pc.cut();
  for (platform::FileHandle* h : {&x, &b}) (void)pc.close(*h);
  std::vector<std::vector<std::string>> names;
  for (const CrashState& s : pc.crash_states()) {
    names.emplace_back();
    for (const CrashState::Entry& e : s.entries) names.back().push_back(e.name);
    if (const std::string* d = s.bytes_of("d")) {
      EXPECT_EQ(*d, "bytes of a");
    }
  }
  // Compared as a list, so the order counts too: no change kept, then the create, then the rename
  // as well, then the unlink as well. Three changes give four states, and c is never gone while a
  // is still there.
  EXPECT_EQ(names,
            (std::vector<std::vector<std::string>>{
                {"a", "c", "x"}, {"a", "b", "c", "x"}, {"b", "c", "d", "x"}, {"b", "d", "x"}}));
}

TEST_F(PowerCut, FewChangedBlocksGiveEverySubsetAndManyASeededSampleWithEachAloneAndAlternate) {
  struct Case {
    std::size_t blocks;
    std::uint64_t seed;
  };
  // 3 and 10 blocks are few enough for every subset; 12 and 17 are sampled. 17 blocks also reach
  // into a third page.
  for (const Case c : {Case{3, 1}, Case{10, 1}, Case{12, 1}, Case{12, 7}, Case{17, 1}}) {
    SCOPED_TRACE(std::to_string(c.blocks) + " blocks, seed " + std::to_string(c.seed));
    const std::string old_bytes = std::string(c.blocks * 512, 'o');
    ASSERT_TRUE(scratch_.write("f", old_bytes));
    support::PowerCutFileSystem pc(scratch_.dir());
    write_through(pc, path("f"), std::string(c.blocks * 512, 'n'), 0, false);
    pc.cut();
    support::ExploreOptions options;
    options.seed = c.seed;
    const std::set<std::string> states = contents_of(pc.crash_states(options), "f");
    if (c.blocks <= 10) {
      // Every block is old or new on its own: 8 states for 3 blocks, 1024 for 10.
      EXPECT_EQ(states.size(), std::size_t{1} << c.blocks);
      continue;
    }
    // Eight 512-byte blocks make a 4096-byte page, rounded up: 12 blocks take 2 pages, 17 take 3.
    const std::size_t pages = (c.blocks + 7) / 8;
    // All old and all new, each block alone, each page alone, the two alternating patterns and 256
    // drawn states: at most 274 for 12 blocks and 280 for 17. It is a ceiling because equal states
    // merge in the set; with 17 blocks the third page alone is the same state as block 16 alone.
    EXPECT_LE(states.size(), 2 + c.blocks + pages + 2 + 256);
    EXPECT_GT(states.size(), 2 + c.blocks + pages + 2 + 200);  // the sample: mostly new states
    std::string even, odd;
    for (std::size_t i = 0; i < c.blocks; ++i) {
      std::string alone = old_bytes;
      alone.replace(i * 512, 512, std::string(512, 'n'));
      EXPECT_EQ(states.count(alone), 1u) << "block " << i << " alone";
      even += blocks_of(i % 2 == 0 ? "n" : "o");
      odd += blocks_of(i % 2 == 1 ? "n" : "o");
    }
    for (const std::string& must : {old_bytes, std::string(c.blocks * 512, 'n'), even, odd}) {
      EXPECT_EQ(states.count(must), 1u);
    }
    // The second page alone, the first and third old (as the page cache may write back).
    if (c.blocks > 16) {
      // Bytes 4096 to 8191 are new, which is blocks 8 to 15.
      const std::string page_one =
          old_bytes.substr(0, 4096) + std::string(4096, 'n') + old_bytes.substr(8192);
      EXPECT_EQ(states.count(page_one), 1u);
    }
    // The same seed draws the same sample; another seed another one.
    EXPECT_EQ(contents_of(pc.crash_states(options), "f"), states);
    options.seed = c.seed + 1;
    EXPECT_NE(contents_of(pc.crash_states(options), "f"), states);
  }
}

TEST_F(PowerCut, AJournalIsWholeOrCutNeverBlockByBlock) {
  support::PowerCutFileSystem pc(scratch_.dir());
  platform::FileHandle j;
  ASSERT_TRUE(pc.create_exclusive(path("f.journal"), 0600, j).ok());
  // 33 full blocks and 3 bytes in a last one. Each block has its own character, so a block lost or
  // out of place would show.
  const std::string bytes = blocks_of("0123456789abcdefghijklmnopqrstuvw") + "end";
  ASSERT_TRUE(platform::write_all(pc, j, bytes.data(), bytes.size(), 0).ok());
  pc.cut();
  (void)pc.close(j);
  std::string torn = bytes;
  torn.replace(17 * 512, 512, std::string(512, '\0'));  // the middle one of its 34 blocks
  // Nothing was synced, so the name itself may be missing. Otherwise the file is empty, lacks its
  // last block, has a zeroed middle block or is whole: five states, not the subsets of 34 blocks.
  EXPECT_EQ(contents_of(pc.crash_states(), "f.journal"),
            (std::set<std::string>{"-", "", bytes.substr(0, 33 * 512), torn, bytes}));
}

TEST_F(PowerCut, ARestoredStateKeepsEachFileOnItsOwnInodeWithOneName) {
  ASSERT_TRUE(scratch_.write("data", blocks_of("oo")));
  struct stat before {};
  ASSERT_EQ(::stat(path("data").c_str(), &before), 0);
  support::PowerCutFileSystem pc(scratch_.dir());
  write_through(pc, path("data"), blocks_of("nn"), 0, false);
  platform::FileHandle side;
  ASSERT_TRUE(pc.create_exclusive(path("side"), 0600, side).ok());
  ASSERT_TRUE(platform::write_all(pc, side, "s", 1, 0).ok());
  // The side file's bytes are synced but its name is not, so it adds just one choice, there or
  // not, which doubles the four states of the data.
  ASSERT_TRUE(pc.sync(side).ok());
  pc.cut();
  (void)pc.close(side);
  const std::vector<CrashState> states = pc.crash_states();
  ASSERT_EQ(states.size(), 8u);  // 4 choices of the data's blocks, with the side file or not
  // The second round puts the first state back over the last one, so restoring must also work
  // backwards, from later states to earlier ones.
  for (int round = 0; round < 2; ++round) {
    for (const CrashState& s : states) {
      SCOPED_TRACE(s.description);
      // A file that belongs to no state: restore() has to remove it, or the list of names below
      // would not match.
      ASSERT_TRUE(scratch_.write("litter", "made by the program run on the state"));
      pc.restore(s);
      std::vector<std::string> expected;
      for (const CrashState::Entry& e : s.entries) {
        expected.push_back(e.name);
        EXPECT_EQ(scratch_.read(e.name), e.bytes);
      }
      // `expected` is not sorted here, so this also holds the entries of a state to name order.
      EXPECT_EQ(names(), expected);
      struct stat now {};
      ASSERT_EQ(::stat(path("data").c_str(), &now), 0);
      // The same inode as before the first restore: the data file is written in place, not
      // replaced by a new file. The single link shows that no second name is left on it.
      EXPECT_EQ(now.st_ino, before.st_ino);
      EXPECT_EQ(now.st_nlink, 1u);
    }
  }
}

}  // namespace
