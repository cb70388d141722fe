// Installing and packaging: what `cmake --install` and the Debian package put where, the
// installed program running from there, and the manual pages rendering cleanly.
//
// Every test works in a temporary folder of its own; the build folder is only read (an
// install also rewrites its install_manifest.txt, which no test reads).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/command.h"
#include "e2e/tmux.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

#if !defined(ALUMNOS_VERSION) || !defined(ALUMNOS_DEBIAN_RELEASE) || !defined(ALUMNOS_CMAKE) || \
    !defined(ALUMNOS_CPACK)
#error "the build passes ALUMNOS_VERSION, ALUMNOS_DEBIAN_RELEASE, ALUMNOS_CMAKE and ALUMNOS_CPACK"
#endif

namespace {

namespace fs = std::filesystem;

constexpr const char* kVersion = ALUMNOS_VERSION;

// ---- Helpers: folders, files and commands ----

// The build folder: the program is built at its top.
fs::path build_dir() { return fs::path(e2e::kProgram).parent_path(); }

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// True when `name` is an executable file in one of PATH's folders.
bool on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (!dir.empty() && ::access((fs::path(dir) / name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

using Result = e2e::CommandResult;

// Runs argv (argv[0] from PATH) in `cwd` with `env` added to the environment.
Result run(const std::vector<std::string>& argv, const fs::path& cwd,
           const std::vector<std::pair<std::string, std::string>>& env = {}) {
  return e2e::run_process(argv, cwd, e2e::RunOptions{"", "", env});
}

std::string describe(const std::vector<std::string>& argv, const Result& r) {
  std::string text = "command:";
  for (const auto& a : argv) text += " " + a;
  text +=
      "\nexit status: " + std::to_string(r.status) + "\nstdout:\n" + r.out + "\nstderr:\n" + r.err;
  return text;
}

// Installs the build into `prefix` as `cmake --install` does for a user.
::testing::AssertionResult install_into(const fs::path& prefix, const fs::path& cwd) {
  const std::vector<std::string> argv = {ALUMNOS_CMAKE, "--install", build_dir().string(),
                                         "--prefix", prefix.string()};
  const Result r = run(argv, cwd);
  if (r.status != 0) return ::testing::AssertionFailure() << describe(argv, r);
  return ::testing::AssertionSuccess();
}

// Every regular file under `root`, as a path relative to it.
std::set<std::string> regular_files(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file()) files.insert(fs::relative(entry.path(), root).string());
  }
  return files;
}

std::string set_text(const std::set<std::string>& names) {
  std::string text;
  for (const auto& n : names) text += "  " + n + "\n";
  return text;
}

// The page as the build configured it from man/, version filled in.
fs::path built_page(const char* name) { return build_dir() / "man" / name; }

// ---- Install into a folder ----

TEST(Install, PutsTheProgramAndBothPagesUnderThePrefixAndNothingElse) {
  support::ScratchDir tmp;
  ASSERT_TRUE(tmp.ok());
  const fs::path prefix = fs::path(tmp.dir()) / "prefix";
  ASSERT_TRUE(install_into(prefix, fs::path(tmp.dir())));

  // Exactly these: no test program, no library of the build.
  const std::set<std::string> expected = {"bin/alumnos", "share/man/man1/alumnos.1",
                                          "share/man/es/man1/alumnos.1",
                                          "share/bash-completion/completions/alumnos"};
  EXPECT_EQ(regular_files(prefix), expected) << "installed:\n" << set_text(regular_files(prefix));

  struct stat st {};
  ASSERT_EQ(::stat((prefix / "bin/alumnos").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0111, 0111u) << "bin/alumnos is not executable by all";

  // Each page in its place: the English one in man1, the Spanish one under es/.
  const std::string english = read_file(prefix / "share/man/man1/alumnos.1");
  const std::string spanish = read_file(prefix / "share/man/es/man1/alumnos.1");
  EXPECT_EQ(english, read_file(built_page("alumnos.1")));
  EXPECT_EQ(spanish, read_file(built_page("alumnos.es.1")));
  EXPECT_NE(english.find("\n.SH NAME\n"), std::string::npos) << english;
  EXPECT_NE(spanish.find("\n.SH NOMBRE\n"), std::string::npos) << spanish;
}

// The completion as bash loads it: every command of the program's help completes from
// nothing, and every option a command's own help names completes after that command (the
// values after '=' and the keys as typed: completion_test).
TEST(Install, BashCompletionKnowsEveryCommandAndEachCommandsOptions) {
  support::ScratchDir tmp;
  ASSERT_TRUE(tmp.ok());
  const fs::path prefix = fs::path(tmp.dir()) / "prefix";
  ASSERT_TRUE(install_into(prefix, fs::path(tmp.dir())));
  const std::string script = (prefix / "share/bash-completion/completions/alumnos").string();
  // Completes the words of `line` (the last one being typed) and prints the candidates.
  const auto complete = [&](const std::string& line) {
    const std::vector<std::string> argv = {
        "bash",
        "--norc",
        "-c",
        "source \"$1\"; read -ra COMP_WORDS <<< \"$2\"; [[ $2 == *' ' ]] && COMP_WORDS+=('');"
        " COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE=$2; COMP_POINT=${#2}; _alumnos;"
        " printf '%s\\n' \"${COMPREPLY[@]}\"",
        "bash",
        script,
        line};
    const Result r = run(argv, fs::path(tmp.dir()));
    EXPECT_EQ(r.status, 0) << describe(argv, r);
    return "\n" + r.out;
  };
  const Result help = run({e2e::kProgram, "--help"}, fs::path(tmp.dir()));
  const std::string commands = complete("alumnos ");
  std::istringstream lines(help.out.substr(help.out.find("Ordenes:\n")));
  std::string line;
  std::getline(lines, line);
  int seen = 0;
  while (std::getline(lines, line) && line.rfind("  ", 0) == 0) {
    const std::string name = line.substr(2, line.find(' ', 2) - 2);
    ++seen;
    EXPECT_NE(commands.find("\n" + name + "\n"), std::string::npos) << name << commands;
    // Each long option of the command's help, as far as its '=' or its end.
    const Result own = run({e2e::kProgram, name, "--help"}, fs::path(tmp.dir()));
    const std::string options = complete("alumnos -f x.dat " + name + " --");
    for (std::size_t at = own.out.find("\n  --"); at != std::string::npos;
         at = own.out.find("\n  --", at + 1)) {
      const std::size_t end = own.out.find_first_of(" =", at + 3);
      const std::string option = own.out.substr(at + 3, end - at - 3);
      EXPECT_NE(options.find("\n" + option), std::string::npos) << name << " " << option << options;
    }
  }
  EXPECT_GE(seen, 11) << help.out;
  // With -f given twice only the commands that read several registers are offered.
  EXPECT_EQ(complete("alumnos -f a.dat --file=b.dat "), "\nexport\ncheck\nshow\nfind\nlist\n");
}

TEST(Install, PagesStateTheBuildsVersionInTheirTitleLines) {
  const std::string title = std::string("\"alumnos ") + kVersion + "\"";
  for (const char* name : {"alumnos.1", "alumnos.es.1"}) {
    const std::string page = read_file(built_page(name));
    ASSERT_FALSE(page.empty()) << built_page(name);
    std::istringstream lines(page);
    std::string line, th;
    while (std::getline(lines, line)) {
      if (line.rfind(".TH ", 0) == 0) th = line;
    }
    EXPECT_NE(th.find("ALUMNOS 1 "), std::string::npos) << name << ": " << th;
    EXPECT_NE(th.find(title), std::string::npos) << name << ": " << th;
    EXPECT_EQ(page.find('@'), std::string::npos) << name << " has an unfilled @ variable";
  }
}

class InstalledProgram : public e2e::SessionTest {};

TEST_F(InstalledProgram, StartsFromThePrefixShowsTheMenuAndEndsOnS) {
  auto& s = session();
  const fs::path prefix = fs::path(s.aux_dir()) / "prefix";
  ASSERT_TRUE(install_into(prefix, s.aux_dir()));

  e2e::Program program;
  program.path = (prefix / "bin/alumnos").string();
  ASSERT_TRUE(s.start(program)) << s.error();
  ASSERT_TRUE(s.wait_for_text(27, 21, texts::kMenuPrompt));
  EXPECT_TRUE(s.wait_for_text(20, 3, texts::kMenuTitle));
  EXPECT_TRUE(s.wait_for_text(27, 11, texts::kMenuSalir));
  ASSERT_TRUE(s.send_text("S"));
  EXPECT_EQ(s.wait_exit(), 0) << s.capture().dump();
  EXPECT_EQ(s.stty_after(), s.stty_before());
}

// ---- Manual pages ----

struct PageCase {
  const char* name;    // test name
  const char* page;    // file in the build's man/ folder
  const char* locale;  // LC_ALL while rendering
  const char* heading;
};

// Names the case in test output.
void PrintTo(const PageCase& c, std::ostream* os) { *os << c.page << " in " << c.locale; }

class ManPage : public ::testing::TestWithParam<PageCase> {};

TEST_P(ManPage, ManRendersItWithoutWarnings) {
  if (!on_path("man")) GTEST_SKIP() << "man is not installed (Debian: man-db)";
  const PageCase& c = GetParam();
  support::ScratchDir tmp;
  ASSERT_TRUE(tmp.ok());
  const std::vector<std::string> argv = {"man", "--warnings", "-l", built_page(c.page).string()};
  const Result r = run(argv, fs::path(tmp.dir()), {{"MANWIDTH", "80"}, {"LC_ALL", c.locale}});
  EXPECT_EQ(r.status, 0) << describe(argv, r);
  EXPECT_EQ(r.err, "") << describe(argv, r);
  EXPECT_NE(r.out.find(c.heading), std::string::npos) << describe(argv, r);
  EXPECT_NE(r.out.find(std::string("alumnos ") + kVersion), std::string::npos)
      << "the footer has no version\n"
      << describe(argv, r);
}

TEST_P(ManPage, GroffFindsNothingToWarnAbout) {
  if (!on_path("groff")) GTEST_SKIP() << "groff is not installed (Debian: groff-base)";
  const PageCase& c = GetParam();
  support::ScratchDir tmp;
  ASSERT_TRUE(tmp.ok());
  const std::vector<std::string> argv = {
      "groff", "-k", "-t", "-man", "-ww", "-z", built_page(c.page).string()};
  const Result r = run(argv, fs::path(tmp.dir()), {{"LC_ALL", c.locale}});
  EXPECT_EQ(r.status, 0) << describe(argv, r);
  EXPECT_EQ(r.err, "") << describe(argv, r);
}

// mandb and apropos index a page by its NAME line; lexgrog reads it the same way.
TEST_P(ManPage, ItsNameLineCanBeIndexed) {
  if (!on_path("lexgrog")) GTEST_SKIP() << "lexgrog is not installed (Debian: man-db)";
  const PageCase& c = GetParam();
  support::ScratchDir tmp;
  ASSERT_TRUE(tmp.ok());
  const std::vector<std::string> argv = {"lexgrog", built_page(c.page).string()};
  const Result r = run(argv, fs::path(tmp.dir()), {{"LC_ALL", c.locale}});
  EXPECT_EQ(r.status, 0) << describe(argv, r);
  EXPECT_NE(r.out.find("\"alumnos - "), std::string::npos) << describe(argv, r);
}

INSTANTIATE_TEST_SUITE_P(
    Pages, ManPage,
    ::testing::Values(PageCase{"EnglishUtf8", "alumnos.1", "C.UTF-8", "NAME"},
                      PageCase{"EnglishAscii", "alumnos.1", "C", "NAME"},
                      PageCase{"SpanishUtf8", "alumnos.es.1", "C.UTF-8", "NOMBRE"},
                      PageCase{"SpanishAscii", "alumnos.es.1", "C", "NOMBRE"}),
    [](const ::testing::TestParamInfo<PageCase>& param) { return param.param.name; });

// ---- Debian package ----

// Builds the Debian package from the build's own CPack settings into a folder of its own.
class Package : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!on_path("dpkg-deb")) GTEST_SKIP() << "dpkg-deb is not installed";
    if (::access(ALUMNOS_CPACK, X_OK) != 0) GTEST_SKIP() << "cpack is not installed";
    ASSERT_TRUE(tmp_.ok());
    // The build is done when the tests run. The Makefile generators have cpack build the
    // whole tree first ("preinstall"); a generator without that step keeps it from
    // rebuilding the tree under the running tests. The install itself is the same.
    const std::vector<std::string> argv = {ALUMNOS_CPACK,
                                           "-G",
                                           "DEB",
                                           "-B",
                                           fs::path(tmp_.dir()).string(),
                                           "--config",
                                           (build_dir() / "CPackConfig.cmake").string(),
                                           "-D",
                                           "CPACK_CMAKE_GENERATOR=Ninja"};
    const Result r = run(argv, fs::path(tmp_.dir()));
    ASSERT_EQ(r.status, 0) << describe(argv, r);
    for (const auto& entry : fs::directory_iterator(fs::path(tmp_.dir()))) {
      if (entry.path().extension() == ".deb") debs_.push_back(entry.path());
    }
    ASSERT_EQ(debs_.size(), 1u) << describe(argv, r);
  }

  // dpkg-deb with `args`, then the package.
  Result dpkg_deb(std::vector<std::string> args) {
    args.insert(args.begin(), "dpkg-deb");
    args.push_back(debs_[0].string());
    const Result r = run(args, fs::path(tmp_.dir()));
    EXPECT_EQ(r.status, 0) << describe(args, r);
    return r;
  }

  // One control field's value, without its line end.
  std::string field(const std::string& name) {
    const std::vector<std::string> argv = {"dpkg-deb", "-f", debs_[0].string(), name};
    const Result r = run(argv, fs::path(tmp_.dir()));
    EXPECT_EQ(r.status, 0) << describe(argv, r);
    std::string value = r.out;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  }

  support::ScratchDir tmp_;
  std::vector<fs::path> debs_;
};

// The program, both pages, and the files every Debian package carries.
TEST_F(Package, HoldsTheProgramBothPagesAndItsDebianFilesAndNothingElse) {
  const Result listing = dpkg_deb({"-c"});
  // Lines: mode owner size date time name. Pages and the changelog are compressed.
  std::set<std::string> files, compressed;
  std::string program_mode;
  std::istringstream lines(listing.out);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string mode, owner, size, date, time, name;
    fields >> mode >> owner >> size >> date >> time >> name;
    if (mode.empty() || mode[0] != '-') continue;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".gz") == 0) {
      name.resize(name.size() - 3);
      compressed.insert(name);
    }
    if (name == "./usr/bin/alumnos") program_mode = mode;
    files.insert(name);
  }
  const std::set<std::string> expected = {"./usr/bin/alumnos",
                                          "./usr/share/man/man1/alumnos.1",
                                          "./usr/share/man/es/man1/alumnos.1",
                                          "./usr/share/bash-completion/completions/alumnos",
                                          "./usr/share/doc/alumnos/changelog.Debian",
                                          "./usr/share/doc/alumnos/copyright",
                                          "./usr/share/lintian/overrides/alumnos"};
  EXPECT_EQ(files, expected) << listing.out;
  EXPECT_EQ(program_mode, "-rwxr-xr-x") << listing.out;
  const std::set<std::string> want_compressed = {"./usr/share/man/man1/alumnos.1",
                                                 "./usr/share/man/es/man1/alumnos.1",
                                                 "./usr/share/doc/alumnos/changelog.Debian"};
  EXPECT_EQ(compressed, want_compressed) << listing.out;
}

// What dpkg unpacks: the pages as the build made them, gzip'd without a name or time stamp
// (gzip -9n), and the copyright file in the machine-readable format.
TEST_F(Package, PagesAreTheBuiltOnesCompressedWithoutNameOrTimeAndCopyrightIsMachineReadable) {
  const fs::path root = fs::path(tmp_.dir()) / "root";
  const std::vector<std::string> unpack = {"dpkg-deb", "-x", debs_[0].string(), root.string()};
  const Result unpacked = run(unpack, fs::path(tmp_.dir()));
  ASSERT_EQ(unpacked.status, 0) << describe(unpack, unpacked);
  for (const auto& [packaged, built] :
       {std::pair{"usr/share/man/man1/alumnos.1.gz", "alumnos.1"},
        std::pair{"usr/share/man/es/man1/alumnos.1.gz", "alumnos.es.1"}}) {
    const std::string gz = read_file(root / packaged);
    ASSERT_GE(gz.size(), 10u) << packaged;
    // RFC 1952 header: magic, deflate, no flags (no file name), mtime 0, maximum compression.
    EXPECT_EQ(gz.substr(0, 4), std::string("\x1f\x8b\x08\x00", 4)) << packaged;
    EXPECT_EQ(gz.substr(4, 4), std::string(4, '\0')) << packaged << ": time stamp";
    EXPECT_EQ(gz[8], '\x02') << packaged << ": not gzip -9";
    const std::vector<std::string> argv = {"gzip", "-dc", (root / packaged).string()};
    const Result r = run(argv, fs::path(tmp_.dir()));
    ASSERT_EQ(r.status, 0) << describe(argv, r);
    EXPECT_EQ(r.out, read_file(built_page(built))) << packaged;
  }
  const std::string copyright = read_file(root / "usr/share/doc/alumnos/copyright");
  EXPECT_EQ(copyright.rfind("Format: https://www.debian.org/doc/packaging-manuals/"
                            "copyright-format/1.0/\n",
                            0),
            0u)
      << copyright;
  EXPECT_NE(copyright.find("\nFiles: *\n"), std::string::npos) << copyright;
  EXPECT_NE(copyright.find("\nLicense: "), std::string::npos) << copyright;
}

TEST_F(Package, ControlFieldsNameVersionAndDependencies) {
  const std::pair<const char*, std::string> exact[] = {
      {"Package", "alumnos"},
      {"Version", std::string(kVersion) + "-" + ALUMNOS_DEBIAN_RELEASE},
      {"Recommends", "cups-client"},
      {"Suggests", "bash-completion"}};
  for (const auto& [name, want] : exact) EXPECT_EQ(field(name), want) << name;

  // The libraries the program links, whether found by dpkg-shlibdeps or named outright: the
  // C library, and the shared C++ runtime only where the program links it (the sanitizer
  // build does; the normal build has the C++ runtime linked in).
  const std::string depends = field("Depends");
  EXPECT_NE(depends.find("libc6"), std::string::npos) << depends;
  const Result ldd = run({"ldd", e2e::kProgram}, build_dir());
  ASSERT_EQ(ldd.status, 0) << describe({"ldd", e2e::kProgram}, ldd);
  const bool links_cxx_runtime = ldd.out.find("libstdc++") != std::string::npos;
  EXPECT_EQ(depends.find("libstdc++6") != std::string::npos, links_cxx_runtime) << depends << "\n"
                                                                                << ldd.out;
  // libxlsxwriter, opened with dlopen only for a workbook: named although the program does
  // not link it (and loads it at no start).
  EXPECT_NE(depends.find("libxlsxwriter"), std::string::npos) << depends;
  EXPECT_EQ(ldd.out.find("libxlsxwriter"), std::string::npos) << ldd.out;
  EXPECT_NE(field("Maintainer").find('@'), std::string::npos);
}

}  // namespace
