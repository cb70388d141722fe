// The real file system and workbook writer of POSIX, one of each for every test that needs
// no fake (the program makes its own, in main).
#pragma once

#include "platform/posix/file_system.h"
#include "platform/posix/workbook.h"

namespace support {

platform::PosixFileSystem& posix_file_system();
const platform::WorkbookWriter& system_workbook_writer();

}  // namespace support
