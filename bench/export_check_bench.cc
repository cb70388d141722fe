// The read-only commands on a full table: `check` and `export` in process against one
// bare read of the 8,250 bytes, `alumnos export` as a whole process paired with
// `cat alumno.dat`, and `alumnos show` and `find` as whole processes beside `export` and
// beside an SQL shell (sqlite3) selecting from the same 125 rows, run in turn in the same
// run.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "commands/commands.h"
#include "platform/posix/file_system.h"
#include "studentfile/alumno.h"
#include "support/faulty_file_system.h"
#include "support/string_streams.h"
#include "text/text.h"

using studentfile::alumno;
using studentfile::decode_alumno;
using studentfile::empty_alumno;
using studentfile::encode_alumno;
using studentfile::max;
using studentfile::t_reg;

// The linker's name for the original pread when calls to it are wrapped. Calling it directly keeps
// the bare read of the baseline out of the system call counts.
extern "C" ssize_t __real_pread(int fd, void* buf, size_t n, off_t off);
// Handed to posix_spawnp, so that the children run with this process's environment, PATH included.
extern char** environ;

namespace {

// A full table: 125 live records, each in its home slot, names of 6 to 19 bytes, some in
// code page 850 and some in UTF-8 (so export converts as it would for an old file).
std::string full_table() {
  std::string image(static_cast<std::size_t>(max) * t_reg, '\0');
  for (int slot = 0; slot < max; ++slot) {
    alumno reg = empty_alumno();
    // Adding a multiple of 127 keeps the remainder by 127, and with it the home slot: slot 10 gets
    // 10 + 127 * 3 = 391, and 391 % 127 = 10. Slot 0 takes 127 in place of 0. All remainders
    // differ, so the CIs are unique, as the primary key in make_database needs. Slot 42 gets 42
    // itself, since 42 % 7 is 0, and lookup_process_figures relies on that.
    reg.ci = slot == 0 ? 127u : static_cast<std::uint32_t>(slot + 127 * (slot % 7));
    std::snprintf(reg.nombre, sizeof reg.nombre, "%s%d", slot % 3 == 0 ? "Jos\x82" : "María", slot);
    std::snprintf(reg.appat, sizeof reg.appat, "Apellido%03d", slot);
    // The escape ends before the o, which is no hexadecimal digit. This field is in code page 850
    // in every record, so where nombre is in UTF-8 one record mixes both encodings.
    std::snprintf(reg.apmat, sizeof reg.apmat, "%sMu\xA4oz%d", slot % 2 ? "De la " : "", slot);
    reg.borrado = 1;
    encode_alumno(reg,
                  reinterpret_cast<unsigned char*>(&image[static_cast<std::size_t>(slot) * t_reg]));
  }
  return image;
}

// Owns a scratch folder with the full table in it for as long as the object lives. dir must stay
// declared before path, whose initializer reads it.
struct TableFile {
  std::string dir = bench::make_scratch();
  std::string path = dir + "/alumno.dat";
  TableFile() {
    // Closed as the constructor ends, so the bytes are in the file before a benchmark or a child
    // process opens it.
    std::ofstream f(path, std::ios::binary);
    const std::string image = full_table();
    f.write(image.data(), static_cast<std::streamsize>(image.size()));
  }
  // Takes along what others put in the folder, such as the script and database of
  // lookup_process_figures.
  ~TableFile() { bench::remove_scratch(dir); }
};

// Call it after the timing loop, when iterations() is the number of runs made, with a snapshot
// taken just before the loop. sys_write lumps pwrite, fdatasync and fsync together, so one figure
// shows whether a reading command wrote or synced.
void per_iteration_calls(benchmark::State& state, const bench::SyscallCounts& before) {
  const bench::SyscallCounts after = bench::syscalls();
  const double n = static_cast<double>(state.iterations());
  state.counters["sys_pread"] = static_cast<double>(after.pread - before.pread) / n;
  state.counters["sys_flock"] = static_cast<double>(after.flock - before.flock) / n;
  state.counters["sys_write"] = static_cast<double>(after.pwrite - before.pwrite + after.fdatasync -
                                                    before.fdatasync + after.fsync - before.fsync) /
                                n;
}

// The least any reader of the file does: open it, read its 8,250 bytes in one call, close.
void BM_read_table_once(benchmark::State& state) {
  TableFile file;
  unsigned char buf[max * t_reg];
  for (auto _ : state) {
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    benchmark::DoNotOptimize(__real_pread(fd, buf, sizeof buf, 0));
    ::close(fd);
  }
}
BENCHMARK(BM_read_table_once)->Repetitions(5)->ReportAggregatesOnly(true);

// Runs the command in process with its output kept in memory, so no process start or terminal is
// timed. The status kept is that of the last run; each run reads the same unchanged file.
void BM_check_full_table(benchmark::State& state) {
  TableFile file;
  const bench::SyscallCounts before = bench::syscalls();
  int status = 0;
  for (auto _ : state) {
    support::StringInput in;
    support::StringOutput out, err;
    status = cmd::check_command(file.path, support::real_file_options(), {}, in, out, err);
    benchmark::DoNotOptimize(out.str().size());
  }
  if (status != 0) state.SkipWithError("the full table did not check sound");
  per_iteration_calls(state, before);
}
BENCHMARK(BM_check_full_table)->Repetitions(5)->ReportAggregatesOnly(true);

// The conversion and formatting of export without the cost of starting a process, which
// export_process_figures measures.
void BM_export_full_table(benchmark::State& state) {
  TableFile file;
  const bench::SyscallCounts before = bench::syscalls();
  for (auto _ : state) {
    support::StringInput in;
    support::StringOutput out, err;
    cmd::export_command(file.path, support::real_file_options(), {}, in, out, err);
    benchmark::DoNotOptimize(out.str().size());
  }
  per_iteration_calls(state, before);
}
BENCHMARK(BM_export_full_table)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- Whole processes ----

// Runs argv (argv[0] found on PATH when it has no slash) with standard output to `out_fd` and input
// from /dev/null; the wall time from the spawn to the reaped exit, in microseconds, or -1 when it
// failed.
double timed_run(const std::vector<std::string>& argv, int out_fd, int null_fd) {
  // The pointers borrow from argv's strings, which outlive the call. The cast is there because
  // posix_spawnp takes char* const[]; the list must end with a null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Callers open their descriptors close-on-exec; the copies made by dup2 lack that flag, so the
  // child keeps just 0 and 1 of them. Standard error is inherited.
  posix_spawn_file_actions_adddup2(&actions, null_fd, 0);
  posix_spawn_file_actions_adddup2(&actions, out_fd, 1);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  // A program that cannot be executed may show up either as a spawn error or as a child that exits
  // with 127, depending on the C library; both give -1. So does death by a signal.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return -1;
  }
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
      .count();
}

// Sorts its own copy, leaving the caller's order alone. {3, 1, 2} gives 2, {1, 2, 3, 10} gives (2
// + 3) / 2 = 2.5, and an empty list gives 0.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty()      ? 0
         : v.size() % 2 ? v[v.size() / 2]
                        : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

namespace bench {

std::vector<Figure> export_process_figures(std::string& details) {
  const std::string what = "`alumnos export` of a full table / `cat alumno.dat`, whole processes";
  TableFile file;
  // Opened for both directions because the one descriptor serves as the child's input and output.
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const std::vector<std::string> exporter = {ALUMNOS_BINARY, "-f", file.path, "export"};
  const std::vector<std::string> reader = {"cat", file.path};
  // 106 pairs run and the first 5 are dropped, leaving 101; the count is odd, so the median is the
  // ratio of a real pair.
  constexpr int kWarmup = 5, kPairs = 101;
  std::vector<double> ratios, export_us, cat_us;
  for (int i = 0; i < kWarmup + kPairs; ++i) {
    // The two in turn, the first of each pair alternating, so drift hits both alike.
    double a, b;
    if (i % 2 == 0) {
      a = timed_run(exporter, null_fd, null_fd);
      b = timed_run(reader, null_fd, null_fd);
    } else {
      b = timed_run(reader, null_fd, null_fd);
      a = timed_run(exporter, null_fd, null_fd);
    }
    // One failed run abandons the whole figure, reported as not met, rather than leaving a median
    // over fewer pairs.
    if (a < 0 || b < 0) {
      ::close(null_fd);
      return {{what, "not measured: a run failed (is cat on PATH?)", "<= 1.3x", false}};
    }
    if (i < kWarmup) continue;
    // Dividing within a pair compares two runs made close together; the separate medians below are
    // only for display.
    ratios.push_back(a / b);
    export_us.push_back(a);
    cat_us.push_back(b);
  }
  ::close(null_fd);
  // Sorted for the minimum and maximum at its ends; median would not need it.
  std::sort(ratios.begin(), ratios.end());
  const double r = median(ratios);
  details += "\nalumnos export of a full table (125 records) against cat of the same file, " +
             std::to_string(kPairs) + " pairs, output to /dev/null:\n" + "  export median " +
             fixed(median(export_us), 0) + " us, cat median " + fixed(median(cat_us), 0) +
             " us; ratio per pair: min " + fixed(ratios.front(), 2) + "x, median " + fixed(r, 2) +
             "x, max " + fixed(ratios.back(), 2) + "x\n";
  // The target is judged on r itself, not on the two decimals shown.
  return {{what + " (median of " + std::to_string(kPairs) + " pairs)",
           fixed(median(export_us), 0) + " us / " + fixed(median(cat_us), 0) + " us, " +
               fixed(r, 2) + "x per pair (" + fixed(ratios.front(), 2) + "x to " +
               fixed(ratios.back(), 2) + "x)",
           "<= 1.3x", r <= 1.3}};
}

// The full table as an SQLite database: the same 125 rows, names as export writes them, the
// CI its primary key. False when sqlite3 could not make it.
bool make_database(const std::string& dir, const std::string& db, int null_fd) {
  // full_table has no random part, so this is the same image that TableFile wrote.
  const std::string image = full_table();
  std::string sql =
      "CREATE TABLE alumno (ci INTEGER PRIMARY KEY, nombre TEXT, appat TEXT, "
      "apmat TEXT);\nBEGIN;\n";
  // Quotes the field of up to 20 bytes at offset `at`, converted to UTF-8. strnlen stops at 20 in
  // case a field has no terminator. Apostrophes are not doubled, which holds because the generated
  // names contain none. Inside the lambda, text:: still finds the namespace, since a name before
  // :: is not looked up among variables.
  const auto text = [&](std::size_t at) {
    std::string quoted = "'";
    quoted.append(text::to_utf8(std::string_view(&image[at], strnlen(&image[at], 20))));
    quoted.push_back('\'');
    return quoted;
  };
  for (int slot = 0; slot < max; ++slot) {
    const alumno reg =
        decode_alumno(reinterpret_cast<const unsigned char*>(&image[slot * std::size_t{t_reg}]));
    // A record is 66 bytes, with the CI in the first 4 and the three names after it: slot 42
    // starts at 2772, so its names are at 2776, 2796 and 2816.
    const std::size_t at = static_cast<std::size_t>(slot) * t_reg;
    sql += "INSERT INTO alumno VALUES (" + std::to_string(reg.ci) + "," + text(at + 4) + "," +
           text(at + 24) + "," + text(at + 44) + ");\n";
  }
  sql += "COMMIT;\n";
  const std::string script = dir + "/make.sql";
  // The temporary stream is closed at the end of this statement, so the script is complete before
  // sqlite3 reads it as its standard input.
  std::ofstream(script) << sql;
  const int in = ::open(script.c_str(), O_RDONLY | O_CLOEXEC);
  const bool made = in >= 0 && timed_run({"sqlite3", db}, null_fd, in) >= 0;
  if (in >= 0) ::close(in);
  return made;
}

// Builds the database beside the table, then times five commands in rounds. The figures carry no
// target, so they count as met once everything was measured. The lower-case search text also
// matches in sqlite3, whose LIKE ignores the case of ASCII letters.
std::vector<Figure> lookup_process_figures(std::string& details) {
  TableFile file;
  const int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  const std::string db = file.dir + "/alumno.sqlite";
  const std::string what_show = "`alumnos show CI` / `sqlite3 DB \"SELECT ... WHERE ci = N\"`";
  const std::string what_find = "`alumnos find TEXT` / `sqlite3 DB \"SELECT ... LIKE\"`";
  if (!make_database(file.dir, db, null_fd)) {
    ::close(null_fd);
    return {{what_show, "not measured: sqlite3 could not make the database", "", false},
            {what_find, "not measured", "", false}};
  }
  // Slot 42 holds CI 42 and the only appat Apellido042.
  const std::vector<std::vector<std::string>> runs = {
      {ALUMNOS_BINARY, "-f", file.path, "show", "42"},
      {"sqlite3", db, "SELECT * FROM alumno WHERE ci = 42;"},
      {ALUMNOS_BINARY, "-f", file.path, "find", "apellido042"},
      {"sqlite3", db,
       "SELECT * FROM alumno WHERE nombre LIKE '%apellido042%' OR appat LIKE '%apellido042%'"
       " OR apmat LIKE '%apellido042%';"},
      {ALUMNOS_BINARY, "-f", file.path, "export"},
  };
  constexpr int kWarmup = 5, kRounds = 51;
  std::vector<std::vector<double>> us(runs.size());
  for (int round = 0; round < kWarmup + kRounds; ++round) {
    // All five in turn, starting one further each round, so drift hits them alike.
    for (std::size_t k = 0; k < runs.size(); ++k) {
      // Round 0 runs 0 1 2 3 4, round 1 runs 1 2 3 4 0, and so on. Times are filed under `which`,
      // not k, so each list belongs to one command whatever its turn.
      const std::size_t which = (k + static_cast<std::size_t>(round)) % runs.size();
      const double t = timed_run(runs[which], null_fd, null_fd);
      if (t < 0) {
        ::close(null_fd);
        return {{what_show, "not measured: a run failed", "", false},
                {what_find, "not measured", "", false}};
      }
      if (round >= kWarmup) us[which].push_back(t);
    }
  }
  ::close(null_fd);
  // The indexes follow the order of `runs`; a row inserted or moved there must be matched here.
  const double show = median(us[0]), point = median(us[1]), find = median(us[2]),
               like = median(us[3]), exported = median(us[4]);
  details += "\nWhole processes on a full table (125 records), " + std::to_string(kRounds) +
             " rounds of five in turn, medians: alumnos show " + fixed(show, 0) +
             " us, sqlite3 point select " + fixed(point, 0) + " us, alumnos find " +
             fixed(find, 0) + " us, sqlite3 LIKE over three columns " + fixed(like, 0) +
             " us, alumnos export " + fixed(exported, 0) + " us\n";
  return {{what_show + ", whole processes (median of " + std::to_string(kRounds) + ")",
           fixed(show, 0) + " us / " + fixed(point, 0) + " us = " + fixed(show / point, 2) +
               "x; export " + fixed(exported, 0) + " us",
           "", true},
          {what_find + ", whole processes (median of " + std::to_string(kRounds) + ")",
           fixed(find, 0) + " us / " + fixed(like, 0) + " us = " + fixed(find / like, 2) +
               "x; export " + fixed(exported, 0) + " us",
           "", true}};
}

}  // namespace bench
