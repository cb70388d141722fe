// The command line in process: which options start the screens on which file, the help,
// the version, the usage errors, and the choice of a command from the table.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "support/command_run.h"
#include "support/faulty_file_system.h"
#include "support/string_streams.h"

using studentfile::FileOptions;

namespace {

struct Outcome : support::Outcome {
  std::optional<std::string> screens_file;  // the file the screens were started on, if they were
};

// Runs the command line `alumnos ARGS...`, with the screens replaced by a stand-in that
// records its file and returns `screens_status`.
Outcome run(const std::vector<std::string>& args, int screens_status = 0) {
  // `words` owns the characters argv points into, so it must be complete before the first pointer
  // is taken: a later insertion could move the strings and leave the pointers dangling.
  std::vector<std::string> words = {"alumnos"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // By reference, because a copy would die at the end of each turn and leave its pointer dangling.
  for (std::string& w : words) argv.push_back(w.data());
  // The null that C promises at argv[argc]. It is not counted, since argc comes from `words`: for
  // {"-f", "x.dat"} argc is 3 and argv has 4 entries.
  argv.push_back(nullptr);

  Outcome r;
  static_cast<support::Outcome&>(r) =
      support::run_on_strings([&](cmd::Input& in, cmd::Output& out, cmd::Output& err) {
        return app::run_command_line(static_cast<int>(words.size()), argv.data(),
                                     support::real_file_options(), in, out, err,
                                     [&](const std::string& file, const FileOptions&) {
                                       r.screens_file = file;
                                       return screens_status;
                                     });
      });
  return r;
}

// The words of a command line, for test names and failure messages.
std::string joined(const std::vector<std::string>& args) {
  // Each word is quoted so that an empty one can be seen: {"-f", ""} gives '-f' ''.
  std::string text;
  for (const std::string& a : args) {
    if (!text.empty()) text += ' ';
    text += "'" + a + "'";
  }
  return text.empty() ? "(none)" : text;
}

// The line after a usage error: the program's help, or a command's own.
std::string help_line(const std::string& command = "") {
  return "alumnos: Pruebe 'alumnos " + (command.empty() ? "" : command + " ") +
         "--help' para mas informacion.\n";
}

// The expected help comes from print_usage itself, so comparing with it checks where the help
// goes, not what it says; HelpNamesEveryOptionAndEveryCommandOfTheTable checks the contents.
std::string usage_text() {
  support::StringOutput out;
  app::print_usage(out);
  return out.str();
}

// ---- The screens ----

struct ScreensCase {
  std::vector<std::string> args;
  std::string file;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ScreensCase.
void PrintTo(const ScreensCase& c, std::ostream* os) { *os << joined(c.args); }

class Screens : public ::testing::TestWithParam<ScreensCase> {};

TEST_P(Screens, StartOnTheChosenFileAndNothingIsPrinted) {
  const Outcome r = run(GetParam().args);
  // ASSERT, not EXPECT: the next line dereferences the optional, which is undefined when it is
  // empty.
  ASSERT_TRUE(r.screens_file.has_value());
  EXPECT_EQ(*r.screens_file, GetParam().file);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
}

// With no -f the file is alumno.dat. The last row shows that the word after -f is its value even
// when it is a command's name: the screens start on a file called export and no command runs.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, Screens,
    ::testing::Values(ScreensCase{{}, "alumno.dat"}, ScreensCase{{"-f", "otro.dat"}, "otro.dat"},
                      ScreensCase{{"-fotro.dat"}, "otro.dat"},
                      ScreensCase{{"--file=dir/x.dat"}, "dir/x.dat"},
                      ScreensCase{{"--file", "/abs/x.dat"}, "/abs/x.dat"},
                      ScreensCase{{"--fi=x.dat"}, "x.dat"},  // abbreviated, as getopt allows
                      ScreensCase{{"-f", "-"}, "-"},         // a value, however it looks
                      ScreensCase{{"-f", "export"}, "export"}));

TEST(CommandLine, TheScreensExitStatusIsTheProgramsStatus) {
  EXPECT_EQ(run({}, 1).status, 1);
  EXPECT_EQ(run({"-f", "x.dat"}, 0).status, 0);
}

// ---- Help and version ----

TEST(CommandLine, HelpGoesToStdoutWithStatusZeroWhateverFollowsIt) {
  const std::string usage = usage_text();
  // The first element names its type because a bare nested brace list gives the loop nothing to
  // deduce from; the others convert to it. The last row would be a usage error if the words after
  // -h were still judged, so status 0 shows that the help option settles the outcome.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--help"},
                                               {"-h"},
                                               {"--he"},
                                               {"-f", "x.dat", "--help"},
                                               {"--help", "export"},
                                               {"-h", "nonsense", "--bogus"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << args.front();
    EXPECT_EQ(r.out, usage) << args.front();
    EXPECT_EQ(r.err, "") << args.front();
    EXPECT_FALSE(r.screens_file.has_value()) << args.front();
  }
}

TEST(CommandLine, HelpNamesEveryOptionAndEveryCommandOfTheTable) {
  const std::string usage = usage_text();
  // rfind with position 0 can match only at the very start, so this checks how the usage begins.
  EXPECT_EQ(usage.rfind("Uso: alumnos [-f ARCHIVO]\n", 0), 0u) << usage;
  for (const char* option : {"-f, --file=ARCHIVO", "-h, --help", "--version"}) {
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  }
  ASSERT_FALSE(cmd::commands().empty());
  for (const cmd::Command& c : cmd::commands()) {
    const std::string line = std::string("  ") + c.name + (*c.arguments ? " " : "") + c.arguments;
    // The newline ties the match to the start of a line, and the closing space keeps a longer word
    // from passing for the name or its arguments.
    const auto at = usage.find("\n" + line + " ");
    ASSERT_NE(at, std::string::npos) << c.name << "\n" << usage;
    // `at` is the newline before the row, so the search for the row's end starts one further on;
    // from `at` it would find that same newline and leave an empty piece.
    const auto end = usage.find('\n', at + 1);
    EXPECT_NE(usage.substr(at, end - at).find(c.summary), std::string::npos) << c.name;
  }
  // Every line fits an 80-column terminal.
  std::istringstream lines(usage);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

TEST(CommandLine, VersionIsTheProjectVersion) {
  for (const char* option : {"--version", "--vers"}) {
    const Outcome r = run({option});
    EXPECT_EQ(r.status, 0);
    // The copyright line names the holders of debian/copyright.
    EXPECT_EQ(r.out, std::string("alumnos ") + ALUMNOS_VERSION +
                         "\nCopyright (C) 2026 alumnos maintainers\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(CommandLine, HelpThatCannotBeWrittenFails) {
  // The call is built by hand because run() has no way to ask for an output that fails. The
  // strings are writable locals, as argv holds char*.
  std::string name = "alumnos", option = "--help";
  char* argv[] = {name.data(), option.data(), nullptr};
  support::StringInput in;
  support::StringOutput out = support::StringOutput::failing();
  support::StringOutput err;
  EXPECT_EQ(app::run_command_line(2, argv, support::real_file_options(), in, out, err,
                                  [](const std::string&, const FileOptions&) { return 0; }),
            1);
  EXPECT_EQ(err.str(), "alumnos: no se pudo escribir la salida\n");
}

// ---- Usage errors ----

struct UsageCase {
  std::vector<std::string> args;
  std::string message;  // the first line, after "alumnos: "
  std::string help;     // the command whose help the second line points at; "" the program's
};

void PrintTo(const UsageCase& c, std::ostream* os) { *os << joined(c.args); }

class UsageError : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageError, OneLineAndAPointerToTheHelpOnStderrNothingOnStdoutStatusTwo) {
  const Outcome r = run(GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  // The whole text is compared. For {"export", "extra"} it is the line "alumnos: export no admite
  // operandos: 'extra'" and then the one pointing at 'alumnos export --help', and nothing more.
  EXPECT_EQ(r.err, "alumnos: " + GetParam().message + "\n" + help_line(GetParam().help));
  EXPECT_FALSE(r.screens_file.has_value());
}

// The messages name a long option in full and without its value: "--fi" is reported as '--file'
// and "--bogus=1" as '--bogus'. Command names are case sensitive, so EXPORT is unknown. After "--"
// a word is an operand whatever it looks like, so {"export", "--", "--all"} is refused for its
// operand and not read as the option --all.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageError,
    ::testing::Values(
        UsageCase{{"-x"}, "opcion no valida: '-x'", ""},
        UsageCase{{"--bogus"}, "opcion no reconocida: '--bogus'", ""},
        UsageCase{{"--bogus=1"}, "opcion no reconocida: '--bogus'", ""},
        UsageCase{{"-f"}, "la opcion '-f' requiere un argumento", ""},
        UsageCase{{"--file"}, "la opcion '--file' requiere un argumento", ""},
        UsageCase{{"--fi"}, "la opcion '--file' requiere un argumento", ""},
        UsageCase{{"-f", ""}, "el nombre de ARCHIVO esta vacio", ""},
        UsageCase{{"--help=yes"}, "la opcion '--help' no admite argumento", ""},
        UsageCase{{"--version=2"}, "la opcion '--version' no admite argumento", ""},
        UsageCase{{"frobnicate"}, "orden desconocida: 'frobnicate'", ""},
        UsageCase{{"EXPORT"}, "orden desconocida: 'EXPORT'", ""},
        UsageCase{{"-"}, "orden desconocida: '-'", ""},
        // The screens, and a command that changes its register, take one -f; a name
        // given twice is refused whatever the command.
        UsageCase{{"-f", "a.dat", "-f", "b.dat"},
                  "las pantallas usan un solo archivo: -f admite uno",
                  ""},
        UsageCase{{"-f", "a.dat", "-f", "a.dat", "list"},
                  "el archivo 'a.dat' se dio dos veces con -f",
                  "list"},
        UsageCase{{"-f", "a.dat", "--file=b.dat", "delete", "5"},
                  "delete cambia el registro: -f admite uno solo",
                  "delete"},
        UsageCase{{"-f", "a.dat", "-f", "b.dat", "add", "5", "A", "B", "C"},
                  "add cambia el registro: -f admite uno solo",
                  "add"},
        UsageCase{{"-f", "a.dat", "-f", "b.dat", "edit", "5", "--nombre=A"},
                  "edit cambia el registro: -f admite uno solo",
                  "edit"},
        UsageCase{{"-f", "a.dat", "-f", "b.dat", "undelete", "5"},
                  "undelete cambia el registro: -f admite uno solo",
                  "undelete"},
        UsageCase{{"-f", "a.dat", "-f", "b.dat", "import", "-"},
                  "import cambia el registro: -f admite uno solo",
                  "import"},
        UsageCase{{"-f", "a.dat", "-f", "b.dat", "purge"},
                  "purge cambia el registro: -f admite uno solo",
                  "purge"},
        // Options after the command are the command's own, and so is the help it points at.
        UsageCase{{"export", "-f", "x.dat"}, "opcion no valida: '-f'", "export"},
        UsageCase{{"export", "--bogus"}, "opcion no reconocida: '--bogus'", "export"},
        UsageCase{{"export", "--format"}, "la opcion '--format' requiere un argumento", "export"},
        UsageCase{
            {"export", "--format=xml"}, "formato desconocido: 'xml' (csv, jsonl o xlsx)", "export"},
        UsageCase{{"export", "--format="}, "formato desconocido: '' (csv, jsonl o xlsx)", "export"},
        UsageCase{{"export", "--all=1"}, "la opcion '--all' no admite argumento", "export"},
        UsageCase{{"export", "extra"}, "export no admite operandos: 'extra'", "export"},
        UsageCase{{"export", "--", "--all"}, "export no admite operandos: '--all'", "export"},
        UsageCase{{"check", "extra"}, "check no admite operandos: 'extra'", "check"},
        UsageCase{{"check", "--all"}, "opcion no reconocida: '--all'", "check"},
        UsageCase{{"check", "-v"}, "opcion no valida: '-v'", "check"},
        UsageCase{{"list", "--sort=apellido"},
                  "criterio de orden desconocido: 'apellido' (appat, apmat, nombre o ci)",
                  "list"}));

// ---- Commands ----

TEST(CommandLine, EveryRowOfTheTableIsFoundByItsNameAndNothingElseIs) {
  for (const cmd::Command& c : cmd::commands()) {
    // Addresses are compared, so the table must hand out the same rows on each call. Two rows with
    // one name would fail as well, since a search can return only one of them.
    EXPECT_EQ(cmd::find_command(c.name), &c) << c.name;
    EXPECT_NE(c.run, nullptr) << c.name;
    EXPECT_NE(*c.summary, '\0') << c.name;
  }
  // A search by prefix would wrongly accept both of these.
  EXPECT_EQ(cmd::find_command(""), nullptr);
  EXPECT_EQ(cmd::find_command("exp"), nullptr);  // command names are never abbreviated
}

TEST(CommandLine, ACommandRunsOnTheChosenFileAndItsStatusIsTheProgramsStatus) {
  // The expected message is built from this same string, so the program must name the path just as
  // it was given.
  const std::string missing = ::testing::TempDir() + "/no-such-dir/none.dat";
  for (const char* command : {"export", "check"}) {
    const Outcome r = run({"-f", missing, command});
    // The command line itself was good, so the status is 1 and no pointer to the help follows the
    // message.
    EXPECT_EQ(r.status, 1) << command;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_EQ(r.err, "alumnos: " + missing + ": no existe el archivo\n") << command;
    EXPECT_FALSE(r.screens_file.has_value());
  }
}

}  // namespace
