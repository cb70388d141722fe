// `alumnos import` in process, on student files in a scratch folder: the round trip
// through export, every kind of refusal with its line and nothing written, the dry run,
// and an import repeated.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"
#include "support/string_streams.h"

namespace {

namespace fs = std::filesystem;
using support::file_image;
using support::Stored;

using support::Outcome;

class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.ok()); }

  std::string path(const std::string& name) const { return scratch_.path(name); }
  void write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(scratch_.write(name, bytes));
  }
  std::string read(const std::string& name) const { return scratch_.read(name); }

  // import with `args` on the file `name`, the list on standard input.
  Outcome import(const std::string& name, const std::vector<std::string>& args,
                 const std::string& list = "") {
    return support::run_command(cmd::import_command, path(name), support::real_file_options(), args,
                                list);
  }
  Outcome export_of(const std::string& name, bool all) {
    std::vector<std::string> args;
    if (all) args.push_back("--all");
    return support::run_command(cmd::export_command, path(name), support::real_file_options(),
                                args);
  }

  support::ScratchDir scratch_;
};

// A file with names of every kind export writes back as they are stored.
const std::vector<Stored> kRecords = {
    {0, 127, "Jos\xC3\xA9", "Mu\xC3\xB1oz",
     "Pe\xC3\xB1"
     "a"},
    {1, 254, "Borrado", "Uno", "Dos", 0},
    {2, 381, "Luis", "De la, Cruz", "O\"Hara"},  // home 0, two slots away
    {5, 5, "ABCDEFGHIJKLMNOPQRS", "x", ""},      // 19 bytes; an empty apmat
    {111, 1000, "Ana", "Perez", "Lopez"},
    {112, 1127, "Eva", "Paz", "Sol", 0},  // deleted
    {124, 251, "\xE2\x82\xAC", "Zo\xC3\xAB", "\xF0\x9F\x98\x80"},
};

TEST_F(ImportTest, RoundTripThroughExportAndExportAll) {
  write("origen.dat", file_image(kRecords));
  for (const bool all : {false, true}) {
    SCOPED_TRACE(all ? "export --all" : "export");
    const Outcome exported = export_of("origen.dat", all);
    ASSERT_EQ(exported.status, 0) << exported.err;
    const std::string copy = all ? "copia_all.dat" : "copia.dat";
    const Outcome r = import(copy, {"-"}, exported.out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "alumnos: " + path(copy) + ": agregados 5, sin cambios 0" +
                         (all ? ", omitidos por borrados 2" : "") + "\n");
    EXPECT_EQ(export_of(copy, false).out, export_of("origen.dat", false).out);
    // The live records stand where insertion puts them, deleted ones are not carried over.
    EXPECT_EQ(read(copy), file_image({kRecords[0],
                                      {1, 381, "Luis", "De la, Cruz", "O\"Hara"},
                                      kRecords[3],
                                      kRecords[4],
                                      kRecords[6]}));
  }
}

// Names a spreadsheet would take for a formula go out of export after an apostrophe and
// come back without it; a name that begins with an apostrophe keeps it.
TEST_F(ImportTest, NamesLikeFormulasComeBackAsTheyWere) {
  const std::vector<Stored> names = {
      {1, 1, "=1+1", "+34", "-x"}, {2, 2, "@SUMA", "'=x", "'Ana"}, {3, 3, "''", "'", "a'=b"}};
  write("origen.dat", file_image(names));
  for (const std::string delimiter : {",", ";", "tab"}) {
    SCOPED_TRACE(delimiter);
    const Outcome exported =
        support::run_command(cmd::export_command, path("origen.dat"), support::real_file_options(),
                             {"--all", "--delimiter=" + delimiter});
    ASSERT_EQ(exported.status, 0) << exported.err;
    fs::remove(path("copia.dat"));
    const Outcome r = import("copia.dat", {"-"}, exported.out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read("copia.dat"), file_image(names));
  }
  // Only one apostrophe comes off, and only before what export guards.
  const Outcome r = import("otra.dat", {"-"}, "ci,nombre,appat,apmat\n1,'''=x,'a,''\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("otra.dat"), file_image({{1, 1, "''=x", "'a", "'"}}));
}

TEST_F(ImportTest, RepeatedImportChangesNothing) {
  const std::string list = "ci,nombre,appat,apmat\n1000,Ana,Perez,Lopez\n127,Jose,Paz,Sol\n";
  ASSERT_EQ(import("alumno.dat", {"-"}, list).status, 0);
  const std::string once = read("alumno.dat");
  const Outcome again = import("alumno.dat", {"-"}, list);
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "alumnos: " + path("alumno.dat") + ": agregados 0, sin cambios 2\n");
  EXPECT_EQ(read("alumno.dat"), once);
}

TEST_F(ImportTest, ExportImportedIntoItsOwnFileChangesNothing) {
  // Names kept in code page 850 (0x82 e acute, 0xA4 n tilde) come out of export as UTF-8:
  // they are the same names, not conflicts.
  const std::string image = file_image({{0, 127, "Jos\x82", "Mu\xA4oz",
                                         "Pe\xC3\xB1"
                                         "a"},
                                        kRecords[4]});
  write("alumno.dat", image);
  const Outcome exported = export_of("alumno.dat", true);
  const Outcome r = import("alumno.dat", {"-"}, exported.out);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "alumnos: " + path("alumno.dat") + ": agregados 0, sin cambios 2\n");
  EXPECT_EQ(read("alumno.dat"), image);
}

// Names are stored composed (NFC); one stored decomposed by another program is the same
// name as its composed form, not a conflict.
TEST_F(ImportTest, NamesAreStoredComposedAndADecomposedStoredNameIsTheSame) {
  const std::string decomposed = "Jose\xCC\x81", composed = "Jos\xC3\xA9";
  ASSERT_EQ(
      import("nuevo.dat", {"-"}, "ci,nombre,appat,apmat\n127," + decomposed + ",a,b\n").status, 0);
  EXPECT_EQ(read("nuevo.dat"), file_image({{0, 127, composed, "a", "b"}}));

  const std::string image = file_image({{0, 127, decomposed, "Mun\xCC\x83oz", "b"}});
  write("alumno.dat", image);
  const Outcome r =
      import("alumno.dat", {"-"}, "ci,nombre,appat,apmat\n127," + composed + ",Mu\xC3\xB1oz,b\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "alumnos: " + path("alumno.dat") + ": agregados 0, sin cambios 1\n");
  EXPECT_EQ(read("alumno.dat"), image);
}

TEST_F(ImportTest, AnImportLeavesNoSideFileBehind) {
  write("alumno.dat", file_image({kRecords[4]}));
  const Outcome r = import("alumno.dat", {"-"}, "ci,nombre,appat,apmat\n5,Eva,Sol,Mar\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("alumno.dat"), file_image({{5, 5, "Eva", "Sol", "Mar"}, kRecords[4]}));
  // A cut import leaves the table as it was, so it needs no backup; its journal is gone.
  EXPECT_FALSE(std::filesystem::exists(path("alumno.dat.bak")));
  EXPECT_FALSE(std::filesystem::exists(path("alumno.dat.journal")));
}

TEST_F(ImportTest, TheFileIsCreatedAsTheAddScreenCreatesIt) {
  ASSERT_EQ(import("nuevo.dat", {"-"}, "ci,nombre,appat,apmat\n").status, 0);
  EXPECT_EQ(read("nuevo.dat"), std::string(support::kFileBytes, '\0'));
}

// Every refusal: each bad row told with its line, nothing written, the file as it was.
TEST_F(ImportTest, RefusalsNameEveryBadLineAndWriteNothing) {
  std::vector<Stored> nearly_full;  // slots 0 to 122 live, 123 and 124 never used
  for (int slot = 0; slot < 123; ++slot) {
    nearly_full.push_back(
        {slot, static_cast<std::uint32_t>(slot == 0 ? 127 : slot), "x", "y", "z"});
  }
  struct Case {
    const char* name;
    std::vector<Stored> file;  // empty: no file
    std::string list;
    std::string messages;  // after "alumnos: LIST:" on each line but the last
  } cases[] = {
      {"conflict with a live CI, the other rows good",
       {{111, 1000, "Ana", "Perez", "Lopez"}},
       "ci,nombre,appat,apmat\n5,a,b,c\n1000,Ana,Perez,Otra\n",
       "3: CI 1000 ya registrado con otros nombres (slot 111)\n"},
      {"a CI repeated in the list",
       {},
       "ci,nombre,appat,apmat\n5,a,b,c\n6,a,b,c\n5,a,b,c\n",
       "4: CI 5 repetido (ya en la linea 2)\n"},
      {"no room for all: the rows past the room are told", nearly_full,
       "ci,nombre,appat,apmat\n1000,a,b,c\n2000,a,b,c\n3000,a,b,c\n4000,a,b,c\n",
       "4: no hay lugar para el CI 3000: archivo lleno\n"
       "5: no hay lugar para el CI 4000: archivo lleno\n"},
      {"bad fields of several rows, on a missing file",
       {},
       "nombre,ci,apmat,appat\r\nAna,0,b,c\r\nLuis,x1,b,c\r\n" + std::string(20, 'n') +
           ",7,b,c\r\nok,8,b,c\r\n",
       "2: CI 0 no valido: marca un slot sin usar\n"
       "3: CI \"x1\" no valido: no es un numero decimal\n"
       "4: nombre de 20 bytes (19 como maximo)\n"},
      {"a header without the names",
       {{111, 1000, "Ana", "Perez", "Lopez"}},
       "ci,nombre\n1,a\n",
       "1: faltan columnas en la cabecera: appat (o apellido paterno, primer apellido), apmat (o "
       "apellido materno, segundo apellido)\n"},
      {"invisible characters and empty names (an empty apmat is a name)",
       {},
       "ci,nombre,appat,apmat\n1,A\u200Bna,b,c\n2,a,Pe\u202Erez,\uFEFF\n3,a,b,c\u2029\n"
       "4,,b,c\n5,a,,c\n6,a,b,\n",
       "2: nombre con el caracter invisible U+200B\n"
       "3: appat con el caracter invisible U+202E; apmat con el caracter invisible U+FEFF\n"
       "4: apmat con el caracter invisible U+2029\n"
       "5: nombre vacio\n"
       "6: appat vacio\n"},
      {"a quote left open, after a good row",
       {},
       "ci,nombre,appat,apmat\n1,a,b,c\n2,\"a,b,c\n",
       "3: comillas sin cerrar\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path("alumno.dat"));
    const std::string image = c.file.empty() ? "" : file_image(c.file);
    if (!c.file.empty()) write("alumno.dat", image);
    write("lista.csv", c.list);
    for (const bool dry : {false, true}) {
      std::vector<std::string> args = {path("lista.csv")};
      if (dry) args.insert(args.begin(), "--dry-run");
      const Outcome r = import("alumno.dat", args);
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(r.out, "");
      std::string want;
      std::size_t problems = 0;
      std::istringstream lines(c.messages);
      for (std::string line; std::getline(lines, line); ++problems) {
        want += "alumnos: " + path("lista.csv") + ":" + line + "\n";
      }
      want += "alumnos: " + path("alumno.dat") + ": nada importado (" + std::to_string(problems) +
              (problems == 1 ? " problema)\n" : " problemas)\n");
      EXPECT_EQ(r.err, want);
      EXPECT_EQ(fs::exists(path("alumno.dat")), !c.file.empty());
      if (!c.file.empty()) {
        EXPECT_EQ(read("alumno.dat"), image);
      }
    }
  }
}

// A thousand bad rows tell the first 20 and count the rest: the start of the trouble is
// what helps, and the summary still counts every one.
TEST_F(ImportTest, AtMostTwentyProblemsAreListedAndTheRestCounted) {
  std::string list = "ci,nombre,appat,apmat\n";
  for (int i = 0; i < 1000; ++i) {
    list += 'x';
    list += std::to_string(i);
    list += ",A,B,C\n";
  }
  const Outcome r = import("alumno.dat", {"-"}, list);
  EXPECT_EQ(r.status, 1);
  std::istringstream lines(r.err);
  std::vector<std::string> told;
  for (std::string line; std::getline(lines, line);) told.push_back(line);
  ASSERT_EQ(told.size(), 22u) << r.err;
  EXPECT_EQ(told[0].rfind("alumnos: -:2: ", 0), 0u) << told[0];
  EXPECT_EQ(told[19].rfind("alumnos: -:21: ", 0), 0u) << told[19];
  EXPECT_EQ(told[20], "alumnos: -: y 980 problemas mas sin listar");
  EXPECT_EQ(told[21], "alumnos: " + path("alumno.dat") + ": nada importado (1000 problemas)");
  EXPECT_FALSE(fs::exists(path("alumno.dat")));
}

TEST_F(ImportTest, ExactlyTheRoomLeftIsEnough) {
  std::vector<Stored> records;
  for (int slot = 0; slot < 123; ++slot) {
    records.push_back({slot, static_cast<std::uint32_t>(slot == 0 ? 127 : slot), "x", "y", "z"});
  }
  write("alumno.dat", file_image(records));
  const Outcome r =
      import("alumno.dat", {"-"}, "ci,nombre,appat,apmat\n1000,a,b,c\n2000,a,b,c\n5,x,y,z\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "alumnos: " + path("alumno.dat") + ": agregados 2, sin cambios 1\n");
  records.push_back({123, 1000, "a", "b", "c"});  // home 111, probes to the first free slot
  records.push_back({124, 2000, "a", "b", "c"});  // home 95
  EXPECT_EQ(read("alumno.dat"), file_image(records));
}

TEST_F(ImportTest, DryRunChecksAndCountsWithoutWriting) {
  const std::string image = file_image({{111, 1000, "Ana", "Perez", "Lopez"}});
  write("alumno.dat", image);
  const Outcome r = import("alumno.dat", {"--dry-run", "-"},
                           "ci,nombre,appat,apmat\n1000,Ana,Perez,Lopez\n5,a,b,c\n6,a,b,c\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "alumnos: " + path("alumno.dat") +
                       ": se agregarian 2, sin cambios 1 (prueba: nada escrito)\n");
  EXPECT_EQ(read("alumno.dat"), image);
  EXPECT_FALSE(fs::exists(path("falta.dat")));
  EXPECT_EQ(import("falta.dat", {"--dry-run", "-"}, "ci,nombre,appat,apmat\n5,a,b,c\n").status, 0);
  EXPECT_FALSE(fs::exists(path("falta.dat")));
}

TEST_F(ImportTest, ADeletedStudentAwayFromHomeIsAddedAgainInItsSlot) {
  // 254 (home 0) deleted in slot 1, behind 127 live at home.
  write("alumno.dat", file_image({{0, 127, "a", "b", "c"}, {1, 254, "Viejo", "X", "Y", 0}}));
  const Outcome r = import("alumno.dat", {"-"}, "ci,nombre,appat,apmat\n254,Nuevo,P,Q\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read("alumno.dat"), file_image({{0, 127, "a", "b", "c"}, {1, 254, "Nuevo", "P", "Q"}}));
}

// A list is read whole before anything is written: a read that fails part-way, after a
// good header and row, imports nothing, and says so.
TEST_F(ImportTest, AListWhoseReadingFailsImportsNothing) {
  const std::string image = file_image({{111, 1000, "Ana", "Perez", "Lopez"}});
  write("alumno.dat", image);
  const std::string list = "ci,nombre,appat,apmat\n5,a,b,c\n6,d,e,f\n";
  support::StringInput in = support::StringInput::failing_after(list, list.find('6'));
  const Outcome r = support::run_command(cmd::import_command, path("alumno.dat"),
                                         support::real_file_options(), {"-"}, in);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "alumnos: -: no se puede leer la entrada estandar: error de entrada/salida\n");
  EXPECT_EQ(read("alumno.dat"), image);
}

// At most 16 MiB of list: that much is read (here a header and empty lines), a byte more
// is refused before the student file is opened.
TEST_F(ImportTest, AListOfMoreThan16MiBIsRefused) {
  const std::string header = "ci,nombre,appat,apmat\n";
  std::string list = header + std::string((std::size_t{16} << 20) - header.size(), '\n');
  const Outcome whole = import("alumno.dat", {"-"}, list);
  EXPECT_EQ(whole.status, 0) << whole.err;
  EXPECT_EQ(whole.err, "alumnos: " + path("alumno.dat") + ": agregados 0, sin cambios 0\n");
  ASSERT_TRUE(fs::remove(path("alumno.dat")));
  list += '\n';
  const Outcome longer = import("alumno.dat", {"-"}, list);
  EXPECT_EQ(longer.status, 1);
  EXPECT_EQ(longer.err, "alumnos: -: lista demasiado larga (mas de 16 MiB)\n");
  EXPECT_FALSE(fs::exists(path("alumno.dat")));
}

TEST_F(ImportTest, UsageErrors) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, {"a.csv", "b.csv"}, {"--dry-run"}, {"--seco", "-"}}) {
    const Outcome r = import("alumno.dat", args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err.rfind("alumnos: ", 0), 0u);
    EXPECT_FALSE(fs::exists(path("alumno.dat")));
  }
}

}  // namespace
