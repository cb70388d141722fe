// The commands of the command line (`alumnos [-f FILE] COMMAND ...`) and their table.
//
// A command is a plain function over streams (commands/streams.h), so that it runs the same
// in the program and in a test, without a process and without a terminal (a command never
// touches one):
//
//   int command(const std::string& file,               the student file (-f, or alumno.dat)
//               const Environment& env,                what it works with: how the file
//                                                      is opened (env.file), the workbook
//                                                      writer and reader, standard output
//               const std::vector<std::string>& args,  the words after the command's name:
//                                                      its own options and operands
//               Input& in,                             standard input (import reads `-`)
//               Output& out,                           standard output: the command's result
//               Output& err);                          standard error: messages, each line
//                                                      starting "alumnos: "
//
// It returns the exit status: 0 success, 1 failure or problems found, 2 usage error (see
// usage_error). It reads and writes the student file only through studentfile/, under its
// advisory lock: shared to read, exclusive to write, from the first read to the last write.
// A command that only reads writes its output once the lock is gone.
//
// A new command is one function declared below and one row of the table (commands/table.cc):
// its name, the help's summary, the function, what follows the name in the help, the rest
// of its own help, and for a command that only reads, the same over several registers:
//
//   Command{"purge", "libera los slots de registros borrados", purge_command, "",
//           "Reconstruye la tabla con los registros vivos (copia previa en ARCHIVO.bak).\n"},
//   Command{"check", "revisa el archivo sin modificarlo", check_command, "",
//           "Lista los problemas del archivo, ...\n", check_registers},
//
// The help (`alumnos --help`) lists the rows in table order, each as name, arguments and
// summary; the summary is Spanish, like the rest of the program's messages.
//
// A command reads its own options with parse_options (commands/options.h) and reports a
// wrong command line with usage_error, a failure on a file with file_failure, and ends its
// output with finish_output, so that every command speaks alike.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/environment.h"
#include "commands/options.h"
#include "commands/streams.h"
#include "platform/file_system.h"
#include "studentfile/student_file.h"

namespace cmd {

using CommandFunction = int (*)(const std::string& file, const Environment& env,
                                const std::vector<std::string>& args, Input& in, Output& out,
                                Output& err);

// A command that reads several registers at once (`-f` given more than once): the files
// in the order given, each different from the others. Each output row then names its
// register; a register that cannot be read is told and the others go on (status 1).
using RegistersFunction = int (*)(const std::vector<std::string>& files, const Environment& env,
                                  const std::vector<std::string>& args, Input& in, Output& out,
                                  Output& err);

struct Command {
  const char* name;     // as typed: "export"
  const char* summary;  // one line for the help
  CommandFunction run;
  const char* arguments = "";  // what follows the name in the help: "[--all]"
  const char* details = "";    // the rest of `alumnos NAME --help`: its operands and options
  // For a command that only reads: the same over several registers. None for a command
  // that changes its register, which takes one `-f` only.
  RegistersFunction run_registers = nullptr;
};

// Every command, in the order the help lists them.
std::span<const Command> commands();
// The row named `name`, or nullptr.
const Command* find_command(std::string_view name);

// Exit statuses.
inline constexpr int kSuccess = 0;
inline constexpr int kFailure = 1;  // a failure, or problems found
inline constexpr int kUsage = 2;    // the command line was wrong

// What a step of a command returns when it may end the command: the exit status to return
// at once, or none (kGoOn) when the command goes on. At the call:
//   if (const EarlyExit status = parse_command(...)) return *status;
using EarlyExit = std::optional<int>;
inline constexpr std::nullopt_t kGoOn = std::nullopt;

// Reads a command's own words (the arguments after its name) with its `definitions` and
// --help (-h), which prints the command's help from its row on out. Returns kGoOn when the
// command goes on, with `parsed` filled; otherwise the status to return at once: that of
// the help written, or kUsage after a wrong option (reported).
EarlyExit parse_command(std::string_view name, const std::vector<std::string>& args,
                        std::vector<OptionDefinition> definitions, ParsedArguments& parsed,
                        Output& out, Output& err);

// Reports a wrong command line: "alumnos: MESSAGE" on err. Returns kUsage. The line that
// points at the help follows from whoever ran the command (usage_hint), as only it knows
// which help is meant.
int usage_error(Output& err, std::string_view message);
// The line after a usage error: "alumnos: Pruebe 'alumnos --help' para mas informacion.",
// or with a command's name, that command's own help ('alumnos list --help').
void usage_hint(Output& err, std::string_view command = {});

// Reports a failure on the student file (or another named file): "alumnos: FILE: WHY" on
// err, WHY the Spanish text of the system error `error` (an errno value). Returns kFailure.
int file_failure(Output& err, std::string_view file, int error);
// The same for a failure of the student file's calls, told as failure_text tells it.
int file_failure(Output& err, std::string_view file, const platform::FileStatus& failure);
// Reports a list that could not be read: "alumnos: LIST: WHY", the list `-` being standard
// input ("entrada estandar cerrada" when it is closed). Returns kFailure.
int list_failure(Output& err, std::string_view list, int error);
// Flushes out. Returns kSuccess when everything written on it went out, else tells so on
// err, with the reason when the stream knows it ("alumnos: no se pudo escribir la salida:
// no queda espacio en el dispositivo"), and returns kFailure (a full disk, a closed pipe).
int finish_output(Output& out, Output& err);
// The Spanish text of an errno value ("no existe el archivo" for ENOENT), as
// platform/error_text.h gives it.
std::string error_text(int error);
// The Spanish text of a failure of the student file's calls (FileStatus::reason): as
// error_text, but a lock another program holds is "archivo en uso por otro programa", and
// a file refused at its opening for not being a regular file (a FIFO, a device) says so.
std::string failure_text(const platform::FileStatus& failure);

// The observer of the student file a command opens: every journal the file sets aside is
// told on err, once: "alumnos: F.journal: diario no aplicado: why". Passes everything on to
// `next` (the observer the command was given, if any).
// A change refused is passed on only: the command tells the failure itself.
class JournalNotices : public studentfile::ForwardingObserver {
 public:
  JournalNotices(Output& err, studentfile::FileObserver* next)
      : ForwardingObserver(next), err_(err) {}

  void journal_set_aside(const std::string& message) override;
  // What was told, in order.
  const std::vector<std::string>& told() const { return told_; }

 private:
  Output& err_;
  std::vector<std::string> told_;
};

// Refuses a rewrite of the table (purge, import) while a journal stands beside the file that
// the lock could not remove: "alumnos: FILE: WHAT no hecha: F.journal: ...". True when it
// refused.
bool refuse_for_journal(const studentfile::StudentFile& fp, const std::string& file,
                        const char* what, Output& err);

// Reports a rewrite of the table that is not done (fp.failure() says why): "alumnos: FILE:
// WHAT no hecha: PATH: why" when nothing of it was decided; "alumnos: FILE: WHAT decidida
// en F.journal; la tabla quedo a medias: PATH: why" when its journal is durable but the
// table was left neither old nor new. Returns kFailure.
int rewrite_failure(Output& err, const studentfile::StudentFile& fp, const std::string& file,
                    const char* what, studentfile::RewriteEnd end);
// After a rewrite reported done, what is left for the next writer, if anything: its journal
// applied but not removable, or decided while the table's write failed.
void rewrite_note(Output& err, const studentfile::StudentFile& fp, const std::string& file,
                  studentfile::RewriteEnd end);

// The commands.
int export_command(const std::string& file, const Environment& env,
                   const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int check_command(const std::string& file, const Environment& env,
                  const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int import_command(const std::string& file, const Environment& env,
                   const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int purge_command(const std::string& file, const Environment& env,
                  const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int show_command(const std::string& file, const Environment& env,
                 const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int find_records_command(const std::string& file, const Environment& env,
                         const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int list_command(const std::string& file, const Environment& env,
                 const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int add_command(const std::string& file, const Environment& env,
                const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int delete_command(const std::string& file, const Environment& env,
                   const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int edit_command(const std::string& file, const Environment& env,
                 const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int undelete_command(const std::string& file, const Environment& env,
                     const std::vector<std::string>& args, Input& in, Output& out, Output& err);

// The reading commands over several registers.
int export_registers(const std::vector<std::string>& files, const Environment& env,
                     const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int check_registers(const std::vector<std::string>& files, const Environment& env,
                    const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int show_registers(const std::vector<std::string>& files, const Environment& env,
                   const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int find_registers(const std::vector<std::string>& files, const Environment& env,
                   const std::vector<std::string>& args, Input& in, Output& out, Output& err);
int list_registers(const std::vector<std::string>& files, const Environment& env,
                   const std::vector<std::string>& args, Input& in, Output& out, Output& err);

}  // namespace cmd
