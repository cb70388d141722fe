// Reading an import list: CSV, header, rows, each field checked on its own.
#include <cstring>
#include <map>
#include <string>

#include "commands/csv.h"
#include "commands/import.h"
#include "commands/names.h"
#include "text/ci_text.h"
#include "text/text.h"

using studentfile::empty_alumno;
namespace layout = studentfile::layout;

namespace cmd {
namespace {

constexpr const char* kColumns[] = {"ci", "nombre", "appat", "apmat"};

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool empty_line(const CsvRow& row) { return row.fields.size() == 1 && row.fields[0].empty(); }

}  // namespace

ImportList read_import_list(std::string_view text, char delimiter) {
  ImportList list;
  const CsvResult csv = read_csv(text, delimiter != 0 ? delimiter : find_delimiter(text));
  const auto problem = [&](long line, std::string reason) {
    list.problems.push_back({line, std::move(reason)});
  };

  std::size_t r = 0;
  while (r < csv.rows.size() && empty_line(csv.rows[r])) ++r;
  if (r == csv.rows.size()) {
    if (csv.ok)
      problem(1, "falta la cabecera con las columnas ci,nombre,appat,apmat");
    else
      problem(csv.error_line, csv.error);
    return list;
  }

  // The header: where each column we use stands.
  const CsvRow& header = csv.rows[r++];
  std::map<std::string, std::size_t> column;
  for (std::size_t k = 0; k < header.fields.size(); ++k) {
    const std::string name = lower_ascii(header.fields[k]);
    if (!column.emplace(name, k).second) {
      bool used = name == "borrado";
      for (const char* c : kColumns) used = used || name == c;
      if (used) problem(header.line, "columna repetida en la cabecera: " + name);
    }
  }
  std::string missing;
  for (const char* c : kColumns) {
    if (!column.count(c)) missing += std::string(missing.empty() ? "" : ", ") + c;
  }
  if (!missing.empty()) problem(header.line, "faltan columnas en la cabecera: " + missing);
  if (!list.problems.empty()) {
    if (!csv.ok) problem(csv.error_line, csv.error);
    return list;
  }
  // Where the borrado column stands; past the last field when there is none.
  const std::size_t borrado = column.count("borrado") ? column["borrado"] : header.fields.size();

  std::map<std::uint32_t, long> line_of_ci;
  for (; r < csv.rows.size(); ++r) {
    const CsvRow& row = csv.rows[r];
    if (empty_line(row)) continue;
    if (row.fields.size() != header.fields.size()) {
      problem(row.line, "la fila tiene " + std::to_string(row.fields.size()) +
                            " campos y la cabecera " + std::to_string(header.fields.size()));
      continue;
    }
    if (borrado < row.fields.size()) {
      const std::string& b = row.fields[borrado];
      if (b == "0") {
        ++list.skipped;
        continue;
      }
      if (b != "1") {
        problem(row.line, "borrado " + quoted(b) + " no valido (0 o 1)");
        continue;
      }
    }
    ImportRow add;
    add.line = row.line;
    add.reg = empty_alumno();
    add.reg.borrado = 1;
    std::vector<std::string> reasons;
    const std::string& ci_text = row.fields[column["ci"]];
    switch (text::parse_decimal_ci(ci_text, add.reg.ci)) {
      case text::DecimalCi::kOk:
        break;
      case text::DecimalCi::kNotDecimal:
        reasons.push_back("CI " + quoted(ci_text) + " no valido: no es un numero decimal");
        break;
      case text::DecimalCi::kTooLarge:
        reasons.push_back("CI " + quoted(ci_text) +
                          " no valido: demasiado grande (4294967295 como maximo)");
        break;
      case text::DecimalCi::kZero:
        reasons.push_back("CI 0 no valido: marca un slot sin usar");
        break;
    }
    char(*fields[])[layout::kNameSize] = {&add.reg.nombre, &add.reg.appat, &add.reg.apmat};
    for (int k = 0; k < 3; ++k) {
      // The apostrophe export puts before a name a spreadsheet would take for a formula is
      // not part of the name. Then composed (NFC) before anything else: a decomposed accent
      // is the same letter, and the 19 bytes are counted on the name as stored.
      const std::string name =
          text::to_nfc(without_formula_guard(row.fields[column[kColumns[k + 1]]]));
      std::string why = name_refusal(kColumns[k + 1], name);
      if (why.empty())
        copy_name(*fields[k], name);
      else
        reasons.push_back(std::move(why));
    }
    if (reasons.empty()) {
      const auto [it, first] = line_of_ci.emplace(add.reg.ci, row.line);
      if (!first) {
        reasons.push_back("CI " + std::to_string(add.reg.ci) + " repetido (ya en la linea " +
                          std::to_string(it->second) + ")");
      }
    }
    if (reasons.empty()) {
      list.rows.push_back(add);
      continue;
    }
    std::string all;
    for (const std::string& why : reasons) all += (all.empty() ? "" : "; ") + why;
    problem(row.line, all);
  }
  if (!csv.ok) problem(csv.error_line, csv.error);
  return list;
}

}  // namespace cmd
