#include "commands/read_table.h"

#include <cerrno>

#include "commands/commands.h"
#include "studentfile/archivo.h"
#include "studentfile/file_size.h"

namespace cmd {

bool read_table(const std::string& file, Table& table, std::ostream& err) {
  archivo fp;
  if (!abrir(fp, file.c_str(), "rb")) {
    file_failure(err, file, errno);
    return false;
  }
  bool ok = false;
  {
    bloqueo lock(fp, false);
    ok = lock.ok() && file_size(fp, table.size);
    for (int slot = 0; ok && slot < max; ++slot) {
      table.slots[slot] = alumno_vacio();
      ok = leer_slot(fp, slot, table.slots[slot]);
    }
    if (!ok) file_failure(err, file, errno);
  }
  cerrar(fp);
  return ok;
}

}  // namespace cmd
