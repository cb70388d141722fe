// Benchmarks of the student file: lookups, insertion and creation on a real alumno.dat.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "studentfile/alumno.h"
#include "studentfile/student_file.h"
#include "studentfile/slot_search.h"
#include "support/faulty_file_system.h"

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

void BM_localizar_home(benchmark::State& state) {
  support::RecordCounter records;
  StudentFile fp;
  if (!open_file(fp, home_file().path.c_str(), "rb", support::real_file_options(&records))) {
    state.SkipWithError("cannot open alumno.dat");
    return;
  }
  alumno reg = empty_alumno();
  std::int16_t direccion = 0;
  records.reset();  // only what the benchmark does
  const bench::SyscallCounts before = bench::syscalls();
  for (auto _ : state) {
    if (localizar(fp, 1000, reg, direccion) != LookupResult::kFound || direccion != 111) {
      state.SkipWithError("CI 1000 not found in slot 111");
      break;
    }
  }
  const bench::SyscallCounts after = bench::syscalls();
  per_op(state, "records", static_cast<double>(records.records()));
  per_op(state, "read_calls", static_cast<double>(after.pread - before.pread));
  per_op(state, "sys_pread", static_cast<double>(after.pread - before.pread));
  per_op(state, "sys_flock", static_cast<double>(after.flock - before.flock));
  per_op(state, "sys_stat", static_cast<double>(after.stat - before.stat));
  close_file(fp);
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
  support::RecordCounter records;
  StudentFile fp;
  if (!open_file(fp, path.c_str(), "rb", support::real_file_options(&records))) {
    state.SkipWithError("cannot open alumno.dat");
    return;
  }
  alumno reg = empty_alumno();
  std::int16_t direccion = 0;
  records.reset();  // only what the benchmark does
  const bench::SyscallCounts before = bench::syscalls();
  for (auto _ : state) {
    if (localizar(fp, 1000, reg, direccion) != LookupResult::kNotFound) {
      state.SkipWithError("CI 1000 found in a table without it");
      break;
    }
  }
  const bench::SyscallCounts after = bench::syscalls();
  per_op(state, "records", static_cast<double>(records.records()));
  per_op(state, "read_calls", static_cast<double>(after.pread - before.pread));
  per_op(state, "sys_pread", static_cast<double>(after.pread - before.pread));
  close_file(fp);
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
  support::RecordCounter records;
  StudentFile fp;
  const int restore_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (!open_file(fp, path.c_str(), "rb+", support::real_file_options(&records)) || restore_fd < 0) {
    state.SkipWithError("cannot open alumno.dat");
    return;
  }
  const alumno reg = student(1);
  const unsigned char zeros[t_reg] = {};
  long stored = 0;
  records.reset();  // only what the benchmark does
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
  per_op(state, "records", static_cast<double>(records.records()));
  per_op(state, "read_calls", static_cast<double>(after.pread - before.pread));
  close_file(fp);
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
    if (!open_file(fp, path.c_str(), "wb+", support::real_file_options()) || !crear_archivo(fp)) {
      state.SkipWithError("crear_archivo failed");
      break;
    }
    close_file(fp);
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
