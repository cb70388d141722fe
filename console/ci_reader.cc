// The CI reader: the buffer that keeps what a read leaves for the next one.
#include "console/ci_reader.h"

namespace con {

bool CiReader::read(std::uint32_t& target, const LineSource& next_line) {
  for (;;) {
    const text::CiScan scan = text::scan_ci(pending());
    switch (scan.status) {
      case text::CiScan::kNeedMore:
        // Only white space is left: nothing of it matters, a new line replaces it.
        buffer_ = next_line();
        buffer_ += '\n';
        pos_ = 0;
        break;
      case text::CiScan::kFailed:
        drop_line();
        return false;
      case text::CiScan::kNumber:
        pos_ += scan.consumed;
        target = scan.value;
        return true;
    }
  }
}

// The buffer only ever holds the rest of one line, so dropping the line empties it.
void CiReader::drop_line() {
  buffer_.clear();
  pos_ = 0;
}

}  // namespace con
