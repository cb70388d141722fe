// The places of the commands' output on POSIX: standard output by fstat and isatty, a
// folder's way with letter case by statfs and the folder's own flags.
#pragma once

#include "platform/output_file.h"

namespace platform {

class PosixOutputFiles final : public OutputFiles {
 public:
  bool standard_output(FileInfo& info, bool& terminal) const override;
  bool ignores_case(const std::string& directory) const override;
};

}  // namespace platform
