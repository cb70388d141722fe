#include "commands/student_access.h"

#include "commands/commands.h"
#include "commands/names.h"
#include "text/ci_text.h"

namespace cmd {

bool ci_operand(std::string_view text, std::uint32_t& ci, Output& err) {
  const char* why = nullptr;
  switch (con::parse_decimal_ci(text, ci)) {
    case con::DecimalCi::ok:
      return true;
    case con::DecimalCi::not_decimal:
      why = "no es un numero decimal";
      break;
    case con::DecimalCi::too_large:
      why = "demasiado grande (4294967295 como maximo)";
      break;
    case con::DecimalCi::zero:
      why = "el CI 0 marca un slot sin usar";
      break;
  }
  usage_error(err, "CI " + quoted(text) + " no valido: " + why);
  return false;
}

int with_student_file(const std::string& file, Access access, Output& err,
                      const std::function<int(StudentFile&)>& body) {
  const JournalNotices notices(err);  // a journal set aside is told once, on err
  StudentFile fp;
  const bool opened = access == Access::create ? open_or_create(fp, file)
                                               : open_file(fp, file, access == Access::read ? "rb" : "rb+");
  if (!opened) return file_failure(err, file, fp.failure);
  int status = kFailure;
  {
    FileLock lock(fp, access != Access::read);
    status = lock.ok() ? body(fp) : file_failure(err, file, fp.failure);
  }
  close_file(fp);
  return status;
}

int record_refusal(Output& err, std::string_view file, std::string_view why) {
  err << "alumnos: " << file << ": " << why << "\n";
  return kFailure;
}

}  // namespace cmd
