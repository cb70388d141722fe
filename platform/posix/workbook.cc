// libxlsxwriter through dlopen: its functions are looked up by name once, each typed by
// the library's own declaration, so a call cannot drift from the header the build saw.
#include "platform/posix/workbook.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>

#include "platform/posix/dynamic_library.h"

#ifndef ALUMNOS_XLSXWRITER_SONAME
#error "ALUMNOS_XLSXWRITER_SONAME must be defined by the build"
#endif
#ifndef ALUMNOS_XLSXWRITER_PACKAGE
#define ALUMNOS_XLSXWRITER_PACKAGE ""
#endif

namespace platform {
namespace {

struct Library {
  bool loaded = false;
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
};

Library load(const std::string& name) {
  Library lib;
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return lib;
  lib.loaded = look_up(handle, "workbook_new", lib.new_workbook) &&
               look_up(handle, "workbook_add_worksheet", lib.add_worksheet) &&
               look_up(handle, "workbook_add_format", lib.add_format) &&
               look_up(handle, "format_set_bold", lib.set_bold) &&
               look_up(handle, "worksheet_write_string", lib.write_string) &&
               look_up(handle, "worksheet_write_number", lib.write_number) &&
               look_up(handle, "worksheet_set_column", lib.set_column) &&
               look_up(handle, "worksheet_freeze_panes", lib.freeze_panes) &&
               look_up(handle, "workbook_close", lib.close) &&
               look_up(handle, "lxw_strerror", lib.strerror);
  if (!lib.loaded) dlclose(handle);
  return lib;
}

WorkbookOutcome failed_call(int error) {
  WorkbookOutcome outcome;
  outcome.error = error;
  return outcome;
}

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
  lxw_error status = ws != nullptr && bold != nullptr ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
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

}  // namespace

XlsxWriter::XlsxWriter(std::string library) : library_(std::move(library)) {}

std::string XlsxWriter::default_library() { return ALUMNOS_XLSXWRITER_SONAME; }
std::string XlsxWriter::package() { return ALUMNOS_XLSXWRITER_PACKAGE; }

WorkbookOutcome XlsxWriter::write(const std::string& path, const Sheet& sheet,
                                  const std::string& like) const {
  // Empty: the build's own, named only now (the program's start never needs the name).
  const std::string library = library_.empty() ? default_library() : library_;
  const Library lib = load(library);
  if (!lib.loaded) {
    std::string why = "falta la biblioteca " + library + " para escribir xlsx";
    if (library == default_library() && !package().empty()) {
      why += " (Debian/Ubuntu: apt-get install " + package() + ")";
    }
    return failed(why);
  }
  struct stat data;
  if (::stat(like.c_str(), &data) != 0) return failed_call(errno);

  // The workbook is made under a name of its own beside `path`, with the data file's
  // permission bits from the start, and takes `path` only once whole.
  std::string temporary = path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return failed_call(errno);
  if (::fchmod(fd, data.st_mode & 0666) != 0 || ::close(fd) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return failed_call(error);
  }
  WorkbookOutcome outcome = fill(lib, temporary, sheet);
  if (outcome.written && ::rename(temporary.c_str(), path.c_str()) != 0) {
    outcome = failed_call(errno);
  }
  if (!outcome.written) ::unlink(temporary.c_str());
  return outcome;
}

const WorkbookWriter& system_workbook_writer() {
  static const XlsxWriter writer;
  return writer;
}

}  // namespace platform
