// Printing through the real spooler: a throwaway CUPS scheduler on a Unix socket with two
// file-backed queues, a text-only one and a PostScript one. The program, run in tmux,
// prints a record from the query screen through `lp`, and the five lines' text has to
// arrive in the queue's output file.
//
// The text-only queue's filter re-indents every line, turns each line end into CRLF (so the
// record's LF CR ends give empty lines in between) and adds a form feed; the lines are
// therefore compared after trimming, with empty lines left out. The exact bytes handed to
// `lp` are checked by the tests with a stand-in `lp`. The filter drops a job that holds any
// non-ASCII byte, so the record's names there are plain ASCII; an accented name goes to the
// PostScript queue, whose text filter reads UTF-8.
//
// The test is skipped when cupsd, lp, lpstat or lpadmin are not installed; .ci/run installs
// them, so continuous integration always runs it.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "e2e/tmux.h"
#include "platform/posix/printer.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"

extern "C" {
extern char** environ;
}

namespace {

using Clock = std::chrono::steady_clock;
using Env = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kQueue = "textq";
constexpr const char* kPsQueue = "psq";
constexpr auto kPollInterval = std::chrono::milliseconds(20);

// ---- Small system helpers ----

// The first executable `name` in the directories of PATH, then in `extra_dir` (the
// administrator's programs, often left out of PATH); nullopt when there is none.
std::optional<std::string> find_program(const std::string& name, const char* extra_dir = nullptr) {
  std::vector<std::string> dirs;
  if (const char* path = std::getenv("PATH")) {
    std::stringstream in(path);
    for (std::string dir; std::getline(in, dir, ':');) {
      if (!dir.empty()) dirs.push_back(dir);
    }
  }
  if (extra_dir != nullptr) dirs.emplace_back(extra_dir);
  for (const auto& dir : dirs) {
    const std::string candidate = dir + "/" + name;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        ::access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
  }
  return std::nullopt;
}

// This process's environment with `extra` set over it.
std::vector<std::string> environment_with(const Env& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : extra) {
      if (entry.compare(0, name.size() + 1, name + "=") == 0) replaced = true;
    }
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : extra) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> c_strings(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// Starts `argv` (argv[0] a full path) with `env` set over this environment, standard input
// from /dev/null and standard output and error into `output_fd`. The child's pid, or -1.
pid_t spawn(std::vector<std::string> argv, const Env& env, int output_fd) {
  std::vector<std::string> envs = environment_with(env);
  std::vector<char*> c_argv = c_strings(argv);
  std::vector<char*> c_env = c_strings(envs);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
  posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, c_argv[0], &actions, nullptr, c_argv.data(), c_env.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

// Waits up to `limit` for `pid` to end; its wait status, or nullopt if it is still running.
std::optional<int> wait_child(pid_t pid, std::chrono::milliseconds limit) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return status;
    if (done < 0 && errno != EINTR) return -1;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

struct RunResult {
  bool exited_zero = false;
  std::string output;  // standard output and error together
  std::string describe(const std::vector<std::string>& argv) const {
    std::string s;
    for (const auto& a : argv) s += a + " ";
    return s + (exited_zero ? "exited 0" : "failed") + ", saying:\n" + output;
  }
};

// Runs a short command to its end, at most `limit`, killed after that.
RunResult run(const std::vector<std::string>& argv, const Env& env,
              std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
  RunResult result;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    result.output = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  const pid_t pid = spawn(argv, env, fds[1]);
  ::close(fds[1]);
  if (pid < 0) {
    ::close(fds[0]);
    result.output = "could not start it";
    return result;
  }
  const auto deadline = Clock::now() + limit;
  bool timed_out = false;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // end of output: the command is ending
    result.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  if (timed_out) ::kill(pid, SIGKILL);
  const auto status = wait_child(pid, std::chrono::milliseconds(5000));
  if (!status) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  if (timed_out) result.output += "\n(timed out, killed)";
  result.exited_zero = !timed_out && status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0;
  return result;
}

std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool write_whole(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// Bytes made readable for a failure message: control bytes as \r, \n, \f or \xNN.
std::string visible(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\n') {
      out += "\\n\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\f') {
      out += "\\f";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The non-empty lines of printed text, each trimmed of the blanks and form feeds the
// text-only filter adds around it. CR, LF and CRLF all end a line.
std::vector<std::string> printed_lines(const std::string& bytes) {
  std::vector<std::string> lines;
  std::string line;
  auto flush = [&] {
    const auto first = line.find_first_not_of(" \t\f");
    if (first != std::string::npos) {
      const auto last = line.find_last_not_of(" \t\f");
      lines.push_back(line.substr(first, last - first + 1));
    }
    line.clear();
  };
  for (char c : bytes) {
    if (c == '\r' || c == '\n') {
      flush();
    } else {
      line += c;
    }
  }
  flush();
  return lines;
}

// ---- The throwaway scheduler ----

// A cupsd of its own in a fresh directory under /tmp, reached only through the Unix socket
// <dir>/cups.sock (no network port), with one queue, `kQueue`, that writes every job to
// <dir>/out.txt through the text-only driver. The destructor stops cupsd and removes the
// directory, whatever happened before.
class Scheduler {
 public:
  Scheduler(std::string cupsd, std::string lpstat, std::string lpadmin)
      : cupsd_(std::move(cupsd)), lpstat_(std::move(lpstat)), lpadmin_(std::move(lpadmin)) {}
  ~Scheduler() {
    stop();  // the scratch folder goes after this
  }
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  const std::string& socket() const { return socket_; }
  const std::string& output_file() const { return output_; }
  const std::string& ps_output_file() const { return ps_output_; }
  const std::string& dir() const { return dir_; }
  std::string error_log() const { return dir_ + "/error_log"; }

  // Writes the configuration, checks it with `cupsd -t`, starts cupsd, waits until it
  // answers, and adds the queue. Any failure says what went wrong in `why`.
  bool start(std::string& why) {
    if (!scratch_.ok()) {
      why = scratch_.error();
      return false;
    }
    dir_ = scratch_.dir();
    socket_ = dir_ + "/cups.sock";
    output_ = dir_ + "/out.txt";
    ps_output_ = dir_ + "/out.ps";
    for (const char* sub : {"spool", "cache", "state", "tmp"}) {
      if (::mkdir((dir_ + "/" + sub).c_str(), 0755) != 0) {
        why = "mkdir " + dir_ + "/" + sub + ": " + std::strerror(errno);
        return false;
      }
    }
    // The filters of the PostScript queue run as another user (lp, when cupsd is root) and
    // make their temporary files here.
    if (::chmod((dir_ + "/tmp").c_str(), 01777) != 0) {
      why = "chmod " + dir_ + "/tmp: " + std::strerror(errno);
      return false;
    }
    // Anyone may do anything: the policy lets the test add its queue without being root.
    const std::string cupsd_conf = "Listen " + socket_ +
                                   "\n"
                                   "LogLevel warn\n"
                                   // Job attributes to the spool at once: the test reads them.
                                   "DirtyCleanInterval 0\n"
                                   "Browsing No\n"
                                   "DefaultAuthType None\n"
                                   "<Location />\n"
                                   "  Order allow,deny\n"
                                   "  Allow all\n"
                                   "</Location>\n"
                                   "<Policy default>\n"
                                   "  JobPrivateAccess all\n"
                                   "  JobPrivateValues none\n"
                                   "  SubscriptionPrivateAccess all\n"
                                   "  SubscriptionPrivateValues none\n"
                                   "  <Limit All>\n"
                                   "    Order deny,allow\n"
                                   "  </Limit>\n"
                                   "</Policy>\n";
    const std::string files_conf = "ServerRoot " + dir_ + "\nRequestRoot " + dir_ +
                                   "/spool\nCacheDir " + dir_ + "/cache\nStateDir " + dir_ +
                                   "/state\nTempDir " + dir_ + "/tmp\nErrorLog " + dir_ +
                                   "/error_log\nAccessLog " + dir_ + "/access_log\nPageLog " +
                                   dir_ + "/page_log\nFileDevice Yes\n";
    const std::string conf = dir_ + "/cupsd.conf";
    const std::string files = dir_ + "/cups-files.conf";
    if (!write_whole(conf, cupsd_conf) || !write_whole(files, files_conf)) {
      why = "cannot write the configuration in " + dir_;
      return false;
    }

    const std::vector<std::string> check = {cupsd_, "-t", "-c", conf, "-s", files};
    const RunResult checked = run(check, {});
    if (!checked.exited_zero) {
      why = checked.describe(check);
      return false;
    }

    const std::string log = dir_ + "/cupsd.out";
    const int log_fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (log_fd < 0) {
      why = "open " + log + ": " + std::strerror(errno);
      return false;
    }
    pid_ = spawn({cupsd_, "-f", "-c", conf, "-s", files}, {}, log_fd);
    ::close(log_fd);
    if (pid_ < 0) {
      why = "cannot start " + cupsd_;
      return false;
    }

    // Ready when `lpstat -r` says so; an early death of cupsd ends the wait at once.
    const std::vector<std::string> ask = {lpstat_, "-r"};
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    RunResult answer;
    for (;;) {
      answer = run(ask, client_env(), std::chrono::milliseconds(3000));
      // "scheduler is not running" does not hold this text.
      if (answer.output.find("scheduler is running") != std::string::npos) break;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        why = "cupsd ended before it answered\n" + logs();
        return false;
      }
      if (Clock::now() >= deadline) {
        why = "cupsd did not answer within 10 s; " + answer.describe(ask) + "\n" + logs();
        return false;
      }
      std::this_thread::sleep_for(kPollInterval);
    }

    return add_queue(kQueue, output_, "drv:///cupsfilters.drv/textonly.ppd", why) &&
           add_queue(kPsQueue, ps_output_, "drv:///sample.drv/generic.ppd", why);
  }

  // Adds an enabled queue `name` that prints through the driver `model` into `file`.
  bool add_queue(const char* name, const std::string& file, const char* model, std::string& why) {
    const std::vector<std::string> add = {lpadmin_,         "-p", name, "-E", "-v",
                                          "file://" + file, "-m", model};
    const RunResult added = run(add, client_env());
    if (!added.exited_zero) why = added.describe(add) + "\n" + logs();
    return added.exited_zero;
  }

  // The environment that sends a CUPS client to this scheduler and its queue.
  Env client_env() const {
    return {{"CUPS_SERVER", socket_}, {"PRINTER", kQueue}, {"LPDEST", kQueue}};
  }

  // What cupsd said, for failure messages: its own output, its error log, the job list.
  std::string logs() const {
    std::string s = "--- cupsd output ---\n" + read_whole(dir_ + "/cupsd.out") +
                    "--- error_log ---\n" + read_whole(dir_ + "/error_log");
    if (pid_ > 0) {
      s += "--- lpstat -o ---\n" +
           run({lpstat_, "-o"}, client_env(), std::chrono::milliseconds(3000)).output;
    }
    return s;
  }

 private:
  // SIGTERM first, so cupsd stops its filters too; SIGKILL if it will not end.
  void stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!wait_child(pid_, std::chrono::milliseconds(5000))) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }

  std::string cupsd_, lpstat_, lpadmin_;
  // Under /tmp, short: a socket path has ~100 bytes at most.
  support::ScratchDir scratch_{"/tmp"};
  std::string dir_, socket_, output_, ps_output_;
  pid_t pid_ = -1;
};

// ---- The student file ----

constexpr int kSlots = 125;
constexpr int kRecordSize = 66;
constexpr std::uint32_t kCi = 7654321;
constexpr int kHomeSlot = static_cast<int>(kCi % 127);
static_assert(kHomeSlot > 0 && kHomeSlot < kSlots, "the record must lie in its own home slot");

// alumno.dat with one live record in its home slot and every other slot never used.
std::string student_file(std::uint32_t ci, const std::string& nombre, const std::string& appat,
                         const std::string& apmat) {
  std::string file(static_cast<std::size_t>(kSlots * kRecordSize), '\0');
  std::string record(kRecordSize, '\0');
  for (int i = 0; i < 4; ++i)
    record[static_cast<std::size_t>(i)] = static_cast<char>(ci >> (8 * i));
  record.replace(4, nombre.size(), nombre);
  record.replace(24, appat.size(), appat);
  record.replace(44, apmat.size(), apmat);
  record[64] = 1;  // borrado: 1 while live
  file.replace(static_cast<std::size_t>(kHomeSlot * kRecordSize), kRecordSize, record);
  return file;
}

// ---- The journey ----

bool at_menu(const e2e::Screen& s) { return s.text(27, 21, 19) == texts::kMenuPrompt; }

class CupsJourney : public e2e::SessionTest {
 protected:
  void SetUp() override {
    e2e::SessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    const auto cupsd = find_program("cupsd", "/usr/sbin");
    const auto lp = find_program("lp");  // the program finds it on PATH, so must the test
    const auto lpstat = find_program("lpstat", "/usr/sbin");
    const auto lpadmin = find_program("lpadmin", "/usr/sbin");
    std::string missing;
    if (!cupsd) missing += " cupsd";
    if (!lp) missing += " lp";
    if (!lpstat) missing += " lpstat";
    if (!lpadmin) missing += " lpadmin";
    if (!missing.empty()) {
      GTEST_SKIP() << "CUPS is not installed here: missing" << missing
                   << " (looked in PATH and /usr/sbin). .ci/run installs it "
                      "(cups, cups-daemon, cups-client, cups-filters), so CI runs this test.";
    }
    scheduler_.emplace(*cupsd, *lpstat, *lpadmin);
    std::string why;
    ASSERT_TRUE(scheduler_->start(why)) << why;
  }

  // Jobs finish asynchronously: what the text-only queue's output file holds once its lines
  // are `expected`, or after ten seconds.
  std::string wait_for_printed_lines(const std::vector<std::string>& expected) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    std::string printed;
    while (Clock::now() < deadline) {
      printed = read_whole(scheduler_->output_file());
      if (printed_lines(printed) == expected) break;
      std::this_thread::sleep_for(kPollInterval);
    }
    return printed;
  }

  // N at the closing question, S at the menu, and the program ends with status 0.
  void leave_program() {
    auto& s = session();
    ASSERT_TRUE(s.send_text("n"));
    ASSERT_TRUE(s.wait_for(at_menu, "the main menu again"));
    ASSERT_TRUE(s.send_text("s"));
    EXPECT_EQ(s.wait_exit(), 0);
  }

  std::optional<Scheduler> scheduler_;
};

// From the menu: C, the CI, I; the screen once the closing question stands.
e2e::Screen print_from_the_query_screen(e2e::Session& s) {
  EXPECT_TRUE(s.wait_for(at_menu, "the main menu"));
  EXPECT_TRUE(s.send_text("c"));
  EXPECT_TRUE(s.wait_for_text(10, 7, texts::kConsultaCi));
  EXPECT_TRUE(s.send_text(std::to_string(kCi)));
  EXPECT_TRUE(s.send_key("Enter"));
  EXPECT_TRUE(s.wait_for_text(32, 21, texts::kEncontrado));
  EXPECT_TRUE(s.send_text("i"));
  EXPECT_TRUE(
      s.wait_for([&](const e2e::Screen& sc) { return sc.text(10, 22, 39) == texts::kConsultaOtro; },
                 "the closing question after printing", std::chrono::milliseconds(15000)));
  return s.capture();
}

TEST_F(CupsJourney, PrintedRecordArrivesInTheQueuesOutputFile) {
  auto& s = session();
  const std::string nombre = "Maria Jose";
  const std::string appat = "Quispe";
  const std::string apmat = "Mamani";
  ASSERT_TRUE(s.write_file("alumno.dat", student_file(kCi, nombre, appat, apmat)));

  e2e::Program program;
  for (const auto& e : scheduler_->client_env()) program.env.push_back(e);
  ASSERT_TRUE(s.start(program)) << s.error();
  // The closing question comes after the job was handed over, and after its error if any.
  const e2e::Screen after = print_from_the_query_screen(s);
  const std::string sending = texts::kMandando;
  EXPECT_EQ(after.text(10, 2, 21), texts::kConsultasPrintTitle) << after.dump();
  EXPECT_EQ(after.text(10, 15, static_cast<int>(sending.size())), sending) << after.dump();
  EXPECT_FALSE(after.contains(texts::kNoImprimir)) << "lp refused the job\n"
                                                   << after.dump() << scheduler_->logs();

  // Jobs finish asynchronously: wait for the whole record in the output file.
  const std::vector<std::string> expected = {
      "* Registro *",
      "Numero CI        : " + std::to_string(kCi),
      "Nombre           : " + nombre,
      "Apellido Paterno : " + appat,
      "Apellido Materno : " + apmat,
  };
  const std::string printed = wait_for_printed_lines(expected);
  EXPECT_EQ(printed_lines(printed), expected) << "the queue's output file holds:\n"
                                              << visible(printed) << "\n"
                                              << scheduler_->logs();

  ASSERT_NO_FATAL_FAILURE(leave_program());
}

// ---- The title, the destination, an accented name, a refusal, the command list ----

// Every job's control file in the scheduler's spool, which holds the job's attributes (its
// title, "job-name", among them) as IPP bytes.
std::string spooled_job_attributes(const std::string& dir) {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(dir + "/spool")) {
    if (entry.path().filename().string().rfind('c', 0) == 0) all += read_whole(entry.path());
  }
  return all;
}

// ALUMNOS_PRINTER picks the PostScript queue over the PRINTER default; the job carries the
// title "alumno <CI>"; the accented names arrive as their characters.
TEST_F(CupsJourney, AccentedNameToAPostScriptQueueNamedByAlumnosPrinterUnderItsTitle) {
  auto& s = session();
  ASSERT_TRUE(s.write_file("alumno.dat", student_file(kCi, "Peña", "Ibáñez", "Muñoz")));
  e2e::Program program;
  for (const auto& e : scheduler_->client_env()) program.env.push_back(e);
  program.env.emplace_back("ALUMNOS_PRINTER", kPsQueue);
  ASSERT_TRUE(s.start(program)) << s.error();
  const e2e::Screen after = print_from_the_query_screen(s);
  ASSERT_FALSE(after.contains(texts::kNoImprimir)) << after.dump() << scheduler_->logs();

  // The spooled document is the record's bytes as they were sent, UTF-8 names and LF CR
  // line ends included; the queue made a whole PostScript page of it (the text-only
  // queue's failure with such names is an empty output file).
  const std::string sent = "* Registro *\n\rNumero CI        : " + std::to_string(kCi) +
                           "\n\rNombre           : Peña\n\rApellido Paterno : Ibáñez\n\r"
                           "Apellido Materno : Muñoz\n\r";
  // The file is written while the job runs, and embedded resources hold an %%EOF of their
  // own: the job's end is the %%EOF after its trailer.
  const auto whole = [](const std::string& ps) {
    const auto trailer = ps.rfind("%%Trailer");
    return trailer != std::string::npos && ps.find("%%EOF", trailer) != std::string::npos;
  };
  std::string ps;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (Clock::now() < deadline) {
    ps = read_whole(scheduler_->ps_output_file());
    if (whole(ps)) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  EXPECT_EQ(ps.rfind("%!PS", 0), 0u) << scheduler_->logs();
  EXPECT_TRUE(whole(ps)) << scheduler_->logs();
  EXPECT_NE(ps.find("%%Pages: 1", ps.rfind("%%Trailer")), std::string::npos) << scheduler_->logs();
  std::string documents;
  for (const auto& entry : std::filesystem::directory_iterator(scheduler_->dir() + "/spool")) {
    if (entry.path().filename().string().rfind('d', 0) == 0) documents += read_whole(entry.path());
  }
  EXPECT_NE(documents.find(sent), std::string::npos) << "spooled:\n"
                                                     << visible(documents) << scheduler_->logs();
  EXPECT_EQ(read_whole(scheduler_->error_log()).find("Illegal"), std::string::npos)
      << scheduler_->logs();
  EXPECT_EQ(read_whole(scheduler_->output_file()), "") << "the job went to the PRINTER queue";
  EXPECT_NE(spooled_job_attributes(scheduler_->dir()).find("alumno " + std::to_string(kCi)),
            std::string::npos)
      << "no job titled alumno " << kCi << "\n"
      << scheduler_->logs();

  ASSERT_NO_FATAL_FAILURE(leave_program());
}

// A destination the scheduler does not know: lp refuses, and its own reason stands under
// the error message.
TEST_F(CupsJourney, RefusedJobShowsTheSpoolersReason) {
  auto& s = session();
  ASSERT_TRUE(s.write_file("alumno.dat", student_file(kCi, "Ana", "Perez", "Gomez")));
  e2e::Program program;
  for (const auto& e : scheduler_->client_env()) program.env.push_back(e);
  program.env.emplace_back("ALUMNOS_PRINTER", "nosuchqueue");
  program.env.emplace_back("LC_ALL", "C.UTF-8");
  ASSERT_TRUE(s.start(program)) << s.error();
  const e2e::Screen after = print_from_the_query_screen(s);
  EXPECT_EQ(after.text(10, 17, 28), texts::kNoImprimir) << after.dump();
  const std::string reason = after.text(10, 18, 71);
  EXPECT_EQ(reason.rfind("lp: ", 0), 0u) << after.dump();
  EXPECT_NE(reason.find("not exist"), std::string::npos) << after.dump();
  ASSERT_NO_FATAL_FAILURE(leave_program());
}

// The print command as a list, lp -d textq, run by the program's own printer code: the job
// reaches the queue the list names, with no PRINTER or LPDEST to fall back on.
TEST_F(CupsJourney, CommandListNamesTheQueue) {
  ASSERT_EQ(::setenv("CUPS_SERVER", scheduler_->socket().c_str(), 1), 0);
  ::unsetenv("PRINTER");
  ::unsetenv("LPDEST");
  platform::PrintSettings settings;
  settings.command = {"lp", "-d", kQueue};
  settings.title_option = "-t";
  platform::ProcessPrinter printer(settings);
  const std::string job = "* Registro *\n\rNumero CI        : 42\n\r";
  const platform::PrintOutcome outcome = printer.print(platform::PrintJob{job, "alumno 42"});
  ::unsetenv("CUPS_SERVER");
  ASSERT_TRUE(outcome.printed) << outcome.error_line << "\n" << scheduler_->logs();
  const std::vector<std::string> expected = {"* Registro *", "Numero CI        : 42"};
  const std::string printed = wait_for_printed_lines(expected);
  EXPECT_EQ(printed_lines(printed), expected) << visible(printed) << scheduler_->logs();
  EXPECT_NE(spooled_job_attributes(scheduler_->dir()).find("alumno 42"), std::string::npos);
}

}  // namespace
