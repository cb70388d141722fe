#include "support/real_system.h"

namespace support {

platform::PosixFileSystem& posix_file_system() {
  static platform::PosixFileSystem fs;
  return fs;
}

const platform::WorkbookWriter& system_workbook_writer() {
  static const platform::XlsxWriter writer;
  return writer;
}

}  // namespace support
