/*
 * Turns the words of the command line into an Invocation and then acts on it. Parsing settles what
 * the words alone can tell and records a mistake as an action with its message, without printing.
 * run then switches on that action: it starts the screens, prints the help or version, or hands
 * over to the command's own function. Whether two different names mean one file is asked only at
 * that second stage, where the environment is at hand. A usage error found at either stage ends
 * with a hint and cmd::kUsage.
 */
#include "app/command_line.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/options.h"
#include "commands/read_table.h"

#ifndef ALUMNOS_VERSION
#error "ALUMNOS_VERSION must be defined by the build"
#endif
#ifndef ALUMNOS_COPYRIGHT
#error "ALUMNOS_COPYRIGHT must be defined by the build"
#endif

namespace app {

namespace {

// The ids of options with a short form are their letters; 256 lies above every 8-bit character
// value, so the long-only option cannot collide with a letter.
enum Option { kFile = 'f', kHelp = 'h', kVersion = 256 };

// A table in the program's data: nothing to build before main.
constexpr cmd::OptionDefinition kOptions[] = {
    {"file", 'f', true, kFile},
    {"help", 'h', false, kHelp},
    {"version", 0, false, kVersion},
};

}  // namespace

void print_usage(cmd::Output& out) {
  out << "Uso: alumnos [-f ARCHIVO]\n"
         "     alumnos [-f ARCHIVO] ORDEN [ARGUMENTOS]\n"
         "Lleva el registro de alumnos en ARCHIVO (por omision, alumno.dat en el\n"
         "directorio actual). Sin ORDEN abre las pantallas del programa, que tambien\n"
         "usan ARCHIVO.\n"
         "\n"
         "Opciones:\n"
         "  -f, --file=ARCHIVO  usa ARCHIVO en lugar de alumno.dat; export, check, show,\n"
         "                      find y list lo admiten varias veces (un archivo cada vez)\n"
         "  -h, --help          muestra esta ayuda y termina\n"
         "      --version       muestra la version y termina\n"
         "\n"
         "Ordenes:\n";
  // The widest heading sets the column of the summaries. The space after the name is counted even
  // for a command without arguments, so width is never below head.size() and the unsigned
  // subtraction in the next loop cannot wrap. With width 20, a bare six-letter name gets 20 - 6 +
  // 2 = 16 spaces.
  std::size_t width = 0;
  for (const cmd::Command& c : cmd::commands()) {
    width = std::max(width, std::strlen(c.name) + 1 + std::strlen(c.arguments));
  }
  for (const cmd::Command& c : cmd::commands()) {
    std::string head = c.name;
    if (*c.arguments != '\0') head += std::string(" ") + c.arguments;
    out << "  " << head << std::string(width - head.size() + 2, ' ') << c.summary << "\n";
  }
  out << "\n"
         "Estado de salida: 0 si todo fue bien, 1 si hubo un fallo o se hallaron\n"
         "problemas, 2 si la linea de ordenes no es valida.\n";
}

Invocation parse_command_line(int argc, char** argv) {
  // No words: the screens on the default file. Said at once, so that the start of the
  // screens does not run (and page in) the option parser for nothing.
  if (argc <= 1) return Invocation{};
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);

  Invocation inv;
  const cmd::ParsedArguments parsed = cmd::parse_options(words, kOptions, true);
  if (!parsed.ok) {
    inv.action = Invocation::Action::kUsageError;
    inv.error = parsed.error;
    return inv;
  }
  // Options act in the order given, and help or version returns at once: `-h -f ""` shows the
  // help, while `-f "" -h` is a usage error.
  for (const cmd::ParsedOption& o : parsed.options) {
    switch (o.id) {
      case kHelp:
        inv.action = Invocation::Action::kHelp;
        return inv;
      case kVersion:
        inv.action = Invocation::Action::kVersion;
        return inv;
      case kFile:
        if (o.value.empty()) {
          inv.action = Invocation::Action::kUsageError;
          inv.error = "el nombre de ARCHIVO esta vacio";
          return inv;
        }
        inv.files.push_back(o.value);
        break;
    }
  }
  // Without -f, file keeps its default name and files stays empty.
  if (!inv.files.empty()) inv.file = inv.files.front();
  if (parsed.operands.empty()) {  // the screens
    if (inv.files.size() > 1) {
      inv.action = Invocation::Action::kUsageError;
      inv.error = "las pantallas usan un solo archivo: -f admite uno";
    }
    return inv;
  }

  inv.command = cmd::find_command(parsed.operands.front());
  // command stays null here, so run gives the hint with an empty command name.
  if (inv.command == nullptr) {
    inv.action = Invocation::Action::kUsageError;
    inv.error = "orden desconocida: '" + parsed.operands.front() + "'";
    return inv;
  }
  // command is already set, so the hint that run adds names this command.
  if (inv.files.size() > 1 && inv.command->run_registers == nullptr) {
    inv.action = Invocation::Action::kUsageError;
    inv.error = std::string(inv.command->name) + " cambia el registro: -f admite uno solo";
    return inv;
  }
  // Each name is compared with those before it, by spelling alone: `a.dat` twice stops here, but
  // `a.dat` and `./a.dat` pass and are left to same_register in run_command.
  for (auto f = inv.files.begin(); f != inv.files.end(); ++f) {
    if (std::find(inv.files.begin(), f, *f) != f) {
      inv.action = Invocation::Action::kUsageError;
      inv.error = "el archivo '" + *f + "' se dio dos veces con -f";
      return inv;
    }
  }
  inv.action = Invocation::Action::kCommand;
  // There is at least one operand, since the empty case returned above.
  inv.args.assign(parsed.operands.begin() + 1, parsed.operands.end());
  return inv;
}

namespace {

// Runs the command of `inv` on its one file or its several. A usage error of the command
// ends with the line pointing at the command's own help.
int run_command(const Invocation& inv, const cmd::Environment& env, cmd::Input& in,
                cmd::Output& out, cmd::Output& err) {
  // Starts as a usage error because the same_register branch assigns no status, yet must still
  // reach the hint below.
  int status = cmd::kUsage;
  if (inv.files.size() <= 1) {
    status = inv.command->run(inv.file, env, inv.args, in, out, err);
  } else if (const std::string same = cmd::same_register(inv.files, env.file); !same.empty()) {
    cmd::usage_error(err, same);
  } else {
    // run_registers is not null here for a parsed invocation: parse_command_line refuses several
    // files for a command that lacks it.
    status = inv.command->run_registers(inv.files, env, inv.args, in, out, err);
  }
  if (status == cmd::kUsage) cmd::usage_hint(err, inv.command->name);
  return status;
}

}  // namespace

int run(const Invocation& inv, const cmd::Environment& env, cmd::Input& in, cmd::Output& out,
        cmd::Output& err, const ScreensFunction& screens) {
  switch (inv.action) {
    case Invocation::Action::kScreens:
      return screens(inv.file, env.file);
    case Invocation::Action::kHelp:
      print_usage(out);
      return cmd::finish_output(out, err);
    case Invocation::Action::kVersion:
      // As GNU programs say it: the version, then the copyright line.
      out << "alumnos " << ALUMNOS_VERSION << "\n"
          << "Copyright (C) " << ALUMNOS_COPYRIGHT << "\n";
      return cmd::finish_output(out, err);
    case Invocation::Action::kCommand:
      return run_command(inv, env, in, out, err);
    case Invocation::Action::kUsageError:
      break;
  }
  // Reached only by the kUsageError case; the others return inside the switch.
  cmd::usage_error(err, inv.error);
  cmd::usage_hint(err, inv.command != nullptr ? inv.command->name : "");
  return cmd::kUsage;
}

int run_command_line(int argc, char** argv, const cmd::Environment& env, cmd::Input& in,
                     cmd::Output& out, cmd::Output& err, const ScreensFunction& screens) {
  return run(parse_command_line(argc, argv), env, in, out, err, screens);
}

}  // namespace app
