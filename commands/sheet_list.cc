// A workbook's first sheet as list rows: what the elements of Office Open XML and
// OpenDocument mean, over the events the platform's XML parser gives.
#include "commands/sheet_list.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <utility>

#include "text/text.h"

namespace cmd {
namespace {

using platform::ReadOutcome;
using platform::XmlAttribute;
using platform::XmlHandler;

// Cells past this column are never made: no list's columns stand so far to the right.
constexpr std::size_t kWidestRow = 1024;
// How many copies of a row written once with a count of repetitions are made.
constexpr long kRepeatedRowsMade = 2;

// The local part of an element's or attribute's name ("URI local" or "local").
std::string_view local(std::string_view name) {
  const std::size_t blank = name.rfind(' ');
  return blank == std::string_view::npos ? name : name.substr(blank + 1);
}

// Whether `name` is `local_name` in the namespace `uri`.
bool named(std::string_view name, std::string_view uri, std::string_view local_name) {
  return name.size() == uri.size() + 1 + local_name.size() && name.substr(0, uri.size()) == uri &&
         name[uri.size()] == ' ' && name.substr(uri.size() + 1) == local_name;
}

// The value of the attribute of local name `local_name` (in any namespace, or in `uri`
// when given), or nullptr.
const std::string_view* attribute(const std::vector<XmlAttribute>& attributes,
                                  std::string_view local_name, std::string_view uri = {}) {
  for (const XmlAttribute& a : attributes) {
    if (uri.empty() ? local(a.name) == local_name : named(a.name, uri, local_name)) return &a.value;
  }
  return nullptr;
}

// A count attribute (a repetition, a number of spaces): at least 1, `none` when absent.
long count_of(const std::string_view* value, long none = 1) {
  if (value == nullptr) return none;
  long n = 0;
  for (const char c : *value) {
    if (c < '0' || c > '9') return 1;
    n = std::min<long>(n * 10 + (c - '0'), 1L << 30);
  }
  return std::max<long>(n, 1);
}

// The rows of a sheet as its cells come: each row by the number the spreadsheet shows, each
// cell by its column from 0; only rows with a cell that is not empty are kept.
class RowMaker {
 public:
  void start_row(long number) {
    row_ = ListRow{};
    row_.line = number;
  }
  void cell(std::size_t column, std::string text, std::string refusal) {
    if (column >= kWidestRow || (text.empty() && refusal.empty())) return;
    if (row_.fields.size() <= column) row_.fields.resize(column + 1);
    row_.fields[column] = std::move(text);
    if (!refusal.empty()) {
      if (row_.refusals.size() <= column) row_.refusals.resize(column + 1);
      row_.refusals[column] = std::move(refusal);
    }
  }
  // Ends the row, and makes it `copies` times in all, on the rows below.
  void end_row(long copies = 1) {
    if (row_.fields.empty()) return;
    for (long k = 0; k < std::min(copies, kRepeatedRowsMade); ++k) {
      rows_.push_back(row_);
      ++row_.line;
    }
  }
  std::vector<ListRow> take() { return std::move(rows_); }

 private:
  ListRow row_;
  std::vector<ListRow> rows_;
};

// A number cell's stored value as text and refusal.
std::pair<std::string, std::string> number_cell(std::string_view value) {
  std::string digits;
  switch (integer_digits(value, digits)) {
    case NumberCell::kInteger:
      return {digits, {}};
    case NumberCell::kNotInteger:
      return {{}, "un numero que no es entero (" + std::string(value.substr(0, 30)) + ")"};
    case NumberCell::kTooLarge:
      return {{}, "un numero demasiado grande (" + std::string(value.substr(0, 30)) + ")"};
    case NumberCell::kNotANumber:
      break;
  }
  return {{}, "un numero no valido"};
}

// ---- Office Open XML ----

int hex_digit(char h) {
  if (h >= '0' && h <= '9') return h - '0';
  if (h >= 'A' && h <= 'F') return h - 'A' + 10;
  if (h >= 'a' && h <= 'f') return h - 'a' + 10;
  return -1;
}

// The character of an escape _xHHHH_ at the start of `s`, or -1 when none starts there.
long ooxml_escape(std::string_view s) {
  if (s.size() < 7 || s[0] != '_' || s[1] != 'x' || s[6] != '_') return -1;
  long c = 0;
  for (std::size_t k = 2; k < 6; ++k) {
    const int d = hex_digit(s[k]);
    if (d < 0) return -1;
    c = c * 16 + d;
  }
  return c;
}

// Office Open XML writes a character XML cannot hold as _xHHHH_ (and a '_' before such a
// text as _x005F_).
std::string ooxml_unescaped(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const long c = s[i] == '_' ? ooxml_escape(s.substr(i)) : -1;
    if (c < 0) {
      out += s[i];
      continue;
    }
    out += text::utf8_encode(static_cast<char32_t>(c));
    i += 6;
  }
  return out;
}

// The text of a string item (a shared string, an inline string): its <t> elements, those
// of its runs included, but not its phonetic guides (<rPh>).
class StringItem {
 public:
  void start(std::string_view name) {
    if (name == "rPh") ++phonetic_;
    if (name == "t" && phonetic_ == 0) in_t_ = true;
  }
  void end(std::string_view name) {
    if (name == "rPh") --phonetic_;
    if (name == "t") in_t_ = false;
  }
  void characters(std::string_view s) {
    if (in_t_) text_ += s;
  }
  std::string take() {
    std::string t = ooxml_unescaped(text_);
    text_.clear();
    return t;
  }

 private:
  int phonetic_ = 0;
  bool in_t_ = false;
  std::string text_;
};

class SharedStrings final : public XmlHandler {
 public:
  void start_element(std::string_view name, const std::vector<XmlAttribute>&) override {
    const std::string_view n = local(name);
    if (n == "si") in_item_ = true;
    if (in_item_) item_.start(n);
  }
  void end_element(std::string_view name) override {
    const std::string_view n = local(name);
    if (!in_item_) return;
    item_.end(n);
    if (n == "si") {
      strings.push_back(item_.take());
      in_item_ = false;
    }
  }
  void characters(std::string_view s) override {
    if (in_item_) item_.characters(s);
  }
  std::vector<std::string> strings;

 private:
  bool in_item_ = false;
  StringItem item_;
};

// A reference's column from 0 ("B3": 1), or -1 when it has none.
long column_of(std::string_view reference) {
  long column = 0;
  std::size_t i = 0;
  for (; i < reference.size() && reference[i] >= 'A' && reference[i] <= 'Z'; ++i) {
    column = std::min<long>(column * 26 + (reference[i] - 'A' + 1), 1L << 20);
  }
  return i == 0 ? -1 : column - 1;
}

class XlsxSheet final : public XmlHandler {
 public:
  explicit XlsxSheet(const std::vector<std::string>& shared) : shared_(shared) {}

  void start_element(std::string_view name, const std::vector<XmlAttribute>& attributes) override {
    const std::string_view n = local(name);
    if (depth_++ == 0) worksheet = n == "worksheet";
    if (n == "row") {
      const std::string_view* r = attribute(attributes, "r");
      const long number = r != nullptr ? count_of(r, row_ + 1) : row_ + 1;
      // A spreadsheet writes its rows in order; a row that goes back is a damaged sheet.
      if (number <= row_ && out_of_order.empty()) {
        out_of_order =
            "la fila " + std::to_string(number) + " viene despues de la " + std::to_string(row_);
      }
      row_ = std::max(number, row_ + 1);
      next_column_ = 0;
      rows_.start_row(row_);
    } else if (n == "c") {
      const std::string_view* r = attribute(attributes, "r");
      const long column = r != nullptr ? column_of(*r) : -1;
      column_ = column >= 0 ? column : next_column_;
      next_column_ = column_ + 1;
      const std::string_view* t = attribute(attributes, "t");
      type_ = t != nullptr ? std::string(*t) : "n";
      value_.clear();
      in_cell_ = true;
    } else if (in_cell_ && n == "v") {
      in_v_ = true;
    } else if (in_cell_) {
      inline_.start(n);
    }
  }

  void end_element(std::string_view name) override {
    --depth_;
    const std::string_view n = local(name);
    if (n == "row") {
      rows_.end_row();
    } else if (n == "c" && in_cell_) {
      in_cell_ = false;
      auto [text, refusal] = cell_value();
      rows_.cell(static_cast<std::size_t>(column_), std::move(text), std::move(refusal));
    } else if (n == "v") {
      in_v_ = false;
    } else if (in_cell_) {
      inline_.end(n);
    }
  }

  void characters(std::string_view s) override {
    if (in_v_) value_ += s;
    if (in_cell_) inline_.characters(s);
  }

  std::vector<ListRow> take() { return rows_.take(); }
  bool worksheet = false;
  std::string out_of_order;  // why the rows are not in order, or ""

 private:
  std::pair<std::string, std::string> cell_value() {
    std::string inline_text = inline_.take();
    if (type_ == "inlineStr") return {inline_text, {}};
    if (type_ == "str") return {ooxml_unescaped(value_), {}};
    if (value_.empty()) return {};
    if (type_ == "s") {
      std::string digits;
      std::size_t index = 0;
      const bool ok = integer_digits(value_, digits) == NumberCell::kInteger &&
                      digits.size() < 10 && (index = std::stoul(digits)) < shared_.size();
      if (!ok) return {{}, "un texto compartido que el libro no tiene"};
      return {shared_[index], {}};
    }
    if (type_ == "b") return {{}, "un valor logico (VERDADERO o FALSO)"};
    if (type_ == "e") return {{}, "un error (" + value_.substr(0, 20) + ")"};
    if (type_ == "d") return {{}, "una fecha"};
    return number_cell(value_);
  }

  const std::vector<std::string>& shared_;
  RowMaker rows_;
  int depth_ = 0;
  long row_ = 0;
  long column_ = 0, next_column_ = 0;
  bool in_cell_ = false, in_v_ = false;
  std::string type_, value_;
  StringItem inline_;
};

// A package's relationships: each by its Id, its type and where it points.
class Relationships final : public XmlHandler {
 public:
  struct Target {
    std::string type, target;
  };
  void start_element(std::string_view name, const std::vector<XmlAttribute>& attributes) override {
    if (local(name) != "Relationship") return;
    const std::string_view* id = attribute(attributes, "Id");
    const std::string_view* type = attribute(attributes, "Type");
    const std::string_view* target = attribute(attributes, "Target");
    if (id == nullptr || type == nullptr || target == nullptr) return;
    order.emplace_back(*id);
    by_id[std::string(*id)] = {std::string(*type), std::string(*target)};
  }
  void end_element(std::string_view) override {}
  void characters(std::string_view) override {}

  // The target of the first relationship whose type ends in `/kind`, or "".
  std::string first_of_kind(std::string_view kind) const {
    for (const std::string& id : order) {
      const Target& t = by_id.at(id);
      const std::string_view type = t.type;
      if (type.size() > kind.size() && type.substr(type.size() - kind.size()) == kind &&
          type[type.size() - kind.size() - 1] == '/') {
        return t.target;
      }
    }
    return {};
  }

  std::vector<std::string> order;
  std::map<std::string, Target> by_id;
};

// The workbook part: whether it is one, and the relationship of its first sheet.
class XlsxWorkbook final : public XmlHandler {
 public:
  void start_element(std::string_view name, const std::vector<XmlAttribute>& attributes) override {
    const std::string_view n = local(name);
    if (depth_++ == 0) workbook = n == "workbook";
    if (n == "sheet" && first_sheet.empty()) {
      const std::string_view* id = attribute(attributes, "id");
      if (id != nullptr) first_sheet = *id;
    }
  }
  void end_element(std::string_view) override { --depth_; }
  void characters(std::string_view) override {}

  bool workbook = false;
  std::string first_sheet;  // its relationship's Id

 private:
  int depth_ = 0;
};

// Where a relationship of the part `from` points: a target from the package's root when it
// starts with '/', else from the part's folder.
std::string part_name(const std::string& from, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::string folder = from.substr(0, from.rfind('/') + 1);
  std::string_view rest = target;
  while (rest.substr(0, 3) == "../" && !folder.empty()) {
    folder.pop_back();
    folder = folder.substr(0, folder.rfind('/') + 1);
    rest.remove_prefix(3);
  }
  return folder + std::string(rest);
}

// The relationships of the part `part` ("xl/workbook.xml": "xl/_rels/workbook.xml.rels").
std::string relationships_of(const std::string& part) {
  const std::size_t slash = part.rfind('/') + 1;
  return part.substr(0, slash) + "_rels/" + part.substr(slash) + ".rels";
}

// A member read and parsed by `handler`; its name goes before any fault.
ReadOutcome parse_member(const platform::ZipArchive& zip, const platform::WorkbookReader& reader,
                         const std::string& member, XmlHandler& handler) {
  std::string bytes;
  ReadOutcome read = zip.read(member, kLargestMember, bytes);
  if (!read.ok) return read;
  ReadOutcome parsed = reader.parse_xml(bytes, handler);
  if (!parsed.ok) parsed.detail = member + ": " + parsed.detail;
  return parsed;
}

SheetList failed(std::string why) {
  SheetList list;
  list.error = std::move(why);
  return list;
}

constexpr const char* kNotASpreadsheet =
    "es un archivo zip pero no un libro de hoja de calculo: guardelo como .xlsx u .ods";

SheetList read_xlsx(const platform::ZipArchive& zip, const platform::WorkbookReader& reader) {
  Relationships package;
  if (ReadOutcome r = parse_member(zip, reader, "_rels/.rels", package); !r.ok)
    return failed(r.detail);
  const std::string target = package.first_of_kind("officeDocument");
  if (target.empty()) return failed(kNotASpreadsheet);
  const std::string book_part = part_name("", target);
  XlsxWorkbook book;
  if (ReadOutcome r = parse_member(zip, reader, book_part, book); !r.ok) return failed(r.detail);
  if (!book.workbook) return failed(kNotASpreadsheet);
  if (book.first_sheet.empty()) return failed("el libro no tiene hojas");
  Relationships parts;
  const std::string rels = relationships_of(book_part);
  if (ReadOutcome r = parse_member(zip, reader, rels, parts); !r.ok) return failed(r.detail);
  const auto sheet = parts.by_id.find(book.first_sheet);
  if (sheet == parts.by_id.end()) return failed(rels + ": falta la primera hoja del libro");
  SharedStrings shared;
  const std::string strings = parts.first_of_kind("sharedStrings");
  if (!strings.empty()) {
    if (ReadOutcome r = parse_member(zip, reader, part_name(book_part, strings), shared); !r.ok)
      return failed(r.detail);
  }
  const std::string sheet_part = part_name(book_part, sheet->second.target);
  std::string bytes;
  if (ReadOutcome r = zip.read(sheet_part, kLargestMember, bytes); !r.ok) return failed(r.detail);
  SheetList list;
  if (ReadOutcome r = xlsx_sheet_rows(reader, bytes, shared.strings, list.rows); !r.ok)
    return failed(sheet_part + ": " + r.detail);
  list.ok = true;
  return list;
}

// ---- OpenDocument ----

constexpr std::string_view kTable = "urn:oasis:names:tc:opendocument:xmlns:table:1.0";
constexpr std::string_view kOffice = "urn:oasis:names:tc:opendocument:xmlns:office:1.0";
constexpr std::string_view kText = "urn:oasis:names:tc:opendocument:xmlns:text:1.0";
constexpr std::string_view kCalcExt =
    "urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0";

// content.xml: the first table:table of the spreadsheet, in document order.
class OdsContent final : public XmlHandler {
 public:
  void start_element(std::string_view name, const std::vector<XmlAttribute>& attributes) override {
    if (done_) return;
    if (named(name, kTable, "table")) {
      ++tables_;
      return;
    }
    if (tables_ != 1) return;  // before the first table, or in a table inside a cell
    if (named(name, kTable, "table-row")) {
      row_copies_ = count_of(attribute(attributes, "number-rows-repeated", kTable));
      column_ = 0;
      rows_.start_row(row_ + 1);
    } else if (named(name, kTable, "table-cell") || named(name, kTable, "covered-table-cell")) {
      start_cell(attributes);
    } else if (in_cell_) {
      start_in_cell(name, attributes);
    }
  }

  void end_element(std::string_view name) override {
    if (done_) return;
    if (named(name, kTable, "table")) {
      done_ = --tables_ == 0;
      return;
    }
    if (tables_ != 1) return;
    if (named(name, kTable, "table-row")) {
      rows_.end_row(row_copies_);
      row_ += row_copies_;
    } else if (named(name, kTable, "table-cell") || named(name, kTable, "covered-table-cell")) {
      end_cell();
    } else if (in_cell_ && named(name, kOffice, "annotation")) {
      --annotation_;
    } else if (in_cell_ && annotation_ == 0 && named(name, kText, "p")) {
      --paragraph_;
    }
  }

  void characters(std::string_view s) override {
    if (in_text()) text_ += s;
  }

  std::vector<ListRow> take() { return rows_.take(); }

 private:
  bool in_text() const { return in_cell_ && paragraph_ > 0 && annotation_ == 0; }

  void start_cell(const std::vector<XmlAttribute>& attributes) {
    in_cell_ = true;
    cell_copies_ = count_of(attribute(attributes, "number-columns-repeated", kTable));
    text_.clear();
    paragraphs_ = 0;
    const std::string_view* type = attribute(attributes, "value-type", kOffice);
    const std::string_view* ext = attribute(attributes, "value-type", kCalcExt);
    type_ = type != nullptr ? std::string(*type) : "";
    if (ext != nullptr && *ext == "error") type_ = "error";
    const std::string_view* value = attribute(attributes, "value", kOffice);
    value_ = value != nullptr ? std::string(*value) : "";
  }

  void start_in_cell(std::string_view name, const std::vector<XmlAttribute>& attributes) {
    if (named(name, kOffice, "annotation")) {
      ++annotation_;
    } else if (annotation_ > 0) {
      return;
    } else if (named(name, kText, "p")) {
      if (paragraph_ == 0 && paragraphs_++ > 0) text_ += '\n';
      ++paragraph_;
    } else if (in_text() && named(name, kText, "s")) {
      text_.append(static_cast<std::size_t>(
                       std::min<long>(count_of(attribute(attributes, "c", kText)), 1024)),
                   ' ');
    } else if (in_text() && named(name, kText, "tab")) {
      text_ += '\t';
    } else if (in_text() && named(name, kText, "line-break")) {
      text_ += '\n';
    }
  }

  void end_cell() {
    in_cell_ = false;
    std::pair<std::string, std::string> cell;
    if (type_ == "float" || type_ == "percentage" || type_ == "currency") {
      cell = number_cell(value_);
    } else if (type_ == "boolean") {
      cell = {{}, "un valor logico (VERDADERO o FALSO)"};
    } else if (type_ == "error") {
      cell = {{}, "un error (" + text_.substr(0, 20) + ")"};
    } else if (type_ == "date" || type_ == "time") {
      cell = {{}, type_ == "date" ? "una fecha" : "una hora"};
    } else {
      cell = {text_, {}};
    }
    const bool empty = cell.first.empty() && cell.second.empty();
    for (long k = 0; !empty && k < cell_copies_ && column_ + k < static_cast<long>(kWidestRow);
         ++k) {
      rows_.cell(static_cast<std::size_t>(column_ + k), cell.first, cell.second);
    }
    column_ = std::min<long>(column_ + cell_copies_, 1L << 30);
  }

  RowMaker rows_;
  int tables_ = 0;
  bool done_ = false;
  long row_ = 0, row_copies_ = 1;
  long column_ = 0, cell_copies_ = 1;
  bool in_cell_ = false;
  int annotation_ = 0, paragraph_ = 0, paragraphs_ = 0;
  std::string type_, value_, text_;
};

constexpr std::string_view kOdsMimetype = "application/vnd.oasis.opendocument.spreadsheet";

SheetList read_ods(const platform::ZipArchive& zip, const platform::WorkbookReader& reader) {
  std::string mimetype;
  if (ReadOutcome r = zip.read("mimetype", 256, mimetype); !r.ok) return failed(r.detail);
  // A spreadsheet or its template.
  if (mimetype.substr(0, kOdsMimetype.size()) != kOdsMimetype) return failed(kNotASpreadsheet);
  std::string manifest;
  if (zip.has("META-INF/manifest.xml") &&
      zip.read("META-INF/manifest.xml", kLargestMember, manifest).ok &&
      manifest.find("encryption-data") != std::string::npos) {
    return failed("libro protegido con contrasena: guardelo como .xlsx u .ods sin contrasena");
  }
  std::string content;
  if (ReadOutcome r = zip.read("content.xml", kLargestMember, content); !r.ok)
    return failed(r.detail);
  SheetList list;
  if (ReadOutcome r = ods_sheet_rows(reader, content, list.rows); !r.ok)
    return failed("content.xml: " + r.detail);
  list.ok = true;
  return list;
}

}  // namespace

ListKind list_kind(std::string_view bytes) {
  if (bytes.substr(0, 4) == "PK\x03\x04" || bytes.substr(0, 4) == "PK\x05\x06")
    return ListKind::kZip;
  if (bytes.substr(0, 8) == "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") return ListKind::kCompoundFile;
  return ListKind::kText;
}

namespace {

// A number as its parts: "-1.25E3" is negative, mantissa "125", whole 1 + 3 = 4 (the digits
// of the mantissa before the point, as the exponent moves it).
struct Decimal {
  bool negative = false;
  std::string mantissa;
  long whole = 0;
};

bool digit(char c) { return c >= '0' && c <= '9'; }

// Reads [+-]digits[.digits] from number[i]; false when there are no digits.
bool read_mantissa(std::string_view number, std::size_t& i, Decimal& d) {
  d.negative = !number.empty() && number[0] == '-';
  if (!number.empty() && (number[0] == '-' || number[0] == '+')) ++i;
  long point = -1;
  for (; i < number.size() && (digit(number[i]) || (number[i] == '.' && point < 0)); ++i) {
    if (number[i] == '.')
      point = static_cast<long>(d.mantissa.size());
    else
      d.mantissa += number[i];
  }
  d.whole = point < 0 ? static_cast<long>(d.mantissa.size()) : point;
  return !d.mantissa.empty();
}

// Reads an exponent E[+-]digits, when there is one, from number[i] into d.whole; false
// when it has no digits.
bool read_exponent(std::string_view number, std::size_t& i, Decimal& d) {
  if (i == number.size() || (number[i] != 'e' && number[i] != 'E')) return true;
  ++i;
  const bool down = i < number.size() && number[i] == '-';
  if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
  long exponent = 0;
  const std::size_t start = i;
  for (; i < number.size() && digit(number[i]); ++i)
    exponent = std::min<long>(exponent * 10 + (number[i] - '0'), 100000);
  d.whole += down ? -exponent : exponent;
  return i != start;
}

}  // namespace

NumberCell integer_digits(std::string_view number, std::string& digits) {
  digits.clear();
  std::size_t i = 0;
  Decimal d;
  if (!read_mantissa(number, i, d) || !read_exponent(number, i, d) || i != number.size())
    return NumberCell::kNotANumber;
  const std::string& mantissa = d.mantissa;
  const long whole = d.whole;
  const bool negative = d.negative;
  // Every digit after the point, as the exponent moved it, must be 0.
  const std::size_t kept =
      static_cast<std::size_t>(std::clamp<long>(whole, 0, static_cast<long>(mantissa.size())));
  if (mantissa.find_first_not_of('0', kept) != std::string::npos) return NumberCell::kNotInteger;
  if (whole > 40 && mantissa.find_first_not_of('0') != std::string::npos)
    return NumberCell::kTooLarge;
  std::string integer = mantissa.substr(0, kept);
  if (whole > static_cast<long>(mantissa.size()))
    integer.append(static_cast<std::size_t>(std::min<long>(whole, 41)) - mantissa.size(), '0');
  const std::size_t first = integer.find_first_not_of('0');
  digits = first == std::string::npos ? "0" : (negative ? "-" : "") + integer.substr(first);
  return NumberCell::kInteger;
}

ReadOutcome xlsx_sheet_rows(const platform::WorkbookReader& reader, std::string_view worksheet,
                            const std::vector<std::string>& shared_strings,
                            std::vector<ListRow>& rows) {
  XlsxSheet sheet(shared_strings);
  ReadOutcome r = reader.parse_xml(worksheet, sheet);
  if (r.ok && !sheet.worksheet) r = {false, "la primera hoja del libro no es una hoja de calculo"};
  if (r.ok && !sheet.out_of_order.empty()) r = {false, "hoja danada: " + sheet.out_of_order};
  if (r.ok) rows = sheet.take();
  return r;
}

ReadOutcome ods_sheet_rows(const platform::WorkbookReader& reader, std::string_view content,
                           std::vector<ListRow>& rows) {
  OdsContent sheet;
  ReadOutcome r = reader.parse_xml(content, sheet);
  if (r.ok) rows = sheet.take();
  return r;
}

SheetList read_sheet_list(std::string_view bytes, const platform::WorkbookReader& reader) {
  std::string why;
  const std::unique_ptr<platform::ZipArchive> zip = reader.open_zip(bytes, why);
  if (zip == nullptr) return failed("libro .xlsx u .ods que no se puede leer: " + why);
  if (zip->has("mimetype")) return read_ods(*zip, reader);
  if (zip->has("_rels/.rels")) return read_xlsx(*zip, reader);
  return failed(kNotASpreadsheet);
}

}  // namespace cmd
