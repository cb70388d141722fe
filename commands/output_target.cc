#include "commands/output_target.h"

#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "studentfile/journal.h"
#include "studentfile/temporaries.h"
#include "text/letter_case.h"
#include "text/text.h"

using studentfile::backup_path;
using studentfile::backup_temporary_path;
using studentfile::creation_temporary_path;
using studentfile::journal_path;

namespace cmd {
namespace {

using platform::FileInfo;
using platform::FileStatus;
using platform::FileSystem;
using platform::FileType;

// A register and the files of its that are there.
struct Register {
  std::string given;  // as the command was given it
  std::string real;   // its real name, by which its side files are named
  std::vector<std::pair<std::string, FileInfo>> files;  // real name and what it is
};

// The names a register's files have beside it: itself, its backup, the backup being made,
// its journal (studentfile/journal.h), and the hidden ".NAME.new" a new register is made
// under where the file system has no unnamed files.
std::vector<std::string> names_beside(const std::string& real) {
  return {real, backup_path(real), backup_temporary_path(real), journal_path(real),
          creation_temporary_path(real)};
}

std::vector<Register> registers_of(const std::vector<std::string>& given, FileSystem& fs) {
  std::vector<Register> out;
  for (const std::string& name : given) {
    Register r{name, name, {}};
    if (!fs.real_path(name, r.real).ok()) r.real = name;
    for (const std::string& side : names_beside(r.real)) {
      FileInfo info;
      if (fs.stat(side, info).ok()) r.files.emplace_back(side, info);
    }
    out.push_back(std::move(r));
  }
  return out;
}

std::string base_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// What a file of a register is, for a message: "el archivo de alumnos alumno.dat", or "un
// archivo auxiliar de alumno.dat (alumno.dat.bak)".
std::string described(const Register& r, const std::string& side) {
  if (side == r.real) return "el archivo de alumnos " + r.given;
  return "un archivo auxiliar de " + r.given + " (" + base_of(side) + ")";
}

// The register file that is the file `info`, described; nothing when none is.
std::optional<std::string> same_file(const FileInfo& info, const std::vector<Register>& registers) {
  for (const Register& r : registers) {
    for (const auto& [side, file] : r.files) {
      if (file.device == info.device && file.inode == info.inode) return described(r, side);
    }
  }
  return std::nullopt;
}

// A name as a folder compares it: as it is, or with the letters of ASCII and Latin-1 in
// small letters where the folder ignores case.
std::u32string compared(std::string_view name, bool ignore_case) {
  std::u32string out;
  for (const char32_t c : text::decode_text(name)) out += ignore_case ? text::latin1_lower(c) : c;
  return out;
}

bool random_tail(std::u32string_view tail) {
  if (tail.size() != 6) return false;
  for (const char32_t c : tail) {
    const bool alnum =
        (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9');
    if (!alnum) return false;
  }
  return true;
}

// Whether `name`, in the folder of the register named `side_names` (names_beside), is one
// of them or a temporary of one: ".NAME." and six letters or digits, as a new file is made
// where the file system has no unnamed files.
std::optional<std::string> side_named(const std::vector<std::string>& side_names,
                                      const std::string& name, bool ignore_case) {
  const std::u32string n = compared(name, ignore_case);
  for (const std::string& side : side_names) {
    const std::u32string s = compared(base_of(side), ignore_case);
    if (n == s) return side;
    const std::u32string head = U"." + s + U".";
    if (n.size() == head.size() + 6 && n.compare(0, head.size(), head) == 0 &&
        random_tail(std::u32string_view(n).substr(head.size()))) {
      return side;
    }
  }
  return std::nullopt;
}

bool same_folder(FileSystem& fs, const std::string& a, const std::string& b) {
  if (a == b) return true;
  FileInfo x, y;
  return fs.stat(a, x).ok() && fs.stat(b, y).ok() && x.device == y.device && x.inode == y.inode;
}

// The register file that the real name `real` names or would name, described.
std::optional<std::string> same_name(const std::string& real,
                                     const std::vector<Register>& registers, FileSystem& fs,
                                     bool ignore_case) {
  const std::string folder = platform::directory_of(real);
  for (const Register& r : registers) {
    if (!same_folder(fs, folder, platform::directory_of(r.real))) continue;
    if (auto side = side_named(names_beside(r.real), base_of(real), ignore_case)) {
      return described(r, *side);
    }
  }
  return std::nullopt;
}

// Why a file of type `type` takes no workbook; for a pipe or a terminal reached by name
// (/dev/stdout), the way to standard output.
const char* not_regular(FileType type) {
  switch (type) {
    case FileType::kDirectory:
      return "es un directorio";
    case FileType::kFifo:
      return "es un FIFO, no un archivo regular (la salida estandar es --output=-)";
    case FileType::kCharacterDevice:
      return "es un dispositivo, no un archivo regular (la salida estandar es --output=-)";
    case FileType::kBlockDevice:
      return "es un dispositivo, no un archivo regular";
    case FileType::kSocket:
      return "es un socket, no un archivo regular";
    default:
      return "no es un archivo regular";
  }
}

bool refused(Output& err, const std::string& name, std::string_view why) {
  err << "alumnos: " << name << ": " << why << "\n";
  return false;
}

// The permission bits of a new workbook: those every register has (read and write only).
unsigned new_file_mode(const std::vector<Register>& registers) {
  unsigned mode = 0666;
  bool any = false;
  for (const Register& r : registers) {
    if (!r.files.empty() && r.files.front().first == r.real) {
      mode &= r.files.front().second.mode;
      any = true;
    }
  }
  return any ? mode : 0600;
}

}  // namespace

bool refuse_standard_output(const std::vector<std::string>& registers, const Environment& env,
                            Output& err) {
  FileInfo info;
  bool terminal = false;
  if (env.outputs == nullptr || env.file.fs == nullptr ||
      !env.outputs->standard_output(info, terminal)) {
    return false;
  }
  // A pipe or a terminal is no file of a register's: nothing to look at.
  if (info.type != FileType::kRegular) return false;
  if (const auto file = same_file(info, registers_of(registers, *env.file.fs))) {
    err << "alumnos: -: la salida estandar es " << *file << ": nada escrito\n";
    return true;
  }
  return false;
}

bool standard_output_is_terminal(const Environment& env) {
  FileInfo info;
  bool terminal = false;
  return env.outputs != nullptr && env.outputs->standard_output(info, terminal) && terminal;
}

bool workbook_file_for(const std::string& name, const std::vector<std::string>& registers,
                       const Environment& env, platform::WorkbookFile& file, Output& err) {
  if (env.file.fs == nullptr) return refused(err, name, error_text(EINVAL));
  FileSystem& fs = *env.file.fs;
  const std::vector<Register> known = registers_of(registers, fs);
  FileInfo info;
  const FileStatus looked = fs.stat(name, info);
  const bool exists = looked.ok();
  if (!exists && looked.error() != ENOENT) return refused(err, name, error_text(looked.error()));
  // Not there, yet a name stands there: a symbolic link to nothing, never written through.
  if (!exists && fs.may_exist(name)) {
    return refused(err, name, "es un enlace simbolico a un archivo que no existe");
  }
  if (exists && info.type != FileType::kRegular) return refused(err, name, not_regular(info.type));
  std::string real;
  if (const FileStatus s = fs.real_path(name, real); !s.ok()) {
    return refused(err, name, error_text(s.error()));
  }
  if (exists) {
    if (const auto same = same_file(info, known))
      return refused(err, name, "es " + *same + ": nada escrito");
  }
  const std::string folder = platform::directory_of(real);
  const bool ignore_case = env.outputs != nullptr && env.outputs->ignores_case(folder);
  const std::string temporary =
      (folder == "/" ? "" : folder) + "/." + base_of(real) + ".alumnos-tmp";
  for (const std::string& candidate : {real, temporary}) {
    if (const auto same = same_name(candidate, known, fs, ignore_case)) {
      return refused(
          err, name,
          (candidate == real ? "es " : "su nombre temporal es ") + *same + ": nada escrito");
    }
  }
  file.path = real;
  file.temporary = temporary;
  // A file replaced keeps its own bits, but never more than the registers let read: the
  // workbook holds their records.
  file.mode = exists ? (info.mode & 0777 & new_file_mode(known)) : new_file_mode(known);
  return true;
}

}  // namespace cmd
