// A sheet's cells as list rows, in process: the numbers a cell may store, Office Open XML
// and OpenDocument sheets written here element by element (parsed by the program's own
// reader, expat), and the rules a list then follows as a sheet (title rows, the header
// row's number, rows of any length, refused cells only where import reads them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/import.h"
#include "commands/sheet_list.h"
#include "platform/posix/workbook_reader.h"

namespace {

using cmd::ListRow;
using cmd::NumberCell;

TEST(IntegerDigits, AnIntegerInAnyFormGivesItsDigits) {
  struct Case {
    const char* stored;
    NumberCell kind;
    const char* digits;
  } cases[] = {
      {"12345678", NumberCell::kInteger, "12345678"},
      {"12345678.0", NumberCell::kInteger, "12345678"},
      {"12345678.000", NumberCell::kInteger, "12345678"},
      {"1.2345678E7", NumberCell::kInteger, "12345678"},
      {"1.2345678e+7", NumberCell::kInteger, "12345678"},
      {"12345678E0", NumberCell::kInteger, "12345678"},
      {"123456780E-1", NumberCell::kInteger, "12345678"},
      {"4.294967295E9", NumberCell::kInteger, "4294967295"},
      {"1E3", NumberCell::kInteger, "1000"},
      {"0", NumberCell::kInteger, "0"},
      {"0.0", NumberCell::kInteger, "0"},
      {"-0", NumberCell::kInteger, "0"},
      {"-12", NumberCell::kInteger, "-12"},
      {"-1.2E1", NumberCell::kInteger, "-12"},
      {"+7", NumberCell::kInteger, "7"},
      {"007", NumberCell::kInteger, "7"},
      {".5E1", NumberCell::kInteger, "5"},
      {"1E25", NumberCell::kInteger, "10000000000000000000000000"},
      {"12345678.5", NumberCell::kNotInteger, ""},
      {"1.23456785E7", NumberCell::kNotInteger, ""},
      {"12345678E-1", NumberCell::kNotInteger, ""},
      {"0.1", NumberCell::kNotInteger, ""},
      {"1E-300", NumberCell::kNotInteger, ""},
      {"1E300", NumberCell::kTooLarge, ""},
      {"", NumberCell::kNotANumber, ""},
      {".", NumberCell::kNotANumber, ""},
      {"1E", NumberCell::kNotANumber, ""},
      {"12a", NumberCell::kNotANumber, ""},
      {"NaN", NumberCell::kNotANumber, ""},
      {"1.2.3", NumberCell::kNotANumber, ""},
  };
  for (const Case& c : cases) {
    std::string digits = "old";
    EXPECT_EQ(cmd::integer_digits(c.stored, digits), c.kind) << c.stored;
    if (c.kind == NumberCell::kInteger) {
      EXPECT_EQ(digits, c.digits) << c.stored;
    }
  }
}

// The fields of each row, as "LINE: a|b|c", refused cells as "!why".
std::vector<std::string> shown(const std::vector<ListRow>& rows) {
  std::vector<std::string> out;
  for (const ListRow& row : rows) {
    std::string s = std::to_string(row.line) + ":";
    for (std::size_t k = 0; k < row.fields.size(); ++k) {
      s += k == 0 ? " " : "|";
      if (k < row.refusals.size() && !row.refusals[k].empty())
        s += "!" + row.refusals[k];
      else
        s += row.fields[k];
    }
    out.push_back(s);
  }
  return out;
}

const platform::ZipXmlReader kReader;

std::string worksheet(const std::string& rows) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
         "<sheetData>" +
         rows + "</sheetData></worksheet>";
}

TEST(XlsxSheet, CellsByTheirStorageAndRowsByTheirNumber) {
  const std::vector<std::string> shared = {"Nombre", "Jos\xC3\xA9"};
  std::vector<ListRow> rows;
  const platform::ReadOutcome r = cmd::xlsx_sheet_rows(
      kReader,
      worksheet(
          // A title, then the header three rows down; the empty row between is not written.
          "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>Lista</t></is></c></row>"
          "<row r=\"2\"><c r=\"A2\"/><c r=\"B2\" t=\"s\"/></row>"
          "<row r=\"4\"><c r=\"A4\" t=\"str\"><f>\"ci\"</f><v>ci</v></c>"
          "<c r=\"B4\" t=\"s\"><v>0</v></c></row>"
          // A number, a shared string; a rich inline string with a phonetic guide.
          "<row r=\"5\"><c r=\"A5\"><v>1.2345678E7</v></c><c r=\"B5\" t=\"s\"><v>1</v></c>"
          "<c r=\"D5\" t=\"inlineStr\"><is><r><rPr><b/></rPr><t>Pe</t></r><r><t "
          "xml:space=\"preserve\">"
          "\xC3\xB1"
          "a </t></r><rPh><t>PENA</t></rPh></is></c></row>"
          // Cells without a reference follow the one before; a formula's stored value; a
          // character XML cannot hold, and a '_' kept before such a text.
          "<row><c><v>7</v></c><c t=\"n\"><f>A6*2</f><v>14</v></c>"
          "<c t=\"inlineStr\"><is><t>A_x000D_B</t></is></c>"
          "<c t=\"str\"><f>\"x\"</f><v>x_x005F_x0041_</v></c></row>"
          // What a cell cannot give.
          "<row r=\"9\"><c r=\"A9\"><v>12.5</v></c><c r=\"B9\" t=\"b\"><v>1</v></c>"
          "<c r=\"C9\" t=\"e\"><v>#DIV/0!</v></c><c r=\"D9\" t=\"s\"><v>99</v></c>"
          "<c r=\"E9\" t=\"d\"><v>2027-01-02</v></c></row>"
          "<row r=\"1048576\"><c r=\"AA1048576\"><v>0</v></c></row>"),
      shared, rows);
  ASSERT_TRUE(r.ok) << r.detail;
  std::vector<std::string> want = {
      "1: Lista",
      "4: ci|Nombre",
      "5: 12345678|Jos\xC3\xA9||Pe\xC3\xB1"
      "a ",
      "6: 7|14|A\rB|x_x0041_",
      "9: !un numero que no es entero (12.5)|!un valor logico (VERDADERO o FALSO)|!un error "
      "(#DIV/0!)|!un texto compartido que el libro no tiene|!una fecha",
  };
  want.push_back("1048576: " + std::string(26, '|') + "0");
  EXPECT_EQ(shown(rows), want);
}

TEST(XlsxSheet, AChartSheetRowsOutOfOrderOrBrokenXmlAreRefused) {
  std::vector<ListRow> rows;
  EXPECT_EQ(cmd::xlsx_sheet_rows(kReader, "<chartsheet/>", {}, rows).detail,
            "la primera hoja del libro no es una hoja de calculo");
  EXPECT_EQ(cmd::xlsx_sheet_rows(kReader,
                                 worksheet("<row r=\"5\"><c><v>1</v></c></row>"
                                           "<row r=\"3\"><c><v>2</v></c></row>"),
                                 {}, rows)
                .detail,
            "hoja danada: la fila 3 viene despues de la 5");
  const platform::ReadOutcome broken = cmd::xlsx_sheet_rows(kReader, worksheet("<row>"), {}, rows);
  EXPECT_FALSE(broken.ok);
  EXPECT_EQ(broken.detail.rfind("XML no valido en la linea 1 (", 0), 0u) << broken.detail;
}

// A document type declaration could declare entities that expand a few bytes into
// gigabytes, or read files: no workbook has one, so none is read.
TEST(WorkbookXml, ADoctypeIsRefused) {
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet [<!ENTITY a \"aaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
      "<worksheet><sheetData><row r=\"1\"><c t=\"inlineStr\"><is><t>&b;</t></is></c></row>"
      "</sheetData></worksheet>";
  std::vector<ListRow> rows;
  const platform::ReadOutcome r = cmd::xlsx_sheet_rows(kReader, bomb, {}, rows);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.detail, "XML con DOCTYPE, que un libro no lleva");
  EXPECT_TRUE(rows.empty());
  std::string plain =
      "<?xml version=\"1.0\"?><!DOCTYPE worksheet SYSTEM \"/etc/passwd\"><worksheet/>";
  EXPECT_EQ(cmd::xlsx_sheet_rows(kReader, plain, {}, rows).detail,
            "XML con DOCTYPE, que un libro no lleva");
}

std::string content(const std::string& tables) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
         "<office:document-content "
         "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
         "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
         "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
         "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\">"
         "<office:body><office:spreadsheet>" +
         tables + "</office:spreadsheet></office:body></office:document-content>";
}

std::string text_cell(const std::string& inside, const std::string& more = "") {
  return "<table:table-cell office:value-type=\"string\"" + more + "><text:p>" + inside +
         "</text:p></table:table-cell>";
}

TEST(OdsSheet, RepeatedCellsAndRowsAreCountedNeverMade) {
  std::vector<ListRow> rows;
  const platform::ReadOutcome r = cmd::ods_sheet_rows(
      kReader,
      content("<table:table table:name=\"Uno\">"
              "<table:table-header-rows><table:table-row>" +
              text_cell("ci") + text_cell("nombre") +
              "</table:table-row></table:table-header-rows>"
              // A million empty rows, each of sixteen thousand empty cells: counted only.
              "<table:table-row table:number-rows-repeated=\"1000000\">"
              "<table:table-cell table:number-columns-repeated=\"16384\"/></table:table-row>"
              "<table:table-row-group><table:table-row>"
              "<table:table-cell table:number-columns-repeated=\"2\"/>" +
              text_cell("x", " table:number-columns-repeated=\"2\"") +
              "<table:table-cell table:number-columns-repeated=\"100000\"/>"
              "</table:table-row></table:table-row-group>"
              // A row written once for three: made twice, enough for the second to be a CI
              // given twice; the rows below keep their numbers.
              "<table:table-row table:number-rows-repeated=\"3\">"
              "<table:table-cell office:value-type=\"float\" office:value=\"5\"><text:p>5</text:p>"
              "</table:table-cell></table:table-row>"
              "<table:table-row>"
              "<table:table-cell office:value-type=\"float\" office:value=\"6\"/>"
              "</table:table-row>"
              "</table:table>"
              "<table:table table:name=\"Dos\"><table:table-row>" +
              text_cell("otra hoja") + "</table:table-row></table:table>"),
      rows);
  ASSERT_TRUE(r.ok) << r.detail;
  EXPECT_EQ(shown(rows), (std::vector<std::string>{"1: ci|nombre", "1000002: ||x|x", "1000003: 5",
                                                   "1000004: 5", "1000006: 6"}));
}

TEST(OdsSheet, TextWhateverItsRunsAndCellsThatCannotBeTaken) {
  std::vector<ListRow> rows;
  const platform::ReadOutcome r = cmd::ods_sheet_rows(
      kReader,
      content(
          "<table:table><table:table-row>" +
          // Spaces kept as text:s, a tab, a span, a link; a comment left out.
          text_cell("De<text:s/>la<text:s text:c=\"2\"/>Cruz") +
          text_cell(
              "a<text:tab/>b<text:span text:style-name=\"T1\">c</text:span>"
              "<text:a xlink:href=\"x\" xmlns:xlink=\"http://www.w3.org/1999/xlink\">d</text:a>") +
          "<table:table-cell office:value-type=\"string\"><office:annotation><text:p>nota"
          "</text:p></office:annotation><text:p>Ana</text:p></table:table-cell>"
          "<table:table-cell office:value-type=\"string\"><text:p>uno</text:p><text:p>dos"
          "</text:p></table:table-cell>"
          // The stored value of a formula, a text CI, a merged cell's hidden part.
          "<table:table-cell table:formula=\"of:=[.A2]*2\" office:value-type=\"float\" "
          "office:value=\"1.2345678E7\"><text:p>12345678</text:p></table:table-cell>" +
          text_cell("000123") +
          "<table:covered-table-cell/>"
          "</table:table-row><table:table-row>"
          "<table:table-cell office:value-type=\"float\" office:value=\"0.5\"/>"
          "<table:table-cell office:value-type=\"percentage\" office:value=\"1\"/>"
          "<table:table-cell office:value-type=\"boolean\" office:boolean-value=\"true\"/>"
          "<table:table-cell table:formula=\"of:=1/0\" office:value-type=\"string\" "
          "calcext:value-type=\"error\"><text:p>#DIV/0!</text:p></table:table-cell>"
          "<table:table-cell office:value-type=\"date\" office:date-value=\"2027-01-02\"/>"
          "<table:table-cell office:value-type=\"currency\" office:value=\"3\"/>" +
          text_cell("y") + "</table:table-row></table:table>"),
      rows);
  ASSERT_TRUE(r.ok) << r.detail;
  EXPECT_EQ(shown(rows),
            (std::vector<std::string>{
                "1: De la  Cruz|a\tbcd|Ana|uno\ndos|12345678|000123",
                "2: !un numero que no es entero (0.5)|1|!un valor logico (VERDADERO o FALSO)|!un "
                "error (#DIV/0!)|!una fecha|3|y",
            }));
}

ListRow row(long line, std::vector<std::string> fields, std::vector<std::string> refusals = {}) {
  return ListRow{line, std::move(fields), std::move(refusals)};
}

std::string name(const char (&field)[20]) { return std::string(field, strnlen(field, 20)); }

TEST(SheetList, TitleRowsAboveTheHeaderAreSkipped) {
  const cmd::ImportList l = cmd::read_import_rows(
      {row(1, {"Lista del curso"}), row(2, {"", "Nombre del profesor: Ana"}),
       row(4, {"N", "CI", "Nombres", "Primer apellido", "Segundo apellido"}),
       row(5, {"1", "1000", "Ana", "Perez"}),  // shorter than the header: apmat empty
       row(6, {"2", "1001", "Luis", "Rey", "Diaz", "de mas"}), row(7, {"", "", ""})},
      true);
  ASSERT_TRUE(l.problems.empty()) << l.problems[0].reason;
  ASSERT_EQ(l.rows.size(), 2u);
  EXPECT_EQ(l.rows[0].line, 5);
  EXPECT_EQ(l.rows[0].reg.ci, 1000u);
  EXPECT_EQ(name(l.rows[0].reg.apmat), "");
  EXPECT_EQ(l.rows[1].line, 6);
  EXPECT_EQ(name(l.rows[1].reg.apmat), "Diaz");
}

TEST(SheetList, TheRefusalNamesTheRowItReadAsTheHeader) {
  struct Case {
    std::vector<ListRow> rows;
    std::vector<std::string> problems;  // "LINE: reason"
  } cases[] = {
      // The first row naming any column is the header refused.
      {{row(1, {"Curso 3B"}), row(3, {"CI", "Nombre", "Apellidos"}), row(4, {"1", "a", "b c"})},
       {"3: una sola columna apellidos: separe los dos apellidos en columnas (apellido paterno, "
        "apellido materno)"}},
      // None names one: the first row that is not empty.
      {{row(2, {"", "Curso 3B"}), row(3, {"uno", "dos"})},
       {"2: faltan columnas en la cabecera: ci (o cedula, carnet, nro ci), nombre (o nombres), "
        "appat (o apellido paterno, primer apellido), apmat (o apellido materno, segundo "
        "apellido)"}},
      {{}, {"1: falta la cabecera con las columnas ci,nombre,appat,apmat"}},
  };
  for (const Case& c : cases) {
    const cmd::ImportList l = cmd::read_import_rows(c.rows, true);
    std::vector<std::string> got;
    for (const cmd::ImportProblem& p : l.problems)
      got.push_back(std::to_string(p.line) + ": " + p.reason);
    EXPECT_EQ(got, c.problems);
  }
}

// A cell that gives nothing (a boolean, an error, a fraction) makes its row bad only in a
// column import reads; then the column and the cell are named, and every rule of a list
// holds after it.
TEST(SheetList, ARefusedCellCountsOnlyWhereImportReadsIt) {
  const cmd::ImportList l = cmd::read_import_rows(
      {row(1, {"ci", "nombre", "appat", "apmat", "notas"}),
       row(2, {"1000", "Ana", "Perez", "Lopez", ""}, {"", "", "", "", "un valor logico"}),
       row(3, {"", "Luis", "Rey", "Diaz"}, {"un numero que no es entero (12.5)"}),
       row(4, {"1002", "Eva", "", "Sol"}, {"", "", "un error (#N/A)"}),
       row(5, {"0", "Zoe", "Paz", "Mar"}), row(6, {"01000", "Ana", "Perez", "Lopez"})},
      true);
  ASSERT_EQ(l.rows.size(), 1u);
  std::vector<std::string> got;
  for (const cmd::ImportProblem& p : l.problems)
    got.push_back(std::to_string(p.line) + ": " + p.reason);
  EXPECT_EQ(got, (std::vector<std::string>{
                     "3: ci: un numero que no es entero (12.5)",
                     "4: appat: un error (#N/A)",
                     "5: CI 0 no valido: marca un slot sin usar",
                     "6: CI 1000 repetido (ya en la fila 2)",
                 }));
}

}  // namespace
