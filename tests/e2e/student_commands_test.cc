// The commands over students as processes of the real program: a journey for each (its
// output, its status, and the file's bytes after it), commands racing each other on one
// file, and a command racing the add screen in tmux.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "e2e/command.h"
#include "e2e/records.h"
#include "e2e/tmux.h"
#include "support/scratch_dir.h"

namespace {

namespace fs = std::filesystem;
using support::file_image;
using support::Stored;

class StudentCommandsProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.dir();
  }

  void write(const std::string& bytes) { ASSERT_TRUE(scratch_.write("alumno.dat", bytes)); }
  std::string read() const { return scratch_.read("alumno.dat"); }
  e2e::CommandResult run(const std::vector<std::string>& args) {
    return e2e::run_command(dir_, args);
  }
  // The status, then what was written, for a failure message.
  static std::string told(const e2e::CommandResult& r) {
    return "status " + std::to_string(r.status) + "\nstdout:\n" + r.out + "stderr:\n" + r.err;
  }

  support::ScratchDir scratch_;
  fs::path dir_;
};

const Stored kAna = {111, 1000, "Ana", "Perez", "Lopez"};
const Stored kJose = {0, 127, "Jos\x82", "Mu\xA4oz", "Peña"};  // code page 850 and UTF-8

TEST_F(StudentCommandsProcess, AddCreatesTheFileAndStoresQuietly) {
  const auto r = run({"add", "1000", "Ana", "Perez", "Lopez"});
  EXPECT_EQ(r.status, 0) << told(r);
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_TRUE(read() == file_image({kAna}))
      << e2e::describe_differences(read(), file_image({kAna}));
  const auto again = run({"add", "1000", "Otra", "X", "Y"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "alumnos: alumno.dat: CI 1000 ya existe\n");
}

// Two registers and one that is missing, read by the program: each row names its
// register, the missing one is told, the status is 1; a command that changes a register
// refuses the second -f.
TEST_F(StudentCommandsProcess, SeveralRegistersAreReadOneAfterAnother) {
  ASSERT_TRUE(scratch_.write("1a.dat", file_image({kAna})));
  ASSERT_TRUE(scratch_.write("1b.dat", file_image({kJose})));
  const auto r = run({"-f", "1a.dat", "-f", "falta.dat", "--file=1b.dat", "list"});
  EXPECT_EQ(r.status, 1) << told(r);
  EXPECT_EQ(r.out,
            "Archivo    CI  Apellido paterno  Apellido materno  Nombre\n"
            "1b.dat    127  Muñoz             Peña              José\n"
            "1a.dat   1000  Perez             Lopez             Ana\n"
            "2 alumnos\n");
  EXPECT_EQ(r.err, "alumnos: falta.dat: no existe el archivo\n");
  const auto changing = run({"-f", "1a.dat", "-f", "1b.dat", "delete", "1000"});
  EXPECT_EQ(changing.status, 2);
  EXPECT_EQ(changing.out, "");
  EXPECT_EQ(changing.err,
            "alumnos: delete cambia el registro: -f admite uno solo\n"
            "alumnos: Pruebe 'alumnos delete --help' para mas informacion.\n");
  EXPECT_EQ(scratch_.read("1a.dat"), file_image({kAna}));
}

TEST_F(StudentCommandsProcess, ShowGivesTheRecordAndTellsAMissingOne) {
  write(file_image({kAna, kJose}));
  auto r = run({"show", "127"});
  EXPECT_EQ(r.status, 0) << told(r);
  EXPECT_EQ(r.out,
            "Numero CI        : 127\nNombre           : José\nApellido Paterno : Muñoz\n"
            "Apellido Materno : Peña\n");
  r = run({"-f", "alumno.dat", "show", "--format=jsonl", "01000"});
  EXPECT_EQ(r.out, R"({"ci":1000,"nombre":"Ana","appat":"Perez","apmat":"Lopez"})"
                   "\n");
  r = run({"show", "5"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "alumnos: alumno.dat: CI 5 no existe\n");
  r = run({"show", "x"});
  EXPECT_EQ(r.status, 2);
}

TEST_F(StudentCommandsProcess, FindIgnoresCaseAndAccentsAndExitsOneWhenNoneMatches) {
  write(file_image({kAna, kJose}));
  auto r = run({"find", "MUNOZ", "jose"});
  EXPECT_EQ(r.status, 0) << told(r);
  EXPECT_EQ(r.out,
            " CI  Apellido paterno  Apellido materno  Nombre\n"
            "127  Muñoz             Peña              José\n"
            "1 alumno\n");
  r = run({"find", "nadie"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "alumnos: alumno.dat: ningun alumno coincide\n");
}

TEST_F(StudentCommandsProcess, ListGivesTheClassInOrderAndItsExportLines) {
  write(file_image({kAna, kJose, {1, 254, "Borrado", "Uno", "Dos", 0}}));
  auto r = run({"list"});
  EXPECT_EQ(r.status, 0) << told(r);
  EXPECT_EQ(r.out,
            "  CI  Apellido paterno  Apellido materno  Nombre\n"
            " 127  Muñoz             Peña              José\n"
            "1000  Perez             Lopez             Ana\n"
            "2 alumnos\n");
  r = run({"list", "--sort=ci", "--all", "--format=csv"});
  EXPECT_EQ(r.out,
            "slot,ci,nombre,appat,apmat,borrado\r\n0,127,José,Muñoz,Peña,1\r\n"
            "1,254,Borrado,Uno,Dos,0\r\n111,1000,Ana,Perez,Lopez,1\r\n");
}

TEST_F(StudentCommandsProcess, EditDeleteAndUndeleteChangeOnlyTheirBytes) {
  write(file_image({kAna}));
  auto r = run({"edit", "1000", "--appat=Gómez"});
  EXPECT_EQ(r.status, 0) << told(r);
  const Stored edited = {111, 1000, "Ana", "Gómez", "Lopez"};
  EXPECT_TRUE(read() == file_image({edited}));
  r = run({"delete", "1000"});
  EXPECT_EQ(r.status, 0) << told(r);
  Stored deleted = edited;
  deleted.borrado = 0;
  EXPECT_TRUE(read() == file_image({deleted}));
  r = run({"delete", "1000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "alumnos: alumno.dat: CI 1000 ya esta borrado\n");
  r = run({"undelete", "1000"});
  EXPECT_EQ(r.status, 0) << told(r);
  EXPECT_TRUE(read() == file_image({edited}));
  r = run({"undelete", "1000"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "alumnos: alumno.dat: CI 1000 ya esta vivo (slot 111)\n");
}

TEST_F(StudentCommandsProcess, EveryCommandHasItsHelpAndTheProgramsHelpListsIt) {
  const auto help = run({"--help"});
  for (const char* name : {"show", "find", "list", "add", "delete", "edit", "undelete"}) {
    const auto r = run({name, "--help"});
    EXPECT_EQ(r.status, 0) << name;
    // The commands that only read take -f more than once.
    const bool reads = std::string_view(name) == "show" || std::string_view(name) == "find" ||
                       std::string_view(name) == "list";
    EXPECT_EQ(
        r.out.rfind(std::string("Uso: alumnos [-f ARCHIVO]") + (reads ? "... " : " ") + name, 0),
        0u)
        << r.out;
    EXPECT_NE(help.out.find(std::string("\n  ") + name + " "), std::string::npos) << name;
  }
}

// Many commands at once on one file: each add of a CI with the same home slot lands in a
// slot of its own, and of many adds of one CI exactly one stores it.
TEST_F(StudentCommandsProcess, CommandsRacingOnOneFileLoseNothingAndStoreNothingTwice) {
  write(file_image({}));
  const std::string file = (dir_ / "alumno.dat").string();
  constexpr int kRacers = 8;
  std::vector<e2e::CommandResult> results(kRacers * 2);
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers * 2; ++i) {
    // Each process in a folder of its own (its .stdout and .stderr), on the shared file.
    const fs::path own = dir_ / ("racer" + std::to_string(i));
    fs::create_directory(own);
    racers.emplace_back([&, i, own] {
      const std::string ci = i < kRacers ? std::to_string(1000 + 127 * i) : "5";
      std::string nombre = std::to_string(i);
      nombre.insert(nombre.begin(), 'N');  // not "N" + ...: GCC 12 warns of a false overlap
      results[i] = e2e::run_command(own, {"-f", file, "add", ci, nombre, "P", "M"});
    });
  }
  for (std::thread& t : racers) t.join();
  int stored_five = 0;
  for (int i = 0; i < kRacers * 2; ++i) {
    if (i < kRacers) {
      EXPECT_EQ(results[i].status, 0) << told(results[i]);
    } else if (results[i].status == 0) {
      ++stored_five;
    } else {
      EXPECT_EQ(results[i].err, "alumnos: " + file + ": CI 5 ya existe\n") << told(results[i]);
    }
  }
  EXPECT_EQ(stored_five, 1);
  const auto check = run({"check"});
  EXPECT_EQ(check.status, 0) << told(check);
  EXPECT_NE(check.out.find("correcto (9 vivos"), std::string::npos) << check.out;
  const auto list = run({"list", "--sort=ci", "--format=csv"});
  for (int i = 0; i < kRacers; ++i) {
    std::string line = std::to_string(1000 + 127 * i);
    line.insert(line.begin(), '\n');  // not "\n" + ...: GCC 12 warns of a false overlap
    line += ",N" + std::to_string(i) + ",";
    EXPECT_NE(list.out.find(line), std::string::npos) << list.out;
  }
}

// A command between the add screen's entries and its store: the screen's student and the
// command's, of one home slot, both stored, each in a slot of its own.
class CommandAndScreen : public e2e::SessionTest {};

TEST_F(CommandAndScreen, AnAddFromTheCommandLineWhileTheAddScreenStoresLosesNeither) {
  auto& s = session();
  ASSERT_TRUE(s.write_file("alumno.dat", file_image({})));
  ASSERT_TRUE(e2e::start_at_menu(s));
  ASSERT_TRUE(s.send_text("A"));
  const e2e::Student screen = {"1000", "Ana", "Perez", "Lopez"};
  const std::string* entries[3] = {&screen.ci, &screen.nombre, &screen.appat};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(e2e::wait_screen(s, e2e::add_screen(screen, i), "the add screen's next entry"));
    ASSERT_TRUE(e2e::type_line(s, *entries[i]));
  }
  ASSERT_TRUE(e2e::wait_screen(s, e2e::add_screen(screen, 3), "the add screen's last entry"));
  // The last entry goes in while a command adds another student of the same home slot.
  const std::string file = s.dir() + "/alumno.dat";
  e2e::CommandResult added;
  std::thread command([&] {
    added = e2e::run_command(s.aux_dir(), {"-f", file, "add", "1127", "Eva", "Diaz", "Ruiz"});
  });
  ASSERT_TRUE(e2e::type_line(s, screen.apmat));
  command.join();
  EXPECT_EQ(added.status, 0) << added.err;
  ASSERT_TRUE(e2e::wait_add_question(s, screen));
  ASSERT_TRUE(s.send_text("N"));
  ASSERT_TRUE(e2e::wait_menu(s));
  ASSERT_TRUE(e2e::quit_from_menu(s));
  const auto shown =
      e2e::run_command(s.aux_dir(), {"-f", file, "list", "--sort=ci", "--all", "--format=csv"});
  // Whichever came first has the home slot 111, the other the next one.
  EXPECT_TRUE(shown.out ==
                  "slot,ci,nombre,appat,apmat,borrado\r\n"
                  "111,1000,Ana,Perez,Lopez,1\r\n112,1127,Eva,Diaz,Ruiz,1\r\n" ||
              shown.out ==
                  "slot,ci,nombre,appat,apmat,borrado\r\n"
                  "112,1000,Ana,Perez,Lopez,1\r\n111,1127,Eva,Diaz,Ruiz,1\r\n")
      << shown.out;
}

}  // namespace
