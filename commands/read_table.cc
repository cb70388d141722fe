/*
 * Copies whole registers into memory for commands that only read them. read_table does the open,
 * lock, copy and close for one file; read_registers repeats it for each name, so an unreadable
 * file costs only its own entry. same_register reads no records: it compares file identities to
 * catch one file given under two names.
 */
#include "commands/read_table.h"

#include <utility>

#include "commands/commands.h"
#include "studentfile/student_file.h"

using studentfile::FileLock;
using studentfile::FileOptions;
using studentfile::max;
using studentfile::StudentFile;
using studentfile::table_slot;
using studentfile::TableBytes;

namespace cmd {

bool read_table(const std::string& file, const FileOptions& options, Table& table, Output& err) {
  JournalNotices notices(err, options.observer);
  StudentFile fp;
  if (!fp.open(file, "rb", notices.watching(options))) {
    file_failure(err, file, fp.failure());
    return false;
  }
  // Declared outside the inner block, whose end releases the lock before fp is closed.
  bool ok = false;
  {
    FileLock lock(fp, false);  // notes the file's size as it takes the lock
    ok = lock.ok();
    if (ok) table.size = static_cast<long long>(fp.locked_size());
    TableBytes bytes;
    ok = ok && fp.read_table(bytes);
    // After a failed lock or read the slots stay as the caller passed them, though size may
    // already be set.
    for (int slot = 0; ok && slot < max; ++slot) table.slots[slot] = table_slot(bytes, slot);
    if (!ok) file_failure(err, file, fp.failure());
  }
  fp.close();
  table.journals_set_aside = notices.told();
  return ok;
}

bool read_registers(const std::vector<std::string>& files, const FileOptions& options,
                    std::vector<RegisterTable>& registers, Output& err) {
  bool every = true;
  registers.reserve(files.size());
  for (const std::string& file : files) {
    RegisterTable read{file, {}};
    if (read_table(file, options, read.table, err)) {
      // Failed files leave no gap, so registers[i] need not match files[i]; go by
      // RegisterTable::file.
      registers.push_back(std::move(read));
    } else {
      every = false;
    }
  }
  return every;
}

std::string same_register(const std::vector<std::string>& files, const FileOptions& options) {
  std::vector<std::pair<platform::FileInfo, const std::string*>> known;
  for (const std::string& file : files) {
    if (options.fs == nullptr) continue;
    platform::FileInfo info;
    if (!options.fs->identify(file, info).ok()) continue;
    for (const auto& [seen, name] : known) {
      // Inode numbers are unique only within one device, hence both.
      if (seen.device == info.device && seen.inode == info.inode) {
        return "'" + *name + "' y '" + file + "' son el mismo archivo";
      }
    }
    known.emplace_back(info, &file);
  }
  return "";
}

}  // namespace cmd
