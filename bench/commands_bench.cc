// Benchmarks of the commands that write: import of 125 rows into an empty file and purge of
// a full table, each beside writing the table's 8,250 bytes once (one pwrite and one
// fdatasync of the same file), in the same run. The system calls are counted by the link
// wrappers of studentfile_bench.cc.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench.h"
#include "commands/commands.h"
#include "platform/posix/file_system.h"
#include "studentfile/alumno.h"
#include "support/faulty_file_system.h"
#include "support/string_streams.h"

using studentfile::alumno;
using studentfile::empty_alumno;
using studentfile::encode_alumno;
using studentfile::kTableBytes;
using studentfile::max;
using studentfile::t_reg;

// Calls the commands make besides those studentfile_bench.cc counts: opens (of the data
// file, the list, the backup and the journal), renames and unlinks.
namespace {
long g_open = 0, g_rename = 0, g_unlink = 0;
}

extern "C" {
ssize_t __real_pwrite(int fd, const void* buf, size_t n, off_t off);
int __real_fdatasync(int fd);
int __real_open(const char* path, int flags, ...);
int __real_rename(const char* from, const char* to);
int __real_unlink(const char* path);

int __wrap_open(const char* path, int flags, ...) {
  ++g_open;
  mode_t mode = 0;
  if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  return __real_open(path, flags, mode);
}
int __wrap_rename(const char* from, const char* to) {
  ++g_rename;
  return __real_rename(from, to);
}
int __wrap_unlink(const char* path) {
  ++g_unlink;
  return __real_unlink(path);
}
}

namespace {

// Every counted call, as one list of numbers.
struct Calls {
  double pread, pwrite, sync, flock, open, rename_unlink;
};
Calls calls_now() {
  const bench::SyscallCounts c = bench::syscalls();
  return {static_cast<double>(c.pread),
          static_cast<double>(c.pwrite),
          static_cast<double>(c.fdatasync + c.fsync),
          static_cast<double>(c.flock),
          static_cast<double>(g_open),
          static_cast<double>(g_rename + g_unlink)};
}
void add_calls_since(Calls& total, const Calls& since) {
  const Calls now = calls_now();
  total.pread += now.pread - since.pread;
  total.pwrite += now.pwrite - since.pwrite;
  total.sync += now.sync - since.sync;
  total.flock += now.flock - since.flock;
  total.open += now.open - since.open;
  total.rename_unlink += now.rename_unlink - since.rename_unlink;
}

void put_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::perror(path.c_str());
    std::exit(1);
  }
  ::close(fd);
}

std::string record_bytes(std::uint32_t ci, std::int16_t borrado) {
  alumno reg = empty_alumno();
  reg.ci = ci;
  std::snprintf(reg.nombre, sizeof reg.nombre, "Nombre%u", ci);
  std::strcpy(reg.appat, "Perez");
  std::strcpy(reg.apmat, "Lopez");
  reg.borrado = borrado;
  unsigned char raw[t_reg];
  encode_alumno(reg, raw);
  return std::string(reinterpret_cast<char*>(raw), t_reg);
}

// CIs whose home slots are 0 to 124, one each: 127 for slot 0, then 1 to 124.
std::uint32_t ci_of_slot(int slot) { return slot == 0 ? 127u : static_cast<std::uint32_t>(slot); }

// The import list: 125 students, one per home slot, so the table ends full.
std::string list_of_125() {
  std::string list = "ci,nombre,appat,apmat\r\n";
  for (int slot = 0; slot < max; ++slot) {
    list += std::to_string(ci_of_slot(slot)) + ",Nombre" + std::to_string(ci_of_slot(slot)) +
            ",Perez,Lopez\r\n";
  }
  return list;
}

// A full table: every slot holds a record, every second one deleted; the live ones sit one
// slot past their home (CI of slot i-1), so purge moves each of them.
std::string full_table() {
  std::string image;
  for (int slot = 0; slot < max; ++slot) {
    image += record_bytes(ci_of_slot((slot + max - 1) % max), slot % 2 == 0 ? 1 : 0);
  }
  return image;
}

void counters(benchmark::State& state, const Calls& total) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["sys_pread"] = total.pread / runs;
  state.counters["sys_pwrite"] = total.pwrite / runs;
  state.counters["sys_sync"] = total.sync / runs;
  state.counters["sys_flock"] = total.flock / runs;
  state.counters["sys_open"] = total.open / runs;
  state.counters["sys_rename_unlink"] = total.rename_unlink / runs;
}

void BM_write_table_once(benchmark::State& state) {
  const std::string dir = bench::make_scratch();
  const std::string path = dir + "/alumno.dat";
  put_file(path, std::string(kTableBytes, '\0'));
  const std::string bytes = full_table();
  const int fd = ::open(path.c_str(), O_RDWR);
  for (auto _ : state) {
    if (__real_pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()) ||
        __real_fdatasync(fd) != 0) {
      state.SkipWithError("cannot write the table");
      break;
    }
  }
  ::close(fd);
  bench::remove_scratch(dir);
}
BENCHMARK(BM_write_table_once)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Runs `command` on a file that holds `table` anew before every run, with `list` on its
// standard input; times the command alone and counts its calls.
void run_command(benchmark::State& state, cmd::CommandFunction command,
                 const std::vector<std::string>& args, const std::string& table,
                 const std::string& list) {
  const std::string dir = bench::make_scratch();
  const std::string path = dir + "/alumno.dat";
  Calls total{};
  for (auto _ : state) {
    state.PauseTiming();
    put_file(path, table);
    support::StringInput in(list);
    support::StringOutput out, err;
    const Calls since = calls_now();
    state.ResumeTiming();
    const int status = command(path, support::real_file_options(), args, in, out, err);
    state.PauseTiming();
    add_calls_since(total, since);
    state.ResumeTiming();
    if (status != 0) {
      state.SkipWithError(err.str().c_str());
      break;
    }
  }
  counters(state, total);
  bench::remove_scratch(dir);
}

void BM_import_125(benchmark::State& state) {
  run_command(state, cmd::import_command, {"-"}, std::string(kTableBytes, '\0'), list_of_125());
}
BENCHMARK(BM_import_125)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_purge_full_table(benchmark::State& state) {
  run_command(state, cmd::purge_command, {}, full_table(), "");
}
BENCHMARK(BM_purge_full_table)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
