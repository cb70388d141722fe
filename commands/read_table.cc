/*
 * Fills a table in the order open, lock, size, slots, close; after the open, one flag carries a
 * failure through the steps, so the first slot that cannot be read ends the loop and is reported
 * once.
 */
#include "commands/read_table.h"

#include "commands/commands.h"
#include "studentfile/student_file.h"

namespace cmd {

bool read_table(const std::string& file, const FileOptions& options, Table& table, Output& err) {
  JournalNotices notices(err, options.observer);
  StudentFile fp;
  if (!open_file(fp, file, "rb", notices.watching(options))) {
    file_failure(err, file, fp.failure());
    return false;
  }
  bool ok = false;
  {
    FileLock lock(fp, false);  // notes the file's size as it takes the lock
    ok = lock.ok();
    if (ok) table.size = static_cast<long long>(fp.locked_size());
    for (int slot = 0; ok && slot < max; ++slot) ok = read_slot(fp, slot, table.slots[slot]);
    if (!ok) file_failure(err, file, fp.failure());
  }
  // The lock's scope has ended by here, so its destructor runs while the file is still open.
  close_file(fp);
  table.journals_set_aside = notices.told();
  return ok;
}

}  // namespace cmd
