// Power cuts through the storage seam: an operation on the student file stopped at each of
// its calls, then everything not made durable dropped, as a machine losing power would
// find its disk. The table is then exactly as before or exactly as after, and a change the
// operation reported done is never lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/records.h"
#include "studentfile/alumno.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/power_cut_file_system.h"
#include "support/scratch_dir.h"

using studentfile::alumno;
using studentfile::close_file;
using studentfile::delete_record;
using studentfile::DeleteResult;
using studentfile::empty_alumno;
using studentfile::FileOptions;
using studentfile::insertar;
using studentfile::InsertResult;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::open_file;
using studentfile::open_or_create;
using studentfile::StudentFile;

namespace {

namespace fs = std::filesystem;
using support::file_image;
using support::Stored;

// ---- The power-cut file system itself ----

class PowerCut : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
  std::string path(const std::string& name) const { return scratch_.path(name); }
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
  support::PowerCutFileSystem pc;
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
  pc.cut();
  EXPECT_FALSE(pc.sync(old_file).ok());
  EXPECT_FALSE(pc.sync_directory(scratch_.dir()).ok());
  for (platform::FileHandle* h : {&old_file, &kept, &lost}) (void)pc.close(*h);
  EXPECT_EQ(names(), (std::vector<std::string>{"kept", "lost", "old", "there"}));
  pc.drop_unsynced();
  EXPECT_EQ(names(), (std::vector<std::string>{"gone", "kept", "moved", "old"}));
  EXPECT_EQ(scratch_.read("old"), "old bytes");
  EXPECT_EQ(scratch_.read("kept"), "synced");
  EXPECT_EQ(scratch_.read("gone"), "removed, never synced");
  EXPECT_EQ(scratch_.read("moved"), "renamed, never synced");
}

// ---- Operations cut at every call ----

const Stored kAna{111, 1000, "Ana", "Perez", "Lopez"};
const Stored kLuis{1, 254, "Luis", "Rey", "Diaz"};
const Stored kEva{5, 5, "Eva", "Sol", "Mar"};

// One change to the student file, as the program makes it.
struct Operation {
  const char* name;
  std::optional<std::string> before;  // the file before; none when it does not exist
  // Makes the change on the file at `path`; true when it reported the change done.
  std::function<bool(const std::string& path, const FileOptions& options)> run;
  std::string after;  // the table once it is done
  // Tables a cut may also leave, for an operation made of two steps: the first one done.
  std::vector<std::string> between = {};
};

bool add(const std::string& path, const FileOptions& options, const Stored& s) {
  StudentFile fp;
  if (!open_or_create(fp, path, options)) return false;
  alumno reg = empty_alumno();
  reg.ci = s.ci;
  std::snprintf(reg.nombre, sizeof reg.nombre, "%s", s.nombre.c_str());
  std::snprintf(reg.appat, sizeof reg.appat, "%s", s.appat.c_str());
  std::snprintf(reg.apmat, sizeof reg.apmat, "%s", s.apmat.c_str());
  reg.borrado = 1;
  const bool stored = insertar(fp, reg) == InsertResult::kStored;
  close_file(fp);
  return stored;
}

bool remove(const std::string& path, const FileOptions& options, std::uint32_t ci) {
  StudentFile fp;
  if (!open_file(fp, path, "rb+", options)) return false;
  alumno shown = empty_alumno();
  std::int16_t slot = -1;
  const bool deleted = localizar(fp, ci, shown, slot) == LookupResult::kFound &&
                       delete_record(fp, slot, shown) == DeleteResult::kDeleted;
  close_file(fp);
  return deleted;
}

bool command(cmd::CommandFunction run, const std::vector<std::string>& args,
             const std::string& path, const FileOptions& options, const std::string& input = "") {
  return support::run_command(run, path, options, args, input).status == cmd::kSuccess;
}

Stored deleted(Stored s) {
  s.borrado = 0;
  return s;
}

Stored at(Stored s, int slot) {
  s.slot = slot;
  return s;
}

std::vector<Operation> operations() {
  return {
      {"add", file_image({kAna}),
       [](const std::string& p, const FileOptions& o) { return add(p, o, kEva); },
       file_image({kAna, kEva})},
      {"add creating the file", std::nullopt,
       [](const std::string& p, const FileOptions& o) { return add(p, o, kEva); },
       file_image({kEva})},
      {"delete", file_image({kAna, kEva}),
       [](const std::string& p, const FileOptions& o) { return remove(p, o, 1000); },
       file_image({deleted(kAna), kEva})},
      {"purge", file_image({{0, 127, "Borrado", "A", "B", 0}, kLuis, deleted(kEva), kAna}),
       [](const std::string& p, const FileOptions& o) {
         return command(cmd::purge_command, {}, p, o);
       },
       file_image({at(kLuis, 0), kAna})},
      // A purge that moves a record into the slot of a deleted one (wrapping round to its
      // home, 124), then the delete of that record. Were the journal's removal lost to the
      // cut, it would come back to a table that looks like its new one cut off inside
      // slot 124 (the delete cleared one byte, which is 0 in the old table there), and
      // copying it in would undo the delete.
      {"purge, then delete the record it moved",
       file_image({{124, 124, "Borrado", "Uno", "Dos", 0}, {0, 251, "Ana", "Perez", "Lopez"}}),
       [](const std::string& p, const FileOptions& o) {
         return command(cmd::purge_command, {}, p, o) && remove(p, o, 251);
       },
       file_image({{124, 251, "Ana", "Perez", "Lopez", 0}}),
       {file_image({{124, 251, "Ana", "Perez", "Lopez"}})}},
      {"import", file_image({kAna}),
       [](const std::string& p, const FileOptions& o) {
         return command(cmd::import_command, {"-"}, p, o,
                        "ci,nombre,appat,apmat\r\n1000,Ana,Perez,Lopez\r\n5,Eva,Sol,Mar\r\n"
                        "254,Luis,Rey,Diaz\r\n");
       },
       file_image({kAna, kEva, {0, 254, "Luis", "Rey", "Diaz"}})},
      {"import creating the file", std::nullopt,
       [](const std::string& p, const FileOptions& o) {
         return command(cmd::import_command, {"-"}, p, o,
                        "ci,nombre,appat,apmat\r\n5,Eva,Sol,Mar\r\n");
       },
       file_image({kEva})},
  };
}

// The table a file holds: a missing file is the empty table, as import and the add screen
// take it.
std::string table_of(const std::string& path) {
  if (!fs::exists(path)) return file_image({});
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(PowerCut, AtEveryCallOfAnOperationTheTableIsBeforeOrAfterAndADoneChangeStays) {
  const std::string file = path("alumno.dat");
  const auto prepare = [&](const Operation& op) {
    for (const auto& e : fs::directory_iterator(scratch_.dir())) fs::remove_all(e.path());
    if (op.before) {
      ASSERT_TRUE(scratch_.write("alumno.dat", *op.before));
    }
  };
  for (const Operation& op : operations()) {
    SCOPED_TRACE(op.name);
    // Run through without a cut: how many calls it makes.
    prepare(op);
    long calls = 0;
    {
      support::PowerCutFileSystem whole;
      ASSERT_TRUE(op.run(file, support::file_options(whole)));
      calls = whole.calls();
    }
    ASSERT_EQ(table_of(file), op.after);
    const std::string before = op.before ? *op.before : file_image({});
    // The cut at each call, and after the last one (the change reported done).
    for (long n = 1; n <= calls + 1; ++n) {
      SCOPED_TRACE("cut at call " + std::to_string(n) + " of " + std::to_string(calls));
      prepare(op);
      support::PowerCutFileSystem pc;
      bool done = false;
      pc.cut_at(n);
      done = op.run(file, support::file_options(pc));
      pc.cut();
      pc.drop_unsynced();
      // The next writer to start ends what the operation left.
      if (fs::exists(file)) {
        StudentFile fp;
        ASSERT_TRUE(open_file(fp, file, "rb+", support::real_file_options()))
            << fp.failure().to_string();
        close_file(fp);
      }
      const std::string now = table_of(file);
      const bool between = std::find(op.between.begin(), op.between.end(), now) != op.between.end();
      EXPECT_TRUE(now == before || now == op.after || between)
          << "neither the table before nor after";
      if (done) {
        EXPECT_EQ(now, op.after) << "a change reported done was lost";
      }
      EXPECT_FALSE(fs::exists(file + ".journal"));
    }
  }
}

}  // namespace
