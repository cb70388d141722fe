// `alumnos purge`: the table rebuilt with its live records only, written back in place.
//
// Under the file's exclusive lock: the table is read, the live records are placed by
// insertar into an empty table in memory, and the result replaces the table in the file
// itself by the journalled rewrite of studentfile/journal.h (FILE.bak first).
//
// The order of placing: slot order, going round from the slot after a never-used one.
// Every live record then lands in its own slot or nearer its home slot: the slots from its
// home to it hold no never-used slot, so they come after the starting point, and every
// record placed before it landed no later than its own old slot, which leaves that slot
// free for it. A table without deleted records comes out as it went in, so nothing is
// rewritten when nothing is freed. (In a table of live records only, every order leaves
// each record reachable; this one also moves as few as it can.) A live record of CI 0 (the
// never-used mark) goes last, since a later record reaching its slot would take it as
// free. A record insertar will not place (a second live record of one CI, or CI 0 where
// slot 0 is taken) stops the purge with nothing written: dropping it would lose a record.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/options.h"
#include "commands/table_trial.h"
#include "studentfile/journal.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"

using studentfile::alumno;
using studentfile::Backup;
using studentfile::backup_path;
using studentfile::empty_alumno;
using studentfile::FileLock;
using studentfile::InsertResult;
using studentfile::kTableBytes;
using studentfile::max;
using studentfile::never_used;
using studentfile::rewrite_done;
using studentfile::RewriteEnd;
using studentfile::StudentFile;
using studentfile::table_slot;
using studentfile::TableBytes;

namespace cmd {
namespace {

struct Placed {
  int slot;   // where it stands now
  int order;  // when it is placed
  alumno reg;
};

// The backup's name as the user would say it: FILE.bak beside the name given, unless that
// name is a symbolic link, whose backup sits beside the file it leads to (then its real path).
std::string backup_name(const StudentFile& fp, const std::string& file) {
  const auto slash = file.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : file.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
  std::string real_directory;
  if (fp.options().fs->real_path(directory, real_directory).ok()) {
    if (real_directory.empty() || real_directory.back() != '/') real_directory += '/';
    if (real_directory + base == fp.side_path()) return backup_path(file);
  }
  return backup_path(fp.side_path());
}

// Sorts the table's records out: the live ones into `live`, in the order they are placed
// (placing from the slot `start`, CI 0 last), a problem for each slot marked neither live
// nor deleted. Returns how many deleted records purging frees.
long sort_out(const std::vector<alumno>& slots, int start, std::vector<Placed>& live,
              std::vector<std::string>& problems) {
  long freed = 0;
  for (int slot = 0; slot < max; ++slot) {
    const alumno& reg = slots[slot];
    if (reg.borrado == 1) {
      live.push_back({slot, reg.ci == 0 ? max : (slot - start + max) % max, reg});
    } else if (reg.borrado != 0) {
      problems.push_back("slot " + std::to_string(slot) + ": borrado " +
                         std::to_string(reg.borrado) + " no es 0 ni 1");
    } else if (reg.ci != 0) {
      ++freed;
    }
  }
  std::stable_sort(live.begin(), live.end(),
                   [](const Placed& a, const Placed& b) { return a.order < b.order; });
  return freed;
}

// Places the live records by insertar in `trial`, in their order; a problem for each one
// that cannot be placed.
void place_live(const std::vector<Placed>& live, TableTrial& trial,
                std::vector<std::string>& problems) {
  for (const Placed& p : live) {
    const InsertResult r = trial.insert(p.reg);
    if (r == InsertResult::kStored) continue;
    problems.push_back("slot " + std::to_string(p.slot) + ": el CI " + std::to_string(p.reg.ci) +
                       " no se puede colocar" +
                       (p.reg.ci == 0 ? " (CI 0 con el slot 0 ocupado)" : " (CI repetido)"));
  }
}

}  // namespace

int purge_command(const std::string& file, const Environment& env,
                  const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  ParsedArguments parsed;
  if (const EarlyExit status = parse_command("purge", args, {}, parsed, out, err)) return *status;
  if (!parsed.operands.empty()) {
    return usage_error(err, "purge no admite operandos: '" + parsed.operands.front() + "'");
  }

  JournalNotices notices(err, env.file.observer);
  StudentFile fp;
  if (!fp.open(file, "rb+", notices.watching(env.file)))
    return file_failure(err, file, fp.failure());
  FileLock lock(fp, true);
  if (!lock.ok()) return file_failure(err, file, fp.failure());
  if (refuse_for_journal(fp, file, "purga", err)) return kFailure;

  TableBytes before{};
  if (!fp.read_table(before)) return file_failure(err, file, fp.failure());
  std::vector<alumno> slots(max, empty_alumno());
  int start = -1;  // the slot after the first never-used one
  for (int slot = 0; slot < max; ++slot) {
    slots[slot] = table_slot(before, slot);
    if (start < 0 && never_used(slots[slot])) start = (slot + 1) % max;
  }
  if (start < 0) start = 0;
  std::vector<Placed> live;
  std::vector<std::string> problems;
  const long freed = sort_out(slots, start, live, problems);
  TableTrial trial;
  place_live(live, trial, problems);
  if (!problems.empty()) {
    for (const std::string& p : problems) err << "alumnos: " << file << ": " << p << "\n";
    err << "alumnos: " << file << ": nada purgado; vea alumnos check\n";
    return kFailure;
  }

  const std::size_t before_size = static_cast<std::size_t>(
      std::min<std::uint64_t>(fp.locked_size(), kTableBytes));  // as locked
  const TableBytes& after = trial.bytes();
  if (freed == 0) {
    err << "alumnos: " << file << ": conservados " << live.size() << ", liberados 0\n";
    return kSuccess;
  }
  const RewriteEnd end = fp.rewrite_table(before, before_size, after, Backup::kKeep);
  if (!rewrite_done(end)) return rewrite_failure(err, fp, file, "purga", end);
  err << "alumnos: " << file << ": conservados " << live.size() << ", liberados " << freed
      << " (copia en " << backup_name(fp, file) << ")\n";
  rewrite_note(err, fp, file, end);
  return kSuccess;
}

}  // namespace cmd
