// The workbook writer over Debian's libxlsxwriter, loaded (dlopen) the first time a
// workbook is written: the program never loads it, nor the compression and crypto
// libraries it brings, at any other start. A library that cannot be loaded, lacks a
// function or is of another version than the build's header is told as such (the loader's
// own words, the function's name, both versions).
#pragma once

#include <string>

#include "platform/workbook.h"

namespace platform {

class XlsxWriter final : public WorkbookWriter {
 public:
  // `library`: the file name dlopen is given; by default (empty) the one the build found.
  explicit XlsxWriter(std::string library = {});
  WorkbookOutcome write(const WorkbookFile& file, const Sheet& sheet) const override;
  WorkbookOutcome stream(const Sheet& sheet, WorkbookSink& sink) const override;

  // The library's name as the build found it ("libxlsxwriter.so.4"), and the Debian
  // package that holds it ("libxlsxwriter4"; empty when the build did not know).
  static std::string default_library();
  static std::string package();

 private:
  std::string library_;
};

// Whether a library of version `library` ("1.1.4") can stand in for the one of the header
// the build used (`header`): the same major and minor version, its fixes at least the
// header's.
bool xlsx_version_fits(const char* library, const char* header);

}  // namespace platform
