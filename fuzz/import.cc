// Fuzz target: import of any list into a student file of a few shapes.
//
// The first byte picks the file (none, all never used, a few live and deleted records, or
// all but one slot taken) and whether it is a dry run; the rest is the list. Checked: the
// list reader's rows are all storable (CI not 0, names valid UTF-8 of at most 19 bytes
// without control bytes, NUL-padded, each CI once); every message line starts
// "alumnos: "; an import refused (exit 1) or a dry run leaves the file byte for byte as it
// was, or still missing; an import done (exit 0) changed only slots that insertion may
// take (CI 0, or a deleted record of the same CI), each into a live record of the list,
// left every other slot as it was, and every row of the list is then found by localizar
// with its names.
#include "commands/import.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/posix/file_system.h"
#include "studentfile/alumno.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "support/faulty_file_system.h"
#include "support/string_streams.h"
#include "text/text.h"

using studentfile::alumno;
using studentfile::decode_alumno;
using studentfile::empty_alumno;
using studentfile::encode_alumno;
using studentfile::kTableBytes;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::max;
using studentfile::StudentFile;
using studentfile::t_reg;

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "import fuzz: %s\n", what);
  std::abort();
}

const std::string& scratch_path() {
  static const std::string path = [] {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/alumnos-fuzz-import-" + std::to_string(getpid()) + ".dat";
  }();
  static const bool removed_at_exit = std::atexit([] { ::unlink(path.c_str()); }) == 0;
  (void)removed_at_exit;
  return path;
}

bool read_file(const std::string& path, std::string& bytes) {
  bytes.clear();
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return false;
  char buf[4096];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;)
    bytes.append(buf, static_cast<std::size_t>(n));
  ::close(fd);
  return true;
}

void write_file(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) fail("cannot create the scratch file");
  if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    fail("cannot write the scratch file");
  }
  ::close(fd);
}

alumno record(std::uint32_t ci, const char* nombre, std::int16_t borrado) {
  alumno r = empty_alumno();
  r.ci = ci;
  std::strncpy(r.nombre, nombre, sizeof r.nombre - 1);
  std::strncpy(r.appat, "Perez", sizeof r.appat - 1);
  std::strncpy(r.apmat, "Lopez", sizeof r.apmat - 1);
  r.borrado = borrado;
  return r;
}

// The file's bytes for each shape: live 1 to 4 as "a".."d" in their home slots, CI 5
// deleted in its home slot, CI 132 (home 5) deleted in slot 6; or slots 1 to 124 live
// with CIs 1000 and up, slot 0 never used.
std::string table_of(int shape) {
  std::string bytes(kTableBytes, '\0');
  const auto put = [&](int slot, const alumno& r) {
    unsigned char raw[t_reg];
    encode_alumno(r, raw);
    std::memcpy(&bytes[static_cast<std::size_t>(slot) * t_reg], raw, t_reg);
  };
  if (shape == 2) {
    const char* names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i) put(i + 1, record(static_cast<std::uint32_t>(i + 1), names[i], 1));
    put(5, record(5, "e", 0));
    put(6, record(132, "f", 0));
  } else if (shape == 3) {
    for (int slot = 1; slot < max; ++slot)
      put(slot, record(1000u + static_cast<unsigned>(slot), "x", 1));
  }
  return bytes;
}

alumno slot_of(const std::string& bytes, int slot) {
  return decode_alumno(reinterpret_cast<const unsigned char*>(bytes.data()) +
                       static_cast<std::size_t>(slot) * t_reg);
}

void check_name(const char (&name)[20]) {
  const std::size_t n = strnlen(name, sizeof name);
  if (n > 19) fail("a name of the list has no NUL");
  for (std::size_t i = n; i < sizeof name; ++i) {
    if (name[i] != '\0') fail("a name of the list is not NUL-padded");
  }
  const std::string_view s(name, n);
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x20 || b == 0x7F) fail("a name of the list holds a control byte");
    if (b < 0x80) {
      ++i;
      continue;
    }
    const text::Utf8Char ch = text::utf8_decode(s.substr(i));
    if (ch.status != text::Utf8Char::kValid) fail("a name of the list is not valid UTF-8");
    i += ch.length;
  }
}

// The names up to their NULs (a record left as it was may hold other bytes after them).
bool same_names(const alumno& a, const alumno& b) {
  const auto name = [](const char(&n)[20]) { return std::string(n, strnlen(n, 20)); };
  return name(a.nombre) == name(b.nombre) && name(a.appat) == name(b.appat) &&
         name(a.apmat) == name(b.apmat);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int shape = data[0] & 3;
  const bool dry_run = (data[0] & 4) != 0;
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  // The list reader alone.
  const cmd::ImportList list = cmd::read_import_list(text);
  std::set<std::uint32_t> cis;
  for (const cmd::ImportRow& row : list.rows) {
    if (row.reg.ci == 0) fail("the list gave CI 0");
    if (row.reg.borrado != 1) fail("a row of the list is not live");
    if (!cis.insert(row.reg.ci).second) fail("the list gave one CI twice");
    check_name(row.reg.nombre);
    check_name(row.reg.appat);
    check_name(row.reg.apmat);
  }

  // The whole import.
  const std::string& path = scratch_path();
  ::unlink(path.c_str());
  std::string before;
  if (shape > 0) write_file(path, before = table_of(shape));
  support::StringInput in(text);
  support::StringOutput out, err;
  std::vector<std::string> args;
  if (dry_run) args.push_back("--dry-run");
  args.push_back("-");
  const int status = cmd::import_command(path, support::real_file_options(), args, in, out, err);
  if (status != 0 && status != 1) fail("import ended with a status other than 0 or 1");
  if (!out.str().empty()) fail("import wrote on standard output");
  const std::string messages = err.str();
  if (messages.empty()) fail("import said nothing");
  for (std::size_t at = 0; at < messages.size();) {
    if (messages.compare(at, 9, "alumnos: ") != 0) fail("a message line does not start alumnos:");
    const std::size_t nl = messages.find('\n', at);
    if (nl == std::string::npos) fail("a message line has no line end");
    at = nl + 1;
  }

  std::string after;
  const bool exists = read_file(path, after);
  if (status == 1 || dry_run) {
    if (exists != (shape > 0)) fail("a refused import or a dry run created or removed the file");
    if (after != before) fail("a refused import or a dry run changed the file");
    return 0;
  }
  if (!exists || after.size() != kTableBytes) fail("an import left no full-size file");
  if (before.empty()) before.assign(kTableBytes, '\0');
  std::size_t changed = 0;
  for (int slot = 0; slot < max; ++slot) {
    const alumno was = slot_of(before, slot), now = slot_of(after, slot);
    if (std::memcmp(before.data() + slot * t_reg, after.data() + slot * t_reg, t_reg) == 0)
      continue;
    ++changed;
    if (!(was.ci == 0 || (was.ci == now.ci && was.borrado == 0)))
      fail("import wrote over a record");
    if (now.borrado != 1 || !cis.count(now.ci)) fail("import wrote a record not in the list");
  }
  if (changed > list.rows.size()) fail("import wrote more slots than the list has rows");
  StudentFile fp;
  if (!fp.open(path, "rb", support::real_file_options())) fail("cannot open the imported file");
  for (const cmd::ImportRow& row : list.rows) {
    alumno found = empty_alumno();
    std::int16_t slot = -1;
    if (localizar(fp, row.reg.ci, found, slot) != LookupResult::kFound) {
      fail("a row imported is not found");
    }
    if (!same_names(found, row.reg)) fail("a row imported is found with other names");
  }
  return 0;
}
