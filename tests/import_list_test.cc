// Reading import lists: the CSV reader, then the header, rows and fields of a list.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "commands/csv.h"
#include "commands/import.h"
#include "commands/names.h"

namespace {

using cmd::CsvResult;
using cmd::ImportList;
using cmd::read_csv;
using cmd::read_import_list;

// ---- CSV reader ----

std::vector<std::vector<std::string>> fields_of(const CsvResult& r) {
  // Leaves the line numbers and status out, so one EXPECT_EQ can compare all records of a reading
  // as nested vectors. The tests check lines separately.
  std::vector<std::vector<std::string>> out;
  for (const auto& row : r.rows) out.push_back(row.fields);
  return out;
}

TEST(Csv, QuotedFieldsHoldCommasQuotesAndLineEnds) {
  // After the escapes, the text is a,"b,c","say ""hi""" then CRLF, then a quoted field with a CRLF
  // inside, an empty field and x. A doubled quote inside quotes stands for one quote, and the CRLF
  // inside quotes is kept byte for byte instead of ending the record.
  const CsvResult r = read_csv("a,\"b,c\",\"say \"\"hi\"\"\"\r\n\"two\r\nlines\",,x");
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(r.rows.size(), 2u);
  EXPECT_EQ(fields_of(r), (std::vector<std::vector<std::string>>{{"a", "b,c", "say \"hi\""},
                                                                 {"two\r\nlines", "", "x"}}));
  EXPECT_EQ(r.rows[0].line, 1);
  EXPECT_EQ(r.rows[1].line, 2);  // the record starts on line 2 and spans line 3
}

TEST(Csv, LfAndCrlfEndsAndALastRecordWithoutOne) {
  const CsvResult r = read_csv("a\nb\r\nc");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(fields_of(r), (std::vector<std::vector<std::string>>{{"a"}, {"b"}, {"c"}}));
  EXPECT_EQ(r.rows[2].line, 3);
  // Empty text gives no record at all, not one record with an empty field.
  EXPECT_TRUE(read_csv("").rows.empty());
  // A comma right before the line end still opens a field, so the record has two fields and the
  // second is empty.
  EXPECT_EQ(read_csv("a,\n").rows[0].fields, (std::vector<std::string>{"a", ""}));
}

TEST(Csv, LineNumbersCountLinesInsideQuotes) {
  const CsvResult r = read_csv("h\n\"x\ny\"\nz\n");
  ASSERT_EQ(r.rows.size(), 3u);
  EXPECT_EQ(r.rows[2].line, 4);
}

TEST(Csv, ByteOrderMarkAtTheStartIsSkipped) {
  // The literal is cut after \xBF because a hex escape takes as many hex digits as follow, and the
  // c of ci is one.
  const CsvResult r = read_csv(
      "\xEF\xBB\xBF"
      "ci\n1\n");
  ASSERT_TRUE(r.ok);
  // If the three mark bytes stayed in the field, the first column name would no longer equal ci
  // and the header lookup would miss it.
  EXPECT_EQ(r.rows[0].fields[0], "ci");
}

TEST(Csv, FaultsStopTheReadingWithTheirLine) {
  struct Case {
    const char* text;
    long line;
    const char* error;
    std::size_t rows_before;
  } cases[] = {
      {"a\n\"open\nstill", 2, "comillas sin cerrar", 1},
      {"a\n\"x\"y\n", 2, "texto despues de las comillas de cierre de un campo", 1},
      {"ab\"c\n", 1, "comilla dentro de un campo sin comillas", 0},
      {"a\rb\n", 1, "retorno de carro sin salto de linea fuera de comillas", 0},
      {"a\n\"\n\n\"x\n", 4, "texto despues de las comillas de cierre de un campo", 1},
  };
  for (const Case& c : cases) {
    const CsvResult r = read_csv(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.error, c.error) << c.text;
    // Records completed before the fault stay in rows; the one being read when it happens is
    // dropped.
    EXPECT_EQ(r.rows.size(), c.rows_before) << c.text;
    EXPECT_EQ(r.error_line, c.line) << c.text;
  }
}

// ---- Import lists ----

std::string name(const char (&field)[20]) { return std::string(field, strnlen(field, 20)); }

TEST(ImportList, ColumnsInAnyOrderAndCaseOtherColumnsIgnored) {
  // The data follows this header's order, so the first row reads extra=z, apmat=Lopez, ci=1000,
  // nombre=Ana, appat=Perez. Taking the columns by position would swap the names.
  const ImportList l = read_import_list(
      "extra,APMAT,ci,Nombre,appat\r\nz,Lopez,1000,Ana,Perez\r\n,Diaz,0016,Luis,Rey\r\n");
  // The message after << is evaluated only when the assertion fails, so problems[0] is never read
  // from an empty vector.
  ASSERT_TRUE(l.problems.empty()) << l.problems[0].reason;
  ASSERT_EQ(l.rows.size(), 2u);
  EXPECT_EQ(l.rows[0].reg.ci, 1000u);
  EXPECT_EQ(name(l.rows[0].reg.nombre), "Ana");
  EXPECT_EQ(name(l.rows[0].reg.appat), "Perez");
  EXPECT_EQ(name(l.rows[0].reg.apmat), "Lopez");
  // This list has no borrado column. The record still gets 1, the value that marks a row to keep
  // in lists that do have one.
  EXPECT_EQ(l.rows[0].reg.borrado, 1);
  EXPECT_EQ(l.rows[0].line, 2);
  EXPECT_EQ(l.rows[1].reg.ci, 16u);  // leading zeros mean nothing
  EXPECT_EQ(l.rows[1].line, 3);
  // The names are padded with NULs, as the add screen leaves them.
  const char zeros[20] = {};
  // Ana fills 3 bytes, so the other 17 of the 20 must be zero. name() stops at the first NUL and
  // would not notice leftover bytes after it.
  EXPECT_EQ(std::memcmp(l.rows[0].reg.nombre + 3, zeros, 17), 0);
}

// A list is data: its CI is decimal digits and nothing else, never the CI entry's reading
// (octal after a 0, hexadecimal, a sign, wrapping past 2^32).
TEST(ImportList, CisAreDecimalDigitsOnly) {
  struct Case {
    const char* field;
    std::uint32_t ci;    // when read
    const char* reason;  // when refused
  } cases[] = {
      {"1000", 1000, nullptr},
      {"00123456", 123456, nullptr},  // the zero padding a text column keeps
      {"017", 17, nullptr},
      {"0000000000004294967295", 4294967295u, nullptr},
      {"4294967296", 0, "CI \"4294967296\" no valido: demasiado grande (4294967295 como maximo)"},
      {"99999999999999999999999", 0,
       "CI \"99999999999999999999999\" no valido: demasiado grande (4294967295 como maximo)"},
      {"-1", 0, "CI \"-1\" no valido: no es un numero decimal"},
      {"+5", 0, "CI \"+5\" no valido: no es un numero decimal"},
      {"0X1f", 0, "CI \"0X1f\" no valido: no es un numero decimal"},
      {"\" 7\"", 0, "CI \" 7\" no valido: no es un numero decimal"},
      {"1e3", 0, "CI \"1e3\" no valido: no es un numero decimal"},
      {"", 0, "CI \"\" no valido: no es un numero decimal"},
      {"000", 0, "CI 0 no valido: marca un slot sin usar"},
  };
  for (const Case& c : cases) {
    // The field is pasted in without escaping, so the case with a leading blank brings its own CSV
    // quotes. They are gone by the time the reason quotes the field.
    const ImportList l =
        read_import_list(std::string("ci,nombre,appat,apmat\n") + c.field + ",a,b,c\n");
    if (c.reason == nullptr) {
      // A failed ASSERT leaves the whole test, so later cases do not run. It is used where the
      // next line would index a vector of the wrong size; the EXPECT lines let the loop go on.
      ASSERT_TRUE(l.problems.empty()) << c.field << ": " << l.problems[0].reason;
      EXPECT_EQ(l.rows.at(0).reg.ci, c.ci) << c.field;
    } else {
      ASSERT_EQ(l.problems.size(), 1u) << c.field;
      EXPECT_EQ(l.problems[0].line, 2) << c.field;
      // The texts pin down which form of the CI is shown: a field that cannot be read is quoted as
      // written, while 000 reads as a number and is reported as plain 0.
      EXPECT_EQ(l.problems[0].reason, c.reason) << c.field;
      EXPECT_TRUE(l.rows.empty()) << c.field;
    }
  }
}

TEST(ImportList, BorradoColumnSkipsDeletedRowsAsExportAllWritesThem) {
  const ImportList l = read_import_list(
      "slot,ci,nombre,appat,apmat,borrado\r\n"
      "3,1000,Ana,Perez,Lopez,0\r\n"
      "4,1000,Ana,Perez,Lopez,1\r\n"
      "5,abc,\"\x01\",,,0\r\n");  // a skipped row is not checked
  ASSERT_TRUE(l.problems.empty()) << l.problems[0].reason;
  ASSERT_EQ(l.rows.size(), 1u);
  EXPECT_EQ(l.rows[0].line, 3);
  EXPECT_EQ(l.skipped, 2);
}

TEST(ImportList, EmptyLinesAreSkipped) {
  const ImportList l = read_import_list("\nci,nombre,appat,apmat\n\n1,a,b,c\n\n");
  ASSERT_TRUE(l.problems.empty());
  ASSERT_EQ(l.rows.size(), 1u);
  EXPECT_EQ(l.rows[0].line, 4);
}

TEST(ImportList, EveryBadRowIsReportedWithItsLine) {
  std::string ten_enye;  // ten n with tilde: 20 bytes of UTF-8
  for (int i = 0; i < 10; ++i) ten_enye += "\xC3\xB1";
  const std::vector<std::string> lines = {
      "ci,nombre,appat,apmat",               // 1
      "1000,Ana,Perez,Lopez",                // 2 good
      "abc,a,b,c",                           // 3
      "0,a,b,c",                             // 4
      "12 34,a,b,c",                         // 5
      "2," + std::string(20, 'x') + ",b,c",  // 6
      "3," + std::string(19, 'x') + ",b,c",  // 7 good: 19 bytes
      "4,a,\xff,c",                          // 8
      "5,a,b,\"c\x01\"",                     // 9
      "1000,Ana,Perez,Lopez",                // 10
      "6,a,b",                               // 11
      "7," + ten_enye + ",b,c",              // 12
      "8,Mu\xC3\xB1oz,\xE2\x82\xAC,c",       // 13 good
      ",a,b,c",                              // 14
  };
  std::string text;
  // Each entry ends in one line feed, so the entry at index i is line i + 1, as the numbers beside
  // the entries say.
  for (const std::string& line : lines) text += line + "\n";
  const ImportList l = read_import_list(text);
  std::vector<std::pair<long, std::string>> got;
  // Pairs of line and reason let one comparison cover the number of problems, their order and
  // their texts.
  for (const auto& p : l.problems) got.emplace_back(p.line, p.reason);
  const std::vector<std::pair<long, std::string>> want = {
      {3, "CI \"abc\" no valido: no es un numero decimal"},
      {4, "CI 0 no valido: marca un slot sin usar"},
      {5, "CI \"12 34\" no valido: no es un numero decimal"},
      {6, "nombre de 20 bytes (19 como maximo)"},
      {8, "appat no es UTF-8 valido"},
      {9, "apmat con bytes de control"},
      {10, "CI 1000 repetido (ya en la linea 2)"},
      {11, "la fila tiene 3 campos y la cabecera 4"},
      {12, "nombre de 20 bytes (19 como maximo)"},
      {14, "CI \"\" no valido: no es un numero decimal"},
  };
  EXPECT_EQ(got, want);
  ASSERT_EQ(l.rows.size(), 3u);
  EXPECT_EQ(l.rows[1].reg.ci, 3u);
  EXPECT_EQ(l.rows[2].reg.ci, 8u);
}

// The 19 bytes are counted on the composed name: 17 letters, an e and a combining accent are
// 20 bytes as given and 19 stored.
TEST(ImportList, TheLengthIsThatOfTheComposedName) {
  const std::string given = std::string(17, 'x') + "e\xCC\x81";
  const ImportList l = read_import_list("ci,nombre,appat,apmat\n1," + given + ",b,c\n");
  ASSERT_TRUE(l.problems.empty()) << l.problems[0].reason;
  // C3 A9 is the single composed letter, so this checks that the composed form is what gets
  // stored, not merely what gets measured.
  EXPECT_EQ(name(l.rows.at(0).reg.nombre), std::string(17, 'x') + "\xC3\xA9");
}

// name_refusal returns an empty string for an accepted name. C2 9B is valid UTF-8 for the control
// character U+009B, while a lone 9B is not UTF-8 at all, so the two give different refusals.
TEST(ImportList, NameRefusals) {
  const struct {
    std::string name;
    std::string refusal;
  } cases[] = {
      {"Mu\xC3\xB1oz", ""},
      {"\xC2\xA0", ""},  // no-break space
      {"a\x1b[2J", "nombre con bytes de control"},
      {"\x7F", "nombre con bytes de control"},
      {"\xC2\x80", "nombre con bytes de control"},  // U+0080 to U+009F: C1 controls
      {"\xC2\x9B"
       "2J",
       "nombre con bytes de control"},
      {"x\xC2\x9F", "nombre con bytes de control"},
      {"Jos\x82", "nombre no es UTF-8 valido"},  // code page 850 é: not taken from a list
      {"\x9B", "nombre no es UTF-8 valido"},
      {std::string(20, 'x'), "nombre de 20 bytes (19 como maximo)"},
      {"", "nombre vacio"},
      {"A\u200Bna", "nombre con el caracter invisible U+200B"},    // zero-width space
      {"\u202E", "nombre con el caracter invisible U+202E"},       // right-to-left override
      {"\u200D", "nombre con el caracter invisible U+200D"},       // zero-width joiner
      {"\u2066x", "nombre con el caracter invisible U+2066"},      // left-to-right isolate
      {"\uFEFF", "nombre con el caracter invisible U+FEFF"},       // byte order mark
      {"a\u00AD", "nombre con el caracter invisible U+00AD"},      // soft hyphen
      {"a\u2028", "nombre con el caracter invisible U+2028"},      // line separator
      {"a\u2029", "nombre con el caracter invisible U+2029"},      // paragraph separator
      {"\U000E0001", "nombre con el caracter invisible U+E0001"},  // language tag
      {"a\u2027", ""},                                             // a hyphenation point: seen
  };
  for (const auto& c : cases) {
    // PrintToString escapes bytes that do not print, so a failure message shows which control or
    // invisible character was tried.
    EXPECT_EQ(cmd::name_refusal("nombre", c.name), c.refusal) << testing::PrintToString(c.name);
  }
  EXPECT_EQ(cmd::name_refusal("appat", ""), "appat vacio");
  // The first argument sets the rule as well as the word in the message: an empty nombre or appat
  // is refused, an empty apmat is accepted.
  EXPECT_EQ(cmd::name_refusal("apmat", ""), "");
}

TEST(ImportList, SeveralFaultsOfOneRowGoOnOneLine) {
  // Three of the four fields are bad: a zero CI, a control byte in nombre, and in apmat a C3 lead
  // byte with nothing after it. The reasons are joined with "; " in column order, and the sound
  // appat adds nothing.
  const ImportList l = read_import_list("ci,nombre,appat,apmat\n0,\x01,b,\xC3\n");
  ASSERT_EQ(l.problems.size(), 1u);
  EXPECT_EQ(l.problems[0].reason,
            "CI 0 no valido: marca un slot sin usar; nombre con bytes de control; "
            "apmat no es UTF-8 valido");
}

// The words offices write in a header, each read as its column whatever its letter case,
// accents, blanks, '_' and '.'.
TEST(ImportList, HeaderWords) {
  struct Case {
    const char* header;
    bool read;
  } cases[] = {
      {"ci,nombre,appat,apmat", true},
      {"CI;Nombre;Apellido paterno;Apellido materno", true},
      {"C\xC3\xA9"
       "dula,Nombres,Primer apellido,Segundo apellido",
       true},
      {"CEDULA,NOMBRE,APELLIDO_PATERNO,APELLIDO_MATERNO", true},
      {"Carnet,nombres,AP PAT,Ap.Mat.", true},
      {"Nro. CI,Nombre,apellido  paterno,apellido.materno", true},
      {"nro_ci,NOMBRE,App\xC3\xA1t,\xC3\x81pmat", true},
      {"N\xC3\xBAmero,Nombre,Apellido paterno,Apellido materno", false},
      {"ci,nombre completo,appat,apmat", false},
      {"ci,nombre,apellido,apmat", false},
  };
  for (const Case& c : cases) {
    // Four columns, in another order, and two columns of other names around them, archivo
    // among them.
    const std::string header = std::string(c.header);
    std::vector<std::string> words;
    for (std::size_t start = 0;;) {
      const std::size_t end = header.find_first_of(",;", start);
      // For the last word end is npos, and substr cuts the oversized length at the end of the
      // string. The test for npos comes after the push so that this word is kept.
      words.push_back(header.substr(start, end - start));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    ASSERT_EQ(words.size(), 4u) << c.header;
    // The words go in as apmat, ci, appat, nombre, matching Lopez, 1000, Perez, Ana below them.
    // The list is always joined with commas, even when the case was written with semicolons.
    const std::string list = "archivo," + words[3] + "," + words[0] + "," + words[2] + "," +
                             words[1] + ",notas\ncurso.dat,Lopez,1000,Perez,Ana,x\n";
    const ImportList l = read_import_list(list);
    if (!c.read) {
      // A refused header gives one problem and ends there; the data row under it is neither
      // checked nor stored.
      EXPECT_EQ(l.problems.size(), 1u) << c.header;
      EXPECT_TRUE(l.rows.empty()) << c.header;
      continue;
    }
    ASSERT_TRUE(l.problems.empty()) << c.header << ": " << l.problems[0].reason;
    ASSERT_EQ(l.rows.size(), 1u) << c.header;
    EXPECT_EQ(l.rows[0].reg.ci, 1000u) << c.header;
    EXPECT_EQ(name(l.rows[0].reg.nombre), "Ana") << c.header;
    EXPECT_EQ(name(l.rows[0].reg.appat), "Perez") << c.header;
    EXPECT_EQ(name(l.rows[0].reg.apmat), "Lopez") << c.header;
  }
}

TEST(ImportList, HeaderFaults) {
  struct Case {
    const char* text;
    std::vector<std::string> reasons;
  } cases[] = {
      {"", {"falta la cabecera con las columnas ci,nombre,appat,apmat"}},
      {"\n\n", {"falta la cabecera con las columnas ci,nombre,appat,apmat"}},
      {"ci,nombre\n1,a\n",
       {"faltan columnas en la cabecera: appat (o apellido paterno, primer apellido), apmat (o "
        "apellido materno, segundo apellido)"}},
      {"ci,cedula,nombre,appat,apmat\n", {"columna repetida en la cabecera: ci"}},
      {"CI;Nombre;Apellidos\n1;Ana;Perez Lopez\n",
       {"una sola columna apellidos: separe los dos apellidos en columnas (apellido paterno, "
        "apellido materno)"}},
      {"Apellidos,nombre\n",
       {"una sola columna apellidos: separe los dos apellidos en columnas (apellido paterno, "
        "apellido materno)",
        "faltan columnas en la cabecera: ci (o cedula, carnet, nro ci)"}},
      // Both surnames in their own columns: a column apellidos besides is one more column.
      {"ci,nombre,appat,apmat,apellidos\n1,a,b,c,b c\n", {}},
      {"ci,nombre,appat,apmat,CI\n", {"columna repetida en la cabecera: ci"}},
      {"x,x,ci,nombre,appat,apmat\n1,2,3,a,b,c\n", {}},  // a repeated column not used is fine
      {"\"ci,nombre,appat,apmat\n", {"comillas sin cerrar"}},
  };
  for (const Case& c : cases) {
    const ImportList l = read_import_list(c.text);
    std::vector<std::string> got;
    for (const auto& p : l.problems) got.push_back(p.reason);
    // Comparing whole vectors also proves that no data row adds a problem after a bad header. Two
    // missing columns share one reason, and a lone apellidos column gets its own reason in place
    // of a missing appat and apmat.
    EXPECT_EQ(got, c.reasons) << c.text;
  }
}

TEST(ImportList, ACsvFaultIsReportedAfterTheRowsBeforeIt) {
  const ImportList l = read_import_list("ci,nombre,appat,apmat\nx,a,b,c\n1,\"a,b,c\n");
  ASSERT_EQ(l.problems.size(), 2u);
  EXPECT_EQ(l.problems[0].line, 2);
  EXPECT_EQ(l.problems[1].line, 3);
  EXPECT_EQ(l.problems[1].reason, "comillas sin cerrar");
}

TEST(ImportList, BorradoOtherThanZeroOrOneIsAProblem) {
  // The second row ends in a comma, so it has the five fields of the header and an empty borrado.
  // That is reported too, not taken as 0 or 1.
  const ImportList l = read_import_list("ci,nombre,appat,apmat,borrado\n1,a,b,c,2\n2,a,b,c,\n");
  ASSERT_EQ(l.problems.size(), 2u);
  EXPECT_EQ(l.problems[0].reason, "borrado \"2\" no valido (0 o 1)");
  EXPECT_TRUE(l.rows.empty());
}

}  // namespace
