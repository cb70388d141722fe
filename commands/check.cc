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
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "commands/commands.h"
#include "commands/options.h"
#include "commands/output_target.h"
#include "commands/read_table.h"
#include "studentfile/alumno.h"
#include "studentfile/probe.h"
#include "text/text.h"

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

}  // namespace

int check_command(const std::string& file, const FileOptions& options,
                  const std::vector<std::string>& args, Input& /*in*/, Output& out, Output& err) {
  ParsedArguments parsed;
  if (const int status = parse_command("check", args, {}, parsed, out, err); status >= 0) {
    return status;
  }
  if (!parsed.operands.empty()) {
    return usage_error(err, "check no admite operandos: '" + parsed.operands.front() + "'");
  }
  // A report appended to the register (`check >> alumno.dat`) would make it what it reports.
  if (refuse_standard_output({file}, options, err)) return kFailure;

  Table table;
  if (!read_table(file, options, table, err)) return kFailure;

  std::string report;
  int problems = 0;
  const auto problem = [&](int slot, const std::string& what) {
    report += file;
    if (slot >= 0) report += ": slot " + std::to_string(slot);
    report += ": " + what + "\n";
    ++problems;
  };

  for (const std::string& journal : table.journals_set_aside) problem(-1, journal);

  const long long expected = static_cast<long long>(max) * t_reg;
  if (table.size != expected) {
    problem(-1, "tiene " + std::to_string(table.size) + " bytes; debe tener " +
                    std::to_string(expected) + " (" + std::to_string(max) + " registros de " +
                    std::to_string(t_reg) + " bytes)");
  }

  int live = 0, deleted = 0, unused = 0;
  std::map<std::uint32_t, int> first_live;  // CI -> the first slot where it is live
  for (int slot = 0; slot < max; ++slot) {
    const alumno& reg = table.slots[slot];
    if (never_used(reg)) {
      ++unused;
      continue;
    }
    if (reg.borrado == 1) {
      ++live;
    } else {
      ++deleted;
    }
    if (reg.borrado != 0 && reg.borrado != 1) {
      problem(slot, "borrado vale " + std::to_string(reg.borrado) + " (debe ser 0 o 1)");
    }
    if (reg.borrado == 1) {
      if (reg.ci == 0) problem(slot, "registro vivo con CI 0");
      const int stop = lookup_stop(table, slot);
      if (stop >= 0) {
        problem(slot, "la busqueda del CI " + std::to_string(reg.ci) + " desde su slot " +
                          std::to_string(calcular_direccion(reg.ci)) + " se detiene en el slot " +
                          std::to_string(stop) + ", sin usar, y no llega a este registro");
      }
      const auto [seen, inserted] = first_live.emplace(reg.ci, slot);
      if (!inserted) {
        problem(slot, "el CI " + std::to_string(reg.ci) + " ya esta vivo en el slot " +
                          std::to_string(seen->second));
      }
    }
    const NameFindings names = name_findings(reg);
    for (const std::string& what : names.problems) problem(slot, what);
    for (const std::string& what : names.notes) {
      report += file;
      report += ": slot " + std::to_string(slot) + ": nota: ";
      report += what;
      report += '\n';
    }
  }

  const std::string counts = plural(live, "vivo", "vivos") + ", " +
                             plural(deleted, "borrado", "borrados") + ", " +
                             std::to_string(unused) + " sin usar";
  report += file + ": ";
  report += problems == 0 ? "correcto" : plural(problems, "problema", "problemas");
  report += " (" + counts + ")\n";
  out << report;
  if (finish_output(out, err) != kSuccess) return kFailure;
  return problems == 0 ? kSuccess : kFailure;
}

}  // namespace cmd
