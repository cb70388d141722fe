// The workbook reader over Debian's libzip and expat, each loaded (dlopen) the first time a
// workbook is read: no other start of the program loads them, nor the compression and
// crypto libraries libzip brings.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/workbook_reader.h"

namespace platform {

class ZipXmlReader final : public WorkbookReader {
 public:
  // The file names dlopen is given; by default (empty) the ones the build found.
  explicit ZipXmlReader(std::string zip_library = {}, std::string xml_library = {});
  std::unique_ptr<ZipArchive> open_zip(std::string_view bytes, std::string& detail) const override;
  ReadOutcome parse_xml(std::string_view document, XmlHandler& handler) const override;

  // The libraries' names as the build found them ("libzip.so.4", "libexpat.so.1").
  static std::string default_zip_library();
  static std::string default_xml_library();
  // The Debian packages that hold them ("libzip4", "libexpat1"; empty when the build did
  // not know), named when they are missing.
  static std::string zip_package();
  static std::string xml_package();

 private:
  std::string zip_library_, xml_library_;
};

}  // namespace platform
