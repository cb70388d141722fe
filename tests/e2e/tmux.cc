// The tmux harness: tmux is run without a shell (posix_spawnp), so no argument needs
// quoting on our side except the wrapper script, which is a shell script by nature and
// quotes every value it is given.
#include "e2e/tmux.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace e2e {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr Duration kPollInterval{20};
constexpr const char* kTarget = "e2e";  // the session, its one window and pane

// Runs argv[0] from PATH with `argv`, standard input from /dev/null, the TMUX variable
// removed (so running the tests inside tmux does not confuse the client). Standard output
// into *out, standard error into *err. Returns the exit status, or -1 if it did not run.
int run(const std::vector<std::string>& argv, std::string* out, std::string* err) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "TMUX=", 5) != 0) envp.push_back(*e);
  }
  envp.push_back(nullptr);

  int out_pipe[2];
  int err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    close(out_pipe[0]);
    close(out_pipe[1]);
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t child = -1;
  const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out_pipe[1]);
  close(err_pipe[1]);

  // Both pipes are read as data comes, so neither can fill up and stall tmux.
  std::string out_text;
  std::string err_text;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* texts[2] = {&out_text, &err_text};
  int open_count = 2;
  char buffer[4096];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int k = 0; k < 2; ++k) {
      if (fds[k].fd < 0 || fds[k].revents == 0) continue;
      const ssize_t n = read(fds[k].fd, buffer, sizeof buffer);
      if (n > 0) {
        texts[k]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[k].fd = -1;  // poll skips it from now on
        --open_count;
      }
    }
  }
  close(out_pipe[0]);
  close(err_pipe[0]);
  if (out != nullptr) *out = std::move(out_text);
  if (err != nullptr) *err = std::move(err_text);
  if (spawned != 0) return -1;

  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One word for sh, whatever it holds.
std::string quote(std::string_view word) {
  std::string quoted = "'";
  for (const char c : word) {
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

std::optional<std::string> slurp(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::string without_newline(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// A number the wrapper wrote with echo: complete only once its newline is there.
std::optional<long> number_in(const std::string& file) {
  const auto text = slurp(file);
  if (!text || text->empty() || text->back() != '\n') return std::nullopt;
  const std::string digits = without_newline(*text);
  if (digits.empty()) return std::nullopt;
  char* end = nullptr;
  const long value = std::strtol(digits.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  return value;
}

// Length of the UTF-8 sequence led by `lead`; 1 for a byte that leads none.
std::size_t utf8_length(unsigned char lead) {
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  if (lead >= 0xE0) return lead <= 0xEF ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

// The code point of a complete UTF-8 sequence (no validation beyond the length).
char32_t code_point(std::string_view seq) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(seq[i]); };
  switch (seq.size()) {
    case 2:
      return (char32_t{b(0)} & 0x1F) << 6 | (b(1) & 0x3F);
    case 3:
      return (char32_t{b(0)} & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    case 4:
      return (char32_t{b(0)} & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 |
             (b(3) & 0x3F);
    default:
      return b(0);
  }
}

bool is_combining(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
         (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
         (c >= 0xFE20 && c <= 0xFE2F);
}

// Splits `text` into characters (a combining mark joins the one before it).
std::vector<std::string> characters(std::string_view text) {
  std::vector<std::string> chars;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = utf8_length(static_cast<unsigned char>(text[i]));
    if (i + len > text.size()) len = 1;
    const std::string_view seq = text.substr(i, len);
    if (!chars.empty() && len > 1 && is_combining(code_point(seq))) {
      chars.back() += seq;
    } else {
      chars.emplace_back(seq);
    }
    i += len;
  }
  return chars;
}

// Applies one SGR parameter list to the current colours. Only colours matter here;
// bold, underline and the rest are passed over.
void apply_sgr(std::string_view params, int& fg, int& bg) {
  std::vector<int> p;
  std::size_t start = 0;
  while (start <= params.size()) {
    std::size_t end = params.find_first_of(";:", start);
    if (end == std::string_view::npos) end = params.size();
    int value = 0;
    for (std::size_t i = start; i < end; ++i) {
      if (params[i] >= '0' && params[i] <= '9') value = value * 10 + (params[i] - '0');
    }
    p.push_back(value);
    start = end + 1;
  }
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    if (v == 0) {
      fg = bg = kDefault;
    } else if (v >= 30 && v <= 37) {
      fg = pc_from_ansi(v - 30);
    } else if (v >= 90 && v <= 97) {
      fg = pc_from_ansi(v - 90 + 8);
    } else if (v == 39) {
      fg = kDefault;
    } else if (v >= 40 && v <= 47) {
      bg = pc_from_ansi(v - 40);
    } else if (v >= 100 && v <= 107) {
      bg = pc_from_ansi(v - 100 + 8);
    } else if (v == 49) {
      bg = kDefault;
    } else if (v == 38 || v == 48) {
      int& target = v == 38 ? fg : bg;
      if (i + 2 < p.size() && p[i + 1] == 5) {
        target = p[i + 2] < 16 ? pc_from_ansi(p[i + 2]) : kOther;
        i += 2;
      } else if (i + 4 < p.size() && p[i + 1] == 2) {
        target = kOther;
        i += 4;
      } else {
        i = p.size();  // malformed: drop the rest
      }
    }
  }
}

std::atomic<int> session_counter{0};

}  // namespace

int pc_from_ansi(int ansi) {
  // ANSI orders the colour bits blue-green-red, the PC red-green-blue: swap bits 0 and 2.
  return (ansi & 8) | (ansi & 2) | ((ansi & 1) << 2) | ((ansi & 4) >> 2);
}

// ---- Screen ----

Screen::Screen(int width, int height)
    : width_(width), height_(height), cells_(static_cast<std::size_t>(width * height)) {}

const Cell& Screen::at(int x, int y) const {
  static const Cell blank;
  if (x < 1 || x > width_ || y < 1 || y > height_) return blank;
  return cells_[static_cast<std::size_t>((y - 1) * width_ + (x - 1))];
}

std::string Screen::row(int y) const { return text(1, y, width_); }

std::string Screen::text(int x, int y, int len) const {
  std::string out;
  if (y < 1 || y > height_) return out;
  for (int i = std::max(x, 1); i < x + len && i <= width_; ++i) out += at(i, y).ch;
  return out;
}

std::optional<std::pair<int, int>> Screen::find(std::string_view needle) const {
  const int len = cell_count(needle);
  for (int y = 1; y <= height_; ++y) {
    for (int x = 1; x + len - 1 <= width_; ++x) {
      if (text(x, y, len) == needle) return std::pair{x, y};
    }
  }
  return std::nullopt;
}

bool Screen::coloured(int x, int y, int len, int fg) const {
  bool any = false;
  for (int i = x; i < x + len; ++i) {
    const Cell& c = at(i, y);
    if (c.ch == " ") continue;
    if (c.fg != fg) return false;
    any = true;
  }
  return any;
}

std::string Screen::dump() const {
  std::ostringstream out;
  out << "screen " << width_ << "x" << height_ << ", cursor at column " << cursor_x << " row "
      << cursor_y << (cursor_visible ? "" : " (hidden)") << (alternate ? ", alternate screen" : "")
      << "\n    ";
  for (int x = 1; x <= width_; ++x) out << (x % 10 == 0 ? char('0' + x / 10 % 10) : ' ');
  out << "\n    ";
  for (int x = 1; x <= width_; ++x) out << char('0' + x % 10);
  out << "\n";
  for (int y = 1; y <= height_; ++y) {
    out << (y < 10 ? " " : "") << y << (y == cursor_y ? " >" : "  ") << "|" << row(y) << "|\n";
    std::string colours;
    bool any = false;
    for (int x = 1; x <= width_; ++x) {
      const int fg = at(x, y).fg;
      if (fg == kDefault) {
        colours += '.';
      } else {
        any = true;
        colours += fg == kOther ? '?' : "0123456789abcdef"[fg];
      }
    }
    if (any) out << "  fg " << colours << "\n";
  }
  return out.str();
}

int cell_count(std::string_view text) { return static_cast<int>(characters(text).size()); }

Screen parse_capture(std::string_view output, int width, int height) {
  Screen screen(width, height);
  int fg = kDefault;
  int bg = kDefault;
  int x = 1;
  int y = 1;
  std::size_t i = 0;
  while (i < output.size() && y <= height) {
    const unsigned char c = static_cast<unsigned char>(output[i]);
    if (c == '\n') {
      ++y;
      x = 1;
      ++i;
    } else if (c == 0x1B) {
      // CSI: parameters up to the final byte; only SGR (m) counts. Any other escape is
      // taken with the one byte after it (two for a charset designation).
      if (i + 1 < output.size() && output[i + 1] == '[') {
        std::size_t end = i + 2;
        while (end < output.size() && !(output[end] >= 0x40 && output[end] <= 0x7E)) {
          ++end;
        }
        if (end < output.size() && output[end] == 'm') {
          apply_sgr(output.substr(i + 2, end - i - 2), fg, bg);
        }
        i = end + 1;
      } else if (i + 1 < output.size() && (output[i + 1] == '(' || output[i + 1] == ')')) {
        i += 3;
      } else {
        i += 2;
      }
    } else if (c < 0x20) {
      ++i;  // shift in and out around line drawing and the like
    } else {
      std::size_t len = utf8_length(c);
      if (i + len > output.size()) len = 1;
      const std::string_view seq = output.substr(i, len);
      i += len;
      if (len > 1 && is_combining(code_point(seq)) && x > 1) {
        if (x - 1 <= width) {
          screen.cells_[static_cast<std::size_t>((y - 1) * width + (x - 2))].ch += seq;
        }
        continue;
      }
      if (x <= width) {
        Cell& cell = screen.cells_[static_cast<std::size_t>((y - 1) * width + (x - 1))];
        cell.ch = std::string(seq);
        cell.fg = fg;
        cell.bg = bg;
      }
      ++x;
    }
  }
  return screen;
}

Program shell(std::string script) {
  Program program;
  program.path = "/bin/sh";
  program.args = {"-c", std::move(script)};
  return program;
}

bool tmux_available() {
  static const bool available = [] {
    std::string out;
    return run({"tmux", "-V"}, &out, nullptr) == 0;
  }();
  return available;
}

// ---- Session ----

Session::Session() {
  if (!scratch_.ok()) {
    error_ = scratch_.error();
    return;
  }
  root_ = scratch_.dir();
  dir_ = root_ + "/work";
  aux_ = root_ + "/aux";
  std::error_code ec;
  fs::create_directories(dir_, ec);
  if (!ec) fs::create_directories(aux_ + "/bin", ec);
  if (ec) {
    error_ = "creating the session's directories in " + root_ + ": " + ec.message();
    return;
  }
  socket_ = "alumnos-e2e-" + std::to_string(getpid()) + "-" + std::to_string(session_counter++) +
            "-" + root_.substr(root_.size() - 6);

  // The placeholder that holds the pane until start() is idle and silent. Options are set
  // in the same command as the session, before anything can run in the pane: no status
  // line (so the pane is the whole 80x25 window), a known TERM for later panes, and the
  // pane kept on the screen when what runs in it ends.
  std::string out;
  if (!tmux({"new-session",
             "-d",
             "-s",
             kTarget,
             "-x",
             "80",
             "-y",
             "25",
             "-c",
             dir_,
             "exec sleep 1000000",
             ";",
             "set",
             "-g",
             "status",
             "off",
             ";",
             "set",
             "-g",
             "remain-on-exit",
             "on",
             ";",
             "set",
             "-g",
             "default-terminal",
             "tmux-256color"},
            &out)) {
    return;
  }
  // The server leaves its socket behind when killed; it is removed with the session.
  if (tmux({"display-message", "-p", "#{socket_path}"}, &out)) {
    socket_path_ = without_newline(out);
  }
  ok_ = true;
}

Session::~Session() {
  if (!socket_.empty()) tmux({"kill-server"});
  if (!socket_path_.empty()) unlink(socket_path_.c_str());
  // The scratch folder goes after this, with everything the session left in it.
}

bool Session::tmux(const std::vector<std::string>& args, std::string* out) {
  std::vector<std::string> argv = {"tmux", "-L", socket_, "-f", "/dev/null"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string err;
  const int status = run(argv, out, &err);
  if (status == 0) return true;
  error_ = "tmux";
  for (const auto& a : args) error_ += " " + a;
  error_ += ": status " + std::to_string(status) + ": " + err;
  return false;
}

bool Session::start(const Program& program) {
  if (!ok_) return false;
  for (const char* name : {"pid", "status", "stty.before", "stty.after"}) {
    std::error_code ec;
    fs::remove(root_ + "/" + name, ec);
  }

  const char* test_path = std::getenv("PATH");
  std::vector<std::pair<std::string, std::string>> env = {
      {"PATH", aux_ + "/bin:" + (test_path != nullptr ? test_path : "/usr/bin:/bin")}};
  for (const auto& [name, value] : program.env) {
    const auto same = std::find_if(env.begin(), env.end(),
                                   [&key = name](const auto& e) { return e.first == key; });
    if (same != env.end()) {
      same->second = value;
    } else {
      env.emplace_back(name, value);
    }
  }

  // The wrapper. Its own SIGINT and SIGQUIT are caught (not ignored, which the program
  // would inherit), so Ctrl-C reaching the whole foreground group ends only the program
  // and the wrapper lives on to record how. Its own standard error goes nowhere (the
  // program gets the terminal's back as fd 2 from the inner sh: a redirection on the
  // command in the wrapper would still be in force when the wrapper reports), so the shell's
  // "Terminated" after a signal never lands on the screen the test reads. The inner sh writes its
  // pid, then becomes the program with exec, so that pid is the program's; it uses nothing from
  // PATH, which the test may have changed. The pid and the status are single lines written by echo,
  // taken as complete once their newline is there; the status comes last of all. Then the wrapper
  // stays, so the pane keeps exactly what the program left on it.
  const std::string r = quote(root_);
  std::string script = "trap : INT QUIT\n";
  script += "cd " + quote(dir_) + " || exit 126\n";
  script += "stty -g > " + r + "/stty.before 2>&1\n";
  script += "exec 3>&2 2>/dev/null\n";
  if (!program.before.empty()) script += "printf '%s' " + quote(program.before) + "\n";
  script += "env";
  for (const auto& [name, value] : env) script += " " + quote(name + "=" + value);
  script += " /bin/sh -c 'echo $$ > \"$0\" && exec 2>&3 3>&- \"$@\"' " + r + "/pid " +
            quote(program.path);
  for (const auto& arg : program.args) script += " " + quote(arg);
  script += "\nstatus=$?\n";
  script += "stty -g > " + r + "/stty.after 2>&1\n";
  if (!program.after.empty()) script += "printf '%s' " + quote(program.after) + "\n";
  script += "echo $status > " + r + "/status\n";
  script += "while :; do sleep 3600; done\n";
  if (!write_file(root_ + "/run.sh", script)) {
    error_ = "writing " + root_ + "/run.sh";
    return false;
  }
  return tmux({"respawn-pane", "-k", "-t", kTarget, "-c", dir_, "exec sh " + r + "/run.sh"});
}

bool Session::send_text(std::string_view text) {
  return tmux({"send-keys", "-t", kTarget, "-l", "--", std::string(text)});
}

bool Session::send_keys(const std::vector<std::string>& keys) {
  std::vector<std::string> args = {"send-keys", "-t", kTarget, "--"};
  args.insert(args.end(), keys.begin(), keys.end());
  return tmux(args);
}

Screen Session::capture() {
  // The cells and the cursor in one tmux command, so both describe the same moment.
  std::string out;
  if (!tmux({"capture-pane", "-p", "-e", "-N", "-t", kTarget, ";", "display-message", "-p", "-t",
             kTarget,
             "#{pane_width} #{pane_height} #{cursor_x} #{cursor_y} #{cursor_flag} "
             "#{alternate_on}"},
            &out)) {
    return Screen();
  }
  const std::string trimmed = without_newline(out);
  const std::size_t last = trimmed.rfind('\n');
  const std::string info = trimmed.substr(last == std::string::npos ? 0 : last + 1);
  int width = 80;
  int height = 25;
  int cx = 0;
  int cy = 0;
  int visible = 1;
  int alternate = 0;
  std::istringstream fields(info);
  fields >> width >> height >> cx >> cy >> visible >> alternate;
  if (!fields || width < 1 || height < 1) return Screen();
  Screen screen = parse_capture(
      std::string_view(trimmed).substr(0, last == std::string::npos ? 0 : last), width, height);
  screen.cursor_x = cx + 1;
  screen.cursor_y = cy + 1;
  screen.cursor_visible = visible != 0;
  screen.alternate = alternate != 0;
  return screen;
}

::testing::AssertionResult Session::wait_for(const std::function<bool(const Screen&)>& pred,
                                             std::string_view what, Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    const Screen screen = capture();
    if (pred(screen)) return ::testing::AssertionSuccess();
    if (Clock::now() >= deadline) {
      auto failure = ::testing::AssertionFailure();
      failure << "waited " << timeout.count() << " ms for " << what << "\n";
      if (const auto status = exit_status())
        failure << "the program has ended, status " << *status << "\n";
      if (!ok_ || !error_.empty()) failure << "harness: " << error_ << "\n";
      return failure << screen.dump();
    }
    std::this_thread::sleep_for(kPollInterval);
  }
}

::testing::AssertionResult Session::wait_for_text(int x, int y, std::string_view text,
                                                  Duration timeout) {
  const int len = cell_count(text);
  std::ostringstream what;
  what << "\"" << text << "\" at column " << x << " row " << y;
  return wait_for([&](const Screen& s) { return s.text(x, y, len) == text; }, what.str(), timeout);
}

std::optional<int> Session::exit_status() const {
  const auto value = number_in(root_ + "/status");
  if (!value) return std::nullopt;
  return static_cast<int>(*value);
}

std::optional<int> Session::wait_exit(Duration timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto status = exit_status()) return status;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

std::string Session::stty_before() const {
  return without_newline(slurp(root_ + "/stty.before").value_or(""));
}

std::string Session::stty_after() const {
  return without_newline(slurp(root_ + "/stty.after").value_or(""));
}

std::optional<pid_t> Session::pid(Duration timeout) const {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (const auto value = number_in(root_ + "/pid"); value && *value > 0) {
      return static_cast<pid_t>(*value);
    }
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(kPollInterval);
  }
}

bool Session::kill(int signal) {
  const auto target = pid();
  return target && ::kill(*target, signal) == 0;
}

bool Session::resize(int width, int height) {
  return tmux(
      {"resize-window", "-t", kTarget, "-x", std::to_string(width), "-y", std::to_string(height)});
}

std::string Session::path(std::string_view name) const {
  if (!name.empty() && name.front() == '/') return std::string(name);
  return dir_ + "/" + std::string(name);
}

std::optional<std::string> Session::read_file(std::string_view name) const {
  return slurp(path(name));
}

bool Session::write_file(std::string_view name, std::string_view bytes, unsigned mode) const {
  const std::string file = path(name);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out.flush()) return false;
  }
  return chmod(file.c_str(), static_cast<mode_t>(mode)) == 0;
}

bool Session::file_exists(std::string_view name) const {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path(name), ec));
}

std::vector<std::string> Session::files() const {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir_, ec)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Session::install_program(std::string_view name, std::string_view script) const {
  return write_file(aux_ + "/bin/" + std::string(name), script, 0755);
}

// ---- SessionTest ----

void SessionTest::SetUp() {
  if (!tmux_available()) GTEST_SKIP() << "tmux is not installed: end-to-end tests skipped";
  session_.emplace();
  ASSERT_TRUE(session_->ok()) << "the tmux session did not start: " << session_->error();
}

}  // namespace e2e
