// The terminal's codeset from the locale variables, and the charsets the console knows.
#include "platform/posix/locale.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/scratch_dir.h"
#include "text/charset.h"

namespace {

// Sets the locale variables for one case and puts the old values back when it goes.
class LocaleVariables {
 public:
  explicit LocaleVariables(const std::vector<std::pair<const char*, const char*>>& values) {
    // All four variables are cleared before the case's own values go in, so a LANG or LC_ALL from
    // the developer's shell cannot decide a result. Only these four are saved, so a case that sets
    // another name would leak it into later tests.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG", "LOCPATH"}) {
      const char* old = std::getenv(name);
      // The old value is copied into a string at once, because the pointer from getenv need not
      // survive the unsetenv below. An unset variable is kept as nullopt, apart from one set to
      // "".
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::unsetenv(name);
    }
    for (const auto& [name, value] : values) ::setenv(name, value, 1);
  }
  ~LocaleVariables() {
    for (const auto& [name, value] : saved_) {
      // A variable that was unset must be removed again, not set to "".
      if (value) {
        ::setenv(name, value->c_str(), 1);
      } else {
        ::unsetenv(name);
      }
    }
  }

 private:
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(TerminalCodeset, FromTheFirstLocaleVariableSet) {
  // LOCPATH names an empty folder: no locale is installed there, so each name is taken by
  // what it says.
  support::ScratchDir none;
  ASSERT_TRUE(none.ok());
  struct Case {
    std::vector<std::pair<const char*, const char*>> values;
    std::string codeset;
  };
  // LC_ALL is looked at before LC_CTYPE and LC_CTYPE before LANG, and an empty value counts as
  // unset. In the "@euro" case LC_ALL is empty, so LC_CTYPE decides, and the codeset is the part
  // between the dot and the @. The spelling is returned as written: "utf8" does not become
  // "UTF-8".
  const Case cases[] = {
      {{}, ""},
      {{{"LANG", "C"}}, ""},
      {{{"LC_ALL", "POSIX"}, {"LANG", "es_ES.ISO-8859-1"}}, ""},
      {{{"LANG", "C.UTF-8"}}, "UTF-8"},
      {{{"LANG", "es_ES.utf8"}}, "utf8"},
      {{{"LC_ALL", "es_ES.ISO-8859-1"}, {"LANG", "C.UTF-8"}}, "ISO-8859-1"},
      {{{"LC_ALL", ""}, {"LC_CTYPE", "es_ES.ISO-8859-15@euro"}, {"LANG", "C.UTF-8"}},
       "ISO-8859-15"},
      {{{"LC_CTYPE", "C.UTF-8"}, {"LANG", "es_ES.ISO-8859-1"}}, "UTF-8"},
      {{{"LANG", "es_ES"}}, ""},  // no codeset in the name, and no such locale
  };
  for (const Case& c : cases) {
    std::vector<std::pair<const char*, const char*>> values = c.values;
    values.emplace_back("LOCPATH", none.dir().c_str());
    LocaleVariables set(values);
    std::string shown;
    // The message is built from c.values, so a failure shows the case's variables without the
    // LOCPATH added to every case.
    for (const auto& [name, value] : c.values) shown += std::string(name) + "=" + value + " ";
    EXPECT_EQ(platform::terminal_codeset(text::codeset_is_utf8), c.codeset) << shown;
    // With a null locale setlocale only asks. The lookup must leave the process in the "C" locale
    // it started in.
    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C") << shown;
  }
}

// A locale name without a codeset has its codeset read from the locale itself.
TEST(TerminalCodeset, AnInstalledLocaleSaysItsOwnCodeset) {
  support::ScratchDir dir;
  ASSERT_TRUE(dir.ok());
  // Because the output name contains a slash, localedef writes the locale in that folder, where
  // LOCPATH will find it under the name es_ES.
  const std::string command =
      "localedef -i es_ES -f ISO-8859-1 '" + dir.path("es_ES") + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0)
    GTEST_SKIP() << "localedef cannot make an es_ES ISO-8859-1 locale (Debian: locales)";
  LocaleVariables set({{"LANG", "es_ES"}, {"LOCPATH", dir.dir().c_str()}});
  EXPECT_EQ(platform::terminal_codeset(text::codeset_is_utf8), "ISO-8859-1");
  EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
}

TEST(Charset, FromCodesetNames) {
  using text::Charset;
  // Case, hyphens and underscores make no difference: "Windows_1252", "windows-1252" and
  // "windows1252" are one charset. An unknown name and an empty one both give nullopt, not a
  // default charset.
  const std::pair<const char*, std::optional<Charset>> cases[] = {
      {"UTF-8", Charset::kUtf8},          {"utf8", Charset::kUtf8},
      {"ISO-8859-1", Charset::kLatin1},   {"ISO8859-1", Charset::kLatin1},
      {"iso88591", Charset::kLatin1},     {"ISO-8859-15", Charset::kLatin9},
      {"IBM850", Charset::kCp850},        {"CP850", Charset::kCp850},
      {"CP1252", Charset::kCp1252},       {"ANSI_X3.4-1968", Charset::kAscii},
      {"windows-1252", Charset::kCp1252}, {"windows1252", Charset::kCp1252},
      {"Windows_1252", Charset::kCp1252}, {"cp1252", Charset::kCp1252},
      {"iso-8859-15", Charset::kLatin9},  {"iso885915", Charset::kLatin9},
      {"LATIN9", Charset::kLatin9},       {"latin1", Charset::kLatin1},
      {"ibm850", Charset::kCp850},        {"us-ascii", Charset::kAscii},
      {"KOI8-R", std::nullopt},           {"", std::nullopt},
  };
  for (const auto& [name, charset] : cases)
    EXPECT_EQ(text::charset_from_codeset(name), charset) << name;
}

}  // namespace
