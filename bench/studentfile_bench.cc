// Benchmarks of the student file: lookups, insertion and creation on a real alumno.dat.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "floor_ops.h"
#include "studentfile/alumno.h"
#include "studentfile/probe.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/faulty_file_system.h"

using studentfile::alumno;
using studentfile::empty_alumno;
using studentfile::encode_alumno;
using studentfile::insertar;
using studentfile::InsertResult;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::max;
using studentfile::StudentFile;
using studentfile::t_reg;

// --- System call counting ---------------------------------------------------------------
// The link wraps these calls (-Wl,--wrap=...): calls from the student file library come
// here first, so the counts are the system calls really made, not the library's own
// counters. The benchmark's own bare pread calls __real_pread and is not counted.
namespace {
bench::SyscallCounts g_calls;
}

extern "C" {
ssize_t __real_pread(int fd, void* buf, size_t n, off_t off);
ssize_t __real_pwrite(int fd, const void* buf, size_t n, off_t off);
int __real_fdatasync(int fd);
int __real_fsync(int fd);
int __real_flock(int fd, int op);
int __real_stat(const char* path, struct stat* st);
int __real_statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st);

ssize_t __wrap_pread(int fd, void* buf, size_t n, off_t off) {
  ++g_calls.pread;
  return __real_pread(fd, buf, n, off);
}
ssize_t __wrap_pwrite(int fd, const void* buf, size_t n, off_t off) {
  ++g_calls.pwrite;
  return __real_pwrite(fd, buf, n, off);
}
int __wrap_fdatasync(int fd) {
  ++g_calls.fdatasync;
  return __real_fdatasync(fd);
}
int __wrap_fsync(int fd) {
  ++g_calls.fsync;
  return __real_fsync(fd);
}
int __wrap_flock(int fd, int op) {
  ++g_calls.flock;
  return __real_flock(fd, op);
}
int __wrap_stat(const char* path, struct stat* st) {
  ++g_calls.stat;
  return __real_stat(path, st);
}
int __wrap_statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* st) {
  ++g_calls.stat;
  return __real_statx(dirfd, path, flags, mask, st);
}
}

namespace bench {

SyscallCounts syscalls() { return g_calls; }

std::string make_scratch() {
  const char* base = std::getenv("TMPDIR");
  std::string templ =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/alumnos-bench-XXXXXX";
  if (::mkdtemp(templ.data()) == nullptr) {
    std::perror("mkdtemp");
    std::exit(1);
  }
  return templ;
}

void remove_scratch(const std::string& dir) {
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

}  // namespace bench

namespace {

// One record with a name, live.
alumno student(std::uint32_t ci) {
  alumno reg = empty_alumno();
  reg.ci = ci;
  std::strcpy(reg.nombre, "Ana");
  std::strcpy(reg.appat, "Perez");
  std::strcpy(reg.apmat, "Lopez");
  reg.borrado = 1;
  return reg;
}

// Writes a full-size alumno.dat whose slot i holds table[i].
void write_table(const std::string& path, const std::vector<alumno>& table) {
  std::string bytes(static_cast<std::size_t>(max) * t_reg, '\0');
  for (std::size_t i = 0; i < table.size(); ++i) {
    encode_alumno(table[i], reinterpret_cast<unsigned char*>(bytes.data()) + i * t_reg);
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::fsync(fd);
  ::close(fd);
}

// A table of 125 never-used slots but one: CI 1000 in its home slot, 111.
std::vector<alumno> one_record_table() {
  std::vector<alumno> table(max, empty_alumno());
  table[111] = student(1000);
  return table;
}

// Every slot live, no CI equal to 1000 (slot i holds a CI whose home is i).
std::vector<alumno> full_table() {
  std::vector<alumno> table;
  for (int i = 0; i < max; ++i) table.push_back(student(static_cast<std::uint32_t>(127 * 3 + i)));
  return table;
}

// The file shared by the home-slot lookup and the bare pread, so both read the same bytes.
struct HomeFile {
  std::string dir = bench::make_scratch();
  std::string path = dir + "/alumno.dat";
  HomeFile() { write_table(path, one_record_table()); }
  ~HomeFile() { bench::remove_scratch(dir); }
};
HomeFile& home_file() {
  static HomeFile f;
  return f;
}

void per_op(benchmark::State& state, const char* name, double total) {
  state.counters[name] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

// The records one localizar or insertar reads: the probe it runs, over the file's own
// read_slot under one lock as the operation takes it, with each read counted. Run once,
// before the timed loop; -1 when the file could not be read.
class CountedSlots {
 public:
  explicit CountedSlots(StudentFile& fp) : fp_(fp) {}
  bool operator()(int slot, alumno& reg) {
    ++reads_;
    return fp_.read_slot(slot, reg);
  }
  long reads() const { return reads_; }

 private:
  StudentFile& fp_;
  long reads_ = 0;
};

long lookup_records(StudentFile& fp, std::uint32_t key) {
  studentfile::FileLock lock(fp, false);
  CountedSlots counted(fp);
  alumno reg = empty_alumno();
  if (!lock.ok() ||
      studentfile::probe_lookup(key, counted, reg).result == LookupResult::kReadError) {
    return -1;
  }
  return counted.reads();
}

long insert_records(StudentFile& fp, const alumno& reg) {
  studentfile::FileLock lock(fp, true);
  CountedSlots counted(fp);
  if (!lock.ok() || studentfile::probe_insert(reg, counted).result == InsertResult::kReadError) {
    return -1;
  }
  return counted.reads();
}

void BM_localizar_home(benchmark::State& state) {
  StudentFile fp;
  if (!fp.open(home_file().path.c_str(), "rb", support::real_file_options())) {
    state.SkipWithError("cannot open alumno.dat");
    return;
  }
  alumno reg = empty_alumno();
  std::int16_t direccion = 0;
  const long records = lookup_records(fp, 1000);
  const bench::SyscallCounts before = bench::syscalls();
  for (auto _ : state) {
    if (localizar(fp, 1000, reg, direccion) != LookupResult::kFound || direccion != 111) {
      state.SkipWithError("CI 1000 not found in slot 111");
      break;
    }
  }
  const bench::SyscallCounts after = bench::syscalls();
  state.counters["records"] = static_cast<double>(records);
  per_op(state, "read_calls", static_cast<double>(after.pread - before.pread));
  per_op(state, "sys_pread", static_cast<double>(after.pread - before.pread));
  per_op(state, "sys_flock", static_cast<double>(after.flock - before.flock));
  per_op(state, "sys_stat", static_cast<double>(after.stat - before.stat));
  fp.close();
}
BENCHMARK(BM_localizar_home)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_pread_66(benchmark::State& state) {
  const int fd = ::open(home_file().path.c_str(), O_RDONLY | O_CLOEXEC);
  unsigned char buf[t_reg];
  for (auto _ : state) {
    if (__real_pread(fd, buf, sizeof buf, 111 * t_reg) != t_reg) {
      state.SkipWithError("short pread");
      break;
    }
    benchmark::DoNotOptimize(buf);
  }
  ::close(fd);
}
BENCHMARK(BM_pread_66)->Repetitions(5)->ReportAggregatesOnly(true);

// The shared lock taken and released around each lookup, alone: what localizar adds to
// its one pread in system calls.
void BM_flock_shared_pair(benchmark::State& state) {
  const int fd = ::open(home_file().path.c_str(), O_RDONLY | O_CLOEXEC);
  for (auto _ : state) {
    if (__real_flock(fd, LOCK_SH) != 0 || __real_flock(fd, LOCK_UN) != 0) {
      state.SkipWithError("flock failed");
      break;
    }
  }
  ::close(fd);
}
BENCHMARK(BM_flock_shared_pair)->Repetitions(5)->ReportAggregatesOnly(true);

// The look at the file's name that each operation makes under its lock, to tell a file
// removed or replaced meanwhile: one stat of the path, alone.
void BM_stat_path(benchmark::State& state) {
  struct stat st {};
  for (auto _ : state) {
    if (__real_stat(home_file().path.c_str(), &st) != 0) {
      state.SkipWithError("stat failed");
      break;
    }
    benchmark::DoNotOptimize(st);
  }
}
BENCHMARK(BM_stat_path)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_localizar_absent_full_table(benchmark::State& state) {
  const std::string dir = bench::make_scratch();
  const std::string path = dir + "/alumno.dat";
  write_table(path, full_table());
  StudentFile fp;
  if (!fp.open(path.c_str(), "rb", support::real_file_options())) {
    state.SkipWithError("cannot open alumno.dat");
    return;
  }
  alumno reg = empty_alumno();
  std::int16_t direccion = 0;
  const long records = lookup_records(fp, 1000);
  const bench::SyscallCounts before = bench::syscalls();
  for (auto _ : state) {
    if (localizar(fp, 1000, reg, direccion) != LookupResult::kNotFound) {
      state.SkipWithError("CI 1000 found in a table without it");
      break;
    }
  }
  const bench::SyscallCounts after = bench::syscalls();
  state.counters["records"] = static_cast<double>(records);
  per_op(state, "read_calls", static_cast<double>(after.pread - before.pread));
  per_op(state, "sys_pread", static_cast<double>(after.pread - before.pread));
  fp.close();
  bench::remove_scratch(dir);
}
BENCHMARK(BM_localizar_absent_full_table);

// 124 live records and one never-used slot, 0. CI 1 has home slot 1, so its insertion
// reads slots 1 to 124, wraps, and stores into slot 0: 125 records read, one written.
// Slot 0 is cleared again between iterations, outside the timed part.
void BM_insertar_nearly_full(benchmark::State& state) {
  const std::string dir = bench::make_scratch();
  const std::string path = dir + "/alumno.dat";
  std::vector<alumno> table = full_table();
  table[0] = empty_alumno();
  write_table(path, table);
  StudentFile fp;
  const int restore_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (!fp.open(path.c_str(), "rb+", support::real_file_options()) || restore_fd < 0) {
    state.SkipWithError("cannot open alumno.dat");
    return;
  }
  const alumno reg = student(1);
  const unsigned char zeros[t_reg] = {};
  long stored = 0;
  const long records = insert_records(fp, reg);
  const bench::SyscallCounts before = bench::syscalls();
  for (auto _ : state) {
    if (insertar(fp, reg) != InsertResult::kStored) {
      state.SkipWithError("CI 1 not stored");
      break;
    }
    ++stored;
    state.PauseTiming();
    if (__real_pwrite(restore_fd, zeros, sizeof zeros, 0) != t_reg) {
      state.SkipWithError("cannot restore slot 0");
      break;
    }
    state.ResumeTiming();
  }
  const bench::SyscallCounts after = bench::syscalls();
  const double n = stored > 0 ? static_cast<double>(stored) : 1.0;
  // Writes and syncs as the student file asks for them: pwrite and fdatasync calls (the
  // restoring pwrite above goes around the wrap and is not counted).
  state.counters["writes_per_stored"] = static_cast<double>(after.pwrite - before.pwrite) / n;
  state.counters["syncs_per_stored"] = static_cast<double>(after.fdatasync - before.fdatasync) / n;
  state.counters["sys_pwrite_per_stored"] = static_cast<double>(after.pwrite - before.pwrite) / n;
  state.counters["sys_sync_per_stored"] =
      static_cast<double>((after.fdatasync - before.fdatasync) + (after.fsync - before.fsync)) / n;
  state.counters["records"] = static_cast<double>(records);
  per_op(state, "read_calls", static_cast<double>(after.pread - before.pread));
  fp.close();
  ::close(restore_fd);
  bench::remove_scratch(dir);
}
BENCHMARK(BM_insertar_nearly_full)->Unit(benchmark::kMicrosecond);

// Opening with "wb+" and writing the whole table, as the add screen does when the file is
// missing. The file is removed between iterations, outside the timed part.
void BM_crear_archivo(benchmark::State& state) {
  const std::string dir = bench::make_scratch();
  const std::string path = dir + "/alumno.dat";
  const bench::SyscallCounts before = bench::syscalls();
  long made = 0;
  for (auto _ : state) {
    StudentFile fp;
    if (!fp.open(path.c_str(), "wb+", support::real_file_options()) || !fp.crear_archivo()) {
      state.SkipWithError("crear_archivo failed");
      break;
    }
    fp.close();
    ++made;
    state.PauseTiming();
    ::unlink(path.c_str());
    state.ResumeTiming();
  }
  const bench::SyscallCounts after = bench::syscalls();
  const double n = made > 0 ? static_cast<double>(made) : 1.0;
  state.counters["sys_pwrite"] = static_cast<double>(after.pwrite - before.pwrite) / n;
  state.counters["sys_sync"] =
      static_cast<double>((after.fdatasync - before.fdatasync) + (after.fsync - before.fsync)) / n;
  bench::remove_scratch(dir);
}
BENCHMARK(BM_crear_archivo)->Unit(benchmark::kMicrosecond);

}  // namespace

// --- Beside the floors ---------------------------------------------------------------------
// Each operation timed in turn with its floor (bench/floors/floor_ops.c: the system calls it
// needs and no more) on a file of its own with the same table, the first of each pair
// turning, and the ratio taken pair by pair: the machine's drift, and the disk's, falls on
// both alike. The peer is the SQL shell doing the same on a table of the same students, and
// "before" the benchmark program of the earlier revision, run once after.

extern char** environ;

namespace {

double median_of(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double now_ns() { return floor_now_ns(); }

struct Paired {
  double op_ns = NAN, floor_ns = NAN, ratio = NAN;  // medians
  int pairs = 0;
};

Paired paired_insert() {
  const std::string dir = bench::make_scratch();
  std::vector<alumno> table = full_table();
  table[0] = empty_alumno();
  const std::string ours = dir + "/alumno.dat", floor_path = dir + "/floor.dat";
  write_table(ours, table);
  write_table(floor_path, table);
  StudentFile fp;
  const int restore_fd = ::open(ours.c_str(), O_WRONLY | O_CLOEXEC);
  const int floor_fd = ::open(floor_path.c_str(), O_RDWR | O_CLOEXEC);
  Paired p;
  if (!fp.open(ours.c_str(), "rb+", support::real_file_options()) || restore_fd < 0 || floor_fd < 0)
    return p;
  const alumno reg = student(1);
  unsigned char record[t_reg];
  encode_alumno(reg, record);
  const unsigned char zeros[t_reg] = {};
  std::vector<double> op, fl, ratio;
  bool ok = true;
  for (int i = 0; i < 301 && ok; ++i) {
    double t_op = 0, t_floor = 0;
    for (int k = 0; k < 2; ++k) {
      const bool op_turn = (k == 0) == (i % 2 == 0);
      const double t0 = now_ns();
      if (op_turn) {
        ok = ok && insertar(fp, reg) == InsertResult::kStored;
        t_op = now_ns() - t0;
        ok = ok && __real_pwrite(restore_fd, zeros, t_reg, 0) == t_reg;
      } else {
        ok = ok && floor_insert(floor_fd, record, 0) == 0;
        t_floor = now_ns() - t0;
        ok = ok && __real_pwrite(floor_fd, zeros, t_reg, 0) == t_reg;
      }
    }
    op.push_back(t_op);
    fl.push_back(t_floor);
    ratio.push_back(t_op / t_floor);
  }
  fp.close();
  ::close(restore_fd);
  ::close(floor_fd);
  bench::remove_scratch(dir);
  if (!ok) return p;
  p = {median_of(op), median_of(fl), median_of(ratio), static_cast<int>(ratio.size())};
  return p;
}

// The lookup beside both its floors: the four calls, and the four with the look for the
// journal that every lock makes. Three sides per round, the first turning.
struct PairedLookup {
  Paired four;
  double journal_floor_ns = NAN, journal_ratio = NAN;  // medians
};

PairedLookup paired_lookup() {
  StudentFile fp;
  const std::string& path = home_file().path;
  const std::string journal = path + ".journal";
  const int floor_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  PairedLookup p;
  if (!fp.open(path.c_str(), "rb", support::real_file_options()) || floor_fd < 0) return p;
  alumno reg = empty_alumno();
  std::int16_t direccion = 0;
  unsigned char slot[t_reg];
  constexpr int kBlock = 2000;
  std::vector<double> op, fl, fj, ratio, ratio_j;
  bool ok = true;
  for (int i = 0; i < 41 && ok; ++i) {
    double t[3] = {0, 0, 0};
    for (int k = 0; k < 3; ++k) {
      const int side = (k + i) % 3;
      const double t0 = now_ns();
      for (int n = 0; n < kBlock && ok; ++n) {
        ok = side == 0 ? localizar(fp, 1000, reg, direccion) == LookupResult::kFound
             : side == 1
                 ? floor_lookup(floor_fd, path.c_str(), 111, slot) == 0
                 : floor_lookup_journal(floor_fd, path.c_str(), journal.c_str(), 111, slot) == 0;
      }
      t[side] = (now_ns() - t0) / kBlock;
    }
    op.push_back(t[0]);
    fl.push_back(t[1]);
    fj.push_back(t[2]);
    ratio.push_back(t[0] / t[1]);
    ratio_j.push_back(t[0] / t[2]);
  }
  fp.close();
  ::close(floor_fd);
  if (!ok) return p;
  p.four = {median_of(op), median_of(fl), median_of(ratio), static_cast<int>(ratio.size())};
  p.journal_floor_ns = median_of(fj);
  p.journal_ratio = median_of(ratio_j);
  return p;
}

// The wall time of `argv` with standard input from `input`, output thrown away, in ns.
double run_timed(const std::vector<std::string>& argv, const std::string& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  const double t0 = now_ns();
  pid_t pid = -1;
  const int r = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (r != 0) return NAN;
  int status = 0;
  ::waitpid(pid, &status, 0);
  const double t = now_ns() - t0;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? t : NAN;
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::trunc) << text;
}

// The SQL shell's cost of one statement: a run of n of them less a run of none, over n,
// the median of five such pairs.
struct Peer {
  double select_ns = NAN, insert_ns = NAN;
  std::string why;
};
Peer sql_peer() {
  Peer peer;
  const char* sqlite = "/usr/bin/sqlite3";
  if (::access(sqlite, X_OK) != 0) {
    peer.why = "sqlite3 not installed (apt-get install sqlite3)";
    return peer;
  }
  const std::string dir = bench::make_scratch();
  const std::string db = dir + "/alumnos.db";
  std::string setup =
      "CREATE TABLE alumno(ci INTEGER PRIMARY KEY, nombre TEXT, appat TEXT, apmat TEXT, "
      "borrado INTEGER);\nBEGIN;\n";
  for (int i = 0; i < 124; ++i) {
    setup +=
        "INSERT INTO alumno VALUES(" + std::to_string(1000 + i) + ",'Ana','Perez','Lopez',1);\n";
  }
  setup += "COMMIT;\n";
  write_text(dir + "/setup.sql", setup);
  write_text(dir + "/none.sql", "");
  std::string selects;
  constexpr int kSelects = 2000, kInserts = 40;
  for (int i = 0; i < kSelects; ++i) selects += "SELECT * FROM alumno WHERE ci=1000;\n";
  write_text(dir + "/select.sql", selects);
  const std::vector<std::string> shell = {sqlite, db};
  if (std::isnan(run_timed(shell, dir + "/setup.sql"))) {
    peer.why = "sqlite3 failed";
    bench::remove_scratch(dir);
    return peer;
  }
  std::vector<double> sel, ins;
  for (int round = 0; round < 5; ++round) {
    std::string inserts;  // each its own transaction, synced (the shell's defaults)
    for (int i = 0; i < kInserts; ++i) {
      inserts += "INSERT INTO alumno VALUES(" + std::to_string(100000 + round * kInserts + i) +
                 ",'Ana','Perez','Lopez',1);\n";
    }
    write_text(dir + "/insert.sql", inserts);
    const double none = run_timed(shell, dir + "/none.sql");
    sel.push_back((run_timed(shell, dir + "/select.sql") - none) / kSelects);
    ins.push_back((run_timed(shell, dir + "/insert.sql") - run_timed(shell, dir + "/none.sql")) /
                  kInserts);
  }
  bench::remove_scratch(dir);
  peer.select_ns = median_of(sel);
  peer.insert_ns = median_of(ins);
  return peer;
}

// The earlier revision's own benchmark program (beside the program ALUMNOS_BENCH_BEFORE
// names, as make bench builds it), asked for the two figures alone: ns, or NAN.
std::string directory_of_binary(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

struct Before {
  double insert_ns = NAN, lookup_ns = NAN;
};
Before before_figures() {
  Before b;
  const char* program = std::getenv("ALUMNOS_BENCH_BEFORE");
  if (program == nullptr || program[0] == '\0') return b;
  const std::string bench_program = directory_of_binary(program) + "/bench/alumnos_bench";
  if (::access(bench_program.c_str(), X_OK) != 0) return b;
  const std::string command =
      "ALUMNOS_BENCH_BEFORE= " + bench_program +
      " --benchmark_color=false --benchmark_filter='^BM_(insertar_nearly_full|"
      "localizar_home)(/|$)' 2>/dev/null";
  FILE* out = ::popen(command.c_str(), "r");
  if (out == nullptr) return b;
  char line[512];
  while (std::fgets(line, sizeof line, out) != nullptr) {
    // Its table comes in colour whatever the flags say: the escapes go first.
    std::string text;
    for (const char* c = line; *c != '\0'; ++c) {
      if (*c != '\033') {
        text += *c;
        continue;
      }
      while (*c != '\0' && *c != 'm') ++c;
      if (*c == '\0') break;
    }
    char name[128], unit[8];
    double value = 0;
    if (std::sscanf(text.c_str(), "%127s %lf %7s", name, &value, unit) != 3) continue;
    const double scale = std::string(unit) == "us" ? 1e3 : std::string(unit) == "ms" ? 1e6 : 1;
    if (std::string(name) == "BM_insertar_nearly_full") b.insert_ns = value * scale;
    if (std::string(name) == "BM_localizar_home/repeats:5_median") b.lookup_ns = value * scale;
  }
  ::pclose(out);
  return b;
}

}  // namespace

namespace bench {

std::vector<Figure> floor_figures(std::string& details) {
  const Paired insert = paired_insert();
  const PairedLookup looked = paired_lookup();
  const Paired& lookup = looked.four;
  const Peer peer = sql_peer();
  const Before before = before_figures();
  const auto us = [](double ns) { return fixed(ns / 1000.0, 1) + " us"; };
  const auto beside = [&](double ns, double floor_ns, const std::string& label,
                          const std::string& why, const auto& unit) {
    if (std::isnan(ns))
      return "; " + label + ": not measured" + (why.empty() ? "" : " (" + why + ")");
    return "; " + label + " " + unit(ns) + " = " + fixed(ns / floor_ns, 2) + "x of the floor";
  };
  const auto ns_text = [](double ns) { return fixed(ns, 0) + " ns"; };
  std::vector<Figure> f;
  details += "\nBeside the floors (bench/floors), in turn, pair by pair:\n";
  details += "  insertar nearly full: " + std::to_string(insert.pairs) + " pairs, medians " +
             us(insert.op_ns) + " and " + us(insert.floor_ns) + "\n";
  details += "  localizar at home: " + std::to_string(lookup.pairs) + " blocks of 2000, medians " +
             ns_text(lookup.op_ns) + ", " + ns_text(lookup.floor_ns) + " (four calls) and " +
             ns_text(looked.journal_floor_ns) + " (five, the journal's name looked at)\n";
  f.push_back(
      {"durable insertar into a nearly full table / its floor, one pwrite of 66 bytes and "
       "one fdatasync (median ratio of " +
           std::to_string(insert.pairs) + " pairs)",
       us(insert.op_ns) + " / " + us(insert.floor_ns) + " = " + fixed(insert.ratio, 2) + "x" +
           beside(peer.insert_ns, insert.floor_ns, "peer (sqlite3 durable insert)", peer.why, us) +
           beside(before.insert_ns, insert.floor_ns, "before (its own benchmark)", "", us),
       "<= 1.1x", insert.ratio <= 1.1});
  f.push_back(
      {"localizar found at home / its floor, its own four calls: flock, statx, pread, "
       "unlock (median ratio of " +
           std::to_string(lookup.pairs) + " blocks)",
       ns_text(lookup.op_ns) + " / " + ns_text(lookup.floor_ns) + " = " + fixed(lookup.ratio, 2) +
           "x" +
           beside(peer.select_ns, lookup.floor_ns, "peer (sqlite3 point select)", peer.why,
                  ns_text) +
           beside(before.lookup_ns, lookup.floor_ns, "before (its own benchmark)", "", ns_text) +
           "; the fifth call every lock makes, the look for a journal, is not in this floor",
       "<= 1.1x", lookup.ratio <= 1.1});
  f.push_back(
      {"localizar found at home / its floor with the look for a journal: flock, statx, "
       "statx of the journal's name, pread, unlock (median ratio of " +
           std::to_string(lookup.pairs) + " blocks, the same rounds)",
       ns_text(lookup.op_ns) + " / " + ns_text(looked.journal_floor_ns) + " = " +
           fixed(looked.journal_ratio, 2) + "x" +
           beside(peer.select_ns, looked.journal_floor_ns, "peer (sqlite3 point select)", peer.why,
                  ns_text),
       "<= 1.1x", looked.journal_ratio <= 1.1});
  return f;
}

}  // namespace bench
