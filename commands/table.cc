// The table of commands, and the messages every command shares.
#include <array>
#include <cerrno>

#include "commands/commands.h"
#include "studentfile/journal.h"

using studentfile::FileOptions;
using studentfile::journal_path;
using studentfile::RewriteEnd;
using studentfile::StudentFile;

namespace cmd {

namespace {

// The array takes its length from its entries, so a new command needs only a new entry here. The
// fourth field is empty for a command without arguments. The details are printed as they stand, so
// each must end with a newline. The last field, run_registers, is given only by the commands that
// accept several files; import, purge, add, delete, edit and undelete leave it out, and
// parse_command words their help accordingly.
constexpr std::array kCommands = {
    Command{"export", "escribe los registros (CSV, JSON, xlsx)", export_command, "[OPCIONES]",
            "Escribe en la salida los registros vivos, en el orden de sus slots.\n"
            "  --format=csv     CSV con cabecera (por omision)\n"
            "  --format=jsonl   un objeto JSON por linea\n"
            "  --format=xlsx    un libro de hoja de calculo, en el archivo de --output\n"
            "  --all            tambien los borrados, con las columnas slot y borrado\n"
            "  --delimiter=S    el separador del CSV: ',' (por omision), ';' o tab\n"
            "  --bom            el CSV empieza con la marca de orden de bytes de UTF-8\n"
            "  --output=ARCHIVO el libro xlsx va a ARCHIVO (lo reemplaza ya completo), o\n"
            "                   a la salida estandar con --output=-\n",
            export_registers},
    Command{"import", "agrega alumnos de un CSV o un libro", import_command, "[OPCIONES] LISTA|-",
            "Agrega los alumnos de LISTA (- es la entrada estandar), todos o ninguno:\n"
            "un CSV, o la primera hoja de un libro .xlsx u .ods. La cabecera nombra las\n"
            "columnas ci (o cedula, carnet, nro ci), nombre (o nombres), appat (o\n"
            "apellido paterno, primer apellido) y apmat (o apellido materno, segundo\n"
            "apellido); las demas columnas no se leen.\n"
            "  --dry-run        dice lo que haria, sin escribir nada\n"
            "  --delimiter=S    el separador del CSV: ',', ';' o tab (por omision, el de\n"
            "                   la cabecera)\n"
            "  --encoding=COD   la del CSV: utf-8 (por omision), windows-1252, iso-8859-1,\n"
            "                   iso-8859-15 o cp850; una lista UTF-16 se reconoce por su\n"
            "                   marca de orden de bytes\n"},
    Command{"check", "revisa el archivo sin modificarlo", check_command, "",
            "Lista los problemas del archivo, 20 como mucho y una linea con cuantos mas\n"
            "hay; estado 1 si halla alguno.\n",
            check_registers},
    Command{"purge", "libera los slots de registros borrados", purge_command, "",
            "Reconstruye la tabla con los registros vivos (copia previa en ARCHIVO.bak).\n"},
    Command{"show", "muestra el alumno de un CI", show_command, "CI [--format=F]",
            "Muestra el registro vivo del CI.\n"
            "  --format=text   los cuatro campos, como la pantalla de consulta (por omision)\n"
            "  --format=csv    la cabecera y la linea que escribe export\n"
            "  --format=jsonl  la linea que escribe export --format=jsonl\n",
            show_registers},
    Command{"find", "busca alumnos por sus nombres", find_records_command, "TEXTO... [--format=F]",
            "Los alumnos vivos con cada TEXTO en alguno de sus nombres, sin distinguir\n"
            "mayusculas ni acentos, en el orden de list. Estado 1 si no hay ninguno.\n"
            "  --format=table  columnas alineadas (por omision)\n"
            "  --format=csv    las lineas de export, con su cabecera\n"
            "  --format=jsonl  las lineas de export --format=jsonl\n"
            "  --format=xlsx   un libro de hoja de calculo, en el archivo de --output\n"
            "  --output=ARCHIVO  donde va el libro (solo con --format=xlsx; - es la salida)\n",
            find_registers},
    Command{"list", "lista los alumnos en orden alfabetico", list_command,
            "[--sort=S] [--format=F] [--all]",
            "Los alumnos vivos en orden alfabetico espanol.\n"
            "  --sort=appat    por apellido paterno, materno, nombre y CI (por omision)\n"
            "  --sort=apmat    por apellido materno, paterno, nombre y CI\n"
            "  --sort=nombre   por nombre, apellido paterno, materno y CI\n"
            "  --sort=ci       por CI\n"
            "  --format=table  columnas alineadas (por omision)\n"
            "  --format=csv    las lineas de export, con su cabecera\n"
            "  --format=jsonl  las lineas de export --format=jsonl\n"
            "  --format=xlsx   un libro de hoja de calculo, en el archivo de --output\n"
            "  --output=ARCHIVO  donde va el libro (solo con --format=xlsx; - es la salida)\n"
            "  --all           tambien los borrados, marcados con *\n",
            list_registers},
    Command{"add", "agrega un alumno", add_command, "CI NOMBRE APPAT APMAT",
            "Guarda un alumno como la pantalla de altas. Cada nombre: hasta 19 bytes de\n"
            "UTF-8, sin caracteres de control. Un nombre que empieza con '-' va despues\n"
            "de '--', que termina las opciones: alumnos add -- 5 -Ana Perez Lopez\n"},
    Command{"delete", "borra un alumno", delete_command, "CI",
            "Borra el registro vivo del CI, como la pantalla de bajas.\n"},
    Command{"edit", "corrige nombres de un alumno", edit_command, "CI --CAMPO=NOMBRE...",
            "Reescribe en su slot los campos dados del registro vivo del CI; al menos uno.\n"
            "  --nombre=NOMBRE  el nombre\n"
            "  --appat=NOMBRE   el apellido paterno\n"
            "  --apmat=NOMBRE   el apellido materno\n"},
    Command{"undelete", "recupera un alumno borrado", undelete_command, "CI",
            "Vuelve vivo, en su slot, el registro borrado del CI que la busqueda halla\n"
            "primero, si ningun registro vivo tiene ese CI.\n"},
};

}  // namespace

// The span views a constant with static storage, so it and pointers into it stay valid for the
// whole run.
std::span<const Command> commands() { return kCommands; }

// Compares the whole name, case included, so "Export" or "exp" finds nothing and gives nullptr.
// Callers must check for that before using the result.
const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Adds --help to the command's own options, parses args into parsed and returns kGoOn when the
// command should run. Otherwise the result is the status to end with: the usage error, or that of
// writing the help. A parse error is returned before help is looked for, so --help beside options
// that do not parse still gives the usage error.
EarlyExit parse_command(std::string_view name, const std::vector<std::string>& args,
                        std::vector<OptionDefinition> definitions, ParsedArguments& parsed,
                        Output& out, Output& err) {
  constexpr int kHelp = 1 << 20;  // above every command's own ids
  definitions.push_back({"help", 'h', false, kHelp});
  parsed = parse_options(args, definitions, false);
  if (!parsed.ok) return usage_error(err, parsed.error);
  for (const ParsedOption& o : parsed.options) {
    if (o.id != kHelp) continue;
    // A name that is not in the table leaves c null; the usage line then shows the name alone,
    // with no arguments, details or paragraph about several files.
    const Command* c = find_command(name);
    // A command that reads takes -f more than once.
    const bool registers = c != nullptr && c->run_registers != nullptr;
    // For export this gives "Uso: alumnos [-f ARCHIVO]... export [OPCIONES]", and for purge, which
    // has no run_registers and no arguments, "Uso: alumnos [-f ARCHIVO] purge".
    out << "Uso: alumnos [-f ARCHIVO]" << (registers ? "... " : " ") << name;
    if (c != nullptr && *c->arguments != '\0') out << " " << c->arguments;
    out << "\n";
    if (c != nullptr) out << c->details;
    if (registers) {
      out << "Con -f dado varias veces lee los ARCHIVOs uno tras otro, cada uno bajo su\n"
             "propio bloqueo, y cada linea nombra el suyo"
          << (name == "check" ? ".\n" : " (la primera columna, archivo).\n");
    }
    // Returning at the first --help prints the text once even if the option is repeated. The flush
    // inside turns help that could not be written into kFailure.
    return finish_output(out, err);
  }
  return kGoOn;
}

// Returns the status so that a caller can report and leave in one statement, as parse_command
// does.
int usage_error(Output& err, std::string_view message) {
  err << "alumnos: " << message << "\n";
  return kUsage;
}

// With command "add" the hint names 'alumnos add --help'; with an empty one, 'alumnos --help',
// without a doubled space.
void usage_hint(Output& err, std::string_view command) {
  err << "alumnos: Pruebe 'alumnos ";
  if (!command.empty()) err << command << " ";
  err << "--help' para mas informacion.\n";
}

std::string error_text(int error) { return platform::error_text(error); }

std::string failure_text(const platform::FileStatus& failure) { return failure.reason(); }

// For a failure known only by its errno value; the overload below takes the FileStatus a student
// file keeps, and words the reason through it.
int file_failure(Output& err, std::string_view file, int error) {
  err << "alumnos: " << file << ": " << error_text(error) << "\n";
  return kFailure;
}

int file_failure(Output& err, std::string_view file, const platform::FileStatus& failure) {
  err << "alumnos: " << file << ": " << failure_text(failure) << "\n";
  return kFailure;
}

// A list named "-" is standard input, so its failures are worded for that instead of naming a
// file. EBADF gets its own message because there it means the stream was closed, which the general
// error text would not make clear.
int list_failure(Output& err, std::string_view list, int error) {
  if (list != "-") return file_failure(err, list, error);
  if (error == EBADF) {
    err << "alumnos: -: entrada estandar cerrada\n";
  } else {
    err << "alumnos: -: no se puede leer la entrada estandar: " << error_text(error) << "\n";
  }
  return kFailure;
}

// A message already told, compared by its exact text, is neither printed nor forwarded, so the
// observer behind this one also hears it once. The memory lasts as long as this object:
// with_student_file makes a new one per call, so a second call can tell the same message again.
void JournalNotices::journal_set_aside(const std::string& message) {
  for (const std::string& t : told_) {
    if (t == message) return;
  }
  told_.push_back(message);
  err_ << "alumnos: " << message << "\n";
  ForwardingObserver::journal_set_aside(message);
}

// True means the refusal has been told and the caller must stop before changing the table. The
// journal is left where it is for the user to look at. The text continues what with "no hecha", so
// what must be a feminine noun, such as "importacion".
bool refuse_for_journal(const StudentFile& fp, const std::string& file, const char* what,
                        Output& err) {
  if (!fp.journal_left()) return false;
  err << "alumnos: " << file << ": " << what << " no hecha: " << journal_path(fp.side_path())
      << " esta en el camino (no se aplica ni se quita; revise y quitelo)\n";
  return true;
}

// Tells a rewrite that did not complete, and returns kFailure. Only kTorn says that the table was
// left half written and that the decision stands in the journal; any other end is reported as not
// done, so an end that did change the table must not be passed here without a branch of its own.
int rewrite_failure(Output& err, const StudentFile& fp, const std::string& file, const char* what,
                    RewriteEnd end) {
  err << "alumnos: " << file << ": " << what;
  if (end == RewriteEnd::kTorn) {
    err << " decidida en " << journal_path(fp.side_path()) << "; la tabla quedo a medias: ";
  } else {
    err << " no hecha: ";
  }
  // The path of the step that failed is printed besides file, as the two can differ: the failure
  // may concern the journal and not the table.
  err << fp.failure().path() << ": " << failure_text(fp.failure()) << "\n";
  return kFailure;
}

// Tells what is still pending after a rewrite whose outcome is settled. With kDecided the table
// could not be written, but the journal holds the decision and the next open for writing completes
// it. With kDoneJournalLeft the table is written and only removing the journal failed. Other ends
// print nothing, and the exit status is left to the caller.
void rewrite_note(Output& err, const StudentFile& fp, const std::string& file, RewriteEnd end) {
  const std::string journal = journal_path(fp.side_path());
  if (end == RewriteEnd::kDecided) {
    err << "alumnos: " << file << ": la tabla no se pudo escribir (" << fp.failure().path() << ": "
        << failure_text(fp.failure()) << "); queda decidida en " << journal
        << " y la termina el siguiente que abra el archivo para escribir\n";
  } else if (end == RewriteEnd::kDoneJournalLeft) {
    err << "alumnos: " << journal << ": aplicado, no se pudo quitar: " << failure_text(fp.failure())
        << "\n";
  }
}

// To be called after the last write, since buffered bytes may fail only when pushed out. flush()
// also reports earlier failures, so commands need not check each write. The reason is added only
// when out knows an errno value; with 0 the message ends after "la salida".
int finish_output(Output& out, Output& err) {
  if (out.flush()) return kSuccess;
  err << "alumnos: no se pudo escribir la salida";
  if (out.error() != 0) err << ": " << error_text(out.error());  // "no queda espacio ..."
  err << "\n";
  return kFailure;
}

}  // namespace cmd
