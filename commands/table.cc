// The table of commands, and the messages every command shares.
#include <array>
#include <cerrno>
#include <cstring>

#include "commands/commands.h"
#include "studentfile/journal.h"

namespace cmd {

namespace {

constexpr std::array kCommands = {
    Command{"export", "escribe los registros (CSV o JSON Lines)", export_command,
            "[--format=csv|jsonl] [--all]"},
    Command{"import", "agrega alumnos de un CSV (todo o nada)", import_command,
            "[--dry-run] CSV|-"},
    Command{"check", "revisa el archivo sin modificarlo", check_command},
    Command{"purge", "libera los slots de registros borrados", purge_command},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

const Command* find_command(std::string_view name) {
  for (const Command& c : kCommands) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

int usage_error(Output& err, std::string_view message) {
  err << "alumnos: " << message << "\n"
      << "alumnos: Pruebe 'alumnos --help' para mas informacion.\n";
  return kUsage;
}

std::string error_text(int error) {
  switch (error) {
    case ENOENT:
      return "no existe el archivo";
    case EACCES:
    case EPERM:
      return "permiso denegado";
    case EISDIR:
      return "es un directorio";
    case ENOTDIR:
      return "una parte de la ruta no es un directorio";
    case EROFS:
      return "sistema de archivos de solo lectura";
    case ENOSPC:
      return "no queda espacio en el dispositivo";
    case EDQUOT:
      return "cuota de disco excedida";
    case EFBIG:
      return "archivo demasiado grande";
    case EIO:
      return "error de entrada/salida";
    case ENAMETOOLONG:
      return "nombre de archivo demasiado largo";
    case ELOOP:
      return "demasiados enlaces simbolicos";
    case EINVAL:
      return "argumento no valido";
    default:
      return std::string("error del sistema (") + std::strerror(error) + ")";
  }
}

int file_failure(Output& err, std::string_view file, int error) {
  err << "alumnos: " << file << ": " << error_text(error) << "\n";
  return kFailure;
}

JournalNotices::JournalNotices(Output& err) : err_(err), previous_(set_file_observer(this)) {}

JournalNotices::~JournalNotices() { set_file_observer(previous_); }

void JournalNotices::journal_set_aside(const std::string& message) {
  for (const std::string& t : told_) {
    if (t == message) return;
  }
  told_.push_back(message);
  err_ << "alumnos: " << message << "\n";
  if (previous_ != nullptr) previous_->journal_set_aside(message);
}
void JournalNotices::lock_wait_began() {
  if (previous_ != nullptr) previous_->lock_wait_began();
}
void JournalNotices::lock_wait_ended() {
  if (previous_ != nullptr) previous_->lock_wait_ended();
}
void JournalNotices::record_read(int slot) {
  if (previous_ != nullptr) previous_->record_read(slot);
}

bool refuse_for_journal(const StudentFile& fp, const std::string& file, const char* what,
                        Output& err) {
  if (!fp.journal_left) return false;
  err << "alumnos: " << file << ": " << what << " no hecha: " << journal_path(fp.side_path)
      << " esta en el camino (no se aplica ni se quita; revise y quitelo)\n";
  return true;
}

int rewrite_failure(Output& err, const StudentFile& fp, const std::string& file,
                    const char* what) {
  err << "alumnos: " << file << ": " << what << " no hecha: " << fp.failure.path() << ": "
      << error_text(fp.failure.error()) << "\n";
  platform::FileHandle journal;
  if (file_system().open_no_follow(journal_path(fp.side_path), journal).ok()) {
    (void)file_system().close(journal);
    err << "alumnos: " << file << ": queda decidida en " << journal_path(fp.side_path)
        << "; se termina al abrir el archivo para escribir\n";
  }
  return kFailure;
}

int finish_output(Output& out, Output& err) {
  if (out.flush()) return kSuccess;
  err << "alumnos: no se pudo escribir la salida\n";
  return kFailure;
}

}  // namespace cmd
