/*
 * Hands out function-local statics, built on first call and shared by later callers in the
 * process, while real_environment() returns a fresh environment by value that points at the shared
 * reader.
 */
#include "support/real_system.h"

#include "support/faulty_file_system.h"

namespace support {

platform::PosixFileSystem& posix_file_system() {
  static platform::PosixFileSystem fs;
  return fs;
}

const platform::WorkbookWriter& system_workbook_writer() {
  static const platform::XlsxWriter writer;
  return writer;
}

const platform::WorkbookReader& system_workbook_reader() {
  static const platform::ZipXmlReader reader;
  return reader;
}

cmd::Environment real_environment() {
  cmd::Environment env(real_file_options());
  env.workbook_reader = &system_workbook_reader();
  return env;
}

}  // namespace support
