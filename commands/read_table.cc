#include "commands/read_table.h"

#include "commands/commands.h"
#include "studentfile/file_size.h"
#include "studentfile/student_file.h"

namespace cmd {

bool read_table(const std::string& file, Table& table, Output& err) {
  StudentFile fp;
  if (!open_file(fp, file, "rb")) {
    file_failure(err, file, fp.failure.error());
    return false;
  }
  bool ok = false;
  {
    FileLock lock(fp, false);
    ok = lock.ok() && file_size(fp, table.size);
    for (int slot = 0; ok && slot < max; ++slot) {
      table.slots[slot] = empty_alumno();
      ok = read_slot(fp, slot, table.slots[slot]);
    }
    if (!ok) file_failure(err, file, fp.failure.error());
  }
  close_file(fp);
  return ok;
}

}  // namespace cmd
