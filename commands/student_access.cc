/*
 * Reads a CI operand into a number, and runs a command's body on a student file that is open and
 * locked. with_student_file opens, locks, calls the body and closes, in that order; a failed open
 * or lock skips the body and becomes the returned status. Refusals are written to err here, so
 * callers only pass the result on.
 */
#include "commands/student_access.h"

#include "commands/commands.h"
#include "commands/names.h"
#include "text/ci_text.h"

using studentfile::FileLock;
using studentfile::FileOptions;
using studentfile::StudentFile;

namespace cmd {

bool ci_operand(std::string_view text, std::uint32_t& ci, Output& err) {
  const char* why = nullptr;
  switch (text::parse_decimal_ci(text, ci)) {
    case text::DecimalCi::kOk:
      return true;
    case text::DecimalCi::kNotDecimal:
      why = "no es un numero decimal";
      break;
    case text::DecimalCi::kTooLarge:
      why = "demasiado grande (4294967295 como maximo)";
      break;
    case text::DecimalCi::kZero:
      why = "el CI 0 marca un slot sin usar";
      break;
  }
  // Each refused case must set why, because appending a null pointer to the string would be
  // undefined behaviour.
  usage_error(err, "CI " + quoted(text) + " no valido: " + why);
  return false;
}

int with_student_file(const std::string& file, const FileOptions& options, Access access,
                      Output& err, const std::function<int(StudentFile&)>& body) {
  // Declared before fp so that it outlives the file opened with the options it hands out.
  JournalNotices notices(err, options.observer);  // a journal set aside is told once, on err
  StudentFile fp;
  const bool opened =
      access == Access::kCreate
          ? fp.open_or_create(file, notices.watching(options))
          : fp.open(file, access == Access::kRead ? "rb" : "rb+", notices.watching(options));
  if (!opened) return file_failure(err, file, fp.failure());
  int status = kFailure;
  {
    // The inner block ends the lock's life before fp.close() runs.
    FileLock lock(fp, access != Access::kRead);
    status = lock.ok() ? body(fp) : file_failure(err, file, fp.failure());
  }
  fp.close();
  return status;
}

int record_refusal(Output& err, std::string_view file, std::string_view why) {
  err << "alumnos: " << file << ": " << why << "\n";
  return kFailure;
}

}  // namespace cmd
