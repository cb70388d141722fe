// Shared by the tests of the student file: records and tables prepared as byte images,
// whole-file reads and writes, a forked child for what must run in a process of its own,
// the probe over a table image with its slot reads counted, and the fixture of a fresh
// folder whose alumno.dat is opened through the fault-injecting file system, counting the
// calls made.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/posix/file_system.h"
#include "studentfile/alumno.h"
#include "studentfile/probe.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/alumno_values.h"
#include "support/faulty_file_system.h"
#include "support/scratch_dir.h"

namespace studentfile_testing {

namespace fs = std::filesystem;

using Bytes = std::vector<unsigned char>;
inline constexpr std::size_t kTableBytes = 8250;

inline Bytes encoded(const studentfile::alumno& reg) {
  Bytes b(studentfile::t_reg);
  studentfile::encode_alumno(reg, b.data());
  return b;
}

// One prepared slot of a test file: the test support's record, (slot, CI, nombre, appat,
// apmat, borrado), borrado 1 unless given.
using PreparedSlot = support::Stored;

// The record as the program holds it.
inline studentfile::alumno record_of(const PreparedSlot& s) {
  return support::make_alumno(s.ci, s.nombre, s.appat, s.apmat, s.borrado);
}

// Puts reg into slot i of the file image b, growing b to hold the slot if needed.
inline void put(Bytes& b, int i, const studentfile::alumno& reg) {
  const std::size_t at = static_cast<std::size_t>(i) * studentfile::t_reg;
  if (b.size() < at + studentfile::t_reg) b.resize(at + studentfile::t_reg, 0);
  studentfile::encode_alumno(reg, b.data() + at);
}

// A file image of `size` bytes: zero bytes with the given slots filled in.
inline Bytes table(const std::vector<PreparedSlot>& slots, std::size_t size = kTableBytes) {
  Bytes b(kTableBytes, 0);
  for (const PreparedSlot& s : slots) put(b, s.slot, record_of(s));
  b.resize(size, 0);
  return b;
}

// Every slot holds a record (live or deleted), CIs 10000 + i, none never-used; `skip`
// stays never-used.
inline std::vector<PreparedSlot> full_table(int skip = -1) {
  std::vector<PreparedSlot> slots;
  for (int i = 0; i < studentfile::max; ++i) {
    if (i != skip)
      slots.push_back({i, 10000u + static_cast<std::uint32_t>(i), "", "", "",
                       i % 3 == 0 ? std::int16_t{0} : std::int16_t{1}});
  }
  return slots;
}

inline Bytes slot_bytes(const Bytes& file, int i) {
  const auto at = static_cast<std::ptrdiff_t>(i) * studentfile::t_reg;
  return Bytes(file.begin() + at, file.begin() + at + studentfile::t_reg);
}

// The slots a probe reads, in order, when it runs over the table image b as localizar and
// insertar run it over the file: bytes past the image's end read as zeros.
class ImageReader {
 public:
  explicit ImageReader(const Bytes& b) : image_(b) {}
  explicit ImageReader(Bytes&&) = delete;  // it keeps a reference to the image
  ImageReader(const ImageReader&) = delete;
  ImageReader& operator=(const ImageReader&) = delete;

  bool operator()(int slot, studentfile::alumno& reg) {
    read_.push_back(slot);
    unsigned char raw[studentfile::t_reg] = {};
    const std::size_t at = static_cast<std::size_t>(slot) * studentfile::t_reg;
    if (at < image_.size()) {
      std::memcpy(raw, image_.data() + at, std::min(image_.size() - at, sizeof raw));
    }
    reg = studentfile::decode_alumno(raw);
    return true;
  }
  const std::vector<int>& slots_read() const { return read_; }
  long reads() const { return static_cast<long>(read_.size()); }

 private:
  const Bytes& image_;
  std::vector<int> read_;
};

// The records a lookup of key reads in the table image b, and where its walk ends.
struct ProbeReads {
  studentfile::ProbeEnd end;
  long reads;
};
inline ProbeReads lookup_reads(const Bytes& b, std::uint32_t key) {
  ImageReader reader(b);
  studentfile::alumno reg{};
  const studentfile::ProbeEnd end = studentfile::probe_lookup(key, reader, reg);
  return {end, reader.reads()};
}

// The records an insertion of reg reads in the table image b, and the place it picks.
struct InsertReads {
  studentfile::InsertPlace place;
  long reads;
};
inline InsertReads insert_reads(const Bytes& b, const studentfile::alumno& reg) {
  ImageReader reader(b);
  const studentfile::InsertPlace place = studentfile::probe_insert(reg, reader);
  return {place, reader.reads()};
}

inline void write_file(const std::string& path, const Bytes& b) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs body in a forked child and returns its exit status, or -1 when it did not exit
// (a crash, or the alarm that ends a child stuck for 30 s). With a file size limit, every
// write that reaches past that many bytes fails with EFBIG.
inline int run_in_child(const std::function<int()>& body, rlim_t file_size_limit = RLIM_INFINITY) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    if (file_size_limit != RLIM_INFINITY) {
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{file_size_limit, file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    }
    _exit(body());
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether another open file description could take a lock of this kind right now.
inline bool others_can_lock(const std::string& path, int kind) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = flock(fd, kind | LOCK_NB) == 0;
  close(fd);
  return ok;
}

class StudentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.dir();
    path_ = scratch_.path("alumno.dat");
  }

  void prepare(const Bytes& b) { write_file(path_, b); }
  Bytes contents() const { return read_file(path_); }
  const char* path() const { return path_.c_str(); }

  // Names in the test directory, sorted: shows any temporary file left behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Opens alumno.dat as the add screen does: "rb+", else "wb+" and crear_archivo.
  bool open_for_add(studentfile::StudentFile& fp) { return fp.open_or_create(path(), options_); }
  bool open_for_add(studentfile::StudentFile& fp, const studentfile::FileOptions& options) {
    return fp.open_or_create(path(), options);
  }

  // Calls made through the file system since the last reset.
  long read_calls() const { return fs_.calls(support::FsCall::kPread); }
  long writes() const { return fs_.calls(support::FsCall::kPwrite); }
  long syncs() const { return fs_.calls(support::FsCall::kSync); }
  void reset_counters() { fs_.reset_counts(); }

  // Every test works through the fault-injecting file system; it passes calls through
  // until a test asks for a fault.
  support::FaultyFileSystem fs_;
  studentfile::FileOptions options_ = support::file_options(fs_);

  support::ScratchDir scratch_;
  std::string dir_, path_;
};

inline const std::vector<std::string> kOnlyAlumnoDat = {"alumno.dat"};

}  // namespace studentfile_testing
