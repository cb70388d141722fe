// `alumnos check`: reads the student file under the shared lock and lists what is wrong
// with it, one problem a line on stdout ("FILE: problem" for the whole file, "FILE: slot N:
// problem" for one slot), then a summary line. Exit 0 when the file is sound, 1 when
// anything was found. It never writes.
//
// What counts as a problem, slot by slot (never-used slots, CI 0 and borrado 0, are never
// looked into: their names are never read):
//   - a `borrado` other than 0 or 1;
//   - a live record with CI 0, the never-used mark;
//   - a live record that lookup cannot reach: a never-used slot stands between its home
//     slot and it, where the search stops;
//   - a live record of a CI that is already live in an earlier slot;
//   - a name without a NUL in its 20 bytes;
//   - a name holding control characters before its NUL: bytes below 0x20, 0x7F, or a C1
//     control (U+0080 to U+009F) written as UTF-8;
//   - a name holding an invisible character that changes how it reads (a Unicode format
//     character, or the line or paragraph separator), which the commands refuse;
// and, for the whole file, a journal beside it that is set aside (never applied).
// An empty nombre or appat, which the add screen takes but the commands refuse, is told as
// a note ("slot N: nota: ..."): it is no fault of the file and leaves the status alone.
//
// At most 20 lines are listed, then one line counts the rest; a file with more than half
// of its slots damaged is first said not to look like a register at all (a file of another
// kind given by mistake). With -f given more than once, each register is checked and
// reported in turn.
#include "commands/check.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands/commands.h"
#include "commands/options.h"
#include "commands/output_target.h"
#include "commands/read_table.h"
#include "studentfile/alumno.h"
#include "studentfile/probe.h"
#include "text/text.h"

using studentfile::alumno;
using studentfile::calcular_direccion;
using studentfile::empty_alumno;
using studentfile::LookupResult;
using studentfile::max;
using studentfile::never_used;
using studentfile::probe_walk;
using studentfile::ProbeEnd;
using studentfile::t_reg;

namespace cmd {

namespace {

// What is wrong with one name, or "" when nothing is.
std::string name_problem(const char* field, const char (&name)[20]) {
  const std::string_view bytes(name, sizeof name);
  const auto nul = bytes.find('\0');
  if (nul == std::string_view::npos) {
    return std::string(field) + " sin NUL en sus 20 bytes";
  }
  // Read as the screens show it: a C1 control written as UTF-8 counts, the bytes of a name
  // in code page 850 (not valid UTF-8) do not.
  if (text::has_control(bytes.substr(0, nul))) {
    return std::string(field) + " contiene bytes de control";
  }
  if (const char32_t c = text::first_format(bytes.substr(0, nul)); c != 0) {
    return std::string(field) + " contiene el caracter invisible " + text::code_point(c);
  }
  return "";
}

struct NameFindings {
  std::vector<std::string> problems;
  std::vector<std::string> notes;
};

// What is wrong with a record's three names, and what is only worth a note.
NameFindings name_findings(const alumno& reg) {
  NameFindings found;
  const char* fields[3] = {"nombre", "appat", "apmat"};
  const char(*names[3])[20] = {&reg.nombre, &reg.appat, &reg.apmat};
  for (int k = 0; k < 3; ++k) {
    std::string what = name_problem(fields[k], *names[k]);
    if (!what.empty()) found.problems.push_back(std::move(what));
    // apmat may be empty
    if (k < 2 && (*names[k])[0] == '\0') found.notes.push_back(std::string(fields[k]) + " vacio");
  }
  return found;
}

// The never-used slot where a lookup of the live record in `slot` stops before reaching
// it, or -1 when the lookup reaches it: the lookup's own walk from the record's home slot,
// looking for this very slot.
int lookup_stop(const Table& table, int slot) {
  alumno last = empty_alumno();
  const ProbeEnd end = probe_walk(
      calcular_direccion(table.slots[slot].ci),
      [&table](int i, alumno& reg) {
        reg = table.slots[i];
        return true;
      },
      [slot](int i, const alumno&) { return i == slot; }, last);
  return end.result == LookupResult::kFound ? -1 : end.slot;
}

std::string plural(int n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// The problems and notes of one slot, added to `found`.
void check_slot(const Table& table, int slot, std::map<std::uint32_t, int>& first_live,
                Findings& found) {
  const alumno& reg = table.slots[slot];
  const int before = found.problems;
  const std::string where = "slot " + std::to_string(slot) + ": ";
  const auto problem = [&](const std::string& what) {
    found.lines.push_back({where + what, false});
    ++found.problems;
  };
  if (reg.borrado == 1) {
    ++found.live;
  } else {
    ++found.deleted;
  }
  if (reg.borrado != 0 && reg.borrado != 1) {
    problem("borrado vale " + std::to_string(reg.borrado) + " (debe ser 0 o 1)");
  }
  if (reg.borrado == 1) {
    if (reg.ci == 0) problem("registro vivo con CI 0");
    const int stop = lookup_stop(table, slot);
    if (stop >= 0) {
      problem("la busqueda del CI " + std::to_string(reg.ci) + " desde su slot " +
              std::to_string(calcular_direccion(reg.ci)) + " se detiene en el slot " +
              std::to_string(stop) + ", sin usar, y no llega a este registro");
    }
    const auto [seen, inserted] = first_live.emplace(reg.ci, slot);
    if (!inserted) {
      problem("el CI " + std::to_string(reg.ci) + " ya esta vivo en el slot " +
              std::to_string(seen->second));
    }
  }
  const NameFindings names = name_findings(reg);
  for (const std::string& what : names.problems) problem(what);
  for (const std::string& what : names.notes) {
    std::string note = where;
    note += "nota: ";
    note += what;
    found.lines.push_back({std::move(note), true});
  }
  if (found.problems > before) ++found.damaged_slots;
}

}  // namespace

Findings check_table(const Table& table) {
  Findings found;
  for (const std::string& journal : table.journals_set_aside) {
    found.lines.push_back({journal, false});
    ++found.problems;
  }
  const long long expected = static_cast<long long>(max) * t_reg;
  if (table.size != expected) {
    found.lines.push_back({"tiene " + std::to_string(table.size) + " bytes; debe tener " +
                               std::to_string(expected) + " (" + std::to_string(max) +
                               " registros de " + std::to_string(t_reg) + " bytes)",
                           false});
    ++found.problems;
  }
  std::map<std::uint32_t, int> first_live;  // CI -> the first slot where it is live
  for (int slot = 0; slot < max; ++slot) {
    if (never_used(table.slots[slot])) {
      ++found.unused;
    } else {
      check_slot(table, slot, first_live, found);
    }
  }
  return found;
}

std::string check_report(const std::string& file, const Findings& found) {
  constexpr std::size_t kShownLines = 20;
  std::string report;
  if (found.damaged_slots * 2 > max) {
    report += file + ": no parece un registro de alumnos (" + std::to_string(found.damaged_slots) +
              " de " + std::to_string(max) + " posiciones danadas)\n";
  }
  int problems_left = found.problems, notes_left = 0;
  for (std::size_t i = 0; i < found.lines.size(); ++i) {
    const Findings::Line& line = found.lines[i];
    if (i < kShownLines) {
      report += file + ": " + line.text + "\n";
      if (!line.note) --problems_left;
    } else if (line.note) {
      ++notes_left;
    }
  }
  if (problems_left > 0 || notes_left > 0) {
    report += file + ": y ";
    if (problems_left > 0) report += plural(problems_left, "problema", "problemas");
    if (problems_left > 0 && notes_left > 0) report += " y ";
    if (notes_left > 0) report += plural(notes_left, "nota", "notas");
    report += " mas sin listar\n";
  }
  const std::string counts = plural(found.live, "vivo", "vivos") + ", " +
                             plural(found.deleted, "borrado", "borrados") + ", " +
                             std::to_string(found.unused) + " sin usar";
  report += file + ": ";
  report += found.problems == 0 ? "correcto" : plural(found.problems, "problema", "problemas");
  report += " (" + counts + ")\n";
  return report;
}

int check_command(const std::string& file, const Environment& env,
                  const std::vector<std::string>& args, Input& in, Output& out, Output& err) {
  return check_registers({file}, env, args, in, out, err);
}

int check_registers(const std::vector<std::string>& files, const Environment& env,
                    const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  ParsedArguments parsed;
  if (const EarlyExit status = parse_command("check", args, {}, parsed, out, err)) return *status;
  if (!parsed.operands.empty()) {
    return usage_error(err, "check no admite operandos: '" + parsed.operands.front() + "'");
  }
  // A report appended to the register (`check >> alumno.dat`) would make it what it reports.
  if (refuse_standard_output(files, env, err)) return kFailure;

  // Each register is read under its own lock and reported on its own, one after another;
  // one that cannot be read is told, and the others are still checked.
  bool sound = true;
  for (const std::string& file : files) {
    Table table;
    if (!read_table(file, env.file, table, err)) {
      sound = false;
      continue;
    }
    const Findings found = check_table(table);
    sound = sound && found.problems == 0;
    out << check_report(file, found);
  }
  if (finish_output(out, err) != kSuccess) return kFailure;
  return sound ? kSuccess : kFailure;
}

}  // namespace cmd
