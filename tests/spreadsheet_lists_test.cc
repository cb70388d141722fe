// Lists for and from spreadsheets, in process: every CSV form export writes and every
// character set import reads makes the round trip unchanged; the lists import refuses say
// why and what to do.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/csv.h"
#include "commands/list_encoding.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"
#include "text/charset.h"
#include "text/text.h"

namespace {

namespace fs = std::filesystem;
using support::file_image;
using support::Stored;

using support::Outcome;

// Names each of the character sets holds, with the separators and a quote in them.
const std::vector<Stored> kRecords = {
    {0, 127, "Jos\xC3\xA9", "Mu\xC3\xB1oz",
     "Pe\xC3\xB1"
     "a"},
    {1, 254, "Borrado", "Uno", "Dos", 0},
    {2, 381, "Luis", "De la, Cruz", "O\"Hara"},
    {5, 5, "Zo\xC3\xAB", "Punto;coma", ""},
    {111, 1000,
     "\xC3\x91"
     "and\xC3\xBA",
     "P\xC3\xA9rez", "L\xC3\xB3pez"},
};

// The UTF-8 text `utf8` in a single-byte set given by its table from byte to character.
std::string encode_single_byte(const std::string& utf8, char32_t (*character)(unsigned char)) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    char32_t ch = lead;
    std::size_t length = 1;
    // A byte below 0x80 is a whole character in UTF-8; from 0x80 on the sequence has to be decoded
    // to learn its character and length, as C3 A9 gives U+00E9 and 2.
    if (lead >= 0x80) {
      const text::Utf8Char c = text::utf8_decode(std::string_view(utf8).substr(i));
      ch = c.ch;
      length = c.length;
    }
    // The table goes from byte to character, so its inverse is found by trying the 256 bytes until
    // one matches. U+00E9 gives 0xE9 in Latin-1 and 0x82 in code page 850. A character the set
    // lacks leaves -1.
    int byte = -1;
    for (int b = 0; b < 256 && byte < 0; ++b) {
      if (character(static_cast<unsigned char>(b)) == ch) byte = b;
    }
    // EXPECT and not ASSERT, since a fatal assertion needs a function that returns void. The loop
    // goes on with a wrong byte, but the test is already marked as failed.
    EXPECT_GE(byte, 0) << "no byte for U+" << std::hex << static_cast<unsigned>(ch);
    out += static_cast<char>(byte);
    i += length;
  }
  return out;
}

// The 256 bytes of Latin-1 are the first 256 code points, so no table is needed.
char32_t latin1(unsigned char b) { return b; }
// Windows-1252 differs from Latin-1 in bytes 0x80 to 0x9F alone. The accented letters of kRecords
// lie at U+00C0 and above, so the rest of that range is not needed.
char32_t windows1252(unsigned char b) { return b == 0x80 ? U'\u20AC' : b; }  // enough here
char32_t cp850(unsigned char b) { return b < 0x80 ? b : text::cp850_to_unicode(b); }
// Uses the program's own table, so the round trip alone would not notice a wrong entry in it. The
// ListEncoding test checks the bytes peculiar to this set against characters written out by hand.
char32_t latin9(unsigned char b) {
  return text::charset_byte_to_unicode(text::Charset::kLatin9, b);
}

std::string utf16(const std::string& utf8, bool big_endian) {
  // The byte order mark U+FEFF comes first, as FE FF or FF FE. Import has to tell UTF-16 by it,
  // since no case names that encoding in an option.
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  // Writes one 16-bit unit, so `u` must be below 0x10000. U+00F1 becomes F1 00 in little-endian
  // and 00 F1 in big-endian.
  const auto unit = [&](char32_t u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  for (std::size_t i = 0; i < utf8.size();) {
    const auto lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      unit(lead);
      ++i;
      continue;
    }
    const text::Utf8Char c = text::utf8_decode(std::string_view(utf8).substr(i));
    // A character past U+FFFF takes two units: subtract 0x10000, then add the high ten bits to
    // 0xD800 and the low ten to 0xDC00. U+1F600 leaves 0xF600 and becomes D83D DE00.
    if (c.ch >= 0x10000) {
      unit(0xD800 + ((c.ch - 0x10000) >> 10));
      unit(0xDC00 + ((c.ch - 0x10000) & 0x3FF));
    } else {
      unit(c.ch);
    }
    i += c.length;
  }
  return out;
}

// Each test works in a scratch directory of its own, and the commands run inside the test process,
// with a list handed over as a string instead of through a pipe.
class SpreadsheetLists : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without its directory.
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }
  std::string path(const std::string& name) const { return scratch_.path(name); }

  // `file` is a bare name that is turned into a path in the scratch directory, which is why
  // expected messages are built with path(). `input` is the list that the operand "-" refers to.
  Outcome run(cmd::CommandFunction command, const std::string& file,
              const std::vector<std::string>& args, const std::string& input = "") {
    return support::run_command(command, path(file), support::real_file_options(), args, input);
  }

  support::ScratchDir scratch_;
};

// Export in a form, the text turned into another character set as a spreadsheet saves it,
// import back into an empty file: the copy exports exactly as the original.
TEST_F(SpreadsheetLists, EveryFormAndCharacterSetMakesTheRoundTrip) {
  ASSERT_TRUE(scratch_.write("origen.dat", file_image(kRecords)));
  // The default form is the yardstick: each copy is exported this way at the end, whatever form,
  // separator or character set its list travelled in.
  const std::string original = run(cmd::export_command, "origen.dat", {}).out;
  ASSERT_FALSE(original.empty());
  struct Case {
    const char* name;
    std::vector<std::string> export_args;
    // A plain function pointer, so the lambdas in the rows may capture nothing and name their
    // character set inside.
    std::string (*saved_as)(const std::string&);  // nullptr: as export wrote it
    std::vector<std::string> import_args;         // before "-"
  } cases[] = {
      {"comma", {}, nullptr, {}},
      {"byte order mark", {"--bom"}, nullptr, {}},
      {"semicolon, found from the header", {"--delimiter=;"}, nullptr, {}},
      {"semicolon and a byte order mark", {"--bom", "--delimiter", ";"}, nullptr, {}},
      {"tab, found from the header", {"--delimiter=tab"}, nullptr, {}},
      {"tab character, given to import", {"--delimiter=\t"}, nullptr, {"--delimiter=tab"}},
      {"semicolon given to import", {"--delimiter=;", "--all"}, nullptr, {"--delimiter=;"}},
      {"utf-8 named", {}, nullptr, {"--encoding=utf-8"}},
      {"windows-1252, semicolons",
       {"--delimiter=;"},
       [](const std::string& s) { return encode_single_byte(s, windows1252); },
       {"--encoding=windows-1252"}},
      {"iso-8859-1",
       {},
       [](const std::string& s) { return encode_single_byte(s, latin1); },
       {"--encoding=ISO-8859-1"}},
      {"iso-8859-15",
       {"--delimiter=;"},
       [](const std::string& s) { return encode_single_byte(s, latin9); },
       {"--encoding=latin9"}},
      {"code page 850",
       {"--delimiter=;"},
       [](const std::string& s) { return encode_single_byte(s, cp850); },
       {"--encoding=cp850"}},
      {"utf-16 little-endian, tabs (Unicode text)",
       {"--delimiter=tab"},
       [](const std::string& s) { return utf16(s, false); },
       {}},
      {"utf-16 big-endian, whatever --encoding says",
       {},
       [](const std::string& s) { return utf16(s, true); },
       {"--encoding=cp850"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome exported = run(cmd::export_command, "origen.dat", c.export_args);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string list = c.saved_as != nullptr ? c.saved_as(exported.out) : exported.out;
    // A new name for each case, because importing into a file that already held the records would
    // report them as unchanged instead of added.
    const std::string copy = "copia" + std::to_string(n++) + ".dat";
    std::vector<std::string> args = c.import_args;
    args.push_back("-");
    const Outcome imported = run(cmd::import_command, copy, args, list);
    ASSERT_EQ(imported.status, 0) << imported.err;
    // Four and not five, since the record with borrado 0 is not added, not even from the list
    // written with --all. The text has to match from the start of the message; what follows the
    // counts is left open.
    EXPECT_EQ(imported.err.rfind("alumnos: " + path(copy) + ": agregados 4, sin cambios 0", 0), 0u)
        << imported.err;
    EXPECT_EQ(run(cmd::export_command, copy, {}).out, original);
    // And again: nothing changes.
    EXPECT_NE(run(cmd::import_command, copy, args, list).err.find("agregados 0, sin cambios 4"),
              std::string::npos);
  }
}

TEST_F(SpreadsheetLists, ExportFormsByteForByte) {
  ASSERT_TRUE(scratch_.write("alumno.dat", file_image({kRecords[2], kRecords[3]})));
  // Quoting depends on the separator in use: with semicolons "De la, Cruz" stays bare and
  // "Punto;coma" is quoted. A quote inside a field is doubled and the field enclosed, whatever the
  // separator.
  EXPECT_EQ(run(cmd::export_command, "alumno.dat", {"--bom", "--delimiter=;"}).out,
            "\xEF\xBB\xBF"
            "ci;nombre;appat;apmat\r\n"
            "381;Luis;De la, Cruz;\"O\"\"Hara\"\r\n"
            "5;Zo\xC3\xAB;\"Punto;coma\";\r\n");
  // With tabs neither the comma nor the semicolon needs quotes. --all puts the slot in front and
  // borrado at the end, and the rows stand in slot order, 381 before 5.
  EXPECT_EQ(run(cmd::export_command, "alumno.dat", {"--all", "--delimiter=tab"}).out,
            "slot\tci\tnombre\tappat\tapmat\tborrado\r\n"
            "2\t381\tLuis\tDe la, Cruz\t\"O\"\"Hara\"\t1\r\n"
            "5\t5\tZo\xC3\xAB\tPunto;coma\t\t1\r\n");
}

// --encoding reads a set's name as the terminal's locale names it, and ISO-8859-15 is not
// ISO-8859-1: its eight bytes of its own are the euro sign and the letters with carons.
TEST(ListEncoding, NamesAsTheTerminalReadsThemAndIso885915ItsOwn) {
  for (const char* name : {"iso-8859-15", "ISO8859-15", "iso_8859_15", "latin9", "Latin-9"}) {
    // Starts as a set that none of these names means, so a call that returned true without setting
    // it would fail below.
    text::Charset set = text::Charset::kUtf8;
    ASSERT_TRUE(cmd::encoding_from_option(name, set)) << name;
    EXPECT_EQ(set, text::Charset::kLatin9) << name;
    EXPECT_EQ(text::charset_from_codeset(name), set) << name;
  }
  for (const char* name : {"windows-1252", "windows1252", "CP1252", "cp-1252"}) {
    text::Charset set = text::Charset::kUtf8;
    ASSERT_TRUE(cmd::encoding_from_option(name, set)) << name;
    EXPECT_EQ(set, text::Charset::kCp1252) << name;
  }
  text::Charset set = text::Charset::kUtf8;
  EXPECT_FALSE(cmd::encoding_from_option("koi8-r", set));
  // The first eight bytes mean other characters in Latin-1, where 0xA4 is the currency sign. The
  // last, 0xE9, is the same letter in both sets.
  EXPECT_EQ(cmd::decode_list("\xA4\xA6\xA8\xB4\xB8\xBC\xBD\xBE\xE9", text::Charset::kLatin9).text,
            "\u20AC\u0160\u0161\u017D\u017E\u0152\u0153\u0178\u00E9");
  EXPECT_EQ(cmd::decode_list("\xA4\xE9", text::Charset::kLatin1).text, "\u00A4\u00E9");
}

TEST(FindDelimiter, TheMostFrequentOutsideQuotesOnTheFirstLine) {
  // A byte order mark and blank lines before the first line with text are passed, and the lines
  // after it do not count: the first row gives the comma, three to none, although its second line
  // has four semicolons. With no separator at all, or no text, the answer is the comma.
  struct Case {
    const char* text;
    char delimiter;
  } cases[] = {
      {"ci,nombre,appat,apmat\r\n1;2;3;4;5\r\n", ','},
      {"ci;nombre;appat;apmat\n", ';'},
      {"\xEF\xBB\xBF\r\n\nci\tnombre\tappat\tapmat", '\t'},
      {"\"c;i;x;y\",nombre\n", ','},     // inside quotes they do not count
      {"ci;nombre,appat;apmat\n", ';'},  // two against one
      {"ci\n", ','},
      {"", ','},
  };
  for (const Case& c : cases) EXPECT_EQ(cmd::find_delimiter(c.text), c.delimiter) << c.text;
}

// What a list import cannot read is told with its line and what to do, and nothing is
// written; a wrong option is a usage error.
TEST_F(SpreadsheetLists, RefusedListsSayWhy) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // before "-"
    // The UTF-16 lists contain NUL bytes, so they are built with an explicit length: 7 is the mark
    // plus five bytes, an odd number, and 8 ends in DC00, a low surrogate with no high one before
    // it. The mark is a separate literal because the "c" after it would be read as another digit
    // of the hex escape.
    std::string list;
    std::string message;  // after "alumnos: -:"
  } cases[] = {
      {"windows-1252 read as UTF-8",
       {},
       "ci,nombre,appat,apmat\r\n1,Ana,Perez,Lopez\r\n2,Jos\xE9,Mu\xF1oz,Paz\r\n",
       "3: la lista no es UTF-8 valido (byte 0xE9): indique su codificacion con "
       "--encoding=windows-1252, iso-8859-1, iso-8859-15 o cp850"},
      {"named UTF-8 but not",
       {"--encoding=utf-8"},
       "ci,nombre,appat,apmat\n1,\xC3,b,c\n",
       "2: la lista no es UTF-8 valido (byte 0xC3): indique su codificacion con "
       "--encoding=windows-1252, iso-8859-1, iso-8859-15 o cp850"},
      {"a byte windows-1252 has no character for",
       {"--encoding=windows-1252"},
       "ci,nombre,appat,apmat\n\n1,a\x81,b,c\n",
       "3: byte 0x81 sin caracter en windows-1252"},
      {"utf-16 of an odd length",
       {},
       std::string("\xFF\xFE"
                   "c\0i\0,",
                   7),
       "1: lista UTF-16 (por su marca de orden de bytes) con un numero impar de bytes"},
      {"utf-16 with a lone surrogate",
       {},
       std::string("\xFF\xFE"
                   "c\0\n\0\x00\xDC",
                   8),
       "2: lista UTF-16 (por su marca de orden de bytes) con un sustituto sin pareja"},
      {"a separator other than the list's",
       {"--delimiter=;"},
       "ci,nombre,appat,apmat\n1,a,b,c\n",
       "1: faltan columnas en la cabecera: ci (o cedula, carnet, nro ci), nombre (o nombres), "
       "appat (o apellido paterno, primer apellido), apmat (o apellido materno, segundo apellido)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.args;
    args.push_back("-");
    const Outcome r = run(cmd::import_command, "alumno.dat", args, c.list);
    // A list that cannot be read gives status 1; the wrong options further down give 2.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "alumnos: -:" + c.message + "\nalumnos: " + path("alumno.dat") +
                         ": nada importado (1 problema)\n");
    // Import creates a missing file when it succeeds, as the round trip shows, so a refused list
    // must not leave even an empty one behind. The cases share this name, so one left over would
    // also reach the next case.
    EXPECT_FALSE(fs::exists(path("alumno.dat")));
  }
  // UTF-16 is known by its mark and is not a name --encoding takes. In the last row "-" stands
  // where the value of --encoding belongs. The first row spells out its type so that the braced
  // list of rows has one.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--encoding=utf-16", "-"},
                                               {"--delimiter=|", "-"},
                                               {"--encoding", "-"}}) {
    const Outcome r = run(cmd::import_command, "alumno.dat", args, "ci,nombre,appat,apmat\n");
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.err.rfind("alumnos: ", 0), 0u);
  }
  // Export gets a file it can read, so that status 2 has to come from the options.
  ASSERT_TRUE(scratch_.write("alumno.dat", file_image(kRecords)));
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--delimiter=:"},
                                               {"--format=jsonl", "--bom"},
                                               {"--format=jsonl", "--delimiter=;"}}) {
    const Outcome r = run(cmd::export_command, "alumno.dat", args);
    EXPECT_EQ(r.status, 2) << args[0];
    EXPECT_EQ(r.out, "");
  }
  EXPECT_EQ(run(cmd::export_command, "alumno.dat", {"--format=jsonl", "--bom"}).err,
            "alumnos: --bom y --delimiter son del formato csv\n");
}

}  // namespace
