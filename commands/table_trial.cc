// The trial is the probe over the copy's bytes: nothing here has a file system, so
// nothing it does can reach a real file, and no observer of the student file hears of it.
#include "commands/table_trial.h"

#include <cstddef>

using studentfile::alumno;
using studentfile::decode_alumno;
using studentfile::encode_alumno;
using studentfile::InsertPlace;
using studentfile::InsertResult;
using studentfile::probe_insert;
using studentfile::StudentFile;
using studentfile::t_reg;
using studentfile::TableBytes;

namespace cmd {
namespace {

unsigned char* slot_bytes(TableBytes& table, int slot) {
  return table.data() + static_cast<std::size_t>(slot) * t_reg;
}

}  // namespace

bool TableTrial::load(StudentFile& fp) { return fp.read_table(table_); }

InsertResult TableTrial::insert(const alumno& reg) {
  const InsertPlace place = probe_insert(reg, [this](int slot, alumno& r) {
    r = decode_alumno(slot_bytes(table_, slot));
    return true;
  });
  if (place.result == InsertResult::kStored) encode_alumno(reg, slot_bytes(table_, place.slot));
  return place.result;
}

}  // namespace cmd
