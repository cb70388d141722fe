// The real file system, workbook writer and workbook reader of POSIX, one of each for every
// test that needs no fake (the program makes its own, in main).
#pragma once

#include "commands/environment.h"
#include "platform/posix/file_system.h"
#include "platform/posix/workbook.h"
#include "platform/posix/workbook_reader.h"

namespace support {

platform::PosixFileSystem& posix_file_system();
const platform::WorkbookWriter& system_workbook_writer();
const platform::WorkbookReader& system_workbook_reader();

// The commands' environment over the real file system (real_file_options) that reads
// workbooks with the real reader: what import of a workbook needs.
cmd::Environment real_environment();

}  // namespace support
