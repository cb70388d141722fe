// libxlsxwriter through dlopen: its functions are looked up by name when a workbook is
// written, each typed by the library's own declaration, and the library's version is
// checked against the header the build saw, so a call cannot drift from it.
//
// The library writes a workbook only by file name, and seeks in it: it is given the name of
// a file this side has made, "/proc/self/fd/N" for one that has no name yet.
#include "platform/posix/workbook.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/error_text.h"
#include "platform/file_system.h"
#include "platform/posix/dynamic_library.h"

#ifndef ALUMNOS_XLSXWRITER_SONAME
#error "ALUMNOS_XLSXWRITER_SONAME must be defined by the build"
#endif
#ifndef ALUMNOS_XLSXWRITER_PACKAGE
// With no package name from the build, the missing-library message leaves out its install hint.
#define ALUMNOS_XLSXWRITER_PACKAGE ""
#endif

namespace platform {
namespace {

struct Library {
  bool loaded = false;
  std::string why;  // when not loaded: what failed, in Spanish
  decltype(&workbook_new) new_workbook = nullptr;
  decltype(&workbook_add_worksheet) add_worksheet = nullptr;
  decltype(&workbook_add_format) add_format = nullptr;
  decltype(&format_set_bold) set_bold = nullptr;
  decltype(&worksheet_write_string) write_string = nullptr;
  decltype(&worksheet_write_number) write_number = nullptr;
  decltype(&worksheet_set_column) set_column = nullptr;
  decltype(&worksheet_freeze_panes) freeze_panes = nullptr;
  decltype(&workbook_close) close = nullptr;
  decltype(&lxw_strerror) strerror = nullptr;
  decltype(&lxw_version) version = nullptr;
};

// The last dlopen or dlsym failure as the loader words it, or `otherwise`.
std::string loader_error(const char* otherwise) {
  const char* text = dlerror();
  return text != nullptr ? text : otherwise;
}

// platform::look_up, keeping in `missing` the first name the library lacks (no further
// one is then looked up).
template <typename Function>
bool look_up(void* handle, const char* name, Function& function, std::string& missing) {
  if (!missing.empty()) return false;
  (void)dlerror();
  if (platform::look_up(handle, name, function)) return true;
  missing = name;
  return false;
}

// The numbers of a version "1.1.4"; missing ones as 0.
std::array<long, 3> version_numbers(const char* text) {
  std::array<long, 3> numbers{};
  for (long& n : numbers) {
    char* end = nullptr;
    n = std::strtol(text, &end, 10);
    if (end == text) break;
    text = *end == '.' ? end + 1 : end;
  }
  return numbers;
}

bool look_up_all(void* handle, Library& lib, std::string& missing) {
  return look_up(handle, "workbook_new", lib.new_workbook, missing) &&
         look_up(handle, "workbook_add_worksheet", lib.add_worksheet, missing) &&
         look_up(handle, "workbook_add_format", lib.add_format, missing) &&
         look_up(handle, "format_set_bold", lib.set_bold, missing) &&
         look_up(handle, "worksheet_write_string", lib.write_string, missing) &&
         look_up(handle, "worksheet_write_number", lib.write_number, missing) &&
         look_up(handle, "worksheet_set_column", lib.set_column, missing) &&
         look_up(handle, "worksheet_freeze_panes", lib.freeze_panes, missing) &&
         look_up(handle, "workbook_close", lib.close, missing) &&
         look_up(handle, "lxw_strerror", lib.strerror, missing) &&
         look_up(handle, "lxw_version", lib.version, missing);
}

Library load(const std::string& name) {
  Library lib;
  (void)dlerror();
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    lib.why = "falta la biblioteca " + name + " para escribir xlsx (" +
              loader_error("no se pudo cargar") + ")";
    if (name == XlsxWriter::default_library() && !XlsxWriter::package().empty()) {
      lib.why += " (Debian/Ubuntu: apt-get install " + XlsxWriter::package() + ")";
    }
    return lib;
  }
  std::string missing;
  if (!look_up_all(handle, lib, missing)) {
    lib.why = "la biblioteca " + name + " no tiene la funcion " + missing + " (" +
              loader_error("no encontrada") + ")";
  } else if (const char* version = lib.version(); !xlsx_version_fits(version, LXW_VERSION)) {
    lib.why = "la biblioteca " + name + " es la version " + version +
              " y el programa se hizo para la " + LXW_VERSION;
  } else {
    lib.loaded = true;
  }
  if (!lib.loaded) dlclose(handle);
  return lib;
}

WorkbookOutcome failed_call(int error) {
  WorkbookOutcome outcome;
  outcome.error = error;
  return outcome;
}

// Leaves `error` at 0, which tells the caller to read `detail` instead of an errno.
WorkbookOutcome failed(std::string detail) {
  WorkbookOutcome outcome;
  outcome.detail = std::move(detail);
  return outcome;
}

// Writes the sheet into the workbook file `path`, made by the library.
WorkbookOutcome fill(const Library& lib, const std::string& path, const Sheet& sheet) {
  lxw_workbook* book = lib.new_workbook(path.c_str());
  if (book == nullptr) return failed("la biblioteca no pudo crear el libro");
  lxw_worksheet* ws = lib.add_worksheet(book, sheet.name.c_str());
  lxw_format* bold = lib.add_format(book);
  lxw_error status =
      ws != nullptr && bold != nullptr ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
  if (status == LXW_NO_ERROR) {
    lib.set_bold(bold);
    for (std::size_t c = 0; c < sheet.widths.size() && status == LXW_NO_ERROR; ++c) {
      const auto col = static_cast<lxw_col_t>(c);
      status = lib.set_column(ws, col, col, sheet.widths[c], nullptr);
    }
    if (!sheet.rows.empty()) lib.freeze_panes(ws, 1, 0);
  }
  for (std::size_t r = 0; r < sheet.rows.size() && status == LXW_NO_ERROR; ++r) {
    lxw_format* format = r == 0 ? bold : nullptr;
    for (std::size_t c = 0; c < sheet.rows[r].size() && status == LXW_NO_ERROR; ++c) {
      const SheetCell& cell = sheet.rows[r][c];
      const auto row = static_cast<lxw_row_t>(r);
      const auto col = static_cast<lxw_col_t>(c);
      status = cell.is_number ? lib.write_number(ws, row, col, cell.number, format)
                              : lib.write_string(ws, row, col, cell.text.c_str(), format);
    }
  }
  // Closing writes the file, and frees the workbook whatever happened before.
  const lxw_error closed = lib.close(book);
  if (status == LXW_NO_ERROR) status = closed;
  if (status == LXW_NO_ERROR) return WorkbookOutcome{true, 0, {}};
  return failed(std::string("la biblioteca no pudo escribir el libro (") + lib.strerror(status) +
                ")");
}

int open_retrying(const char* path, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The name by which the library, which opens files only by name, reaches the open file
// `fd`, nameless or not: "/proc/self/fd/N". Empty without /proc.
std::string name_of_descriptor(int fd) {
  if (::access("/proc/self/fd", F_OK) != 0) return {};
  return "/proc/self/fd/" + std::to_string(fd);
}

// A file being made: its descriptor, and the name it has while it is made (empty: none).
struct Making {
  int fd = -1;
  std::string named;
  ~Making() {
    if (fd >= 0) ::close(fd);
    if (!named.empty()) ::unlink(named.c_str());
  }
};

// Starts the file in `directory` with no name (O_TMPFILE), or, where the file system has
// no unnamed files or /proc is not there to reach one, under `fallback`, made exclusively
// after a file left there is removed. Returns 0 or the errno of the failure.
int start(const std::string& directory, const std::string& fallback, Making& file) {
#ifdef O_TMPFILE
  if (::access("/proc/self/fd", F_OK) == 0) {
    file.fd = open_retrying(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (file.fd >= 0) return 0;
    if (!no_unnamed_files(errno)) return errno;
  }
#endif
  if (::unlink(fallback.c_str()) != 0 && errno != ENOENT) return errno;
  file.fd =
      open_retrying(fallback.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file.fd < 0) return errno;
  file.named = fallback;
  return 0;
}

// The library's way to the file being made.
std::string library_name(const Making& file) {
  return file.named.empty() ? name_of_descriptor(file.fd) : file.named;
}

// Gives the whole, synced, nameless file the name `temporary` (a file left there removed
// first). Returns 0 or the errno of the failure.
int link_as(Making& file, const std::string& temporary) {
  const std::string self = name_of_descriptor(file.fd);
  for (int tries = 0; tries < 2; ++tries) {
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      file.named = temporary;
      return 0;
    }
    if (errno != EEXIST || (::unlink(temporary.c_str()) != 0 && errno != ENOENT)) return errno;
  }
  return EEXIST;
}

int sync_folder(const std::string& directory) {
  const int fd = open_retrying(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return errno;
  int error = 0;
  while (::fsync(fd) != 0) {
    if (errno == EINTR) continue;
    // A file system that cannot sync a folder at all (EINVAL) makes its names durable
    // by its own means.
    if (errno != EINVAL) error = errno;
    break;
  }
  ::close(fd);
  return error;
}

// The folder of a path: "." for a bare name.
std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `path` names the open file `fd` (another copy's rename took ours there).
bool names_file(const std::string& path, int fd) {
  struct stat a {};
  struct stat b {};
  return ::stat(path.c_str(), &a) == 0 && ::fstat(fd, &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
}

// After the library has made the workbook in `file`: its permission bits, a sync, its
// temporary name, the rename and the folder's sync. Returns 0 or the errno of the failure.
int publish(Making& file, const WorkbookFile& to) {
  if (::fchmod(file.fd, static_cast<mode_t>(to.mode & 07777)) != 0 &&
      !unsupported_by_file_system(errno)) {
    return errno;
  }
  while (::fsync(file.fd) != 0) {
    if (errno != EINTR) return errno;
  }
  if (file.named.empty()) {
    if (const int error = link_as(file, to.temporary); error != 0) return error;
  }
  if (::rename(file.named.c_str(), to.path.c_str()) != 0) {
    if (errno != ENOENT || !names_file(to.path, file.fd)) return errno;
  }
  file.named.clear();
  return sync_folder(folder_of(to.path));
}

// Copies the whole file `fd` to `sink`. Returns 0 or the errno of a failed read, or -1
// when the sink refused.
int copy_out(int fd, WorkbookSink& sink) {
  char buffer[65536];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    if (!sink.write(std::string_view(buffer, static_cast<std::size_t>(n)))) return -1;
    at += n;
  }
}

// The folder of temporary files: $TMPDIR, or /tmp.
std::string temporary_folder() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp";
}

}  // namespace

bool xlsx_version_fits(const char* library, const char* header) {
  const std::array<long, 3> lib = version_numbers(library), built = version_numbers(header);
  return lib[0] == built[0] && lib[1] == built[1] && lib[2] >= built[2];
}

XlsxWriter::XlsxWriter(std::string library) : library_(std::move(library)) {}

std::string XlsxWriter::default_library() { return ALUMNOS_XLSXWRITER_SONAME; }
std::string XlsxWriter::package() { return ALUMNOS_XLSXWRITER_PACKAGE; }

WorkbookOutcome XlsxWriter::write(const WorkbookFile& file, const Sheet& sheet) const {
  const Library lib = load(library_.empty() ? default_library() : library_);
  if (!lib.loaded) return failed(lib.why);
  // Made without a name where the file system allows it, so that a run killed while the
  // library writes leaves nothing; named only once whole, and renamed over `path` at once.
  Making making;
  if (const int error = start(folder_of(file.path), file.temporary, making); error != 0) {
    return failed_call(error);
  }
  const std::string name = library_name(making);
  if (name.empty()) return failed_call(ENOENT);
  WorkbookOutcome outcome = fill(lib, name, sheet);
  if (!outcome.written) return outcome;
  if (const int error = publish(making, file); error != 0) return failed_call(error);
  return outcome;
}

WorkbookOutcome XlsxWriter::stream(const Sheet& sheet, WorkbookSink& sink) const {
  const Library lib = load(library_.empty() ? default_library() : library_);
  if (!lib.loaded) return failed(lib.why);
  const std::string folder = temporary_folder();
  Making making;
  const std::string fallback = folder + "/alumnos-" + std::to_string(::getpid()) + ".xlsx";
  // The folder of temporaries named in the message: the output is only `-`.
  if (const int error = start(folder, fallback, making); error != 0) {
    return failed(folder + ": " + error_text(error));
  }
  const std::string name = library_name(making);
  if (name.empty()) return failed_call(ENOENT);
  WorkbookOutcome outcome = fill(lib, name, sheet);
  if (!outcome.written) return outcome;
  const int copied = copy_out(making.fd, sink);
  if (copied > 0) return failed_call(copied);
  outcome.written = copied == 0;  // a refused sink has told its own failure
  return outcome;
}

}  // namespace platform
