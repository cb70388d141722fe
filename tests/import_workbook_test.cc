// `alumnos import` of workbooks, in process, on files made by writers other than the
// program: by python3-openpyxl (.xlsx) and python3-odf (.ods) here at each run, and by
// LibreOffice once (tests/fixtures/libreoffice-7.4). Each list's students come in as the
// CSV of the same list would bring them, and every workbook import cannot read is told so.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "platform/posix/workbook_reader.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/real_system.h"
#include "support/scratch_dir.h"

#ifndef ALUMNOS_SOURCE_DIR
#error "ALUMNOS_SOURCE_DIR must be defined by the build"
#endif

namespace {

namespace fs = std::filesystem;
using support::Outcome;

const std::string kFixtures = std::string(ALUMNOS_SOURCE_DIR) + "/tests/fixtures/libreoffice-7.4/";

std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class ImportWorkbook : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
  std::string path(const std::string& name) const { return scratch_.path(name); }

  Outcome import(const std::vector<std::string>& args, const std::string& input = "",
                 const std::string& file = "alumno.dat") {
    return support::run_command(cmd::import_command, path(file), support::real_environment(), args,
                                input);
  }
  std::string exported(const std::string& file = "alumno.dat") {
    return support::run_command(cmd::export_command, path(file), support::real_file_options(), {})
        .out;
  }

  // Runs a Python script with Debian's own interpreter, the one its python3-openpyxl and
  // python3-odf are installed for, in the scratch folder.
  void python(const std::string& module, const std::string& package, const std::string& script) {
    ASSERT_TRUE(scratch_.write("make.py", script));
    const std::string check = "/usr/bin/python3 -c 'import " + module + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(check.c_str()), 0)
        << "/usr/bin/python3 cannot import " << module << " (Debian/Ubuntu: apt-get install "
        << package << ")";
    const std::string run = "cd '" + scratch_.dir() + "' && /usr/bin/python3 make.py";
    ASSERT_EQ(std::system(run.c_str()), 0) << script;
  }

  support::ScratchDir scratch_;
};

// The same class list, saved by LibreOffice as .xlsx and as .ods, and as the CSV export
// writes of what it holds: each imports the same four students.
TEST_F(ImportWorkbook, LibreOfficeWorkbooksImportAsTheirCsv) {
  const std::string csv =
      "ci,nombre,appat,apmat\r\n"
      "12345678,Jos\xC3\xA9 Luis,Mu\xC3\xB1oz,Pe\xC3\xB1"
      "a\r\n"
      "777,Zo\xC3\xAB,\xC3\x91"
      "and\xC3\xBA,L\xC3\xB3pez\r\n"
      "4567890,Ana,De  la Cruz,\r\n"
      "1000,Eva,Sol,Mar\r\n";
  for (const char* book : {"clase.xlsx", "clase.ods"}) {
    SCOPED_TRACE(book);
    const std::string file = std::string(book) + ".dat";
    const Outcome r = import({kFixtures + book}, "", file);
    EXPECT_EQ(r.status, 0) << r;
    EXPECT_EQ(r.err, "alumnos: " + path(file) + ": agregados 4, sin cambios 0\n");
    EXPECT_EQ(exported(file), csv);
    // The same list as CSV changes nothing now.
    const Outcome again = import({"-"}, csv, file);
    EXPECT_EQ(again.err, "alumnos: " + path(file) + ": agregados 0, sin cambios 4\n");
    // A workbook is known by its content: on standard input, and under any name.
    fs::copy_file(kFixtures + book, path("lista.txt"), fs::copy_options::overwrite_existing);
    EXPECT_EQ(
        import({"--dry-run", path("lista.txt")}, "", file).err,
        "alumnos: " + path(file) + ": se agregarian 0, sin cambios 4 (prueba: nada escrito)\n");
    EXPECT_EQ(
        import({"--dry-run", "-"}, read_file(kFixtures + book), file).err,
        "alumnos: " + path(file) + ": se agregarian 0, sin cambios 4 (prueba: nada escrito)\n");
  }
}

TEST_F(ImportWorkbook, WhatCannotBeReadIsToldSo) {
  struct Case {
    std::string list;
    std::string message;
  } cases[] = {
      {kFixtures + "clase.xls",
       "es un libro .xls antiguo o un libro protegido con contrasena, que import no lee: "
       "guardelo como .xlsx u .ods (sin contrasena)"},
      {kFixtures + "clase-danado.xlsx", "xl/worksheets/sheet1.xml: archivo zip danado (CRC)"},
      {kFixtures + "clase-cortado.xlsx",
       "libro .xlsx u .ods que no se puede leer: no es un archivo zip entero (falta su "
       "directorio central)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    const Outcome r = import({c.list});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "alumnos: " + c.list + ": " + c.message + "\nalumnos: " + path("alumno.dat") +
                         ": nada importado (1 problema)\n");
    EXPECT_FALSE(fs::exists(path("alumno.dat")));
  }
}

// Workbooks of openpyxl: the header under a title row, CIs as numbers (also as floats) and
// as text with zeros, empty cells, a second sheet that is not read; then the cells import
// refuses, each by its row as the spreadsheet numbers it.
TEST_F(ImportWorkbook, OpenpyxlWorkbooks) {
  python("openpyxl", "python3-openpyxl", R"(
import openpyxl
book = openpyxl.Workbook()
sheet = book.active
sheet.title = "Curso"
sheet.append(["Lista de alumnos, curso 3B"])
sheet.append([])
sheet.append(["Nro", "CI", "Nombre", "Apellido Paterno", "Apellido Materno", "archivo"])
sheet.append([1, 12345678, "José", "Muñoz", "Peña", "x"])
sheet.append([2, "000123", "Ana", "Pérez", None])
sheet.append([3, 4294967295.0, "Ñandú", "López", "Zoë"])
sheet["B7"] = "=1000+1"
sheet["C7"] = "Luis"; sheet["D7"] = "Rey"; sheet["E7"] = "Díaz"
book.create_sheet("Otra").append(["ci", "nombre", "appat", "apmat"])
book.save("clase.xlsx")

bad = openpyxl.Workbook()
s = bad.active
s.append(["ci", "nombre", "appat", "apmat", "notas"])
s.append([12.5, "Ana", "Perez", "Lopez", True])
s.append([1001, True, "Rey", "Diaz"])
s.append([1002, "Eva", "Paz", "Sol", 7.25])
s.cell(row=10, column=1, value=1003)
s.cell(row=10, column=2, value="Zoe")
s.cell(row=10, column=3, value="Mar")
s.cell(row=10, column=4, value=3.5)
bad.save("malo.xlsx")
)");
  // openpyxl stores no value for a formula: its cell gives nothing, as in the workbook.
  Outcome r = import({path("clase.xlsx")});
  EXPECT_EQ(r.status, 1) << r;
  EXPECT_EQ(r.err, "alumnos: " + path("clase.xlsx") +
                       ":7: CI \"\" no valido: no es un numero decimal\nalumnos: " +
                       path("alumno.dat") + ": nada importado (1 problema)\n");
  python("openpyxl", "python3-openpyxl", R"(
import openpyxl
book = openpyxl.load_workbook("clase.xlsx")
book["Curso"]["B7"] = 1001
book.save("clase.xlsx")
)");
  r = import({path("clase.xlsx")});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(exported(),
            "ci,nombre,appat,apmat\r\n"  // in slot order
            "12345678,Jos\xC3\xA9,Mu\xC3\xB1oz,Pe\xC3\xB1"
            "a\r\n"
            "4294967295,\xC3\x91"
            "and\xC3\xBA,L\xC3\xB3pez,Zo\xC3\xAB\r\n"
            "1001,Luis,Rey,D\xC3\xAD"
            "az\r\n"
            "123,Ana,P\xC3\xA9rez,\r\n");

  r = import({path("malo.xlsx")}, "", "otro.dat");
  EXPECT_EQ(r.status, 1);
  const std::string at = "alumnos: " + path("malo.xlsx") + ":";
  EXPECT_EQ(r.err, at + "2: ci: un numero que no es entero (12.5)\n" + at +
                       "3: nombre: un valor logico (VERDADERO o FALSO)\n" + at +
                       "10: apmat: un numero que no es entero (3.5)\nalumnos: " + path("otro.dat") +
                       ": nada importado (3 problemas)\n");
}

// Workbooks of odfpy, which writes what LibreOffice would not: repeated rows and cells of
// its own making, spaces as text:s, a header in other words.
TEST_F(ImportWorkbook, OdfpyWorkbooks) {
  python("odf", "python3-odf", R"(
from odf.opendocument import OpenDocumentSpreadsheet
from odf.table import Table, TableRow, TableCell
from odf.text import P, S
doc = OpenDocumentSpreadsheet()
table = Table(name="Lista")
def cell(value=None, repeated=1):
    if value is None:
        return TableCell(numbercolumnsrepeated=repeated)
    if isinstance(value, (int, float)):
        c = TableCell(valuetype="float", value=value, numbercolumnsrepeated=repeated)
        c.addElement(P(text=str(value)))
        return c
    c = TableCell(valuetype="string", numbercolumnsrepeated=repeated)
    p = P()
    parts = value.split("  ")
    for k, part in enumerate(parts):
        if k:
            p.addElement(S(c=2))
        p.addText(part)
    c.addElement(p)
    return c
def row(*cells, repeated=1):
    r = TableRow(numberrowsrepeated=repeated)
    for c in cells:
        r.addElement(c)
    table.addElement(r)
row(cell("Curso 3B"))
row(cell(None, 16384), repeated=998)
row(cell("Carnet"), cell("Nombres"), cell("Primer apellido"), cell("Segundo apellido"))
row(cell(7000001), cell("Ana  Maria"), cell("Paz"), cell("Sol"))
row(cell(None, 4), repeated=100000)
row(cell("0070"), cell("Luis"), cell("Rey"), cell("Diaz"))
other = Table(name="Otra")
other.addElement(TableRow())
doc.spreadsheet.addElement(table)
doc.spreadsheet.addElement(other)
doc.save("clase.ods")
row(cell(0), cell("Eva"), cell("Mar"), cell("Sol"))
doc.save("malo.ods")
)");
  const Outcome r = import({path("clase.ods")});
  EXPECT_EQ(r.status, 0) << r;
  EXPECT_EQ(exported(),
            "ci,nombre,appat,apmat\r\n7000001,Ana  Maria,Paz,Sol\r\n70,Luis,Rey,Diaz\r\n");
  // The rows keep the numbers the spreadsheet shows them at: the title, 998 empty rows,
  // the header at 1000, a student, 100,000 empty rows, a student, the bad row.
  const Outcome bad = import({path("malo.ods")}, "", "otro.dat");
  EXPECT_EQ(bad.err, "alumnos: " + path("malo.ods") +
                         ":101003: CI 0 no valido: marca un slot sin usar\nalumnos: " +
                         path("otro.dat") + ": nada importado (1 problema)\n");
}

// A member of more than 64 MiB once unpacked is refused while it unpacks, however small the
// archive; and a zip that holds no spreadsheet is told so.
TEST_F(ImportWorkbook, LimitsAndZipsThatAreNoWorkbook) {
  python("zipfile", "python3", R"(
import zipfile
with zipfile.ZipFile("grande.xlsx", "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("_rels/.rels", '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr("xl/workbook.xml", "<workbook><sheets><sheet name='a' sheetId='1' r:id='rId1' xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'/></sheets></workbook>" + " " * (65 << 20))
with zipfile.ZipFile("fotos.zip", "w") as z:
    z.writestr("foto.txt", "no es un libro")
with zipfile.ZipFile("carta.odt", "w") as z:
    z.writestr("mimetype", "application/vnd.oasis.opendocument.text")
with zipfile.ZipFile("secreto.ods", "w") as z:
    z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
    z.writestr("META-INF/manifest.xml", '<manifest:manifest xmlns:manifest="urn:oasis:names:tc:opendocument:xmlns:manifest:1.0"><manifest:file-entry manifest:full-path="content.xml" manifest:media-type="text/xml"><manifest:encryption-data manifest:checksum-type="SHA1/1K"/></manifest:file-entry></manifest:manifest>')
    z.writestr("content.xml", bytes(range(256)))
with zipfile.ZipFile("sin_hoja.ods", "w") as z:
    z.writestr("mimetype", "application/vnd.oasis.opendocument.spreadsheet")
    z.writestr("content.xml", '<?xml version="1.0"?><!DOCTYPE x [<!ENTITY e "e">]><x/>')
)");
  EXPECT_LT(fs::file_size(path("grande.xlsx")), 1u << 20);
  const std::string not_a_book =
      "es un archivo zip pero no un libro de hoja de calculo: guardelo como .xlsx u .ods";
  const std::pair<std::string, std::string> cases[] = {
      {"grande.xlsx", "xl/workbook.xml: mas de 64 MiB descomprimido"},
      {"fotos.zip", not_a_book},
      {"carta.odt", not_a_book},
      {"secreto.ods", "libro protegido con contrasena: guardelo como .xlsx u .ods sin contrasena"},
      {"sin_hoja.ods", "content.xml: XML con DOCTYPE, que un libro no lleva"},
  };
  for (const auto& [list, message] : cases) {
    const Outcome r = import({path(list)});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "alumnos: " + path(list) + ": " + message +
                         "\nalumnos: " + path("alumno.dat") + ": nada importado (1 problema)\n");
  }
}

// Without the library, a workbook is told what to install; nothing else needs it.
TEST_F(ImportWorkbook, AMissingLibraryIsNamed) {
  const platform::ZipXmlReader no_zip("libzip-que-no-hay.so.9");
  cmd::Environment options = support::real_environment();
  options.workbook_reader = &no_zip;
  const Outcome r = support::run_command(cmd::import_command, path("alumno.dat"), options,
                                         {kFixtures + "clase.xlsx"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "alumnos: " + kFixtures +
                       "clase.xlsx: libro .xlsx u .ods que no se puede leer: falta la biblioteca "
                       "libzip-que-no-hay.so.9 para leer libros .xlsx y .ods\nalumnos: " +
                       path("alumno.dat") + ": nada importado (1 problema)\n");
  const platform::ZipXmlReader no_xml({}, "libexpat-que-no-hay.so.9");
  options.workbook_reader = &no_xml;
  EXPECT_NE(support::run_command(cmd::import_command, path("alumno.dat"), options,
                                 {kFixtures + "clase.ods"})
                .err.find("falta la biblioteca libexpat-que-no-hay.so.9 para leer libros"),
            std::string::npos);
  // The build's own libraries are named with the Debian packages that hold them, for the
  // message when they are missing.
  EXPECT_EQ(platform::ZipXmlReader::default_zip_library().rfind("libzip.so.", 0), 0u);
  EXPECT_EQ(platform::ZipXmlReader::default_xml_library(), "libexpat.so.1");
  EXPECT_EQ(platform::ZipXmlReader::zip_package().rfind("libzip", 0), 0u);
  EXPECT_EQ(platform::ZipXmlReader::xml_package(), "libexpat1");
  // A CSV list is read without either.
  EXPECT_EQ(support::run_command(cmd::import_command, path("alumno.dat"), options, {"-"},
                                 "ci,nombre,appat,apmat\n1,a,b,c\n")
                .status,
            0);
}

}  // namespace
