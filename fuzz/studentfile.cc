// Fuzz target: localizar and insertar on arbitrary file contents of any length.
//
// The input gives a key, a record, and the bytes of alumno.dat (short, full size or longer).
// Checked for each operation: localizar writes nothing; insertar writes at most one slot,
// every changed byte lies in that one 66-byte slot of bytes 0..8249, the file grows only to
// the end of that slot, and a stored record's slot holds exactly its 66 bytes. Both results
// are also checked against a plain model of the probe over the table as read (bytes past
// the end of a short file read as zeros); the probe the operations run, over a reader of
// that same table that counts its reads, reads at most 126 records and exactly as many as
// the model.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "studentfile/alumno.h"
#include "studentfile/probe.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/faulty_file_system.h"

using studentfile::alumno;
using studentfile::decode_alumno;
using studentfile::empty_alumno;
using studentfile::encode_alumno;
using studentfile::insertar;
using studentfile::InsertResult;
using studentfile::kTableBytes;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::max;
using studentfile::StudentFile;
using studentfile::t_reg;

namespace {

constexpr long kMostReads = 126;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "studentfile fuzz: %s\n", what);
  std::abort();
}

// A scratch file of our own, on a memory file system when there is one: the operations
// sync every write.
const std::string& scratch_path() {
  static const std::string path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/alumnos-fuzz-" + std::to_string(getpid()) + ".dat";
  }();
  static const bool removed_at_exit = std::atexit([] { ::unlink(path.c_str()); }) == 0;
  (void)removed_at_exit;
  return path;
}

void write_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) fail("cannot create the scratch file");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) fail("cannot write the scratch file");
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

std::string read_file(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) fail("cannot open the scratch file");
  std::string bytes;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    bytes.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

// The table as the operations read it: 125 records, zeros past the end of the file.
std::vector<alumno> table_of(const std::string& bytes) {
  std::vector<alumno> table;
  for (int i = 0; i < max; ++i) {
    unsigned char raw[t_reg] = {};
    const std::size_t off = static_cast<std::size_t>(i) * t_reg;
    if (off < bytes.size())
      std::memcpy(raw, bytes.data() + off, std::min<std::size_t>(t_reg, bytes.size() - off));
    table.push_back(decode_alumno(raw));
  }
  return table;
}

int home_of(std::uint32_t ci) {
  const std::uint32_t r = ci % 127u;
  return r > 124 ? 0 : static_cast<int>(r);
}

// A reader of the table as read, counting the slots it is asked for.
struct CountingReader {
  const std::vector<alumno>& table;
  long reads = 0;
  bool operator()(int slot, alumno& reg) {
    ++reads;
    reg = table[static_cast<std::size_t>(slot)];
    return true;
  }
};

bool live(const alumno& r, std::uint32_t ci) { return r.ci == ci && r.borrado == 1; }

// The probe of a lookup: the home slot, then the following slots (wrapping) until the
// record, a never-used slot, or the home slot again. Returns the slot found or -1.
int model_localizar(const std::vector<alumno>& t, std::uint32_t key, long& reads) {
  const int home = home_of(key);
  reads = 1;
  if (live(t[home], key)) return home;
  for (int i = (home + 1) % max;; i = (i + 1) % max) {
    ++reads;
    if (live(t[i], key)) return i;
    if ((t[i].ci == 0 && t[i].borrado == 0) || i == home) return -1;
  }
}

// The probe of an insertion: stored slot, or -1 duplicate, -2 full.
int model_insertar(const std::vector<alumno>& t, std::uint32_t ci, long& reads) {
  const int home = home_of(ci);
  reads = 1;
  if (live(t[home], ci)) return -1;
  if (t[home].ci == 0 || t[home].ci == ci) return home;
  for (int i = (home + 1) % max;; i = (i + 1) % max) {
    ++reads;
    if (t[i].ci == ci) return ci != 0 && t[i].borrado == 0 ? i : -1;  // own deleted: reused
    if (t[i].ci == 0) return i;
    if (i == home) return -2;
  }
}

// The file before and after one operation; byte 0 stands for a byte past the end, since
// that is how a short file reads. Every changed byte must lie in one slot within bytes
// 0..8249, and the length may change only by growing to the end of `slot_written`.
// Returns the slot of the changed bytes, or -1 when none changed.
int changed_slot(const std::string& before, const std::string& after, int slot_written) {
  int slot = -1;
  const std::size_t n = std::max(before.size(), after.size());
  for (std::size_t k = 0; k < n; ++k) {
    const char a = k < before.size() ? before[k] : '\0';
    const char b = k < after.size() ? after[k] : '\0';
    if (a == b) continue;
    if (k >= kTableBytes) fail("a byte changed past byte 8249");
    const int s = static_cast<int>(k / t_reg);
    if (slot >= 0 && s != slot) fail("bytes changed in more than one slot");
    slot = s;
  }
  if (after.size() != before.size()) {
    if (slot_written < 0) fail("the file length changed without a slot write");
    const std::size_t slot_end = static_cast<std::size_t>(slot_written + 1) * t_reg;
    if (after.size() != slot_end || before.size() > slot_end) {
      fail("the file length changed other than to the end of the slot written");
    }
  }
  return slot;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const auto key = input.ConsumeIntegral<std::uint32_t>();
  const bool same_ci = input.ConsumeBool();
  std::vector<unsigned char> raw = input.ConsumeBytes<unsigned char>(t_reg);
  raw.resize(t_reg, 0);
  alumno reg = decode_alumno(raw.data());
  if (same_ci) reg.ci = key;
  reg.borrado = 1;
  const std::string contents = input.ConsumeRemainingBytesAsString();

  const std::string& path = scratch_path();
  write_file(path, contents);
  const std::vector<alumno> table = table_of(contents);

  // The real file system, counted: the writes asked of the system.
  static support::FaultyFileSystem counting;
  StudentFile fp;
  if (!fp.open(path, "rb+", support::file_options(counting))) {
    fail("open_file rb+ failed on the scratch file");
  }
  counting.reset_counts();
  const auto writes_so_far = [] { return counting.calls(support::FsCall::kPwrite); };

  // localizar
  alumno found = empty_alumno();
  std::int16_t direccion = -7;
  const LookupResult lookup = localizar(fp, key, found, direccion);
  if (lookup == LookupResult::kReadError) fail("localizar could not read the scratch file");
  const bool hit = lookup == LookupResult::kFound;
  long want_reads = 0;
  const int want_slot = model_localizar(table, key, want_reads);
  CountingReader lookup_reader{table};
  alumno probed = empty_alumno();
  (void)studentfile::probe_lookup(key, lookup_reader, probed);
  if (lookup_reader.reads > kMostReads) fail("localizar read more than 126 records");
  if (lookup_reader.reads != want_reads) fail("localizar read a different number of records");
  if (writes_so_far() != 0) fail("localizar wrote");
  if (hit != (want_slot >= 0)) fail("localizar result differs from the probe");
  if (hit) {
    if (direccion != want_slot) fail("localizar found another slot");
    unsigned char a[t_reg], b[t_reg];
    encode_alumno(found, a);
    encode_alumno(table[static_cast<std::size_t>(want_slot)], b);
    if (std::memcmp(a, b, t_reg) != 0) fail("localizar's record differs from its slot");
  }
  std::string after = read_file(path);
  if (after != contents) fail("localizar changed the file");

  // insertar
  const long writes_before = writes_so_far();
  const InsertResult r = insertar(fp, reg);
  const long writes = writes_so_far() - writes_before;
  const int want = model_insertar(table, reg.ci, want_reads);
  CountingReader insert_reader{table};
  (void)studentfile::probe_insert(reg, insert_reader);
  if (insert_reader.reads > kMostReads) fail("insertar read more than 126 records");
  if (insert_reader.reads != want_reads) fail("insertar read a different number of records");
  if (writes > 1) fail("insertar wrote more than one slot");
  after = read_file(path);
  fp.close();

  const int stored_at = r == InsertResult::kStored ? want : -1;
  const int slot = changed_slot(contents, after, stored_at);
  switch (r) {
    case InsertResult::kStored: {
      if (want < 0) fail("insertar stored where the probe finds no slot");
      if (writes != 1) fail("insertar stored without writing");
      if (slot >= 0 && slot != want) fail("insertar wrote another slot than the probe's");
      unsigned char bytes[t_reg];
      encode_alumno(reg, bytes);
      const std::size_t off = static_cast<std::size_t>(want) * t_reg;
      if (after.size() < off + t_reg || std::memcmp(after.data() + off, bytes, t_reg) != 0) {
        fail("the slot written does not hold the record");
      }
      break;
    }
    case InsertResult::kDuplicate:
    case InsertResult::kFull:
      if ((r == InsertResult::kDuplicate) != (want == -1) ||
          (r == InsertResult::kFull) != (want == -2)) {
        fail("insertar outcome differs from the probe");
      }
      if (writes != 0) fail("insertar wrote without storing");
      if (slot >= 0) fail("insertar changed the file without storing");
      break;
    case InsertResult::kReadError:
    case InsertResult::kWriteError:
      fail("insertar failed on a writable scratch file");
  }
  return 0;
}
