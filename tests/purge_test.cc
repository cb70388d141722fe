// `alumnos purge` in process: every live record stays reachable and every deleted slot is
// freed, on tables shaped by real use; what purge refuses; and the journal: a purge cut
// off at each of its writes and syncs loses nothing once the file is opened again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/posix/file_system.h"
#include "studentfile/alumno.h"
#include "studentfile/journal.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/real_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"

using studentfile::alumno;
using studentfile::calcular_direccion;
using studentfile::decode_alumno;
using studentfile::delete_record;
using studentfile::DeleteResult;
using studentfile::empty_alumno;
using studentfile::encode_alumno;
using studentfile::kFitBlockBytes;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::max;
using studentfile::never_used;
using studentfile::StudentFile;
using studentfile::t_reg;

namespace {

namespace fs = std::filesystem;
using support::file_image;
using support::Stored;

using support::Outcome;

class PurgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  std::string path(const std::string& name = "alumno.dat") const { return scratch_.path(name); }
  void write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(scratch_.write(name, bytes));
  }
  std::string read(const std::string& name = "alumno.dat") const { return scratch_.read(name); }
  // Runs purge on the file over `fs` (the real file system unless given).
  Outcome purge(platform::FileSystem& fs = support::posix_file_system()) {
    const Outcome r = support::run_command(cmd::purge_command, path(), support::file_options(fs));
    EXPECT_EQ(r.out, "");
    return r;
  }

  support::ScratchDir scratch_;
};

alumno record_of(const std::string& image, int slot) {
  return decode_alumno(reinterpret_cast<const unsigned char*>(image.data()) + slot * t_reg);
}

std::string bytes_of(const alumno& r) {
  unsigned char raw[t_reg];
  encode_alumno(r, raw);
  return std::string(reinterpret_cast<char*>(raw), t_reg);
}

// The live records of an image, by CI, as their 66 bytes.
std::map<std::uint32_t, std::string> live_of(const std::string& image) {
  std::map<std::uint32_t, std::string> live;
  for (int slot = 0; slot < max; ++slot) {
    const alumno r = record_of(image, slot);
    if (r.borrado == 1) live[r.ci] = bytes_of(r);
  }
  return live;
}

// Every live record of `live` found by localizar in the file, with all its 66 bytes.
void expect_all_found(const std::string& file, const std::map<std::uint32_t, std::string>& live) {
  StudentFile fp;
  ASSERT_TRUE(fp.open(file, "rb", support::real_file_options()));
  for (const auto& [ci, bytes] : live) {
    alumno found = empty_alumno();
    std::int16_t slot = -1;
    ASSERT_EQ(localizar(fp, ci, found, slot), LookupResult::kFound) << "CI " << ci;
    EXPECT_EQ(bytes_of(found), bytes) << "CI " << ci;
  }
  fp.close();
}

// Tables made by use: records stored by insertar and some deleted, seeded, up to full.
std::string used_table(unsigned seed, int stores, int deletes_per_ten) {
  std::mt19937 random(seed);
  std::string image(support::kFileBytes, '\0');
  std::vector<int> live_slots;
  for (int n = 0; n < stores; ++n) {
    // Insert CI by the probe over the image (CIs clustered on a few homes).
    const std::uint32_t ci = 1 + (random() % 6) * 127 + random() % 40 + 1000 * (random() % 3);
    const int home = calcular_direccion(ci);
    int slot = home, steps = 0;
    bool taken = false;
    for (; steps < max; ++steps, slot = (slot + 1) % max) {
      const alumno r = record_of(image, slot);
      if (r.ci == ci) {
        taken = r.borrado == 1;
        break;
      }
      if (r.ci == 0) break;
    }
    if (taken || steps == max) continue;
    alumno reg = empty_alumno();
    reg.ci = ci;
    std::snprintf(reg.nombre, sizeof reg.nombre, "n%u", ci);
    std::snprintf(reg.appat, sizeof reg.appat, "p%d", n);
    reg.borrado = 1;
    image.replace(static_cast<std::size_t>(slot) * t_reg, t_reg, bytes_of(reg));
    if (static_cast<int>(random() % 10) < deletes_per_ten) {
      reg.borrado = 0;
      image.replace(static_cast<std::size_t>(slot) * t_reg, t_reg, bytes_of(reg));
    }
  }
  return image;
}

TEST_F(PurgeTest, KeepsEveryLiveRecordReachableAndFreesEveryDeletedSlot) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::string before = used_table(seed, 60 + static_cast<int>(seed) * 3, 2 + seed % 6);
    write("alumno.dat", before);
    const auto live = live_of(before);
    long deleted = 0;
    for (int slot = 0; slot < max; ++slot) {
      const alumno r = record_of(before, slot);
      deleted += r.borrado == 0 && r.ci != 0;
    }
    const Outcome r = purge();
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string after = read();
    ASSERT_EQ(after.size(), support::kFileBytes);
    EXPECT_EQ(live_of(after), live);
    int never_used = 0;
    for (int slot = 0; slot < max; ++slot) {
      const alumno s = record_of(after, slot);
      EXPECT_FALSE(s.borrado == 0 && s.ci != 0) << "a deleted record in slot " << slot;
      if (s.borrado == 0) {
        ++never_used;
        EXPECT_EQ(bytes_of(s), std::string(t_reg, '\0')) << "slot " << slot;
      }
    }
    EXPECT_EQ(never_used, max - static_cast<int>(live.size()));
    expect_all_found(path(), live);
    if (deleted > 0) {
      EXPECT_EQ(read("alumno.dat.bak"), before);
      EXPECT_EQ(r.err, "alumnos: " + path() + ": conservados " + std::to_string(live.size()) +
                           ", liberados " + std::to_string(deleted) + " (copia en " +
                           fs::canonical(path()).string() + ".bak)\n");
    }
    EXPECT_FALSE(fs::exists(path("alumno.dat.journal")));
    // A second purge finds nothing to free and writes nothing.
    fs::remove(path("alumno.dat.bak"));
    const Outcome again = purge();
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(again.err, "alumnos: " + path() + ": conservados " + std::to_string(live.size()) +
                             ", liberados 0\n");
    EXPECT_EQ(read(), after);
    EXPECT_FALSE(fs::exists(path("alumno.dat.bak")));
  }
}

TEST_F(PurgeTest, RecordsAtHomeStayWhereTheyAre) {
  write("alumno.dat", file_image({{0, 127, "a", "b", "c", 0},
                                  {1, 254, "d", "e", "f"},
                                  {2, 2, "g", "h", "i"},  // at home
                                  {3, 381, "j", "k", "l"}}));
  ASSERT_EQ(purge().status, 0);
  EXPECT_EQ(read(),
            file_image({{0, 254, "d", "e", "f"}, {1, 381, "j", "k", "l"}, {2, 2, "g", "h", "i"}}));
}

TEST_F(PurgeTest, AShortFileIsBackedUpAsItIsAndMadeFullSize) {
  std::string image = file_image({{3, 3, "a", "b", "c", 0}, {5, 5, "d", "e", "f"}});
  image.resize(6 * t_reg);
  write("alumno.dat", image);
  ASSERT_EQ(purge().status, 0);
  EXPECT_EQ(read("alumno.dat.bak"), image);
  EXPECT_EQ(read(), file_image({{5, 5, "d", "e", "f"}}));
}

TEST_F(PurgeTest, BytesAfterTheTableAreLeftAlone) {
  const std::string tail = "tail bytes";
  write("alumno.dat", file_image({{3, 3, "a", "b", "c", 0}}) + tail);
  ASSERT_EQ(purge().status, 0);
  EXPECT_EQ(read(), file_image({}) + tail);
}

TEST_F(PurgeTest, RefusesWhatItCannotPlaceAndWritesNothing) {
  struct Case {
    const char* name;
    std::vector<Stored> records;
    std::string message;
  } cases[] = {
      {"two live records of one CI",
       {{5, 5, "a", "b", "c"}, {6, 5, "d", "e", "f"}, {7, 7, "x", "y", "z", 0}},
       "slot 6: el CI 5 no se puede colocar (CI repetido)"},
      {"a borrado other than 0 or 1",
       {{5, 5, "a", "b", "c", 2}, {7, 7, "x", "y", "z", 0}},
       "slot 5: borrado 2 no es 0 ni 1"},
      {"a live CI 0 where slot 0 is taken",
       {{0, 127, "a", "b", "c"}, {9, 0, "cero", "b", "c"}, {7, 7, "x", "y", "z", 0}},
       "slot 9: el CI 0 no se puede colocar (CI 0 con el slot 0 ocupado)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string image = file_image(c.records);
    write("alumno.dat", image);
    const Outcome r = purge();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "alumnos: " + path() + ": " + c.message + "\nalumnos: " + path() +
                         ": nada purgado; vea alumnos check\n");
    EXPECT_EQ(read(), image);
    EXPECT_FALSE(fs::exists(path("alumno.dat.bak")));
  }
}

TEST_F(PurgeTest, ALiveCiZeroKeepsSlotZeroWhenItIsFree) {
  write("alumno.dat", file_image({{9, 0, "cero", "b", "c"}, {3, 3, "x", "y", "z", 0}}));
  ASSERT_EQ(purge().status, 0);
  EXPECT_EQ(read(), file_image({{0, 0, "cero", "b", "c"}}));
}

TEST_F(PurgeTest, ARunningCopySeesThePurgedTableAndDeletesAMovedRecordWhereItNowStands) {
  write("alumno.dat", file_image({{0, 127, "a", "b", "c", 0}, {1, 254, "d", "e", "f"}}));
  StudentFile screen;  // a delete screen open since before the purge
  ASSERT_TRUE(screen.open(path(), "rb+", support::real_file_options()));
  alumno shown = empty_alumno();
  std::int16_t slot = -1;
  ASSERT_EQ(localizar(screen, 254, shown, slot), LookupResult::kFound);
  ASSERT_EQ(slot, 1);
  ASSERT_EQ(purge().status, 0);
  alumno found = empty_alumno();
  std::int16_t now_at = -1;
  ASSERT_EQ(localizar(screen, 254, found, now_at), LookupResult::kFound);
  EXPECT_EQ(now_at, 0);
  // The slot shown (1) is free now: the record is deleted in slot 0, once.
  EXPECT_EQ(delete_record(screen, slot, shown), DeleteResult::kDeleted);
  EXPECT_EQ(read(), file_image({{0, 254, "d", "e", "f", 0}}));
  EXPECT_EQ(delete_record(screen, slot, shown), DeleteResult::kNotFound);
  screen.close();
}

}  // namespace

namespace {

// ---- A purge cut off at each of its changes ----

// The real file system, cut at the n-th change it is asked for (a write, a
// sync, a file made, renamed or removed, a folder synced), counting from 1:
//   kill:  that change and every later one fail, as when the program is killed there (what
//          was written before stays: the system has it);
//   tear:  as kill, but a write cut there writes its first `torn` bytes first;
//   fail:  that one change fails and the purge goes on handling the failure.
class CutFileSystem : public platform::FileSystemWrapper {
 public:
  enum Mode { kill, tear, fail };
  CutFileSystem(long cut_at, Mode mode, std::size_t torn = 0)
      : FileSystemWrapper(support::posix_file_system()),
        cut_at_(cut_at),
        mode_(mode),
        torn_(torn) {}
  long changes() const { return changes_; }

  platform::FileStatus pwrite(const platform::FileHandle& f, const void* b, std::size_t n,
                              std::uint64_t o, std::size_t& d) override {
    if (cut(f.path)) {
      if (mode_ == tear && changes_ == cut_at_ && torn_ < n) {
        (void)FileSystemWrapper::pwrite(f, b, torn_, o, d);
      }
      d = 0;
      return refused(f.path);
    }
    return FileSystemWrapper::pwrite(f, b, n, o, d);
  }
  platform::FileStatus sync(const platform::FileHandle& f) override {
    return cut(f.path) ? refused(f.path) : FileSystemWrapper::sync(f);
  }
  platform::FileStatus create_exclusive(const std::string& p, unsigned m,
                                        platform::FileHandle& o) override {
    return cut(p) ? refused(p) : FileSystemWrapper::create_exclusive(p, m, o);
  }
  platform::FileStatus unlink(const std::string& p) override {
    return cut(p) ? refused(p) : FileSystemWrapper::unlink(p);
  }
  platform::FileStatus rename(const std::string& a, const std::string& b) override {
    return cut(b) ? refused(b) : FileSystemWrapper::rename(a, b);
  }
  platform::FileStatus sync_directory(const std::string& d) override {
    return cut(d) ? refused(d) : FileSystemWrapper::sync_directory(d);
  }

 private:
  // Counts one change; true when it is cut.
  bool cut(const std::string&) {
    ++changes_;
    if (mode_ == fail) return changes_ == cut_at_;
    return changes_ >= cut_at_;
  }
  static platform::FileStatus refused(const std::string& path) {
    return platform::FileStatus::failure(platform::FileOp::kWrite, EIO, path);
  }
  long cut_at_;
  Mode mode_;
  std::size_t torn_;
  long changes_ = 0;
};

TEST_F(PurgeTest, APurgeCutAtEachChangeLosesNothingOnceTheFileIsOpenedAgain) {
  const std::string before = used_table(7, 120, 4);
  const auto live = live_of(before);
  // The table the purge makes, from one purge that runs through.
  write("alumno.dat", before);
  long changes = 0;
  {
    CutFileSystem whole(1 << 30, CutFileSystem::kill);
    ASSERT_EQ(purge(whole).status, 0);
    changes = whole.changes();
  }
  const std::string after = read();
  ASSERT_NE(after, before);
  ASSERT_GE(changes, 8);  // backup, journal, table, journal removed: writes, syncs, names

  // A write torn at the first block boundary past the first byte the purge changes, and at
  // the boundary halfway through the bytes it changes, so that the table is left part old
  // and part new. A cut tears a write only between 512-byte blocks.
  std::size_t first = 0, last = after.size();
  while (before[first] == after[first]) ++first;
  while (before[last - 1] == after[last - 1]) --last;
  const auto block = [](std::size_t at) { return at / kFitBlockBytes * kFitBlockBytes; };
  struct Cut {
    CutFileSystem::Mode mode;
    std::size_t torn;
    std::string name;
  } cuts[] = {{CutFileSystem::kill, 0, "killed"},
              {CutFileSystem::tear, block(first) + kFitBlockBytes,
               "killed in a write just past its first change"},
              {CutFileSystem::tear, block((first + last) / 2), "killed in a write halfway"},
              {CutFileSystem::fail, 0, "one change failing"}};
  for (const Cut& c : cuts) {
    for (long n = 1; n <= changes; ++n) {
      SCOPED_TRACE(c.name + " at change " + std::to_string(n));
      for (const char* side : {"alumno.dat.bak", "alumno.dat.bak.new", "alumno.dat.journal"}) {
        fs::remove(path(side));
      }
      write("alumno.dat", before);
      {
        CutFileSystem cut(n, c.mode, c.torn);
        (void)purge(cut);  // its status may say either: what matters is what the file holds
      }
      // A copy that may only read sees the old or the new table and changes nothing; the
      // next writer's start ends what the purge left.
      const std::string left = read();
      expect_all_found(path(), live);
      EXPECT_EQ(read(), left);
      {
        StudentFile fp;
        ASSERT_TRUE(fp.open(path(), "rb+", support::real_file_options()))
            << fp.failure().to_string();
        fp.close();
      }
      const std::string now = read();
      EXPECT_TRUE(now == before || now == after) << "the table is neither the old nor the new";
      EXPECT_FALSE(fs::exists(path("alumno.dat.journal")));
      expect_all_found(path(), live);
    }
  }
}

}  // namespace

namespace {

// ---- An import cut off at each of its changes ----

TEST_F(PurgeTest, AnImportCutAtEachChangeStoresAllOfTheListOrNone) {
  const std::string before = used_table(11, 60, 3);
  const std::string list =
      "ci,nombre,appat,apmat\n900001,Ana,Perez,Lopez\n900128,Eva,Paz,Sol\n900255,Luis,Rey,Diaz\n";
  const auto import = [&](platform::FileSystem& fs) {
    return support::run_command(cmd::import_command, path(), support::file_options(fs), {"-"}, list)
        .status;
  };
  write("alumno.dat", before);
  long changes = 0;
  {
    CutFileSystem whole(1 << 30, CutFileSystem::kill);
    ASSERT_EQ(import(whole), 0);
    changes = whole.changes();
  }
  const std::string after = read();
  ASSERT_NE(after, before);
  for (const CutFileSystem::Mode mode :
       {CutFileSystem::kill, CutFileSystem::tear, CutFileSystem::fail}) {
    for (long n = 1; n <= changes; ++n) {
      SCOPED_TRACE("mode " + std::to_string(mode) + " at change " + std::to_string(n));
      for (const char* side : {"alumno.dat.bak", "alumno.dat.bak.new", "alumno.dat.journal"}) {
        fs::remove(path(side));
      }
      write("alumno.dat", before);
      {
        CutFileSystem cut(n, mode, 8 * kFitBlockBytes);
        (void)import(cut);
      }
      {
        StudentFile fp;
        ASSERT_TRUE(fp.open(path(), "rb+", support::real_file_options()))
            << fp.failure().to_string();
      }
      const std::string now = read();
      EXPECT_TRUE(now == before || now == after) << "part of the list stored";
      EXPECT_FALSE(fs::exists(path("alumno.dat.journal")));
      // A failure cleans up after itself; a kill may leave the backup's temporary, which
      // the next rewrite replaces (and which is no more readable than the file).
      if (mode == CutFileSystem::fail) {
        EXPECT_FALSE(fs::exists(path("alumno.dat.bak.new")));
      }
    }
  }
}

}  // namespace
