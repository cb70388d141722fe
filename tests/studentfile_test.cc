// Tests of the student file: the 66-byte record, alumno.dat's creation and slot access,
// the locks and read cache, and placing, finding and deleting records by CI.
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

#include "studentfile/alumno.h"
#include "studentfile/student_file.h"
#include "studentfile/slot_search.h"
#include "platform/posix/file_system.h"
#include "support/faulty_file_system.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;
// The size of a complete table: 125 slots of 66 bytes, 125 * 66 = 8250. Slot i starts at byte i *
// 66, so the last slot, 124, covers bytes 8184 to 8249.
constexpr std::size_t kTableBytes = 8250;

// Copies at most 19 characters and writes no NUL itself. The terminator comes from the field being
// zero already, so call this on a record fresh from empty_alumno; a longer text is cut and the
// 20th byte stays zero.
void copy_name(char (&field)[20], const char* text) {
  std::memcpy(field, text, std::min<std::size_t>(std::strlen(text), 19));
}

// Starts from the empty record so that the bytes after each name are zero. The tests compare whole
// 66-byte images, and leftover bytes in a name field would make two equal-looking records differ.
alumno make_alumno(std::uint32_t ci, std::int16_t borrado, const char* nombre = "",
                   const char* appat = "", const char* apmat = "") {
  alumno reg = empty_alumno();
  reg.ci = ci;
  copy_name(reg.nombre, nombre);
  copy_name(reg.appat, appat);
  copy_name(reg.apmat, apmat);
  reg.borrado = borrado;
  return reg;
}

// Tests compare records through this image and not field by field, so bytes after a name's NUL
// count too.
Bytes encoded(const alumno& reg) {
  Bytes b(t_reg);
  encode_alumno(reg, b.data());
  return b;
}

// One prepared slot of a test file.
struct PreparedSlot {
  // The order of these fields matters, because the tables below fill them by position: slot, CI,
  // borrado, then the names. Trailing names may be left out and become empty.
  int slot;
  std::uint32_t ci;
  // 1 marks a live record and 0 a deleted one. A slot whose ci is 0 as well is what the searches
  // take as never used.
  std::int16_t borrado;
  const char* nombre = "";
  const char* appat = "";
  const char* apmat = "";
  alumno record() const { return make_alumno(ci, borrado, nombre, appat, apmat); }
};

// Puts reg into slot i of the file image b, growing b to hold the slot if needed.
void put(Bytes& b, int i, const alumno& reg) {
  // The index is widened before the multiplication, so the offset is computed in size_t. Slot 111
  // starts at 111 * 66 = 7326.
  const std::size_t at = static_cast<std::size_t>(i) * t_reg;
  // Growth stops at the end of this slot and fills the gap with zeros, just as a write past the
  // end of a real file does. A 1000-byte image given slot 111 becomes 112 * 66 = 7392 bytes; an
  // image already long enough keeps its size.
  if (b.size() < at + t_reg) b.resize(at + t_reg, 0);
  encode_alumno(reg, b.data() + at);
}

// A file image of `size` bytes: zero bytes with the given slots filled in.
Bytes table(const std::vector<PreparedSlot>& slots, std::size_t size = kTableBytes) {
  // Slots are placed in a full-size image first and the size is applied last, so a small size cuts
  // records off, even in the middle of a slot. With 1000 bytes, slots 0 to 14 stay whole and slot
  // 15 keeps its first 10 bytes.
  Bytes b(kTableBytes, 0);
  for (const PreparedSlot& s : slots) put(b, s.slot, s.record());
  b.resize(size, 0);
  return b;
}

// Every slot holds a record (live or deleted), CIs 10000 + i, none never-used; `skip`
// stays never-used.
std::vector<PreparedSlot> full_table(int skip = -1) {
  // Slots 0, 3, 6 and so on are deleted and the others live. The CIs run from 10000 to 10124, so a
  // small CI such as 5 is absent, and the records are not in their home slots. The default skip of
  // -1 matches no slot.
  std::vector<PreparedSlot> slots;
  for (int i = 0; i < max; ++i) {
    if (i != skip)
      slots.push_back({i, 10000u + static_cast<std::uint32_t>(i),
                       i % 3 == 0 ? std::int16_t{0} : std::int16_t{1}});
  }
  return slots;
}

// The image must hold the whole slot, (i + 1) * 66 bytes or more, and i must not be negative;
// otherwise the iterators leave the vector.
Bytes slot_bytes(const Bytes& file, int i) {
  const auto at = static_cast<std::ptrdiff_t>(i) * t_reg;
  return Bytes(file.begin() + at, file.begin() + at + t_reg);
}

void write_file(const std::string& path, const Bytes& b) {
  // Truncating rewrites an existing file in place, so a StudentFile that already has it open sees
  // the new bytes. Tests that need a different file under the name use a rename instead.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  // A failed ASSERT returns from this helper only. The calling test is marked as failed but goes
  // on running.
  ASSERT_TRUE(out.good()) << path;
}

// A file that cannot be opened gives an empty image, the same as a file of zero bytes. Tests that
// care about the difference also look at entries().
Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs body in a forked child and returns its exit status, or -1 when it did not exit
// (a crash, or the alarm that ends a child stuck for 30 s). With a file size limit, every
// write that reaches past that many bytes fails with EFBIG.
int run_in_child(const std::function<int()>& body, rlim_t file_size_limit = RLIM_INFINITY) {
  // The fork keeps the alarm, the ignored signal and the lowered limit out of the test process,
  // where they would affect the tests that follow.
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    if (file_size_limit != RLIM_INFINITY) {
      // Crossing the size limit raises SIGXFSZ, which by default kills the process. Ignoring it
      // lets the write return EFBIG, so the code under test gets to handle the error.
      signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{file_size_limit, file_size_limit};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    }
    // _exit skips the exit handlers and stream buffers inherited from the test runner, which would
    // otherwise run or be flushed twice. A gtest failure recorded in the child never reaches the
    // parent, so body must report through its return value, of which only the low 8 bits survive.
    _exit(body());
  }
  int status = 0;
  // A signal can interrupt the wait before the child has ended; without the retry, status would be
  // read before it was filled in.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether another open file description could take a lock of this kind right now.
bool others_can_lock(const std::string& path, int kind) {
  // flock locks belong to the open file description, not to the process. Opening the path afresh
  // therefore makes this probe a competitor of the StudentFile under test, though both live in one
  // process.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // LOCK_NB turns a conflict into an immediate failure, so the probe cannot hang on a lock that
  // the test itself holds.
  const bool ok = flock(fd, kind | LOCK_NB) == 0;
  // Closing the probe's descriptor also drops the lock it may just have taken, so probing leaves
  // the file as free as it was.
  close(fd);
  return ok;
}

// Googletest builds a new fixture object for each test, so the folder, the counters and the
// injected faults start fresh and tests cannot disturb each other.
class StudentFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X characters in place with a unique suffix, so the template has to
    // be a writable string; it becomes the folder's name.
    std::string templ = (fs::temp_directory_path() / "alumnos-sf-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    path_ = dir_ + "/alumno.dat";
  }
  void TearDown() override {
    // The error_code overload reports a failed removal through ec, so cleaning up does not throw
    // out of TearDown.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  void prepare(const Bytes& b) { write_file(path_, b); }
  Bytes contents() const { return read_file(path_); }
  const char* path() const { return path_.c_str(); }

  // Names in the test directory, sorted: shows any temporary file left behind.
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    // The iterator also returns names that start with a dot, so hidden temporaries show up in the
    // list. Its order is unspecified, which is why the names are sorted before tests compare them.
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Opens alumno.dat as the add screen does: "rb+", else "wb+" and crear_archivo.
  bool open_for_add(StudentFile& fp) { return open_or_create(fp, path(), options_); }
  // For tests that need other options than the fixture's, such as those that wait on the real
  // clock in a forked child.
  bool open_for_add(StudentFile& fp, const FileOptions& options) {
    return open_or_create(fp, path(), options);
  }

  // Calls made through the file system, and records read, since the last reset.
  long records() const { return records_.records(); }
  // Read calls and records are counted apart because one call can bring in many slots: the cache
  // tests see 121 records arrive with a single call.
  long read_calls() const { return fs_.calls(support::FsCall::kPread); }
  long writes() const { return fs_.calls(support::FsCall::kPwrite); }
  long syncs() const { return fs_.calls(support::FsCall::kSync); }
  // Both counters go back together, so that calls and records are counted from the same moment.
  // Tests call this after opening the file to leave the opening's own work out.
  void reset_counters() {
    records_.reset();
    fs_.reset_counts();
  }

  // Every test works through the fault-injecting file system; it passes calls through
  // until a test asks for a fault.
  support::FaultyFileSystem fs_;
  support::RecordCounter records_;
  // Must stay declared after fs_ and records_: members are initialized in declaration order, and
  // this one is built from both of them.
  FileOptions options_ = support::file_options(fs_, &records_);

  std::string dir_, path_;
};

// The expected listing when creation or replacement has left no temporary beside the data file.
const std::vector<std::string> kOnlyAlumnoDat = {"alumno.dat"};

// ---------------------------------------------------------------------------------------
// The record and its 66 bytes
// ---------------------------------------------------------------------------------------

TEST(AlumnoLayout, GoldenBytes) {
  // The four bytes of this CI all differ, so any mistake in byte order changes the image.
  alumno reg = make_alumno(0x0A0B0C0Du, 1, "Ana", "Perez", "Gomez");
  reg.apmat[19] = 'Z';  // a byte after the NUL is kept as it is
  const Bytes golden = {
      0x0D, 0x0C, 0x0B, 0x0A,                                                      // ci
      'A',  'n',  'a',  0,    0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // nombre
      'P',  'e',  'r',  'e',  'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    // appat
      'G',  'o',  'm',  'e',  'z', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 'Z',  // apmat
      0x01, 0x00,                                                                  // borrado
  };
  // 4 bytes of ci, three names of 20 and 2 bytes of borrado make 66. The check is fatal because
  // decode_alumno below reads a whole record from this vector.
  ASSERT_EQ(golden.size(), static_cast<std::size_t>(t_reg));
  EXPECT_EQ(encoded(reg), golden);
  // Decoding and encoding again must give back each byte, including the 'Z' that string functions
  // would not see behind the NUL.
  EXPECT_EQ(encoded(decode_alumno(golden.data())), golden);
  const alumno back = decode_alumno(golden.data());
  EXPECT_EQ(back.ci, 0x0A0B0C0Du);
  EXPECT_EQ(back.borrado, 1);
  EXPECT_STREQ(back.nombre, "Ana");
  EXPECT_EQ(back.apmat[19], 'Z');
}

TEST(AlumnoLayout, IntegerByteOrderAndSign) {
  struct Case {
    std::uint32_t ci;
    std::int16_t borrado;
    Bytes ci_bytes, borrado_bytes;
  };
  // Extremes that show a wrong width, sign or order: 1000 is 0x03E8 and is stored as E8 03 00 00,
  // and -32768 is 0x8000, stored as 00 80. The largest CI does not fit a signed 32-bit integer.
  const Case cases[] = {
      {4294967295u, -1, {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}},
      {1000, 0x0102, {0xE8, 0x03, 0x00, 0x00}, {0x02, 0x01}},
      {0x80000000u, -32768, {0x00, 0x00, 0x00, 0x80}, {0x00, 0x80}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ci);
    const Bytes b = encoded(make_alumno(c.ci, c.borrado));
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), c.ci_bytes);
    // borrado starts at byte 64, after the ci and the three names: 4 + 3 * 20.
    EXPECT_EQ(Bytes(b.begin() + 64, b.end()), c.borrado_bytes);
    const alumno back = decode_alumno(b.data());
    EXPECT_EQ(back.ci, c.ci);
    EXPECT_EQ(back.borrado, c.borrado);
  }
}

// Zero bytes are also what a new table holds and what a slot past the end of a short file reads
// as, so an empty record and a never-used slot are the same thing.
TEST(AlumnoLayout, EmptyRecordIsZeroBytes) { EXPECT_EQ(encoded(empty_alumno()), Bytes(t_reg, 0)); }

// ---------------------------------------------------------------------------------------
// Home slot
// ---------------------------------------------------------------------------------------

TEST(CalcularDireccion, HomeSlots) {
  struct Case {
    std::uint32_t ci;
    std::int16_t home;
  };
  // The home slot is the CI modulo 127, except that remainders 125 and 126, which have no slot in
  // a table of 125, go to slot 0. 1000 - 7 * 127 = 111; 251 leaves 124, the last slot; 252 and 253
  // leave 125 and 126 and so land in 0.
  const Case cases[] = {
      {1000, 111}, {127, 0},          {125, 0}, {126, 0},   {252, 0}, {253, 0},
      {251, 124},  {4294967295u, 15}, {0, 0},   {124, 124}, {128, 1}, {254, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(calcular_direccion(c.ci), c.home) << "CI " << c.ci;
}

// ---------------------------------------------------------------------------------------
// Opening and creating alumno.dat
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, NewFileIsZeroTableWithUmaskMode) {
  const mode_t masks[] = {022, 002, 077, 0};
  // umask can only be read by setting it, so this call fetches the old value. The mask belongs to
  // the whole process and is put back at the end for the tests that follow.
  const mode_t old = umask(0);
  for (mode_t mask : masks) {
    SCOPED_TRACE(mask);
    umask(mask);
    fs::remove(path_);
    reset_counters();
    {
      StudentFile fp;
      ASSERT_TRUE(open_file(fp, path(), "wb+", options_));
      ASSERT_TRUE(crear_archivo(fp));
      // The zero table is written one slot per call, 125 in all, and synced at least once.
      EXPECT_EQ(writes(), max);
      EXPECT_GE(syncs(), 1);
      // A record that is not empty, so that the zeros seen after read_slot must have come from the
      // file.
      alumno reg = make_alumno(7, 1);
      ASSERT_TRUE(read_slot(fp, 124, reg));  // fp is on the published file
      EXPECT_EQ(encoded(reg), Bytes(t_reg, 0));
    }
    EXPECT_EQ(contents(), Bytes(kTableBytes, 0));
    EXPECT_EQ(entries(), kOnlyAlumnoDat);
    struct stat st {};
    ASSERT_EQ(stat(path(), &st), 0);
    // The mode must be what an ordinary creation would give: 0666 less the mask, so 0644 for 022
    // and 0600 for 077. A temporary made with a private mode and then published unchanged would
    // fail here.
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask);
  }
  umask(old);
}

TEST_F(StudentFileTest, AddScreenOpenCreatesOnlyWhenMissing) {
  StudentFile fp;
  ASSERT_TRUE(open_for_add(fp));
  EXPECT_EQ(insertar(fp, make_alumno(1000, 1, "Ana")), InsertResult::kStored);
  close_file(fp);
  ASSERT_TRUE(open_for_add(fp));  // "rb+" finds it: nothing re-created
  close_file(fp);
  // The record stored before the second open is still there, which proves that open_or_create did
  // not build a new table over an existing file.
  EXPECT_EQ(contents(), table({{111, 1000, 1, "Ana"}}));
}

// Every way an open can fail: false, nothing left open, the reason in fp.failure, nothing
// made in the folder, and never a wait (a FIFO opens without a writer).
TEST_F(StudentFileTest, OpenFailuresSayWhy) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;  // what stands under the name
    const char* mode;
    int error;
    const char* reason;
    std::vector<std::string> entries_after;
  };
  const auto nothing = [](const std::string&) {};
  const auto directory = [](const std::string& p) { fs::create_directory(p); };
  const auto fifo = [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); };
  // A symbolic link gives the test a character device without the privileges that making one
  // needs.
  const auto device = [](const std::string& p) { fs::create_symlink("/dev/null", p); };
  const auto file = [this](const std::string&) { prepare(table({})); };
  // EINVAL stands both for an unknown mode and for something that is not a regular file, so the
  // reason text is checked as well as the number. The entries show that a failed open neither
  // makes nor removes anything.
  const Case cases[] = {
      {"missing, read only", nothing, "rb", ENOENT, "no existe el archivo", {}},
      {"missing, read and write", nothing, "rb+", ENOENT, "no existe el archivo", {}},
      {"unknown mode", file, "r+", EINVAL, "argumento no valido", kOnlyAlumnoDat},
      {"directory, read only", directory, "rb", EISDIR, "es un directorio", kOnlyAlumnoDat},
      {"directory, read and write", directory, "rb+", EISDIR, "es un directorio", kOnlyAlumnoDat},
      {"FIFO, read only", fifo, "rb", EINVAL, "no es un archivo regular", kOnlyAlumnoDat},
      {"FIFO, read and write", fifo, "rb+", EINVAL, "no es un archivo regular", kOnlyAlumnoDat},
      {"character device", device, "rb+", EINVAL, "no es un archivo regular", kOnlyAlumnoDat},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all handles the directory case, which a plain remove would also do only while it is
    // empty, and it removes the link to the device and not the device itself.
    fs::remove_all(path_);
    c.make(path_);
    StudentFile fp;
    EXPECT_FALSE(open_file(fp, path(), c.mode, options_));
    EXPECT_FALSE(fp.is_open());
    EXPECT_FALSE(fp.failure().ok());
    EXPECT_EQ(fp.failure().error(), c.error);
    EXPECT_EQ(fp.failure().reason(), c.reason);
    EXPECT_EQ(entries(), c.entries_after);
  }
}

// A reason is in the program's own Spanish words whatever the locale; the system's text
// only for an error the program has no words for; a lock held elsewhere says so.
TEST(FileStatusReason, SpanishWordsForTheErrorsTheProgramMeets) {
  using platform::FileOp;
  using platform::FileStatus;
  struct Case {
    FileOp op;
    int error;
    const char* reason;
  } cases[] = {
      {FileOp::kOpen, ENOENT, "no existe el archivo"},
      {FileOp::kCreate, EACCES, "permiso denegado"},
      {FileOp::kWrite, ENOSPC, "no queda espacio en el dispositivo"},
      {FileOp::kSync, EIO, "error de entrada/salida"},
      {FileOp::kOpen, EMFILE, "demasiados archivos abiertos"},
      {FileOp::kLock, EWOULDBLOCK, "archivo en uso por otro programa"},
      {FileOp::kRead, EAGAIN, "recurso no disponible por ahora"},
  };
  // On Linux EWOULDBLOCK and EAGAIN are the same number, so the last two cases show that the
  // wording depends on the operation too: a refused lock means that the file is in use, a refused
  // read does not.
  for (const Case& c : cases) {
    EXPECT_EQ(FileStatus::failure(c.op, c.error, "alumno.dat").reason(), c.reason) << c.reason;
  }
  EXPECT_EQ(FileStatus::failure(FileOp::kRead, ENOLINK, "alumno.dat").reason(),
            std::string("error del sistema (") + std::strerror(ENOLINK) + ")");
  // A reason given explicitly replaces the words for the error number. to_string puts the
  // operation and the path before it.
  EXPECT_EQ(FileStatus::failure(FileOp::kOpen, EINVAL, "x", "no es un archivo regular").to_string(),
            "open x: no es un archivo regular");
}

TEST_F(StudentFileTest, AddScreenOpenRefusesWhatIsNotAFileAndMakesNothing) {
  const std::function<void(const std::string&)> makes[] = {
      [](const std::string& p) { fs::create_directory(p); },
      [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
  };
  for (const auto& make : makes) {
    fs::remove_all(path_);
    make(path_);
    StudentFile fp;
    EXPECT_FALSE(open_or_create(fp, path(), options_));
    EXPECT_FALSE(fp.is_open());
    EXPECT_EQ(entries(), kOnlyAlumnoDat);
    // The thing under the name must still be there and must not have been replaced by a new table.
    EXPECT_FALSE(fs::is_regular_file(path_));
  }
  fs::remove_all(path_);
  StudentFile fp;
  // With the folder itself missing, both the open and the creation fail. The parent folder is not
  // made on the way.
  const std::string nombre = dir_ + "/no-such-dir/alumno.dat";
  EXPECT_FALSE(open_or_create(fp, nombre, options_));
  EXPECT_EQ(fp.failure().error(), ENOENT);
  EXPECT_TRUE(entries().empty());
}

TEST_F(StudentFileTest, UnpublishedFileLeavesNothingBehind) {
  // Unnamed where the file system allows it; a hidden temporary where it does not.
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named temporary");
    // Refusing the unnamed file with EOPNOTSUPP makes the open fall back to a named temporary,
    // which is why one entry is expected in the folder below.
    if (!unnamed) fs_.fail_nth(support::FsCall::kCreateUnnamed, 1, EOPNOTSUPP);
    {
      StudentFile fp;
      ASSERT_TRUE(open_file(fp, path(), "wb+", options_));
      EXPECT_EQ(entries().size(), unnamed ? 0u : 1u);
      // Closed without crear_archivo, so the new file was never given the name alumno.dat and must
      // vanish.
      close_file(fp);
      EXPECT_TRUE(entries().empty());
    }
    // The open below makes another unnamed-file call, so the fault has to be asked for again to
    // reach the fallback a second time.
    if (!unnamed) fs_.fail_nth(support::FsCall::kCreateUnnamed, 1, EOPNOTSUPP);
    {
      StudentFile fp;
      ASSERT_TRUE(open_file(fp, path(), "wb+", options_));
    }  // the destructor closes it
    EXPECT_TRUE(entries().empty());
  }
}

TEST_F(StudentFileTest, FailedCreationLeavesNothingBehind) {
  // The size limit makes the zero slots fail to write past byte 100.
  for (const bool unnamed : {true, false}) {
    SCOPED_TRACE(unnamed ? "unnamed" : "named temporary");
    // With a limit of 100 bytes, slot 0 fits in bytes 0 to 65 and slot 1, bytes 66 to 131, crosses
    // it. The child returns 0 when crear_archivo fails as it should, 1 when the open failed and 2
    // when creation wrongly succeeded.
    const int status = run_in_child(
        [&] {
          if (!unnamed) fs_.fail_nth(support::FsCall::kCreateUnnamed, 1, EOPNOTSUPP);
          StudentFile fp;
          if (!open_file(fp, path(), "wb+", options_)) return 1;
          // Returning from the lambda destroys fp before run_in_child calls _exit, so the file's
          // own cleanup still runs in the child.
          return crear_archivo(fp) ? 2 : 0;
        },
        100);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(entries().empty());
  }
}

TEST_F(StudentFileTest, CrearArchivoNeverZeroesAVisibleFile) {
  Bytes before = table({{3, 3, 1, "Ana"}, {124, 251, 1}});
  // Forty bytes after the table, which would reveal a truncation to the table size as well as a
  // zeroing.
  const Bytes tail(40, 0xAB);
  before.insert(before.end(), tail.begin(), tail.end());
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  // Only a file opened with "wb+" and not yet published may be filled with zeros. Here
  // crear_archivo must refuse before its first write.
  EXPECT_FALSE(crear_archivo(fp));
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(contents(), before);
  alumno reg{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 3, reg, slot), LookupResult::kFound);  // still open and usable
}

// Where the file system has neither unnamed files nor hard links, the file is made under
// its own name and zero-filled under the lock; a file another copy made first is kept.
TEST_F(StudentFileTest, CreateInPlaceWithoutLinks) {
  for (const bool other_copy_first : {false, true}) {
    SCOPED_TRACE(other_copy_first ? "another copy made it first" : "made here");
    fs::remove(path_);
    StudentFile fp;
    // Two faults lead to the last fallback: no unnamed file, so the open makes a named temporary,
    // and then no hard link, so the temporary cannot be published without the risk of replacing
    // another file.
    fs_.fail_nth(support::FsCall::kCreateUnnamed, 1, EOPNOTSUPP);
    ASSERT_TRUE(open_file(fp, path(), "wb+", options_));
    fs_.fail_nth(support::FsCall::kLink, 1, EPERM);
    // The other copy's file ends after slot 111, at 112 * 66 = 7392 bytes. If creation filled it
    // up to 8250 bytes, or wrote over its record, the comparison below would show it.
    if (other_copy_first) prepare(table({{111, 1000, 1, "Ana"}}, 66 * 112));
    ASSERT_TRUE(crear_archivo(fp));
    EXPECT_FALSE(fp.unpublished());
    EXPECT_EQ(entries(), kOnlyAlumnoDat);
    const Bytes expected = other_copy_first ? table({{111, 1000, 1, "Ana"}}, 66 * 112)
                                            : Bytes(kTableBytes, 0);
    EXPECT_EQ(contents(), expected);
    // The object must now be working on the file under the visible name: the insertion and the
    // lookup that follow go through it.
    EXPECT_EQ(insertar(fp, make_alumno(5, 1)), InsertResult::kStored);
    alumno reg{};
    std::int16_t slot = -1;
    EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kFound);
    EXPECT_EQ(slot, 5);
  }
}

TEST_F(StudentFileTest, PublishRaceSecondCopyUsesFirstFile) {
  // Both opens happen before either file is published, so each object holds a new file of its own.
  // The first crear_archivo wins the name.
  StudentFile first, second;
  ASSERT_TRUE(open_file(first, path(), "wb+", options_));
  ASSERT_TRUE(open_file(second, path(), "wb+", options_));
  ASSERT_TRUE(crear_archivo(first));
  ASSERT_EQ(insertar(first, make_alumno(1000, 1, "Ana")), InsertResult::kStored);
  ASSERT_TRUE(crear_archivo(second));  // finds the published file and keeps it
  EXPECT_FALSE(second.unpublished());

  alumno reg{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(second, 1000, reg, slot), LookupResult::kFound);
  EXPECT_EQ(slot, 111);
  // 1127 leaves 111 modulo 127, like 1000. It goes to slot 112 only if this object sees the record
  // that the first one stored.
  EXPECT_EQ(insertar(second, make_alumno(1127, 1, "Eva")), InsertResult::kStored);
  EXPECT_EQ(localizar(first, 1127, reg, slot), LookupResult::kFound);  // both use one file
  EXPECT_EQ(slot, 112);
  close_file(first);
  close_file(second);
  EXPECT_EQ(contents(), table({{111, 1000, 1, "Ana"}, {112, 1127, 1, "Eva"}}));
  EXPECT_EQ(entries(), kOnlyAlumnoDat);
}

// ---------------------------------------------------------------------------------------
// Slot access: read, read next, rewind, write
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, ReadNextFollowsLastReadAndRewind) {
  prepare(table({{0, 127, 1}, {3, 3, 1}, {4, 4, 0}, {124, 251, 1}}));
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb", options_));
  alumno reg{};
  ASSERT_TRUE(read_slot(fp, 3, reg));
  EXPECT_EQ(reg.ci, 3u);
  // read_next takes the slot after the last one read and does not skip deleted records; passing
  // over them is the searches' work.
  ASSERT_TRUE(read_next(fp, reg));
  EXPECT_EQ(reg.ci, 4u);
  EXPECT_EQ(reg.borrado, 0);
  ASSERT_TRUE(read_slot(fp, 124, reg));
  EXPECT_EQ(reg.ci, 251u);
  // After a rewind the next sequential read is slot 0, whatever slot was read last.
  rewind_file(fp);
  ASSERT_TRUE(read_next(fp, reg));
  EXPECT_EQ(reg.ci, 127u);
}

TEST_F(StudentFileTest, SlotsOutsideTheTableAreRefused) {
  const Bytes before = table({{124, 251, 1}});
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  const alumno sentinel = make_alumno(99, 1, "Sentinel");
  alumno reg = sentinel;
  // The nearest indexes on either side of the table, 0 to 124, and the largest value of the 16-bit
  // slot type.
  for (int i : {-1, 125, 32767}) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(read_slot(fp, i, reg));
    EXPECT_EQ(encoded(reg), encoded(sentinel));  // left as it was
    EXPECT_FALSE(write_slot(fp, i, sentinel));
  }
  ASSERT_TRUE(read_slot(fp, 124, reg));
  // Sequential reading does not wrap by itself. A search that has to go on from slot 0 must rewind
  // first.
  EXPECT_FALSE(read_next(fp, reg));  // past slot 124 without a rewind
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(contents(), before);
}

TEST_F(StudentFileTest, WriteSlotWritesOneSyncedRecord) {
  const Bytes before = table({{9, 9, 1}, {11, 11, 1}});
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  // CI 1270 is 10 * 127, so its home is slot 0, yet it must land in slot 10: write_slot obeys the
  // index and does no placing of its own.
  const alumno reg = make_alumno(1270, 1, "Luis", "Rojas", "Vega");
  ASSERT_TRUE(write_slot(fp, 10, reg));
  EXPECT_EQ(writes(), 1);
  EXPECT_EQ(syncs(), 1);
  // The live neighbours in slots 9 and 11 would show a write that began early or ran too long.
  Bytes expected = before;
  put(expected, 10, reg);
  EXPECT_EQ(contents(), expected);
}

// ---------------------------------------------------------------------------------------
// Locks
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, LocksKeepOutWhatTheyShould) {
  struct Case {
    const char* mode;
    bool exclusive;
    bool others_share;  // another open file can take a shared lock meanwhile
  };
  // An exclusive lock shuts out readers and writers alike. A shared one admits other readers but
  // still keeps writers out.
  const Case cases[] = {{"rb+", true, false}, {"rb", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.exclusive ? "exclusive" : "shared");
    prepare(table({}));
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, path(), c.mode, options_));
    {
      FileLock lock(fp, c.exclusive);
      ASSERT_TRUE(lock.ok());
      EXPECT_EQ(others_can_lock(path_, LOCK_SH), c.others_share);
      EXPECT_FALSE(others_can_lock(path_, LOCK_EX));
    }
    // The block above has ended, so the FileLock destructor must have released the lock.
    EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  }
}

TEST_F(StudentFileTest, NestedLocksShareTheOutermost) {
  prepare(table({}));
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  {
    FileLock outer(fp, true);
    ASSERT_TRUE(outer.ok());
    {
      // A shared request inside an exclusive one is already covered, so it only deepens the count.
      // The lock on the file is held until the outermost FileLock ends.
      FileLock inner(fp, false);
      EXPECT_TRUE(inner.ok());
      EXPECT_EQ(fp.lock_depth(), 2);
    }
    EXPECT_EQ(fp.lock_depth(), 1);
    EXPECT_FALSE(others_can_lock(path_, LOCK_SH));  // the inner end kept the lock
  }
  EXPECT_EQ(fp.lock_depth(), 0);
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  {
    FileLock shared(fp, false);
    ASSERT_TRUE(shared.ok());
    // Refused because turning a shared lock into an exclusive one could wait for another reader
    // that wants the same. The refused object must not count in the depth, nor release the shared
    // lock that it does not own when it ends.
    FileLock upgrade(fp, true);
    EXPECT_FALSE(upgrade.ok());  // no exclusive inside shared
    EXPECT_EQ(fp.lock_depth(), 1);
    EXPECT_TRUE(others_can_lock(path_, LOCK_SH));
  }
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
}

TEST_F(StudentFileTest, LockOnClosedFileFails) {
  StudentFile fp;
  FileLock lock(fp, false);
  EXPECT_FALSE(lock.ok());
}

TEST_F(StudentFileTest, OperationsReleaseTheirLocks) {
  prepare(table({{111, 1000, 1}}));
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  // After each operation another open file must be able to take even the exclusive lock. A lock
  // left behind would block other copies of the program for as long as this one stays open.
  alumno reg{};
  std::int16_t slot = -1;
  ASSERT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kFound);
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  ASSERT_EQ(insertar(fp, make_alumno(5, 1)), InsertResult::kStored);
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  ASSERT_EQ(delete_record(fp, 111, make_alumno(1000, 1)), DeleteResult::kDeleted);
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  ASSERT_TRUE(read_slot(fp, 3, reg));
  ASSERT_TRUE(write_slot(fp, 3, reg));
  EXPECT_TRUE(others_can_lock(path_, LOCK_EX));
  EXPECT_EQ(fp.lock_depth(), 0);
}

TEST_F(StudentFileTest, InsertarWaitsForAnotherCopysLock) {
  const FileOptions real = support::real_file_options();  // waits on the real clock
  prepare(table({}));
  // The holder has an open file description of its own, so its lock stands in the child's way just
  // as another program's would.
  const int holder = open(path(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  int done[2];
  ASSERT_EQ(pipe(done), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(30);
    close(done[0]);
    StudentFile fp;
    // The child opens the file itself. Using the inherited holder descriptor would share the
    // parent's lock and wait for nothing.
    const bool stored = open_file(fp, path(), "rb+", real) &&
                        insertar(fp, make_alumno(1000, 1)) == InsertResult::kStored;
    const char byte = stored ? 'y' : 'n';
    _exit(write(done[1], &byte, 1) == 1 ? 0 : 1);
  }
  // With the parent's write end closed, a child that dies without writing gives end of file on the
  // pipe, and the read below cannot block for good.
  close(done[1]);
  pollfd p{done[0], POLLIN, 0};
  // No byte within 200 ms means that the child is still waiting, and the unchanged contents
  // checked next confirm that it wrote nothing meanwhile.
  EXPECT_EQ(poll(&p, 1, 200), 0) << "insertar wrote while another copy held the lock";
  EXPECT_EQ(contents(), table({}));
  // An explicit unlock is needed here: the child inherited a copy of this descriptor, so closing
  // the parent's copy alone would leave the lock in place.
  ASSERT_EQ(flock(holder, LOCK_UN), 0);
  // poll also returns 1 when the child hangs up without writing, so the byte itself is read and
  // compared afterwards.
  EXPECT_EQ(poll(&p, 1, 20000), 1);
  char byte = 0;
  EXPECT_EQ(read(done[0], &byte, 1), 1);
  EXPECT_EQ(byte, 'y');
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  close(done[0]);
  close(holder);
  EXPECT_EQ(contents(), table({{111, 1000, 1}}));
}

// ---------------------------------------------------------------------------------------
// Read counts and the read cache
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, LoneReadsAreOneCallEach) {
  prepare(table({{3, 3, 1}, {4, 4, 1}}));
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb", options_));
  alumno reg{};
  ASSERT_TRUE(read_slot(fp, 3, reg));
  ASSERT_TRUE(read_next(fp, reg));
  ASSERT_TRUE(read_next(fp, reg));
  // Without a lock held across the reads nothing may be kept between them, since another copy
  // could write in the meantime; each read goes to the file and fetches one record.
  EXPECT_EQ(records(), 3);
  EXPECT_EQ(read_calls(), 3);
}

TEST_F(StudentFileTest, LockedOperationReadsTableInAtMostThreeCalls) {
  prepare(table({{3, 3, 1}, {4, 4, 1}, {0, 127, 1}}));
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb", options_));
  // Holding the lock across several reads makes them one operation. Nobody else can write
  // meanwhile, so slots may be read ahead and kept.
  FileLock lock(fp, false);
  ASSERT_TRUE(lock.ok());
  alumno reg{};
  // The first direct read fetches just its own slot, so a search that succeeds at the home slot
  // costs one small read.
  ASSERT_TRUE(read_slot(fp, 3, reg));
  EXPECT_EQ(read_calls(), 1);
  ASSERT_TRUE(read_next(fp, reg));  // miss: reads slots 4..124 at once
  EXPECT_EQ(reg.ci, 4u);
  EXPECT_EQ(read_calls(), 2);
  // The 120 reads of slots 5 to 124 are all served from what the previous call brought in.
  for (int i = 5; i < max; ++i) ASSERT_TRUE(read_next(fp, reg));
  EXPECT_EQ(read_calls(), 2);
  rewind_file(fp);
  ASSERT_TRUE(read_next(fp, reg));  // the wrap: one more call from slot 0
  EXPECT_EQ(reg.ci, 127u);
  for (int i = 1; i < max; ++i) ASSERT_TRUE(read_next(fp, reg));
  EXPECT_EQ(read_calls(), 3);
  // Slot 3 once, slots 4 to 124 as 121 records, then the whole table of 125 from slot 0: 247
  // records in three calls. The bound of three calls in the insertion and lookup tables rests on
  // this pattern.
  EXPECT_EQ(records(), 1 + 121 + 125);
}

TEST_F(StudentFileTest, WriteInsideOperationUpdatesCache) {
  prepare(table({}));
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  FileLock lock(fp, true);
  ASSERT_TRUE(lock.ok());
  alumno reg{};
  // Slot 5 is read directly and the read_next after it loads the slots from 6 on, so slot 10 is in
  // the cache before it is written.
  ASSERT_TRUE(read_slot(fp, 5, reg));
  ASSERT_TRUE(read_next(fp, reg));
  const long calls = read_calls();
  const alumno added = make_alumno(10, 1, "Ana");
  ASSERT_TRUE(write_slot(fp, 10, added));
  ASSERT_TRUE(read_slot(fp, 10, reg));
  EXPECT_EQ(read_calls(), calls);  // served from the cache
  // The cached copy must carry the new bytes. Otherwise a later step of the same operation would
  // see slot 10 as still never used.
  EXPECT_EQ(encoded(reg), encoded(added));
}

TEST_F(StudentFileTest, NothingStaleSurvivesBetweenOperations) {
  prepare(table({}));
  StudentFile reader, writer;
  ASSERT_TRUE(open_file(reader, path(), "rb", options_));
  ASSERT_TRUE(open_file(writer, path(), "rb+", options_));
  alumno reg{};
  std::int16_t slot = -1;
  // This failed lookup has read slots 111 and 112. If they were kept after its lock ended, the
  // lookup after the insertion would miss the new record.
  EXPECT_EQ(localizar(reader, 1000, reg, slot), LookupResult::kNotFound);
  ASSERT_EQ(insertar(writer, make_alumno(1000, 1)), InsertResult::kStored);
  EXPECT_EQ(localizar(reader, 1000, reg, slot), LookupResult::kFound);

  // The same rule for lone reads: the second read of slot 20 must go to the file again and see
  // what the writer stored.
  ASSERT_TRUE(read_slot(reader, 20, reg));
  EXPECT_EQ(reg.ci, 0u);
  ASSERT_TRUE(write_slot(writer, 20, make_alumno(20, 1)));
  ASSERT_TRUE(read_slot(reader, 20, reg));
  EXPECT_EQ(reg.ci, 20u);
}

// ---------------------------------------------------------------------------------------
// Insertion
// ---------------------------------------------------------------------------------------

struct InsertCase {
  const char* name;
  std::vector<PreparedSlot> before;
  // Only its CI, borrado and names are used, through record(); the expected position is given by
  // the field slot further down.
  PreparedSlot added;  // its slot is unused
  InsertResult outcome;
  int slot;    // the slot written when stored
  // Pins the length of the probe, so a search that stops too late or starts at the wrong slot
  // fails even when the result is right.
  long reads;  // records read
};

// Insertion probes from the home slot onwards, wrapping after slot 124. A slot with ci 0 is free
// whatever its borrado. The CI's own deleted record is written over in place; its own record with
// any other borrado is a duplicate. Another CI's deleted record is passed by, not reused, because
// a live record of the wanted CI may lie beyond it.
TEST_F(StudentFileTest, InsertarTable) {
  using R = InsertResult;
  // One trace: CIs 132, 259 and 5 all have home 5. With 132 live in slot 5, 259 deleted in slot 6
  // and 5 deleted in slot 7, inserting 5 reads three records and writes slot 7. In a full table
  // the probe ends after 126 reads, one more than there are slots; with slot 4 free and home 5 it
  // succeeds at the 125th.
  const InsertCase cases[] = {
      {"empty file: home slot", {}, {0, 1000, 1, "Ana"}, R::kStored, 111, 1},
      {"collision in slot 0", {{0, 127, 1}}, {0, 254, 1}, R::kStored, 1, 2},
      {"remainder 125 also homes in slot 0",
       {{0, 127, 1}, {1, 254, 1}},
       {0, 125, 1},
       R::kStored,
       2,
       3},
      {"wrap after slot 124", {{124, 251, 1}}, {0, 378, 1}, R::kStored, 0, 2},
      {"wrap past a taken slot 0", {{124, 251, 1}, {0, 127, 1}}, {0, 378, 1}, R::kStored, 1, 3},
      {"live duplicate at home", {{111, 1000, 1, "Ana"}}, {0, 1000, 1, "Eva"}, R::kDuplicate, -1, 1},
      {"own deleted record at home replaced, names included",
       {{111, 1000, 0, "Viejo", "Apellido", "Largo"}},
       {0, 1000, 1, "Eva", "Paz"},
       R::kStored,
       111,
       1},
      {"own deleted record away from home written over, names included",
       {{5, 132, 1}, {6, 5, 0, "Viejo", "Apellido", "Largo"}},
       {0, 5, 1, "Eva"},
       R::kStored,
       6,
       2},
      {"own deleted record past another CI's deleted record",
       {{5, 132, 1}, {6, 259, 0}, {7, 5, 0}},
       {0, 5, 1},
       R::kStored,
       7,
       3},
      {"own deleted record after the wrap", {{124, 251, 1}, {0, 378, 0}}, {0, 378, 1}, R::kStored,
       0, 2},
      {"own record away from home, neither live nor deleted",
       {{5, 132, 1}, {6, 5, 2}},
       {0, 5, 1},
       R::kDuplicate,
       -1,
       2},
      {"CI 0 meets a deleted CI 0 away from slot 0", {{0, 127, 1}, {1, 0, 0}}, {0, 0, 1},
       R::kDuplicate, -1, 2},
      {"own live record away from home", {{5, 132, 1}, {6, 5, 1}}, {0, 5, 1}, R::kDuplicate, -1, 2},
      {"duplicate past another CI's deleted record",
       {{5, 132, 1}, {6, 259, 0}, {7, 5, 1}},
       {0, 5, 1},
       R::kDuplicate,
       -1,
       3},
      {"another CI's deleted record is not free", {{5, 132, 0}}, {0, 5, 1}, R::kStored, 6, 2},
      {"ci 0 is free whatever borrado", {{5, 0, 1}}, {0, 5, 1}, R::kStored, 5, 1},
      {"full table", full_table(), {0, 5, 1}, R::kFull, -1, 126},
      {"last free slot is just before home", full_table(4), {0, 5, 1}, R::kStored, 4, 125},
      {"CI 0 into a never-used slot 0", {}, {0, 0, 1}, R::kStored, 0, 1},
      {"CI 0 live in slot 0", {{0, 0, 1}}, {0, 0, 1}, R::kDuplicate, -1, 1},
      {"CI 0 past a taken slot 0 meets ci 0", {{0, 127, 1}}, {0, 0, 1}, R::kDuplicate, -1, 2},
      {"a stored CI 0 counts as free", {{0, 0, 1}}, {0, 127, 1}, R::kStored, 0, 1},
  };
  for (const InsertCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = table(c.before);
    prepare(before);
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
    // The counters are reset after the open, so the expected numbers cover the insertion alone.
    reset_counters();
    const alumno reg = c.added.record();
    EXPECT_EQ(insertar(fp, reg), c.outcome);
    EXPECT_EQ(records(), c.reads);
    EXPECT_LE(read_calls(), 3);
    Bytes expected = before;
    // The expected file is the old one with this slot replaced as a whole. A name left over from
    // the deleted record, or a second slot touched, would make the contents differ.
    if (c.outcome == R::kStored) put(expected, c.slot, reg);
    EXPECT_EQ(writes(), c.outcome == R::kStored ? 1 : 0);
    EXPECT_EQ(contents(), expected);
  }
}

TEST_F(StudentFileTest, InsertThenFindInEmptyFile) {
  prepare(table({}));
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  ASSERT_EQ(insertar(fp, make_alumno(1000, 1, "Ana")), InsertResult::kStored);
  reset_counters();
  alumno reg{};
  std::int16_t slot = -1;
  ASSERT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kFound);
  EXPECT_EQ(slot, 111);
  EXPECT_STREQ(reg.nombre, "Ana");
  // A record in its home slot costs one record and one call: the search does not read ahead before
  // it needs a second slot.
  EXPECT_EQ(records(), 1);
  EXPECT_EQ(read_calls(), 1);
}

TEST_F(StudentFileTest, CollidingInsertsThenLookupReadsSlotZeroFirst) {
  prepare(table({}));
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  ASSERT_EQ(insertar(fp, make_alumno(127, 1)), InsertResult::kStored);
  ASSERT_EQ(insertar(fp, make_alumno(254, 1)), InsertResult::kStored);
  EXPECT_EQ(contents(), table({{0, 127, 1}, {1, 254, 1}}));
  reset_counters();
  alumno reg{};
  std::int16_t slot = -1;
  ASSERT_EQ(localizar(fp, 254, reg, slot), LookupResult::kFound);
  EXPECT_EQ(slot, 1);
  // 254 is 2 * 127, so its home is slot 0, where 127 already sits. The lookup reads slot 0, then
  // finds 254 in slot 1.
  EXPECT_EQ(records(), 2);
}

// ---------------------------------------------------------------------------------------
// Lookup
// ---------------------------------------------------------------------------------------

struct LookupCase {
  const char* name;
  std::vector<PreparedSlot> before;
  // The CI looked for; the cases choose it so that its home slot is easy to follow, for example 5
  // in slot 5 and 378 in slot 124.
  std::uint32_t key;
  int slot;  // where it is found, or -1 when not found
  long reads;
};

// The slot of extra is left out of the filler and then given to it, so it is filled once and the
// table still has no never-used slot to end a search early.
std::vector<PreparedSlot> full_table_with(PreparedSlot extra) {
  std::vector<PreparedSlot> slots = full_table(extra.slot);
  slots.push_back(extra);
  return slots;
}

TEST_F(StudentFileTest, LocalizarTable) {
  // A lookup starts at the home slot and passes deleted records. A never-used slot ends it, except
  // at home, where the search still goes on to the next one; hence two reads in an empty file. For
  // CI 10 with slots 10 to 12 taken and none holding it live, slot 13 ends the search at the
  // fourth read.
  const LookupCase cases[] = {
      {"empty file", {}, 1000, -1, 2},
      {"found at home", {{111, 1000, 1, "Ana"}}, 1000, 111, 1},
      {"collision: slot 0 then slot 1", {{0, 127, 1}, {1, 254, 1, "Eva"}}, 254, 1, 2},
      {"a never-used home does not end the search", {{6, 5, 1}}, 5, 6, 2},
      {"wrap: slot 124 then slot 0", {{124, 251, 1}, {0, 378, 1}}, 378, 0, 2},
      {"passes deleted records to a never-used slot",
       {{10, 10, 0}, {11, 137, 1}, {12, 264, 0}},
       10,
       -1,
       4},
      {"passes its own deleted record to the live one",
       {{10, 10, 0, "Viejo"}, {11, 137, 0}, {12, 10, 1, "Nuevo"}},
       10,
       12,
       3},
      {"absent from a table without never-used slots", full_table(), 5, -1, 126},
      {"only record deleted, no never-used slots", full_table_with({7, 5, 0}), 5, -1, 126},
      {"found just before home after the wrap", full_table_with({4, 5, 1}), 5, 4, 125},
      {"CI 0 in a never-used slot 0 is not a record", {}, 0, -1, 2},
      {"CI 0 live in slot 0", {{0, 0, 1}}, 0, 0, 1},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = table(c.before);
    prepare(before);
    StudentFile fp;
    // Opened read only: a lookup needs no more than the shared lock and must work for a reader
    // without write access.
    ASSERT_TRUE(open_file(fp, path(), "rb", options_));
    reset_counters();
    alumno reg{};
    std::int16_t slot = -1;
    const bool found = localizar(fp, c.key, reg, slot) == LookupResult::kFound;
    EXPECT_EQ(found, c.slot >= 0);
    if (found) {
      EXPECT_EQ(slot, c.slot);
      // The record handed back is the slot's exact image, not just a matching CI. Deletion depends
      // on this, since it compares the shown record with the slot.
      EXPECT_EQ(encoded(reg), slot_bytes(before, c.slot));
    }
    EXPECT_EQ(records(), c.reads);
    EXPECT_LE(read_calls(), 3);
    // A lookup writes nothing, even when it passes deleted or never-used slots.
    EXPECT_EQ(contents(), before);
  }
}

// ---------------------------------------------------------------------------------------
// Deletion
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, DeletionChangesOnlyBorrado) {
  alumno reg = make_alumno(1000, 1, "Ana", "Perez", "");
  // "Ana" and its NUL take four bytes, so this fills the remaining 16. Deletion must carry such
  // bytes through unchanged; rebuilding the names as C strings would lose them.
  std::memset(reg.nombre + 4, 'x', 16);  // bytes after the NUL
  std::memset(reg.apmat, 'y', 20);       // no NUL at all
  Bytes before = table({{110, 110, 1}, {112, 112, 1}});
  put(before, 111, reg);
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  ASSERT_EQ(delete_record(fp, 111, reg), DeleteResult::kDeleted);
  EXPECT_EQ(writes(), 1);
  EXPECT_EQ(syncs(), 1);
  const Bytes after = contents();
  ASSERT_EQ(after.size(), before.size());
  for (std::size_t i = 0; i < after.size(); ++i) {
    // borrado is the last two bytes of slot 111: 7326 + 64 = 7390 and 7391. No other byte of the
    // file may differ.
    const bool borrado_byte = i == 111 * 66 + 64 || i == 111 * 66 + 65;
    if (!borrado_byte) {
      EXPECT_EQ(after[i], before[i]) << "byte " << i;
    }
  }
  EXPECT_EQ(decode_alumno(after.data() + 111 * 66).borrado, 0);
  alumno found{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 1000, found, slot), LookupResult::kNotFound);
}

// Before it writes, delete_record reads the slot again and requires the same live record. An index
// outside the table gets the same answer, kNotFound, and nothing is written.
TEST_F(StudentFileTest, DarDeBajaRefusesSlotsThatChanged) {
  struct Case {
    const char* name;
    std::vector<PreparedSlot> before;
    std::int16_t direccion;
    std::uint32_t ci;
  };
  // In the CI 0 case the ci matches the zero bytes of slot 0, but borrado is 0 there, so no live
  // record exists to delete.
  const Case cases[] = {
      {"another CI now in the slot", {{111, 1127, 1}}, 111, 1000},
      {"already deleted", {{111, 1000, 0}}, 111, 1000},
      {"never used", {}, 111, 1000},
      {"CI 0 in a never-used slot", {}, 0, 0},
      {"slot before the table", {{0, 127, 1}}, -1, 127},
      {"slot after the table", {{124, 251, 1}}, 125, 251},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes before = table(c.before);
    prepare(before);
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
    EXPECT_EQ(delete_record(fp, c.direccion, make_alumno(c.ci, 1)), DeleteResult::kNotFound);
    EXPECT_EQ(writes(), 0);
    EXPECT_EQ(contents(), before);
  }
}

TEST_F(StudentFileTest, DeletionRefusesASlotChangedSinceItWasShown) {
  prepare(table({{111, 1000, 1, "Ana"}}));
  StudentFile screen, other;
  ASSERT_TRUE(open_file(screen, path(), "rb+", options_));
  ASSERT_TRUE(open_file(other, path(), "rb+", options_));
  alumno shown{};
  std::int16_t slot = -1;
  ASSERT_EQ(localizar(screen, 1000, shown, slot), LookupResult::kFound);
  // Meanwhile another copy deletes it and stores the same CI again with other names: the
  // record the operator is looking at is gone, and the new one must stay.
  ASSERT_EQ(delete_record(other, slot, shown), DeleteResult::kDeleted);
  ASSERT_EQ(insertar(other, make_alumno(1000, 1, "Eva")), InsertResult::kStored);
  reset_counters();
  // Slot, CI and borrado are the same as when the record was shown; only the name differs.
  // Comparing the CI alone would delete Eva's new record.
  EXPECT_EQ(delete_record(screen, slot, shown), DeleteResult::kNotFound);
  EXPECT_EQ(writes(), 0);
  EXPECT_EQ(contents(), table({{111, 1000, 1, "Eva"}}));
  // The record shown now can be deleted, once.
  alumno eva{};
  ASSERT_EQ(localizar(screen, 1000, eva, slot), LookupResult::kFound);
  ASSERT_EQ(delete_record(screen, slot, eva), DeleteResult::kDeleted);
  EXPECT_EQ(contents(), table({{111, 1000, 0, "Eva"}}));
  // The second attempt finds borrado 0 in the slot, which no longer matches the live record that
  // was shown.
  EXPECT_EQ(delete_record(screen, slot, eva), DeleteResult::kNotFound);
}

// ---------------------------------------------------------------------------------------
// Short and long files
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, ShortFileReadsPastItsEndAsNeverUsed) {
  Bytes before = table({{2, 2, 1}}, 1000);
  // Slot 15 spans bytes 990..1055: only its ci and six name bytes are in the file.
  const unsigned char partial[10] = {15, 0, 0, 0, 'A', 'B', 'C', 'D', 'E', 'F'};
  std::copy(std::begin(partial), std::end(partial), before.begin() + 990);
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  // The record is filled with other data first, so that a read which leaves the missing bytes
  // untouched, and does not zero them, is caught.
  alumno reg = make_alumno(77, 1, "Stale");
  ASSERT_TRUE(read_slot(fp, 15, reg));
  EXPECT_EQ(reg.ci, 15u);
  EXPECT_EQ(std::string(reg.nombre, 20), std::string("ABCDEF") + std::string(14, '\0'));
  // The two bytes of borrado would lie at 1054 and 1055, past the 1000 in the file, so they read
  // as zero.
  EXPECT_EQ(reg.borrado, 0);
  for (int i : {16, 111, 124}) {
    reg = make_alumno(77, 1, "Stale");
    ASSERT_TRUE(read_slot(fp, i, reg));
    EXPECT_EQ(encoded(reg), Bytes(t_reg, 0)) << "slot " << i;
  }
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kNotFound);
  EXPECT_EQ(localizar(fp, 2, reg, slot), LookupResult::kFound);
  close_file(fp);
  ASSERT_TRUE(open_for_add(fp));  // "rb+" takes it as it is
  close_file(fp);
  EXPECT_EQ(contents(), before);  // never resized by opening or reading
}

TEST_F(StudentFileTest, FileShortenedWhileOpenReadsLostSlotsAsNeverUsed) {
  prepare(table({{20, 20, 1, "Ana"}, {100, 100, 1, "Eva"}}));
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb", options_));
  alumno reg{};
  std::int16_t slot = -1;
  ASSERT_EQ(localizar(fp, 20, reg, slot), LookupResult::kFound);
  {
    // Reading slots 99 and 100 under one lock loads the read-ahead cache, which gives the next
    // block something stale to return if it were kept.
    FileLock lock(fp, false);
    ASSERT_TRUE(read_slot(fp, 99, reg));
    ASSERT_TRUE(read_next(fp, reg));  // slots 100..124 read at once
    EXPECT_EQ(reg.ci, 100u);
  }
  // Cuts the file behind the open object's back. Slot 20 covers bytes 1320 to 1385, so its record
  // is gone as well as the one in slot 100.
  ASSERT_EQ(truncate(path(), 1000), 0);
  EXPECT_EQ(localizar(fp, 20, reg, slot), LookupResult::kNotFound);
  {
    // A new lock begins a new operation, and the file's length must be taken anew with it: slot
    // 100 now reads as never used and is neither Eva's old record nor an error.
    FileLock lock(fp, false);
    ASSERT_TRUE(read_slot(fp, 99, reg));
    ASSERT_TRUE(read_next(fp, reg));
    EXPECT_EQ(encoded(reg), Bytes(t_reg, 0));
  }
}

TEST_F(StudentFileTest, InsertIntoShortFileExtendsToEndOfThatSlotOnly) {
  struct Case {
    std::size_t size;
    std::uint32_t ci;
    int slot;
    std::size_t size_after;
  };
  // The file grows just to the end of the written slot: slot 16 ends at 17 * 66 = 1122 and slot 15
  // at 1056. Slot 14 ends at 990, inside the 1000 bytes, so the size stays.
  const Case cases[] = {
      {1000, 16, 16, 17 * 66},                            // wholly past the end
      {1000, 1000, 111, 112 * 66}, {1000, 14, 14, 1000},  // inside the file
      {1000, 15, 15, 16 * 66},                            // partly past the end
      {0, 1000, 111, 112 * 66},    {0, 127, 0, 66},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, CI " + std::to_string(c.ci));
    const Bytes before = table({{2, 2, 1}}, c.size);
    prepare(before);
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
    const alumno reg = make_alumno(c.ci, 1, "Ana");
    ASSERT_EQ(insertar(fp, reg), InsertResult::kStored);
    // put grows the image with zeros in the same way, so the expected contents also prove that the
    // gap before the new slot reads as never-used slots.
    Bytes expected = before;
    put(expected, c.slot, reg);
    EXPECT_EQ(expected.size(), c.size_after);
    EXPECT_EQ(contents(), expected);
  }
}

TEST_F(StudentFileTest, EmptyFileLookupFindsNothing) {
  prepare(Bytes{});
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb", options_));
  alumno reg{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kNotFound);
  // The home slot 111 and the slot after it both lie past the end and count as records read, like
  // zero slots in a full file.
  EXPECT_EQ(records(), 2);
  EXPECT_TRUE(contents().empty());
}

TEST_F(StudentFileTest, LongFileKeepsBytesAfterTheTable) {
  Bytes before = table({{123, 123, 1}});
  const Bytes tail = {0xAB, 0xCD, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0xFF};
  before.insert(before.end(), tail.begin(), tail.end());
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  ASSERT_EQ(insertar(fp, make_alumno(251, 1)), InsertResult::kStored);  // slot 124
  ASSERT_EQ(insertar(fp, make_alumno(250, 1)),
            InsertResult::kStored);  // 123 taken: 124 taken: 0
  // Deleting from the last slot writes inside the table and must not cut the file there; the 13
  // bytes behind it have to survive.
  ASSERT_EQ(delete_record(fp, 124, make_alumno(251, 1)), DeleteResult::kDeleted);
  alumno reg{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 5000, reg, slot), LookupResult::kNotFound);
  close_file(fp);
  Bytes expected = before;
  put(expected, 124, make_alumno(251, 0));
  put(expected, 0, make_alumno(250, 1));
  EXPECT_EQ(contents(), expected);
  // 8250 + 13 = 8263 bytes: the probe wrapped at slot 124 and did not take the extra bytes for
  // further slots.
  EXPECT_EQ(contents().size(), kTableBytes + tail.size());
}

// ---------------------------------------------------------------------------------------
// Failed writes are reported
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, ReadOnlyDescriptorReportsWriteErrors) {
  const Bytes before = table({{111, 1000, 1}});
  prepare(before);
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb", options_));
  // The lock and the search work on a descriptor opened for reading; the write is what fails, so
  // the outcome is kWriteError and not kReadError.
  EXPECT_EQ(insertar(fp, make_alumno(5, 1)), InsertResult::kWriteError);
  EXPECT_EQ(delete_record(fp, 111, make_alumno(1000, 1)), DeleteResult::kWriteError);
  EXPECT_FALSE(write_slot(fp, 7, make_alumno(7, 1)));
  EXPECT_EQ(contents(), before);
  alumno reg{};
  std::int16_t slot = -1;
  // The refused record must not be found afterwards either, which it would be if the failed write
  // had left it in memory.
  EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kNotFound);
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kFound);
}

TEST_F(StudentFileTest, RefusedAndShortWritesReportError) {
  // Under a file size limit a write past it fails (EFBIG); a limit inside the slot lets
  // the first 30 bytes through and fails the rest, a short write.
  struct Case {
    const char* name;
    rlim_t limit;
  };
  // Slot 111 starts at 7326, so a limit of 7356 lets 30 of the 66 bytes through. A limit of 0
  // refuses the write from its first byte, although the file itself is already longer.
  const Case cases[] = {{"refused", 0}, {"short", 111 * 66 + 30}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(table({}));
    const int status = run_in_child(
        [&] {
          StudentFile fp;
          if (!open_file(fp, path(), "rb+", options_)) return 100;
          // The outcome travels back as the child's exit status, so the parent compares it with
          // the enumerator's integer value.
          return static_cast<int>(insertar(fp, make_alumno(1000, 1)));
        },
        c.limit);
    EXPECT_EQ(status, static_cast<int>(InsertResult::kWriteError));
  }
}

TEST_F(StudentFileTest, RefusedDeletionWriteReportsError) {
  const Bytes before = table({{111, 1000, 1}});
  prepare(before);
  const int status = run_in_child(
      [&] {
        StudentFile fp;
        if (!open_file(fp, path(), "rb+", options_)) return 100;
        return static_cast<int>(delete_record(fp, 111, make_alumno(1000, 1)));
      },
      0);
  EXPECT_EQ(status, static_cast<int>(DeleteResult::kWriteError));
  // The refused write changed nothing: the record is still live in the file, as the reported error
  // implies.
  EXPECT_EQ(contents(), before);
}

// ---------------------------------------------------------------------------------------
// Several copies at once
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, ConcurrentInsertsOfOneHomeSlotAreAllStoredOnce) {
  const FileOptions real = support::real_file_options();  // waits on the real clock
  constexpr int kChildren = 8;
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    // Odd rounds start without a file, so the copies also race to create it.
    const bool missing = round % 2 == 1;
    SCOPED_TRACE(std::string("round ") + std::to_string(round) + (missing ? " (no file)" : ""));
    fs::remove(path_);
    if (!missing) prepare(table({}));
    const int home = 1 + round * 9;  // 1..100, so the 8 slots after it do not wrap
    int barrier[2];
    // The pipe serves as a starting gun. Each child blocks reading it, and all of them wake
    // together once no write end is left open.
    ASSERT_EQ(pipe(barrier), 0);
    std::vector<pid_t> pids;
    for (int k = 0; k < kChildren; ++k) {
      // Adding multiples of the divisor keeps the home slot: with home 1 the CIs are 128, 255 and
      // so on up to 1017, and all eight compete for slot 1 and the slots after it.
      const std::uint32_t ci = static_cast<std::uint32_t>(home + divisor * (k + 1));
      const pid_t pid = fork();
      if (pid == 0) {
        alarm(30);
        // Each child must close its inherited write end. A single copy left open would keep end of
        // file from ever arriving, and the children would wait until their alarms.
        close(barrier[1]);
        char byte;
        while (read(barrier[0], &byte, 1) < 0 && errno == EINTR) {
        }  // end of file: every child starts now
        StudentFile fp;
        // Separate exit codes for a failed open and a failed insertion tell from the printed
        // status which step went wrong.
        if (!open_for_add(fp, real)) _exit(2);
        _exit(insertar(fp, make_alumno(ci, 1)) == InsertResult::kStored ? 0 : 3);
      }
      ASSERT_GT(pid, 0);
      pids.push_back(pid);
    }
    close(barrier[0]);
    close(barrier[1]);  // releases the barrier
    // The file is read only after every child has ended, so what follows looks at the final table.
    for (pid_t pid : pids) {
      int status = 0;
      waitpid(pid, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
    const Bytes after = contents();
    ASSERT_EQ(after.size(), kTableBytes);
    EXPECT_EQ(entries(), kOnlyAlumnoDat);
    std::vector<int> seen(kChildren, 0);
    for (int i = 0; i < max; ++i) {
      const alumno reg = decode_alumno(after.data() + i * t_reg);
      if (reg.ci == 0) continue;
      EXPECT_EQ(reg.borrado, 1);
      // Probing one slot at a time without gaps must place the eight records in the eight slots
      // from home on, in whatever order the children got the lock.
      EXPECT_GE(i, home);
      EXPECT_LT(i, home + kChildren);
      // Undoes the formula that made the CI: with home 1, CI 1017 gives 1016 / 127 - 1 = 7, the
      // last child.
      const int k = static_cast<int>((reg.ci - static_cast<std::uint32_t>(home)) / divisor) - 1;
      // A fatal check, because k is used as an index into seen on the next line.
      ASSERT_TRUE(k >= 0 && k < kChildren) << "CI " << reg.ci;
      ++seen[k];
    }
    // Each CI exactly once: a 0 would be a record overwritten by another copy, a 2 a record stored
    // twice.
    EXPECT_EQ(seen, std::vector<int>(kChildren, 1));
  }
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------
// A lock held elsewhere
// ---------------------------------------------------------------------------------------

// Counts what the observer is told.
struct WaitWatcher : FileObserver {
  // Waits are counted at both ends, so a wait that is announced but never declared over shows up
  // as two different numbers.
  void lock_wait_began() override { ++began; }
  void lock_wait_ended() override { ++ended; }
  int began = 0, ended = 0;
};

TEST_F(StudentFileTest, ALockHeldElsewhereIsWaitedForABoundedTimeThenRefused) {
  prepare(table({{111, 1000, 1}}));
  const int holder = open(path(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // Held during the whole loop, so none of the operations in it can get its lock.
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  struct Case {
    const char* name;
    LockWait wait;
  };
  const Case cases[] = {
      {"the program's own limits", LockWait{}},
      {"shorter limits", LockWait{std::chrono::milliseconds(100), std::chrono::milliseconds(300)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WaitWatcher watcher;
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, path(), "rb+", support::file_options(fs_, &watcher, c.wait)));
    // The waiting time is read from the file system object's own total of pauses and not from a
    // clock. The total keeps growing over the cases, so the difference is what counts.
    const auto paused_before = fs_.paused();
    alumno reg{};
    std::int16_t slot = -1;
    EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kReadError);
    EXPECT_EQ(fp.failure().op(), platform::FileOp::kLock);
    EXPECT_EQ(fp.failure().error(), EWOULDBLOCK);
    // A lock held by someone else says nothing against the file itself, so the object must not
    // mark it as lost.
    EXPECT_FALSE(fp.lost());
    const auto waited = fs_.paused() - paused_before;
    EXPECT_GE(waited, c.wait.give_up_after);
    // The wait may overrun its limit by less than 100 ms, which bounds the length of the last
    // pause between attempts.
    EXPECT_LT(waited, c.wait.give_up_after + std::chrono::milliseconds(100));
    // One notice for the whole wait, not one per attempt. It also shows that opening the file did
    // not wait for the lock.
    EXPECT_EQ(watcher.began, 1);
    EXPECT_EQ(watcher.ended, 1);
    EXPECT_EQ(insertar(fp, make_alumno(5, 1)), InsertResult::kReadError);
    // An insertion that cannot get the lock reports kReadError, a deletion kWriteError. In both
    // cases nothing was written, and a caller that needs the cause has to look at fp.failure().
    EXPECT_EQ(delete_record(fp, 111, make_alumno(1000, 1)), DeleteResult::kWriteError);
    EXPECT_EQ(watcher.began, 3);
    EXPECT_EQ(watcher.ended, 3);
    EXPECT_EQ(writes(), 0);
  }
  // Once the other holder lets go, the same file works again.
  ASSERT_EQ(flock(holder, LOCK_UN), 0);
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
  alumno reg{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kFound);
  close(holder);
}

// ---------------------------------------------------------------------------------------
// Failing calls: every failure is an outcome of its own, never "not found"
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, FailingCallsGiveTheirOutcomeAndWriteNothing) {
  using support::FsCall;
  struct Case {
    const char* name;
    FsCall call;
    int nth;
    int error;  // 0: the call comes back with nothing read (a short read)
    // Lookup and insertion have separate expected outcomes because a fault in writing or syncing
    // does not touch a lookup, which then simply finds its record.
    LookupResult lookup;
    InsertResult insert;
  };
  // Lookups of 1000 (found at home) and insertions of 5 (home slot 5, free).
  const Case cases[] = {
      {"read error", FsCall::kPread, 1, EIO, LookupResult::kReadError, InsertResult::kReadError},
      {"short read inside the file", FsCall::kPread, 1, 0, LookupResult::kReadError,
       InsertResult::kReadError},
      {"lock refused", FsCall::kTryLock, 1, ENOLCK, LookupResult::kReadError,
       InsertResult::kReadError},
      {"name cannot be looked at", FsCall::kStat, 1, EACCES, LookupResult::kReadError,
       InsertResult::kReadError},
      {"write error", FsCall::kPwrite, 1, ENOSPC, LookupResult::kFound, InsertResult::kWriteError},
      {"sync error", FsCall::kSync, 1, EIO, LookupResult::kFound, InsertResult::kWriteError},
  };
  const Bytes before = table({{111, 1000, 1, "Ana"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The file is restored for each case, since the sync case may already have put a record into
    // it.
    prepare(before);
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, path(), "rb+", options_));
    alumno reg = make_alumno(77, 1, "Stale");
    std::int16_t slot = -1;
    // Called once before the lookup and once before the insertion, so that both meet the fault at
    // their first call of that kind.
    const auto inject = [&] {
      if (c.error == 0) {
        fs_.short_nth(c.call, c.nth, 0);
      } else {
        fs_.fail_nth(c.call, c.nth, c.error);
      }
    };
    inject();
    EXPECT_EQ(localizar(fp, 1000, reg, slot), c.lookup);
    if (c.lookup == LookupResult::kReadError) {
      // A read that ends early inside the file sets no error number of its own, and the program
      // reports it as EIO.
      EXPECT_EQ(fp.failure().error(), c.error == 0 ? EIO : c.error);
      EXPECT_EQ(fp.failure().path(), path_);
    }
    // A write or sync fault is not used up by the lookup. Clearing first makes sure that the
    // insertion meets exactly one fault.
    fs_.clear_faults();
    inject();
    EXPECT_EQ(insertar(fp, make_alumno(5, 1)), c.insert);
    fs_.clear_faults();
    // Only failures before the write promise unchanged contents. After a failed sync the record
    // may already be in the file, so nothing is claimed about it.
    if (c.insert == InsertResult::kReadError) {
      EXPECT_EQ(contents(), before);
    }
    // The file stays usable: the next operations, without the fault, work.
    EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kFound);
    EXPECT_EQ(slot, 111);
  }
}

TEST_F(StudentFileTest, ShortFileStillReadsPastItsEndAsNeverUsedButNotInside) {
  // A file of 1000 bytes: slot 111 is wholly past the end, slot 5 inside.
  prepare(table({{5, 5, 1, "Eva"}}, 1000));
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb", options_));
  alumno reg{};
  std::int16_t slot = -1;
  // Slot 111 begins at 7326 in a file of 1000 bytes, so reading nothing there is what the size
  // foretells.
  fs_.short_nth(support::FsCall::kPread, 1, 0);  // as if the file ended at the read
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kNotFound);  // past the end
  fs_.clear_faults();
  fs_.short_nth(support::FsCall::kPread, 1, 0);
  // Slot 5 covers bytes 330 to 395, which the file does hold. Taking the missing bytes for a
  // never-used slot would report an existing record as absent.
  EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kReadError);  // inside: a fault
  fs_.clear_faults();
  EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kFound);
}

// ---------------------------------------------------------------------------------------
// A file removed or replaced while it is open
// ---------------------------------------------------------------------------------------

TEST_F(StudentFileTest, AFileSwappedBetweenTwoAddsLosesNothing) {
  struct Case {
    const char* name;
    std::function<void()> swap;
    std::vector<PreparedSlot> expected;  // alumno.dat at the end
  };
  // In the same folder as alumno.dat, so the rename stays within one file system and replaces the
  // name in a single step.
  const std::string other = dir_ + "/restored.dat";
  const Case cases[] = {
      {"removed", [&] { fs::remove(path_); }, {{5, 5, 1, "Segundo"}}},
      {"renamed over (a restore)",
       [&] {
         write_file(other, table({{20, 20, 1, "Copia"}}));
         fs::rename(other, path_);
       },
       {{5, 5, 1, "Segundo"}, {20, 20, 1, "Copia"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    StudentFile fp;
    ASSERT_TRUE(open_or_create(fp, path(), options_));
    ASSERT_EQ(insertar(fp, make_alumno(1000, 1, "Primero")), InsertResult::kStored);
    c.swap();
    // fp still has the old file open. The insertion has to notice that the name now means another
    // file, or none, and work on that one; writing to the old file would store the record where
    // nobody can find it.
    ASSERT_EQ(insertar(fp, make_alumno(5, 1, "Segundo")), InsertResult::kStored);
    EXPECT_FALSE(fp.lost());
    // With the file removed, the insertion makes a new table that holds only the second record;
    // after the rename, it joins the record of the restored copy.
    EXPECT_EQ(contents(), table(c.expected));
    EXPECT_EQ(entries(), kOnlyAlumnoDat);
    // Lookups work on the file the name names now.
    alumno reg{};
    std::int16_t slot = -1;
    EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kFound);
    // The first record lived in the file that was swapped out. Finding it here would mean that fp
    // was still reading the old file.
    EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kNotFound);
  }
}

TEST_F(StudentFileTest, AFileRemovedUnderAReaderIsLost) {
  prepare(table({{111, 1000, 1}}));
  for (const char* mode : {"rb", "rb+"}) {
    SCOPED_TRACE(mode);
    // Made anew for each mode, because the previous round removed the file.
    prepare(table({{111, 1000, 1}}));
    StudentFile fp;
    ASSERT_TRUE(open_file(fp, path(), mode, options_));
    fs::remove(path_);
    alumno reg{};
    std::int16_t slot = -1;
    EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kReadError);
    // lost() tells a file that is gone from one that is merely busy or failing to read. An open
    // descriptor could still read the old data, but the name no longer leads to it.
    EXPECT_TRUE(fp.lost());
    EXPECT_EQ(fp.failure().error(), ENOENT);
    EXPECT_TRUE(entries().empty());  // the query and delete screens never make the file
  }
  // Renamed over: the reader goes on with the file now under the name.
  prepare(table({{111, 1000, 1}}));
  StudentFile fp;
  ASSERT_TRUE(open_file(fp, path(), "rb", options_));
  // The new file is written under another name and then renamed, so the reader keeps the old file
  // open. Writing to alumno.dat directly would change that same file and test nothing new.
  write_file(dir_ + "/new.dat", table({{5, 5, 1}}));
  fs::rename(dir_ + "/new.dat", path_);
  alumno reg{};
  std::int16_t slot = -1;
  EXPECT_EQ(localizar(fp, 1000, reg, slot), LookupResult::kNotFound);
  EXPECT_EQ(localizar(fp, 5, reg, slot), LookupResult::kFound);
}

// ---------------------------------------------------------------------------------------
// A copy killed while it creates the file
// ---------------------------------------------------------------------------------------

// The real file system, but the process kills itself at the nth call of one kind.
class KillingFileSystem : public support::FaultyFileSystem {
 public:
  // nth counts from 1 and only calls of the chosen kind; the other kinds pass straight through.
  KillingFileSystem(support::FsCall call, long nth) : call_(call), nth_(nth) {}
  platform::FileStatus pwrite(const platform::FileHandle& f, const void* b, std::size_t n,
                              std::uint64_t off, std::size_t& done) override {
    // The process dies before the call is passed on, so with nth 60 the file has received 59
    // slots.
    maybe_die(support::FsCall::kPwrite);
    return FaultyFileSystem::pwrite(f, b, n, off, done);
  }
  platform::FileStatus sync(const platform::FileHandle& f) override {
    maybe_die(support::FsCall::kSync);
    return FaultyFileSystem::sync(f);
  }
  platform::FileStatus link_unnamed(const platform::FileHandle& f,
                                    const std::string& p) override {
    maybe_die(support::FsCall::kLinkUnnamed);
    return FaultyFileSystem::link_unnamed(f, p);
  }

 private:
  void maybe_die(support::FsCall call) {
    // The count rises only when the kind matches, since && stops at the first false part. SIGKILL
    // cannot be caught, so no destructor runs and nothing can tidy up after it.
    if (call == call_ && ++seen_ == nth_) raise(SIGKILL);
  }
  support::FsCall call_;
  long nth_, seen_ = 0;
};

TEST_F(StudentFileTest, ACopyKilledWhileCreatingTheFileLeavesNothingBehind) {
  using support::FsCall;
  struct Case {
    const char* name;
    FsCall call;
    long nth;
  };
  // The kills cover creation from its first write to the last step before the file gets its name:
  // write 125 is that of slot 124, followed by the sync and the link.
  const Case cases[] = {
      {"at the first slot", FsCall::kPwrite, 1},    {"half way", FsCall::kPwrite, 60},
      {"at the last slot", FsCall::kPwrite, 125},   {"at the sync", FsCall::kSync, 1},
      {"as it is linked into place", FsCall::kLinkUnnamed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path_);
    const pid_t pid = fork();
    if (pid == 0) {
      // Made in the child only, so the kill and its counter never touch the test process.
      KillingFileSystem killing(c.call, c.nth);
      StudentFile fp;
      _exit(open_or_create(fp, path(), support::file_options(killing)) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    // Checks that the child really died at the chosen call. Had that call never happened, the
    // child would have exited normally and the empty folder would prove nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    // Nothing at all, not even a hidden temporary: the file had no name yet.
    EXPECT_TRUE(entries().empty());
    // The next copy makes the file as on first use.
    StudentFile fp;
    ASSERT_TRUE(open_or_create(fp, path(), options_));
    EXPECT_EQ(contents(), Bytes(kTableBytes, 0));
    struct stat st {};
    ASSERT_EQ(stat(path(), &st), 0);
    // A single link means that the published file has no second name, such as a temporary that was
    // linked but not removed.
    EXPECT_EQ(st.st_nlink, 1u);
  }
}

}  // namespace
