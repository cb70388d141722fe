// The benchmark program: Google Benchmark's runs, then the screen and terminal
// measurements, then one table of every figure beside its target.
//
// Usage: alumnos_bench [Google Benchmark flags]. It always exits 0 when it could measure:
// a target not met is reported, not failed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "support/faulty_file_system.h"

namespace bench {

// The precision comes in through %.*f, so 2.254 with 2 decimals gives "2.25". snprintf cuts text
// longer than 63 characters to fit the buffer, and a NaN comes out as text rather than failing.
std::string fixed(double v, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
  return buf;
}

}  // namespace bench

namespace {

// Prints as usual and keeps every run, by function name (and aggregate, as "name/median").
class KeepingReporter : public benchmark::ConsoleReporter {
 public:
  // The key is the function name without its arguments, so runs that share a name replace one
  // another and the last reported stays. With repetitions, the bare name holds the latest single
  // run and "name/median" the aggregate. A run that ended in error is not stored, so find() later
  // reports it as absent.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      std::string key = r.run_name.function_name;
      if (!r.aggregate_name.empty()) key += "/" + r.aggregate_name;
      if (!r.error_occurred) runs_[key] = r;
    }
    // The base class still has to be called, as it does the console printing that this override
    // would otherwise replace.
    ConsoleReporter::ReportRuns(runs);
  }
  // The pointer refers to the map's own element: it lives as long as the reporter, but a later run
  // under the same key overwrites what it points to. The figures are built after the benchmarks
  // have finished.
  const Run* find(const std::string& key) const {
    const auto it = runs_.find(key);
    return it == runs_.end() ? nullptr : &it->second;
  }
  // A missing run and a missing counter both give NAN. Comparisons such as <= 3 or == 1 are false
  // for NAN, so a figure with a target then counts as not met without a separate check.
  double counter(const std::string& key, const std::string& name) const {
    const Run* r = find(key);
    if (r == nullptr) return NAN;
    const auto it = r->counters.find(name);
    return it == r->counters.end() ? NAN : it->second.value;
  }

 private:
  // Holds copies, since the runs are read long after the vector passed to ReportRuns is gone.
  std::map<std::string, Run> runs_;
};

// Whole values print without decimals and others with two: 3 gives "3", 1.008 gives "1.01". The
// 1e-9 margin absorbs rounding left over from averaging a counter.
std::string count(double v) {
  if (std::isnan(v)) return "not measured";
  return bench::fixed(v, std::fabs(v - std::round(v)) < 1e-9 ? 0 : 2);
}

std::vector<bench::Figure> file_figures(const KeepingReporter& rep) {
  using bench::Figure;
  using bench::fixed;
  std::vector<Figure> f;

  const auto* home = rep.find("BM_localizar_home/median");
  const auto* bare = rep.find("BM_pread_66/median");
  if (home != nullptr && bare != nullptr) {
    // GetAdjustedRealTime is the time per iteration in the unit the benchmark was registered with.
    // The "ns" and "us" written in these texts are plain strings and must be changed together with
    // that unit.
    const double h = home->GetAdjustedRealTime(), b = bare->GetAdjustedRealTime();
    // The ratio is tested unrounded, while the text shows two decimals: 900 ns over 400 ns reads
    // "2.25x" and meets the target, but 3.004 reads "3.00x" and does not.
    f.push_back({"localizar found at home / bare pread of 66 bytes (median of 5)",
                 fixed(h, 0) + " ns / " + fixed(b, 0) + " ns = " + fixed(h / b, 2) + "x", "<= 3x",
                 h / b <= 3.0});
  } else {
    // The target is kept and met is false, so a benchmark left out, for example by a filter flag,
    // adds to the missed count.
    f.push_back({"localizar found at home / bare pread", "not measured", "<= 3x", false});
  }
  const auto* lock = rep.find("BM_flock_shared_pair/median");
  const auto* stat = rep.find("BM_stat_path/median");
  // An empty target makes this row informational. The flock and stat times are appended only if
  // their own benchmarks ran; the counters fall back to "not measured".
  f.push_back(
      {"localizar found at home: system calls per lookup (pread + flock + stat)",
       count(rep.counter("BM_localizar_home/median", "sys_pread")) + " + " +
           count(rep.counter("BM_localizar_home/median", "sys_flock")) + " + " +
           count(rep.counter("BM_localizar_home/median", "sys_stat")) +
           (lock != nullptr
                ? "; the flock pair alone: " + fixed(lock->GetAdjustedRealTime(), 0) + " ns"
                : "") +
           (stat != nullptr ? "; the stat alone: " + fixed(stat->GetAdjustedRealTime(), 0) + " ns"
                            : ""),
       "", true});

  const std::string miss = "BM_localizar_absent_full_table";
  const double read_calls = rep.counter(miss, "read_calls");
  f.push_back({"localizar absent, table without a never-used slot: read calls",
               count(read_calls) + " (" + count(rep.counter(miss, "records")) + " records, " +
                   count(rep.counter(miss, "sys_pread")) + " in pread calls)",
               "<= 3", read_calls <= 3});

  // Looked up by the bare name, so these figures come from a single run and not from a median.
  const std::string ins = "BM_insertar_nearly_full";
  const double writes = rep.counter(ins, "writes_per_stored");
  const double syncs = rep.counter(ins, "syncs_per_stored");
  // The target is exact: 126 writes for 125 stored records would be 1.008, shown as "1.01" and not
  // met.
  f.push_back({"insertar into a nearly full table: slot writes per stored record",
               count(writes) + " (" + count(rep.counter(ins, "sys_pwrite_per_stored")) +
                   " in pwrite calls)",
               "1", writes == 1});
  f.push_back({"insertar into a nearly full table: syncs per stored record",
               count(syncs) + " (" + count(rep.counter(ins, "sys_sync_per_stored")) +
                   " in fdatasync/fsync calls)",
               "1", syncs == 1});
  if (const auto* r = rep.find(ins)) {
    f.push_back({"insertar into a nearly full table: time per record (125 records read)",
                 fixed(r->GetAdjustedRealTime(), 0) + " us", "", true});
  }
  if (const auto* r = rep.find("BM_crear_archivo")) {
    f.push_back({"crear_archivo: time per file",
                 fixed(r->GetAdjustedRealTime(), 0) + " us (" +
                     count(rep.counter("BM_crear_archivo", "sys_pwrite")) + " pwrite, " +
                     count(rep.counter("BM_crear_archivo", "sys_sync")) + " sync calls)",
                 "", true});
  }
  return f;
}

// The commands that write, each beside writing the table's 8,250 bytes once (one pwrite
// and one fdatasync of the same file), medians of 5 in the same run.
std::vector<bench::Figure> writing_command_figures(const KeepingReporter& rep) {
  using bench::fixed;
  std::vector<bench::Figure> f;
  const auto* once = rep.find("BM_write_table_once/median");
  // The first pair spells out its type so that the element type of the braced list can be deduced;
  // the second pair then converts to it.
  for (const auto& [name, what] :
       {std::pair<std::string, std::string>{"BM_import_125",
                                            "import of 125 rows into an empty file"},
        {"BM_purge_full_table",
         "purge of a full table (63 live, 62 deleted, each live one moved)"}}) {
    const auto* run = rep.find(name + "/median");
    // Without the baseline both commands lose their ratio. The empty target keeps these rows out
    // of the missed count, unlike the lookup ratio in file_figures.
    if (run == nullptr || once == nullptr) {
      f.push_back({what + " / writing the 8,250 bytes once", "not measured", "", true});
      continue;
    }
    const double t = run->GetAdjustedRealTime(), w = once->GetAdjustedRealTime();
    const std::string key = name + "/median";
    f.push_back({what + " / writing the 8,250 bytes once (pwrite + fdatasync)",
                 fixed(t, 0) + " us / " + fixed(w, 0) + " us = " + fixed(t / w, 2) +
                     "x; calls: " + count(rep.counter(key, "sys_pread")) + " pread, " +
                     count(rep.counter(key, "sys_pwrite")) + " pwrite, " +
                     count(rep.counter(key, "sys_sync")) + " syncs, " +
                     count(rep.counter(key, "sys_flock")) + " flock, " +
                     count(rep.counter(key, "sys_open")) + " open, " +
                     count(rep.counter(key, "sys_rename_unlink")) + " rename/unlink",
                 "", true});
  }
  return f;
}

// The read-only commands on a full table, in process, against one bare read of the file.
std::vector<bench::Figure> command_figures(const KeepingReporter& rep) {
  using bench::fixed;
  std::vector<bench::Figure> f;
  const auto* read = rep.find("BM_read_table_once/median");
  for (const char* name : {"check", "export"}) {
    // Builds the registered name, for example "BM_check_full_table/median", so a command added to
    // the list needs a benchmark named to this pattern.
    const std::string key = std::string("BM_") + name + "_full_table/median";
    const auto* run = rep.find(key);
    if (run == nullptr || read == nullptr) {
      f.push_back({std::string(name) + " of a full table / one read of the 8,250 bytes",
                   "not measured", "", true});
      continue;
    }
    const double c = run->GetAdjustedRealTime(), r = read->GetAdjustedRealTime();
    f.push_back({std::string(name) +
                     " of a full table, in process / open, one read of the 8,250 bytes, close",
                 fixed(c, 0) + " ns / " + fixed(r, 0) + " ns = " + fixed(c / r, 2) + "x; " +
                     count(rep.counter(key, "sys_pread")) + " pread, " +
                     count(rep.counter(key, "sys_flock")) + " flock, " +
                     count(rep.counter(key, "sys_write")) + " write or sync calls",
                 "", true});
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // Initialize takes the flags it knows out of argv; whatever is left is reported as unrecognized
  // and ends the program before anything is measured.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  KeepingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  // ALUMNOS_BENCH_FIGURES, when set, names the groups of figures to measure after the
  // benchmarks (a comma-separated list of floors, screens, terminal, processes); unset, all.
  const char* only = std::getenv("ALUMNOS_BENCH_FIGURES");
  // Commas are put around both the list and the name so that whole names match: "floors,screens"
  // becomes ",floors,screens,", which contains ",screens," but not ",screen,". Blanks are not
  // trimmed, so "floors, screens" selects floors alone. An empty value counts as unset.
  const auto wanted = [&](const char* group) {
    if (only == nullptr || only[0] == '\0') return true;
    const std::string list = std::string(",") + only + ",";
    return list.find(std::string(",") + group + ",") != std::string::npos;
  };
  // The figures taken from the benchmark runs are added whatever groups are selected; the order of
  // these calls is the row order of the table.
  std::vector<bench::Figure> figures = file_figures(reporter);
  for (auto& f : command_figures(reporter)) figures.push_back(f);
  for (auto& f : writing_command_figures(reporter)) figures.push_back(f);
  std::string details;
  // The argument is evaluated first, so a group has finished measuring and writing to details
  // before its rows are moved in.
  const auto add = [&](std::vector<bench::Figure> more) {
    for (auto& f : more) figures.push_back(std::move(f));
  };
  if (wanted("floors")) add(bench::floor_figures(details));
  if (wanted("screens")) add(bench::screen_figures(details));
  if (wanted("terminal")) add(bench::terminal_figures(details));
  if (wanted("processes")) {
    add(bench::export_process_figures(details));
    add(bench::lookup_process_figures(details));
  }

  std::printf("%s\n", details.c_str());
  std::printf("| figure | measured | target | |\n|---|---|---|---|\n");
  int missed = 0;
  for (const auto& f : figures) {
    // An empty target leaves the verdict blank and the row uncounted, whatever its met flag says.
    const char* verdict = f.target.empty() ? "" : f.met ? "met" : "NOT MET";
    if (!f.target.empty() && !f.met) ++missed;
    std::printf("| %s | %s | %s | %s |\n", f.what.c_str(), f.measured.c_str(),
                f.target.empty() ? "-" : f.target.c_str(), verdict);
  }
  std::printf("\n%d target(s) not met.\n", missed);
  return 0;
}
