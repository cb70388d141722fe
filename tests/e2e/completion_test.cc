// Bash completion as an operator meets it: a bash in a tmux pane (no start-up files, no
// inputrc) that has sourced the project's completion, with Debian's bash-completion loaded
// first or, as root's bash has it on Debian, without it. A line is typed, Tab pressed twice,
// and the pane shows either the one completion on the line or the candidates under it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "e2e/tmux.h"

namespace {

using e2e::Screen;

constexpr const char* kBashCompletion = "/usr/share/bash-completion/bash_completion";

struct Completion {
  const char* name;
  const char* line;       // typed after the prompt
  const char* shown;      // the candidates listed under the line, blank-separated, or...
  const char* completed;  // ...the line as completion leaves it, when there is one candidate
};

void PrintTo(const Completion& c, std::ostream* os) { *os << c.name; }

// The words of a row, blank-separated.
std::string words_of(const std::string& row) {
  std::istringstream in(row);
  std::string out, word;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

// The candidates bash lists under the first line, in columns, up to the prompt it draws
// again: sorted, blank-separated; "" when it listed none.
std::string listed(const Screen& sc) {
  std::vector<std::string> found;
  for (int y = 2; y <= 25 && sc.row(y).rfind("$ ", 0) != 0; ++y) {
    std::istringstream in(sc.row(y));
    for (std::string word; in >> word;) found.push_back(word);
  }
  std::sort(found.begin(), found.end());
  std::string out;
  for (const std::string& w : found) out += (out.empty() ? "" : " ") + w;
  return out;
}

// The expected candidates, sorted as listed() gives them.
std::string sorted_words(const char* words) {
  std::istringstream in(words);
  std::vector<std::string> all;
  for (std::string w; in >> w;) all.push_back(w);
  std::sort(all.begin(), all.end());
  std::string out;
  for (const std::string& w : all) out += (out.empty() ? "" : " ") + w;
  return out;
}

const Completion kCases[] = {
    {"Commands", "alumnos ", "add check delete edit export find import list purge show undelete",
     nullptr},
    {"ProgramOptions", "alumnos --", "--file= --help --version", nullptr},
    {"ExportOptions", "alumnos export --",
     "--all --bom --delimiter= --format= --help --output=", nullptr},
    {"ExportFormats", "alumnos export --format=", "csv jsonl xlsx", nullptr},
    {"ExportFormatBegun", "alumnos export --format=j", nullptr, "alumnos export --format=jsonl "},
    {"ShowFormats", "alumnos show 1000 --format=", "csv jsonl text", nullptr},
    {"FindFormats", "alumnos find ana --format=", "csv jsonl table xlsx", nullptr},
    {"ListSorts", "alumnos list --sort=", "apmat appat ci nombre", nullptr},
    {"ListSortBegun", "alumnos list --sort=n", nullptr, "alumnos list --sort=nombre "},
    {"Encodings", "alumnos import --encoding=", "cp850 iso-8859-1 iso-8859-15 utf-8 windows-1252",
     nullptr},
    {"Delimiters", "alumnos export --delimiter=", ", ';' tab", nullptr},
    {"DelimiterBegun", "alumnos import --delimiter=t", nullptr, "alumnos import --delimiter=tab "},
    {"FormatAsTheNextWord", "alumnos -f x.dat list --format ", "csv jsonl table xlsx", nullptr},
    {"FilesAfterOutput", "alumnos export --format=xlsx --output=", "lista.csv notas.txt", nullptr},
    {"FilesAfterF", "alumnos -f ", "lista.csv notas.txt", nullptr},
    {"FilesAfterFile", "alumnos --file=l", nullptr, "alumnos --file=lista.csv "},
    {"ImportsAList", "alumnos import --dry-run l", nullptr, "alumnos import --dry-run lista.csv "},
    {"NoFilesAfterAFormat", "alumnos export --format=l", nullptr, nullptr},
    {"NoFilesForAName", "alumnos edit 1000 --nombre=l", nullptr, nullptr},
};

class CompletionJourney : public e2e::SessionTest,
                          public ::testing::WithParamInterface<std::tuple<bool, Completion>> {};

TEST_P(CompletionJourney, TabTwiceShowsTheCandidates) {
  const auto& [with_bash_completion, c] = GetParam();
  if (with_bash_completion && ::access(kBashCompletion, R_OK) != 0) {
    GTEST_SKIP() << "bash-completion is not installed (Debian/Ubuntu: apt-get install "
                    "bash-completion)";
  }
  auto& s = session();
  ASSERT_TRUE(s.write_file("lista.csv", "ci,nombre,appat,apmat\n"));
  ASSERT_TRUE(s.write_file("notas.txt", ""));
  e2e::Program bash;
  bash.path = "/bin/bash";
  bash.args = {"--norc", "--noprofile"};
  bash.env = {{"INPUTRC", "/dev/null"}, {"PS1", "inicio$ "}, {"HISTFILE", "/dev/null"}};
  ASSERT_TRUE(s.start(bash)) << s.error();
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return sc.row(1).rfind("inicio$ ", 0) == 0; },
                         "the first prompt"));
  std::string sources = with_bash_completion ? std::string("source ") + kBashCompletion + "; " : "";
  sources +=
      std::string("source '") + ALUMNOS_SOURCE_DIR + "/completion/alumnos'; PS1='$ '; clear\n";
  ASSERT_TRUE(s.send_text(sources));
  ASSERT_TRUE(s.wait_for(
      [](const Screen& sc) { return words_of(sc.row(1)) == "$" && words_of(sc.row(2)).empty(); },
      "a clear screen after sourcing"));
  ASSERT_TRUE(s.send_text(c.line));
  // One candidate: one Tab puts it on the line. Several, or none: the second Tab lists them.
  ASSERT_TRUE(s.send_keys(c.completed != nullptr ? std::vector<std::string>{"Tab"}
                                                 : std::vector<std::string>{"Tab", "Tab"}));
  // A marker typed after the keys shows up only once bash has handled them.
  ASSERT_TRUE(s.send_text("#fin"));
  ASSERT_TRUE(s.wait_for([](const Screen& sc) { return sc.find("#fin").has_value(); }, "#fin"));
  const Screen done = s.capture();
  if (c.shown != nullptr) {
    EXPECT_EQ(listed(done), sorted_words(c.shown)) << done.dump();
  } else {
    const std::string line = std::string("$ ") + (c.completed != nullptr ? c.completed : c.line);
    EXPECT_EQ(done.row(1).substr(0, line.size() + 4), line + "#fin") << done.dump();
    EXPECT_EQ(listed(done), "") << done.dump();
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, CompletionJourney,
                         ::testing::Combine(::testing::Bool(), ::testing::ValuesIn(kCases)),
                         [](const auto& test) {
                           return std::string(std::get<0>(test.param) ? "WithBashCompletion_"
                                                                      : "BashAlone_") +
                                  std::get<1>(test.param).name;
                         });

}  // namespace
