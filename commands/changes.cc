// The commands that change one student: `add`, `delete`, `edit`, `undelete`.
//
// Each holds the file's exclusive lock from its first read to its write, so nothing
// another copy does comes between the look-up and the change; the studentfile operations
// they call (insertar, localizar, delete_record) nest their own locks inside it. Every
// write is synced before the command reports success. They are quiet on success.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/names.h"
#include "commands/student_access.h"
#include "studentfile/slot_search.h"
#include "studentfile/student_file.h"
#include "text/text.h"

using studentfile::alumno;
using studentfile::calcular_direccion;
using studentfile::delete_record;
using studentfile::deleted_record_of;
using studentfile::DeleteResult;
using studentfile::empty_alumno;
using studentfile::insertar;
using studentfile::InsertResult;
using studentfile::live_record_of;
using studentfile::localizar;
using studentfile::LookupResult;
using studentfile::max;
using studentfile::probe_walk;
using studentfile::ProbeEnd;
using studentfile::StudentFile;
using studentfile::table_slot;
using studentfile::TableBytes;
namespace layout = studentfile::layout;

namespace cmd {
namespace {

constexpr std::array<const char*, 3> kFields = {"nombre", "appat", "apmat"};

std::string ci_text(std::uint32_t ci) { return "CI " + std::to_string(ci); }

// Checks a name operand in composed form (NFC: a letter and its accent as one character,
// as import and the screens store names), which it leaves in `composed`; on a wrong one
// reports the usage error and returns false.
bool name_operand(const char* field, std::string_view name, std::string& composed, Output& err) {
  composed = text::to_nfc(name);
  const std::string why = name_refusal(field, composed);
  if (why.empty()) return true;
  usage_error(err, why);
  return false;
}

// Reads the CI operand of a command that takes the CI alone.
EarlyExit ci_only(const char* name, const ParsedArguments& parsed, std::uint32_t& ci, Output& err) {
  if (parsed.operands.size() != 1) {
    return usage_error(
        err, parsed.operands.empty()
                 ? std::string(name) + " necesita un CI"
                 : std::string(name) + " admite un solo CI: sobra '" + parsed.operands[1] + "'");
  }
  if (!ci_operand(parsed.operands[0], ci, err)) return kUsage;
  return kGoOn;
}

// The live record of ci under the caller's lock. Returns kGoOn when found, else the status
// to return (not found, or the read failure), reported.
EarlyExit find_live(StudentFile& fp, const std::string& file, std::uint32_t ci, alumno& reg,
                    std::int16_t& slot, Output& err) {
  switch (localizar(fp, ci, reg, slot)) {
    case LookupResult::kFound:
      return kGoOn;
    case LookupResult::kNotFound:
      return record_refusal(err, file, ci_text(ci) + " no existe");
    case LookupResult::kReadError:
      break;
  }
  return file_failure(err, file, fp.failure());
}

// The slot of the deleted record of ci that a look-up from its home slot meets first: the
// home slot, then slot after slot, wrapping after 124, up to and including a never-used
// slot or the whole table (as localizar goes); -1 when there is none. Also -1, with `live`
// set, when a live record of ci stands anywhere in the table.
int deleted_slot(const std::array<alumno, max>& slots, std::uint32_t ci, int& live) {
  live = -1;
  for (int slot = 0; slot < max; ++slot) {
    if (live_record_of(slots[slot], ci)) {
      live = slot;
      return -1;
    }
  }
  alumno last = empty_alumno();
  const ProbeEnd end = probe_walk(
      calcular_direccion(ci),
      [&slots](int slot, alumno& reg) {
        reg = slots[slot];
        return true;
      },
      [ci](int, const alumno& reg) { return deleted_record_of(reg, ci); }, last);
  return end.result == LookupResult::kFound ? end.slot : -1;
}

// Tells why delete finds no live record of ci, under the caller's lock: a deleted record
// of ci anywhere in the table is "ya esta borrado", else the CI "no existe".
int not_live(StudentFile& fp, const std::string& file, std::uint32_t ci, Output& err) {
  for (int slot = 0; slot < max; ++slot) {
    alumno reg = empty_alumno();
    if (!fp.read_slot(slot, reg)) return file_failure(err, file, fp.failure());
    if (deleted_record_of(reg, ci))
      return record_refusal(err, file, ci_text(ci) + " ya esta borrado");
  }
  return record_refusal(err, file, ci_text(ci) + " no existe");
}

}  // namespace

int add_command(const std::string& file, const Environment& env,
                const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  ParsedArguments parsed;
  if (const EarlyExit status = parse_command("add", args, {}, parsed, out, err)) return *status;
  if (parsed.operands.size() != 4) {
    return usage_error(err, "add necesita CI NOMBRE APPAT APMAT (" +
                                std::to_string(parsed.operands.size()) + " dados)");
  }
  alumno reg = empty_alumno();
  reg.borrado = 1;
  if (!ci_operand(parsed.operands[0], reg.ci, err)) return kUsage;
  char(*names[3])[layout::kNameSize] = {&reg.nombre, &reg.appat, &reg.apmat};
  for (std::size_t k = 0; k < 3; ++k) {
    std::string name;
    if (!name_operand(kFields[k], parsed.operands[k + 1], name, err)) return kUsage;
    copy_name(*names[k], name);
  }
  return with_student_file(file, env.file, Access::kCreate, err, [&](StudentFile& fp) {
    switch (insertar(fp, reg)) {
      case InsertResult::kStored:
        return kSuccess;
      case InsertResult::kDuplicate:
        return record_refusal(err, file, ci_text(reg.ci) + " ya existe");
      case InsertResult::kFull:
        return record_refusal(err, file, "archivo lleno");
      case InsertResult::kReadError:
      case InsertResult::kWriteError:
        break;
    }
    return file_failure(err, file, fp.failure());
  });
}

int delete_command(const std::string& file, const Environment& env,
                   const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  ParsedArguments parsed;
  if (const EarlyExit status = parse_command("delete", args, {}, parsed, out, err)) return *status;
  std::uint32_t ci = 0;
  if (const EarlyExit status = ci_only("delete", parsed, ci, err)) return *status;
  return with_student_file(file, env.file, Access::kWrite, err, [&](StudentFile& fp) {
    alumno reg = empty_alumno();
    std::int16_t slot = -1;
    switch (localizar(fp, ci, reg, slot)) {
      case LookupResult::kFound:
        break;
      case LookupResult::kNotFound:
        return not_live(fp, file, ci, err);
      case LookupResult::kReadError:
        return file_failure(err, file, fp.failure());
    }
    switch (delete_record(fp, slot, reg)) {
      case DeleteResult::kDeleted:
        return kSuccess;
      // Neither under our one lock, from the look-up to the write; told as a look-up would.
      case DeleteResult::kNotFound:
      case DeleteResult::kChanged:
        return record_refusal(err, file, ci_text(ci) + " no existe");
      case DeleteResult::kReadError:
      case DeleteResult::kWriteError:
        break;
    }
    return file_failure(err, file, fp.failure());
  });
}

int edit_command(const std::string& file, const Environment& env,
                 const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  enum { kNombre = 256 };  // then appat and apmat: the fields in kFields' order
  ParsedArguments parsed;
  if (const EarlyExit status = parse_command("edit", args,
                                             {{"nombre", 0, true, kNombre},
                                              {"appat", 0, true, kNombre + 1},
                                              {"apmat", 0, true, kNombre + 2}},
                                             parsed, out, err)) {
    return *status;
  }
  std::uint32_t ci = 0;
  if (const EarlyExit status = ci_only("edit", parsed, ci, err)) return *status;
  if (parsed.options.empty()) {
    return usage_error(err, "edit necesita al menos una de --nombre, --appat, --apmat");
  }
  std::array<std::optional<std::string>, 3> new_names;  // the fields named, in kFields' order
  for (const ParsedOption& o : parsed.options) {
    const auto k = static_cast<std::size_t>(o.id - kNombre);
    new_names[k].emplace();
    if (!name_operand(kFields[k], o.value, *new_names[k], err)) return kUsage;
  }
  return with_student_file(file, env.file, Access::kWrite, err, [&](StudentFile& fp) {
    alumno reg = empty_alumno();
    std::int16_t slot = -1;
    if (const EarlyExit status = find_live(fp, file, ci, reg, slot, err)) return *status;
    // Only the named fields change; decoding and encoding keep every other byte.
    char(*names[3])[layout::kNameSize] = {&reg.nombre, &reg.appat, &reg.apmat};
    for (std::size_t k = 0; k < 3; ++k) {
      if (new_names[k]) copy_name(*names[k], *new_names[k]);
    }
    return fp.write_slot(slot, reg) ? kSuccess : file_failure(err, file, fp.failure());
  });
}

int undelete_command(const std::string& file, const Environment& env,
                     const std::vector<std::string>& args, Input& /*in*/, Output& out,
                     Output& err) {
  ParsedArguments parsed;
  if (const EarlyExit status = parse_command("undelete", args, {}, parsed, out, err)) {
    return *status;
  }
  std::uint32_t ci = 0;
  if (const EarlyExit status = ci_only("undelete", parsed, ci, err)) return *status;
  return with_student_file(file, env.file, Access::kWrite, err, [&](StudentFile& fp) {
    TableBytes table;
    if (!fp.read_table(table)) return file_failure(err, file, fp.failure());
    std::array<alumno, max> slots{};
    for (int slot = 0; slot < max; ++slot) slots[slot] = table_slot(table, slot);
    int live = -1;
    const int slot = deleted_slot(slots, ci, live);
    if (live >= 0) {
      return record_refusal(err, file,
                            ci_text(ci) + " ya esta vivo (slot " + std::to_string(live) + ")");
    }
    if (slot < 0) {
      return record_refusal(err, file, ci_text(ci) + " no tiene registro borrado que recuperar");
    }
    alumno reg = slots[slot];
    reg.borrado = 1;
    return fp.write_slot(slot, reg) ? kSuccess : file_failure(err, file, fp.failure());
  });
}

}  // namespace cmd
