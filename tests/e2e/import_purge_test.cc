// import and purge as whole processes of the real program, without a terminal: exit
// statuses, the messages on standard error, and the file's bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/command.h"
#include "e2e/records.h"
#include "e2e/tmux.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using e2e::journal_bytes;
using support::file_image;
using support::Stored;

using Result = e2e::CommandResult;

class ImportPurgeProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.dir();
  }

  void write(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(scratch_.write(name, bytes));
  }
  std::string read(const std::string& name) const { return scratch_.read(name); }
  bool exists(const std::string& name) const { return fs::exists(dir_ / name); }

  // The program as a command in the test's folder, standard input from the folder's file
  // `input` (/dev/null when empty).
  Result run(const std::vector<std::string>& args, const std::string& input = "") {
    return e2e::run_command(dir_, args, input.empty() ? "" : (dir_ / input).string());
  }

  support::ScratchDir scratch_;
  fs::path dir_;
};

const std::string kList =
    "ci,nombre,appat,apmat\r\n"
    "1000,Ana,Perez,Lopez\r\n"
    "127,\"Jos\xC3\xA9, Mar\xC3\xAD"
    "a\",Mu\xC3\xB1oz,\"O\"\"Neil\"\r\n"
    "254,Luis,Rey,Diaz\r\n";

TEST_F(ImportPurgeProcess, ImportFromStdinCreatesTheFileThenExportGivesTheListBack) {
  write("lista.csv", kList);
  const Result r = run({"-f", "nuevo.dat", "import", "-"}, "lista.csv");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "alumnos: nuevo.dat: agregados 3, sin cambios 0\n");
  EXPECT_EQ(read("nuevo.dat"), file_image({{111, 1000, "Ana", "Perez", "Lopez"},
                                           {0, 127,
                                            "Jos\xC3\xA9, Mar\xC3\xAD"
                                            "a",
                                            "Mu\xC3\xB1oz", "O\"Neil"},
                                           {1, 254, "Luis", "Rey", "Diaz"}}));
  const Result e = run({"-f", "nuevo.dat", "export"});
  EXPECT_EQ(e.status, 0);
  EXPECT_EQ(e.out,
            "ci,nombre,appat,apmat\r\n"
            "127,\"Jos\xC3\xA9, Mar\xC3\xAD"
            "a\",Mu\xC3\xB1oz,\"O\"\"Neil\"\r\n"
            "254,Luis,Rey,Diaz\r\n"
            "1000,Ana,Perez,Lopez\r\n");
  // Again: nothing changes.
  const std::string before = read("nuevo.dat");
  const Result again = run({"-f", "nuevo.dat", "import", "lista.csv"});
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(again.err, "alumnos: nuevo.dat: agregados 0, sin cambios 3\n");
  EXPECT_EQ(read("nuevo.dat"), before);
}

TEST_F(ImportPurgeProcess, ABadListWritesNothingAndNamesEveryBadLine) {
  const std::string image = file_image({{111, 1000, "Ana", "Perez", "Lopez"}});
  write("alumno.dat", image);
  write("lista.csv",
        "ci,nombre,appat,apmat\n"
        "1000,Ana,Perez,Otro\n"
        "5,ok,ok,ok\n"
        "0,a,b,c\n");
  const Result r = run({"import", "lista.csv"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "alumnos: lista.csv:2: CI 1000 ya registrado con otros nombres (slot 111)\n"
            "alumnos: lista.csv:4: CI 0 no valido: marca un slot sin usar\n"
            "alumnos: alumno.dat: nada importado (2 problemas)\n");
  EXPECT_EQ(read("alumno.dat"), image);
  // A refused list never creates a missing file; a dry run neither.
  EXPECT_EQ(run({"-f", "falta.dat", "import", "lista.csv"}).status, 1);
  write("bien.csv", "ci,nombre,appat,apmat\n5,a,b,c\n");
  const Result dry = run({"-f", "falta.dat", "import", "--dry-run", "bien.csv"});
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.err, "alumnos: falta.dat: se agregarian 1, sin cambios 0 (prueba: nada escrito)\n");
  EXPECT_FALSE(exists("falta.dat"));
}

TEST_F(ImportPurgeProcess, UsageErrorsAndAMissingListFile) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"import"},
                                               {"import", "a.csv", "b.csv"},
                                               {"import", "--nada", "a"},
                                               {"purge", "sobra"}}) {
    const Result r = run(args);
    EXPECT_EQ(r.status, 2) << args.back();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("alumnos: ", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nalumnos: "), std::string::npos) << "a line pointing at --help";
  }
  const Result missing = run({"import", "no-hay.csv"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "alumnos: no-hay.csv: no existe el archivo\n");
}

// A list that cannot be read (here a folder, given by name or as standard input, and a
// closed standard input) is a failure on the list, said as what it is, and nothing is
// written.
TEST_F(ImportPurgeProcess, AListThatCannotBeReadIsAFailureOnTheList) {
  const std::string image = file_image({{111, 1000, "Ana", "Perez", "Lopez"}});
  write("alumno.dat", image);
  fs::create_directory(dir_ / "carpeta");
  const Result named = run({"import", "carpeta"});
  EXPECT_EQ(named.status, 1);
  EXPECT_EQ(named.err, "alumnos: carpeta: es un directorio\n");
  const Result piped = run({"import", "-"}, "carpeta");
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, "alumnos: -: no se puede leer la entrada estandar: es un directorio\n");
  const Result closed =
      e2e::run_process({"/bin/sh", "-c", "exec \"$0\" import - <&-", ALUMNOS_BINARY}, dir_);
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "alumnos: -: entrada estandar cerrada\n");
  EXPECT_EQ(read("alumno.dat"), image);
}

// A FIFO as the student file is refused by every command at once, in words.
TEST_F(ImportPurgeProcess, AFifoAsTheStudentFileIsNotARegularFileForEveryCommand) {
  ASSERT_EQ(mkfifo((dir_ / "fifo.dat").c_str(), 0600), 0);
  write("lista.csv", kList);
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"export"}, {"check"}, {"import", "lista.csv"}, {"purge"}}) {
    std::vector<std::string> words = {"-f", "fifo.dat"};
    words.insert(words.end(), args.begin(), args.end());
    const Result r = run(words);
    EXPECT_EQ(r.status, 1) << args[0];
    EXPECT_EQ(r.err, "alumnos: fifo.dat: no es un archivo regular\n") << args[0];
  }
}

TEST_F(ImportPurgeProcess, PurgeFreesDeletedSlotsKeepsABackupAndLeavesNoJournal) {
  const std::vector<Stored> before = {
      {0, 127, "Borrado", "A", "B", 0},  // deleted at home 0
      {1, 254, "Luis", "Rey", "Diaz"},   // home 0, one slot away
      {111, 1000, "Ana", "Perez", "Lopez"},
      {112, 1127, "Eva", "Paz", "Sol", 0},
  };
  write("alumno.dat", file_image(before));
  const Result r = run({"purge"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // The backup is named as the file was given.
  EXPECT_EQ(r.err, "alumnos: alumno.dat: conservados 2, liberados 2 (copia en alumno.dat.bak)\n");
  EXPECT_EQ(read("alumno.dat"),
            file_image({{0, 254, "Luis", "Rey", "Diaz"}, {111, 1000, "Ana", "Perez", "Lopez"}}));
  EXPECT_EQ(read("alumno.dat.bak"), file_image(before));
  EXPECT_FALSE(exists("alumno.dat.journal"));
  const Result check = run({"check"});
  EXPECT_EQ(check.status, 0) << check.out;
  // Through a symbolic link the backup stands beside the file the link leads to, and is
  // named by its real path.
  write("alumno.dat", file_image(before));
  fs::create_symlink("alumno.dat", dir_ / "enlace.dat");
  const Result linked = run({"-f", "enlace.dat", "purge"});
  EXPECT_EQ(linked.status, 0) << linked.err;
  EXPECT_EQ(linked.err, "alumnos: enlace.dat: conservados 2, liberados 2 (copia en " +
                            fs::canonical(dir_).string() + "/alumno.dat.bak)\n");
  EXPECT_FALSE(exists("enlace.dat.bak"));
  // A purge of a missing file is a failure.
  const Result missing = run({"-f", "falta.dat", "purge"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "alumnos: falta.dat: no existe el archivo\n");
}

TEST_F(ImportPurgeProcess, AReadCommandReadsAPurgeCutOffAsFinishedAndTheNextWriterEndsIt) {
  const std::string before = file_image({{0, 127, "Borrado", "A", "B", 0},
                                         {1, 254, "Luis", "Rey", "Diaz"},
                                         {124, 251, "Otro", "C", "D", 0}});
  const std::string after = file_image({{0, 254, "Luis", "Rey", "Diaz"}});
  // Cut in the middle of the table's write, which the disk keeps in 512-byte blocks in any
  // order: the first block new, the last (slot 124) still old.
  const std::string torn = after.substr(0, 512) + before.substr(512);
  write("alumno.dat", torn);
  write("alumno.dat.journal", journal_bytes((dir_ / "alumno.dat").string(), before, after));
  const Result r = run({"export"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "ci,nombre,appat,apmat\r\n254,Luis,Rey,Diaz\r\n");
  EXPECT_EQ(read("alumno.dat"), torn) << "a reader wrote";
  EXPECT_TRUE(exists("alumno.dat.journal"));
  EXPECT_EQ(run({"purge"}).status, 0);
  EXPECT_EQ(read("alumno.dat"), after);
  EXPECT_FALSE(exists("alumno.dat.journal"));

  // A journal cut off while it was written is passed over by a reader, dropped by the next
  // writer, and the table left as it was.
  write("alumno.dat", before);
  const std::string journal = journal_bytes((dir_ / "alumno.dat").string(), before, after);
  write("alumno.dat.journal", journal.substr(0, journal.size() - 100));
  const Result c = run({"check"});
  EXPECT_EQ(c.status, 0) << c.out;
  EXPECT_EQ(read("alumno.dat"), before);
  EXPECT_TRUE(exists("alumno.dat.journal"));
  EXPECT_EQ(run({"purge"}).status, 0);
  EXPECT_EQ(read("alumno.dat"), after);
  EXPECT_FALSE(exists("alumno.dat.journal"));
}

}  // namespace
