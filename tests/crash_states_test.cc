// Every state a power cut can leave, for each change the program makes to the student file:
// the change is run on the power-cut file system, cut at each of its calls in turn; at each
// cut every state the disk may hold is put in the folder (any subset of the unsynced blocks,
// any first few of the unsynced name changes: support/power_cut_file_system.h), and there
// the next start runs readers (export, show, check) and a writer (an add). Each of them must
// see the table exactly as it was before the change or exactly as after it, the same one,
// and a change the program reported done must be the one they see. No journal may be left.
//
// But one: where a write of the table stopped inside a block and the power went before the
// rest was written, the state may hold that block part old, part new, a table that is
// neither. Its journal is then stale, by design (a journal is applied only over a table
// whose every block is its old or its new one's): readers go on with a warning, every
// change is refused naming the journal, check reports it, nothing removes it; and once
// FILE.bak is copied back over the file, as the refusal says, the next start sees the
// table after the change, and the journal is gone.
//
// The sample of blocks drawn where there are too many for every subset is seeded:
// ALUMNOS_CRASH_SEED sets the seed, ALUMNOS_CRASH_SAMPLES the size of the sample; a failure
// names both.
#include <gtest/gtest.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "platform/posix/file_system.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/power_cut_file_system.h"
#include "support/real_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"

using studentfile::FileOptions;

namespace {

namespace fs = std::filesystem;
using support::CrashState;
using support::file_image;
using support::Outcome;
using support::Stored;

// The real file system with syncs that cost nothing: under the power-cut file system, which
// keeps what is durable itself, and under the commands run on a state, which is not cut
// again. (A sync of a real disk costs milliseconds, and there are thousands of states.)
class FreeSyncs : public platform::FileSystemWrapper {
 public:
  FreeSyncs() : FileSystemWrapper(support::posix_file_system()) {}
  platform::FileStatus sync(const platform::FileHandle&) override { return {}; }
  platform::FileStatus sync_directory(const std::string&) override { return {}; }
};

// The file systems a change runs on, below the power cut.
enum class Kind {
  kLocal,      // the real one: a new file is made unnamed, then linked
  kNoUnnamed,  // without unnamed files (as NFS): made under a hidden temporary name
  kFat,        // without unnamed files or hard links: made under its own name
};

// A write that does less than it was asked: the nth pwrite of a change stops after `bytes`
// (and the program writes the rest with another).
struct ShortWrite {
  int nth = 0;  // 0: none
  std::size_t bytes = 0;
};

class Below {
 public:
  Below(Kind kind, ShortWrite short_write) : faulty_(free_) {
    if (kind != Kind::kLocal) faulty_.fail_from(support::FsCall::kCreateUnnamed, 1, EOPNOTSUPP);
    if (kind == Kind::kFat) faulty_.fail_from(support::FsCall::kLink, 1, EPERM);
    if (short_write.nth > 0) {
      faulty_.short_nth(support::FsCall::kPwrite, short_write.nth, short_write.bytes);
    }
  }
  platform::FileSystem& fs() { return faulty_; }

 private:
  FreeSyncs free_;
  support::FaultyFileSystem faulty_;
};

std::uint64_t seed() {
  const char* s = std::getenv("ALUMNOS_CRASH_SEED");
  return s != nullptr ? std::strtoull(s, nullptr, 10) : 2027;
}

std::size_t samples() {
  const char* s = std::getenv("ALUMNOS_CRASH_SAMPLES");
  return s != nullptr ? std::strtoull(s, nullptr, 10) : 256;
}

// The table a file holds: a missing file is the empty table, as import and the add screen
// take it.
std::string table_of(const std::string& path) {
  if (!fs::exists(path)) return file_image({});
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the next start sees on a state: a reader's and a writer's results, and the table
// the writer leaves.
struct Seen {
  Outcome exported, shown, checked, written;
  std::string table;
  bool journal_left = false;

  bool same_as(const Seen& other) const {
    return exported.status == other.exported.status && exported.out == other.exported.out &&
           shown.status == other.shown.status && shown.out == other.shown.out &&
           checked.status == other.checked.status && checked.out == other.checked.out &&
           written.status == other.written.status && table == other.table;
  }
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
  return os << "export: " << s.exported << "\nshow: " << s.shown << "\ncheck: " << s.checked
            << "\nadd: " << s.written;
}

Seen next_start(const std::string& file) {
  FreeSyncs real;
  const FileOptions options = support::file_options(real);
  Seen seen;
  seen.exported = support::run_command(cmd::export_command, file, options);
  seen.shown = support::run_command(cmd::show_command, file, options, {"1000"});
  seen.checked = support::run_command(cmd::check_command, file, options);
  seen.written =
      support::run_command(cmd::add_command, file, options, {"77777", "Prueba", "De", "Escritura"});
  seen.table = table_of(file);
  seen.journal_left = fs::exists(file + ".journal");
  return seen;
}

// ---- The changes ----

const Stored kAna{111, 1000, "Ana", "Perez", "Lopez"};
const Stored kLuis{1, 254, "Luis", "Rey", "Diaz"};
const Stored kEva{5, 5, "Eva", "Sol", "Mar"};

Stored deleted(Stored s) {
  s.borrado = 0;
  return s;
}

Stored at(Stored s, int slot) {
  s.slot = slot;
  return s;
}

Stored renamed(Stored s, const char* nombre) {
  s.nombre = nombre;
  return s;
}

using Run = std::function<bool(const std::string& file, const FileOptions& options)>;

// One change to the student file, as the program makes it.
struct Change {
  std::string name = {};
  std::optional<std::string> before = {};  // the table before; none when there is no file
  Run run = {};                            // true when it reported the change done
  // The table once it is done; none: as the change run through leaves it (checked to
  // differ from the table before in more 512-byte blocks than every subset is tried for).
  std::optional<std::string> after = {};
  // Tables a cut may also leave, for a change made of two: the first one done.
  std::vector<std::string> between = {};
  Kind kind = Kind::kLocal;
  ShortWrite short_write = {};
  // Whether some states hold a block of the table part old, part new (see the top).
  bool half_written = false;
};

// For failure messages: its name.
void PrintTo(const Change& change, std::ostream* os) { *os << change.name; }

Run command(cmd::CommandFunction run, std::vector<std::string> args, std::string input = "") {
  return [run, args = std::move(args), input = std::move(input)](const std::string& file,
                                                                 const FileOptions& options) {
    return support::run_command(run, file, options, args, input).status == cmd::kSuccess;
  };
}

Run both(Run first, Run second) {
  return [first = std::move(first), second = std::move(second)](const std::string& file,
                                                                const FileOptions& options) {
    return first(file, options) && second(file, options);
  };
}

// A table whose purge moves a record in every other slot: in each pair of slots a deleted
// record at its home and a live one of the same home after it, which the purge brings home.
std::string table_with_pairs() {
  std::vector<Stored> records;
  for (int home = 1; home + 1 < support::kSlots; home += 2) {
    const auto ci = static_cast<std::uint32_t>(home);
    records.push_back({home, ci + 127 * 8, "Borrado", "B", "C", 0});
    records.push_back({home + 1, ci + 127 * 16, "Vivo" + std::to_string(home), "P", "M"});
  }
  return file_image(records);
}

// Sixty new students, their homes spread over the table.
std::string list_of_sixty() {
  std::string list = "ci,nombre,appat,apmat\n";
  for (int i = 0; i < 60; ++i) {
    list += std::to_string(5000 + 2 * i) + ",Nombre" + std::to_string(i) + ",Paterno,Materno\n";
  }
  return list;
}

std::vector<Change> changes() {
  const std::string import_three =
      "ci,nombre,appat,apmat\r\n1000,Ana,Perez,Lopez\r\n5,Eva,Sol,Mar\r\n254,Luis,Rey,Diaz\r\n";
  const std::string import_one = "ci,nombre,appat,apmat\r\n5,Eva,Sol,Mar\r\n";
  const Run add_eva = command(cmd::add_command, {"5", "Eva", "Sol", "Mar"});
  const Run import_sixty = command(cmd::import_command, {"-"}, list_of_sixty());
  return {
      {.name = "add",
       .before = file_image({kAna}),
       .run = add_eva,
       .after = file_image({kAna, kEva})},
      {.name = "add creating the file", .run = add_eva, .after = file_image({kEva})},
      {.name = "add creating the file without unnamed files",
       .run = add_eva,
       .after = file_image({kEva}),
       .kind = Kind::kNoUnnamed},
      {.name = "add creating the file on FAT",
       .run = add_eva,
       .after = file_image({kEva}),
       .kind = Kind::kFat},
      {.name = "delete",
       .before = file_image({kAna, kEva}),
       .run = command(cmd::delete_command, {"1000"}),
       .after = file_image({deleted(kAna), kEva})},
      {.name = "edit",
       .before = file_image({kAna, kEva}),
       .run = command(cmd::edit_command, {"1000", "--nombre=Anabel"}),
       .after = file_image({renamed(kAna, "Anabel"), kEva})},
      {.name = "undelete",
       .before = file_image({deleted(kAna), kEva}),
       .run = command(cmd::undelete_command, {"1000"}),
       .after = file_image({kAna, kEva})},
      {.name = "purge",
       .before = file_image({{0, 127, "Borrado", "A", "B", 0}, kLuis, deleted(kEva), kAna}),
       .run = command(cmd::purge_command, {}),
       .after = file_image({at(kLuis, 0), kAna})},
      {.name = "purge moving a record in every other slot",
       .before = table_with_pairs(),
       .run = command(cmd::purge_command, {})},
      // The table's write (its third, after the backup's and the journal's) stops 300 bytes
      // into block 11, in the middle of a record it moves.
      {.name = "purge moving a record in every other slot, the table's write stopping inside "
               "a block",
       .before = table_with_pairs(),
       .run = command(cmd::purge_command, {}),
       .short_write = {3, 5932},
       .half_written = true},
      // A purge that moves a record into the slot of a deleted one (wrapping round to its
      // home, 124), then the delete of that record: the delete clears one byte, which is 0
      // in the old table there, and a journal of the purge that came back must not undo it.
      {.name = "purge, then delete the record it moved",
       .before =
           file_image({{124, 124, "Borrado", "Uno", "Dos", 0}, {0, 251, "Ana", "Perez", "Lopez"}}),
       .run = both(command(cmd::purge_command, {}), command(cmd::delete_command, {"251"})),
       .after = file_image({{124, 251, "Ana", "Perez", "Lopez", 0}}),
       .between = {file_image({{124, 251, "Ana", "Perez", "Lopez"}})}},
      {.name = "import",
       .before = file_image({kAna}),
       .run = command(cmd::import_command, {"-"}, import_three),
       .after = file_image({kAna, kEva, {0, 254, "Luis", "Rey", "Diaz"}})},
      {.name = "import of sixty", .before = file_image({kAna}), .run = import_sixty},
      // The table's write (its second, after the journal's) stops 40 bytes into block 5,
      // whose bytes after those the import leaves as they were: the block is then the new
      // one's whole, and no state holds a block part old, part new.
      {.name = "import of sixty, the table's write stopping inside a block",
       .before = file_image({kAna}),
       .run = import_sixty,
       .short_write = {2, 2600}},
      {.name = "import creating the file",
       .run = command(cmd::import_command, {"-"}, import_one),
       .after = file_image({kEva})},
      {.name = "import creating the file without unnamed files",
       .run = command(cmd::import_command, {"-"}, import_one),
       .after = file_image({kEva}),
       .kind = Kind::kNoUnnamed},
      {.name = "import creating the file on FAT",
       .run = command(cmd::import_command, {"-"}, import_one),
       .after = file_image({kEva}),
       .kind = Kind::kFat},
  };
}

// How many 512-byte blocks of `a` differ from `b`'s.
std::size_t blocks_changed(const std::string& a, const std::string& b) {
  std::size_t changed = 0;
  for (std::size_t at = 0; at < a.size(); at += support::kDiskBlockBytes) {
    changed += a.compare(at, support::kDiskBlockBytes, b, at, support::kDiskBlockBytes) != 0;
  }
  return changed;
}

// Whether the table of `state` holds a block that is none of `tables`' there (the tables
// the change may leave): part old, part new, as a write of the table that stopped inside a
// block leaves it when the power goes before the rest is written.
bool half_written(const CrashState& state, const std::vector<std::string>& tables) {
  const std::string* bytes = state.bytes_of("alumno.dat");
  if (bytes == nullptr) return false;
  std::string table = bytes->substr(0, support::kFileBytes);
  table.resize(support::kFileBytes, '\0');
  for (std::size_t at = 0; at < table.size(); at += support::kDiskBlockBytes) {
    bool known = false;
    for (const std::string& t : tables) {
      known = known ||
              table.compare(at, support::kDiskBlockBytes, t, at, support::kDiskBlockBytes) == 0;
    }
    if (!known) return true;
  }
  return false;
}

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The states found wrong: how many, and what the first one was.
struct Verdict {
  long wrong = 0;
  std::string first;

  void found(const CrashState& state, const std::string& why) {
    if (wrong++ == 0) first = state.description + ":\n" + why;
  }

  // What the next start saw on `state` must be what it sees on one of the tables the
  // change may leave (`sides`, the last the table after it), that one when the change was
  // reported done; and no journal may be left.
  void judge(const CrashState& state, bool done, const Seen& seen, const std::vector<Seen>& sides) {
    std::size_t side = 0;
    while (side < sides.size() && !seen.same_as(sides[side])) ++side;
    std::ostringstream why;
    if (side == sides.size()) {
      why << "neither the table before nor after; " << seen;
    } else if (done && side != sides.size() - 1) {
      why << "a change reported done was lost";
    } else if (seen.journal_left) {
      why << "a journal was left; " << seen;
    } else {
      return;
    }
    found(state, why.str());
  }

  // On a state whose table is half written (`table`), its journal stale: readers warned,
  // changes refused naming it and FILE.bak, check reporting it, nothing removing it. And
  // once FILE.bak is copied back over the file, the next start (`mended`, none when there
  // was no FILE.bak) must see what it sees on the table after the change (`after`). `file`
  // is the file's real name, as the messages name it.
  void judge_half_written(const CrashState& state, bool done, const Seen& seen,
                          const std::string& table, const std::optional<Seen>& mended,
                          const Seen& after, const std::string& file) {
    const std::string journal = file + ".journal";
    const std::string warning =
        "alumnos: " + journal + ": diario no aplicado: la tabla quedo a medias";
    std::string refusal = "no se cambia nada mientras este ";
    refusal += journal;
    refusal += ": no encaja con la tabla (la tabla quedo a medias";
    std::string restore = "quitarlo deja la tabla a medias; restaurar ";
    restore += file;
    restore += ".bak con cp mientras este lo hace encajar";
    std::ostringstream why;
    if (done) {
      why << "a change reported done left its table half written";
    } else if (!has(seen.exported.err, warning) || !has(seen.shown.err, warning)) {
      why << "a reader was not warned of the journal; " << seen;
    } else if (seen.written.status != cmd::kFailure || !has(seen.written.err, refusal) ||
               !has(seen.written.err, restore)) {
      why << "the change was not refused for the journal; " << seen;
    } else if (seen.checked.status != cmd::kFailure || !has(seen.checked.out, journal)) {
      why << "check did not report the journal; " << seen;
    } else if (!seen.journal_left || seen.table != table) {
      why << "the journal was removed or the table changed; " << seen;
    } else if (!mended) {
      why << "no FILE.bak to copy back";
    } else if (!mended->same_as(after) || mended->journal_left) {
      why << "with FILE.bak copied back, not the table after the change; " << *mended;
    } else {
      return;
    }
    found(state, why.str());
  }
};

class CrashStates : public ::testing::TestWithParam<Change> {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  std::string file() const { return scratch_.path("alumno.dat"); }
  // Its real name, as the program's messages name it.
  std::string real_file() const { return fs::canonical(scratch_.dir()).string() + "/alumno.dat"; }

  // What the next start sees once FILE.bak is copied back over the file, as cp does it (the
  // file keeps its inode); none when there is no FILE.bak.
  std::optional<Seen> seen_with_backup_back() {
    if (!fs::exists(file() + ".bak")) return std::nullopt;
    if (!scratch_.write("alumno.dat", scratch_.read("alumno.dat.bak"))) return std::nullopt;
    return next_start(file());
  }

  // The folder with the table `table` (none: no file) and nothing else. The file keeps its
  // inode from one run to the next, so that the journals of the runs, which name it, are
  // the same bytes, and the states of two cuts that are the same are told as one.
  void prepare(const std::optional<std::string>& table) {
    for (const auto& e : fs::directory_iterator(scratch_.dir())) {
      if (!table || e.path().filename() != "alumno.dat") fs::remove_all(e.path());
    }
    if (table) {
      ASSERT_TRUE(scratch_.write("alumno.dat", *table));
    }
  }

  // What the next start sees on a folder holding just `table`.
  Seen seen_on(const std::optional<std::string>& table) {
    prepare(table);
    return next_start(file());
  }

  // Runs the change on the power-cut file system cut at its nth call (0: never); true when
  // it reported the change done. `pc` is left cut.
  bool run_cut(const Change& change, long nth, std::unique_ptr<support::PowerCutFileSystem>& pc,
               Below& below) {
    prepare(change.before);
    pc = std::make_unique<support::PowerCutFileSystem>(scratch_.dir(), below.fs());
    if (nth > 0) pc->cut_at(nth);
    const bool done = change.run(file(), support::file_options(*pc));
    pc->cut();
    return done;
  }

  support::ScratchDir scratch_;
};

TEST_P(CrashStates, EveryStateOfEveryCutIsTheTableBeforeOrAfterAndADoneChangeStays) {
  const Change& change = GetParam();
  support::ExploreOptions options;
  options.seed = seed();
  options.samples = samples();
  SCOPED_TRACE("ALUMNOS_CRASH_SEED=" + std::to_string(options.seed) +
               " ALUMNOS_CRASH_SAMPLES=" + std::to_string(options.samples));
  // Run through: how many calls it makes, and what it leaves.
  long calls = 0;
  std::string after;
  {
    Below below(change.kind, change.short_write);
    std::unique_ptr<support::PowerCutFileSystem> whole;
    ASSERT_TRUE(run_cut(change, 0, whole, below));
    calls = whole->calls();
    after = table_of(file());
  }
  const std::string before = change.before ? *change.before : file_image({});
  if (change.after) {
    ASSERT_EQ(after, *change.after);
  } else {
    ASSERT_GT(blocks_changed(after, before), options.every_subset_up_to);
  }
  // What the next start sees on each table the change may leave: before (where there was
  // no file, also a file made but not yet changed: the same empty table), between, after.
  std::vector<Seen> sides{seen_on(change.before)};
  if (!change.before) sides.push_back(seen_on(file_image({})));
  for (const std::string& table : change.between) sides.push_back(seen_on(table));
  sides.push_back(seen_on(after));
  for (const Seen& side : sides) ASSERT_FALSE(side.journal_left);
  std::vector<std::string> tables{before, after};
  tables.insert(tables.end(), change.between.begin(), change.between.end());

  Verdict verdict;
  long halves = 0;                                 // states whose table is half written, of them
  std::set<std::pair<std::uint64_t, bool>> tried;  // a state, and whether the change was done
  for (long n = 1; n <= calls + 1; ++n) {
    Below below(change.kind, change.short_write);
    std::unique_ptr<support::PowerCutFileSystem> pc;
    const bool done = run_cut(change, n, pc, below);
    for (const CrashState& state : pc->crash_states(options)) {
      if (!tried.insert({state.key(), done}).second) continue;
      pc->restore(state);
      const Seen seen = next_start(file());
      if (half_written(state, tables)) {
        ++halves;
        verdict.judge_half_written(state, done, seen, *state.bytes_of("alumno.dat"),
                                   seen_with_backup_back(), sides.back(), real_file());
      } else {
        verdict.judge(state, done, seen, sides);
      }
    }
  }
  std::printf("%s: %ld cut points, %zu distinct states (%ld half written), %ld wrong\n",
              change.name.c_str(), calls + 1, tried.size(), halves, verdict.wrong);
  EXPECT_EQ(halves > 0, change.half_written) << halves << " states half written";
  EXPECT_EQ(verdict.wrong, 0) << verdict.wrong << " of " << tried.size()
                              << " states wrong; the first:\n"
                              << verdict.first;
}

std::string test_name(const ::testing::TestParamInfo<Change>& info) {
  std::string name;
  bool upper = true;
  for (const char c : info.param.name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Changes, CrashStates, ::testing::ValuesIn(changes()), test_name);

}  // namespace
