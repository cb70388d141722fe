// The terminal's codeset from the locale.
//
// setlocale(LC_CTYPE, "") opens and maps the locale's files, a cost every start of the
// screens would pay. The name alone often says enough: "C" and "POSIX" name no codeset
// (the screens then stay as they always were, in UTF-8) and a name such as "C.UTF-8",
// "es_ES.UTF-8" or "es_ES.utf8" says UTF-8. Only a name with another codeset, or none
// ("es_ES", whose codeset the locale's files say), has the locale loaded, and only long
// enough to read its codeset: the program goes on in the "C" locale it started in, so no
// other part of it reads text by the locale.
#include "platform/posix/locale.h"

#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <string_view>

#include "base/start_code.h"

namespace platform {

namespace {

// The codeset part of a locale name, language[_territory][.codeset][@modifier]; "" if none.
std::string_view codeset_part(std::string_view locale) {
  const std::size_t dot = locale.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view codeset = locale.substr(dot + 1);
  return codeset.substr(0, codeset.find('@'));
}

}  // namespace

ALUMNOS_START_CODE std::string terminal_codeset(bool (*names_utf8)(std::string_view codeset)) {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && value[0] != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr) return "";
  const std::string_view locale = name;
  if (locale == "C" || locale == "POSIX") return "";
  const std::string_view named = codeset_part(locale);
  if (names_utf8(named)) return std::string(named);
  if (std::setlocale(LC_CTYPE, "") == nullptr) return std::string(named);  // not installed
  std::string codeset = ::nl_langinfo(CODESET);
  std::setlocale(LC_CTYPE, "C");
  return codeset;
}

}  // namespace platform
