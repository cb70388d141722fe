// The table of commands, and the messages every command shares.
#include <array>
#include <cerrno>
#include <cstring>

#include "commands/commands.h"

namespace cmd {

namespace {

constexpr std::array kCommands = {
    Command{"export", "escribe los registros (CSV o JSON Lines)", export_command,
            "[--all] [OPCIONES]"},
    Command{"import", "agrega alumnos de un CSV (todo o nada)", import_command,
            "[--dry-run] [OPCIONES] CSV|-"},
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

int finish_output(Output& out, Output& err) {
  if (out.flush()) return kSuccess;
  err << "alumnos: no se pudo escribir la salida\n";
  return kFailure;
}

}  // namespace cmd
