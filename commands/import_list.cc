// Reading an import list: CSV or a sheet's rows, the header, each field checked on its own.
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "commands/csv.h"
#include "commands/import.h"
#include "commands/names.h"
#include "text/ci_text.h"
#include "text/fold.h"
#include "text/text.h"

using studentfile::empty_alumno;
namespace layout = studentfile::layout;

namespace cmd {
namespace {

// The columns import reads, in the order of their fields in the record, then borrado.
enum Column { kCi, kNombre, kAppat, kApmat, kBorrado, kColumns };
constexpr const char* kColumnNames[kColumns] = {"ci", "nombre", "appat", "apmat", "borrado"};

// The words a header may name each column by, compared as header_word compares them.
struct ColumnWord {
  Column column;
  const char* word;
};
constexpr ColumnWord kColumnWords[] = {
    {kCi, "ci"},
    {kCi, "cedula"},
    {kCi, "carnet"},
    {kCi, "nro ci"},
    {kNombre, "nombre"},
    {kNombre, "nombres"},
    {kAppat, "appat"},
    {kAppat, "apellido paterno"},
    {kAppat, "primer apellido"},
    {kApmat, "apmat"},
    {kApmat, "apellido materno"},
    {kApmat, "segundo apellido"},
    {kBorrado, "borrado"},
};
// One column holding both surnames, which import cannot part.
constexpr const char* kBothSurnames = "apellidos";

// A header field as the words above are compared: letter case and accents gone (the one
// fold of look-ups), blanks, '_' and '.' left out, so "Nro. CI", "nro_ci" and "NROCI" are
// one word, and so are "Cédula" and "CEDULA".
std::u32string header_word(std::string_view field) {
  std::u32string out;
  for (const char32_t c : text::search_fold(field)) {
    if (c == U' ' || c == U'\t' || c == 0xA0 || c == U'_' || c == U'.') continue;
    out += c;
  }
  return out;
}

std::optional<Column> column_named(std::string_view field) {
  const std::u32string word = header_word(field);
  for (const ColumnWord& w : kColumnWords) {
    if (header_word(w.word) == word) return w.column;
  }
  return std::nullopt;
}

// A column and its other words for a message: "appat (o apellido paterno, primer apellido)".
std::string words_of(Column column) {
  std::string out = kColumnNames[column];
  const char* sep = " (o ";
  for (const ColumnWord& w : kColumnWords) {
    if (w.column != column || w.word == std::string_view(kColumnNames[column])) continue;
    out += std::string(sep) + w.word;
    sep = ", ";
  }
  return out + (*sep == ',' ? ")" : "");
}

// Where each column stands in a header, and what is wrong with it.
struct Header {
  std::size_t at[kColumns] = {};
  bool found[kColumns] = {};
  bool both_surnames = false;  // a column apellidos
  int named = 0;               // fields that name a column
  std::vector<std::string> problems;

  bool complete() const { return problems.empty(); }
};

Header read_header(const std::vector<std::string>& fields) {
  Header h;
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (header_word(fields[k]) == header_word(kBothSurnames)) {
      h.both_surnames = true;
      ++h.named;
      continue;
    }
    const std::optional<Column> c = column_named(fields[k]);
    if (!c) continue;
    ++h.named;
    if (h.found[*c]) {
      h.problems.push_back(std::string("columna repetida en la cabecera: ") + kColumnNames[*c]);
      continue;
    }
    h.found[*c] = true;
    h.at[*c] = k;
  }
  const bool surnames_missing = !h.found[kAppat] || !h.found[kApmat];
  if (h.both_surnames && surnames_missing) {
    h.problems.push_back(
        "una sola columna apellidos: separe los dos apellidos en columnas "
        "(apellido paterno, apellido materno)");
  }
  std::string missing;
  for (const Column c : {kCi, kNombre, kAppat, kApmat}) {
    if (h.found[c] || (h.both_surnames && (c == kAppat || c == kApmat))) continue;
    missing += std::string(missing.empty() ? "" : ", ") + words_of(c);
  }
  if (!missing.empty()) h.problems.push_back("faltan columnas en la cabecera: " + missing);
  return h;
}

bool all_empty(const ListRow& row) {
  for (const std::string& f : row.fields) {
    if (!f.empty()) return false;
  }
  return true;
}

// An empty line of a CSV is one empty field; an empty row of a sheet has only empty cells.
bool empty_row(const ListRow& row, bool sheet) {
  return sheet ? all_empty(row) : row.fields.size() == 1 && row.fields[0].empty();
}

// The header row: the first row that is not empty; in a sheet, the first one that names
// the columns (title rows above it are skipped), or failing that the first one that names
// any of them, or the first that is not empty. rows.size() when every row is empty.
std::size_t header_row(const std::vector<ListRow>& rows, bool sheet) {
  std::size_t first = rows.size(), naming = rows.size();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (empty_row(rows[r], sheet)) continue;
    if (!sheet) return r;
    if (first == rows.size()) first = r;
    const Header h = read_header(rows[r].fields);
    if (h.complete()) return r;
    if (h.named > 0 && naming == rows.size()) naming = r;
  }
  return naming != rows.size() ? naming : first;
}

std::string ci_refusal(const std::string& ci_text, text::DecimalCi status) {
  switch (status) {
    case text::DecimalCi::kOk:
      break;
    case text::DecimalCi::kNotDecimal:
      return "CI " + quoted(ci_text) + " no valido: no es un numero decimal";
    case text::DecimalCi::kTooLarge:
      return "CI " + quoted(ci_text) + " no valido: demasiado grande (4294967295 como maximo)";
    case text::DecimalCi::kZero:
      return "CI 0 no valido: marca un slot sin usar";
  }
  return {};
}

// Reads the rows after the header into the list.
class RowReader {
 public:
  RowReader(ImportList& list, const Header& header, std::size_t width, bool sheet)
      : list_(list), header_(header), width_(width), sheet_(sheet) {}

  void read(const ListRow& row) {
    if (empty_row(row, sheet_)) return;
    if (!sheet_ && row.fields.size() != width_) {
      problem(row.line, "la fila tiene " + std::to_string(row.fields.size()) +
                            " campos y la cabecera " + std::to_string(width_));
      return;
    }
    if (header_.found[kBorrado] && !borrado_taken(row)) return;
    ImportRow add;
    add.line = row.line;
    add.reg = empty_alumno();
    add.reg.borrado = 1;
    std::vector<std::string> reasons;
    std::string why = cell_refusal(row, kCi);
    if (why.empty())
      why = ci_refusal(field(row, kCi), text::parse_decimal_ci(field(row, kCi), add.reg.ci));
    if (!why.empty()) reasons.push_back(std::move(why));
    char(*fields[])[layout::kNameSize] = {&add.reg.nombre, &add.reg.appat, &add.reg.apmat};
    for (const Column c : {kNombre, kAppat, kApmat}) {
      // The apostrophe export puts before a name a spreadsheet would take for a formula is
      // not part of the name (a CSV's; a sheet's cell holds the text itself). Then composed
      // (NFC) before anything else: a decomposed accent is the same letter, and the 19 bytes
      // are counted on the name as stored.
      const std::string& given = field(row, c);
      const std::string name =
          text::to_nfc(sheet_ ? std::string_view(given) : without_formula_guard(given));
      why = cell_refusal(row, c);
      if (why.empty()) why = name_refusal(kColumnNames[c], name);
      if (why.empty())
        copy_name(*fields[c - kNombre], name);
      else
        reasons.push_back(std::move(why));
    }
    if (reasons.empty()) {
      const auto [it, first] = line_of_ci_.emplace(add.reg.ci, row.line);
      if (!first) {
        reasons.push_back("CI " + std::to_string(add.reg.ci) + " repetido (ya en la " +
                          (sheet_ ? "fila " : "linea ") + std::to_string(it->second) + ")");
      }
    }
    if (reasons.empty()) {
      list_.rows.push_back(add);
      return;
    }
    std::string all;
    for (const std::string& r : reasons) all += (all.empty() ? "" : "; ") + r;
    problem(row.line, all);
  }

 private:
  void problem(long line, std::string reason) {
    list_.problems.push_back({line, std::move(reason)});
  }

  // The field of column c; a sheet's row shorter than the header has empty cells there.
  const std::string& field(const ListRow& row, Column c) const {
    static const std::string kEmpty;
    const std::size_t k = header_.at[c];
    return k < row.fields.size() ? row.fields[k] : kEmpty;
  }

  // Why a sheet's cell of column c holds nothing import can take, or "".
  std::string cell_refusal(const ListRow& row, Column c) const {
    const std::size_t k = header_.at[c];
    if (k >= row.refusals.size() || row.refusals[k].empty()) return {};
    return std::string(kColumnNames[c]) + ": " + row.refusals[k];
  }

  // Whether the row's borrado takes it (1); a 0 skips it, anything else is a problem.
  bool borrado_taken(const ListRow& row) {
    const std::string& b = field(row, kBorrado);
    std::string why = cell_refusal(row, kBorrado);
    if (why.empty() && b == "0") {
      ++list_.skipped;
      return false;
    }
    if (why.empty() && b == "1") return true;
    problem(row.line, why.empty() ? "borrado " + quoted(b) + " no valido (0 o 1)" : why);
    return false;
  }

  ImportList& list_;
  const Header& header_;
  std::size_t width_;
  bool sheet_;
  std::map<std::uint32_t, long> line_of_ci_;
};

}  // namespace

ImportList read_import_rows(const std::vector<ListRow>& rows, bool sheet) {
  ImportList list;
  const std::size_t r = header_row(rows, sheet);
  if (r == rows.size()) {
    list.problems.push_back({1, "falta la cabecera con las columnas ci,nombre,appat,apmat"});
    return list;
  }
  const Header header = read_header(rows[r].fields);
  if (!header.complete()) {
    for (const std::string& why : header.problems) list.problems.push_back({rows[r].line, why});
    return list;
  }
  RowReader reader(list, header, rows[r].fields.size(), sheet);
  for (std::size_t k = r + 1; k < rows.size(); ++k) reader.read(rows[k]);
  return list;
}

ImportList read_import_list(std::string_view text, char delimiter) {
  CsvResult csv = read_csv(text, delimiter != 0 ? delimiter : find_delimiter(text));
  std::vector<ListRow> rows;
  rows.reserve(csv.rows.size());
  for (CsvRow& row : csv.rows) rows.push_back({row.line, std::move(row.fields), {}});
  const bool no_rows = header_row(rows, false) == rows.size();
  ImportList list;
  if (!no_rows || csv.ok) list = read_import_rows(rows, false);
  if (!csv.ok) list.problems.push_back({csv.error_line, csv.error});
  return list;
}

}  // namespace cmd
