// The real program on a pseudo-terminal of 80x25.
//
// Writes per draw: the program runs under strace, which logs its reads of the terminal
// (fd 0) and its writes to it (fd 1). Keys are typed one at a time, each only once the
// program has answered the key before and waits in poll(2) again (read from
// /proc/<pid>/syscall), so each read of the terminal carries one key and the writes between
// two reads are the draw for that key.
//
// Resident memory: the program runs alone, and VmRSS is read from /proc/<pid>/status once
// it shows the menu and waits for a key.
//
// The cost of a key: the program runs under strace tracing every system call, on the add
// screen's CI field: letters typed one at a time, Backspace, 15 keys pasted in one write,
// and a SIGWINCH that leaves the size as it was. Measured for this build and, side by side
// in the same run, for the program before the terminal work when ALUMNOS_BENCH_BEFORE names
// its binary (make bench builds it from the revision BENCH_BEFORE).
#include <poll.h>
#include <pty.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bench/bench.h"

namespace {

struct Pty {
  pid_t pid = -1;      // the process on the pty (strace, when traced)
  pid_t program = -1;  // the program itself
  int fd = -1;
  std::string out;
  bool ended = false;  // the output ended: the program has closed the terminal
};

bool start(Pty& p, const std::vector<std::string>& argv, const std::string& cwd) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return false;
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::setenv("TERM", "xterm", 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  p.pid = pid;
  p.program = pid;
  p.fd = master;
  return true;
}

// The first child of pid (the program strace started), or -1.
pid_t child_of(pid_t pid) {
  std::ifstream children("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                         "/children");
  long child = -1;
  if (children >> child) return static_cast<pid_t>(child);
  return -1;
}

// Whether the program waits for input without a time limit (poll with timeout -1, or
// ppoll without one): its key wait. Every write it made before is in the pty by then.
bool waiting_for_key(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
  long nr = -1;
  std::string fds, nfds, timeout;
  if (!(f >> nr >> fds >> nfds >> timeout)) return false;
#ifdef SYS_poll
  if (nr == SYS_poll) return timeout == "0xffffffff" || timeout == "0xffffffffffffffff";
#endif
  return nr == SYS_ppoll && timeout == "0x0";
}

// Reads the program's output until done() holds, the output ends, or the time is up.
// done() is looked at again at least every 10 ms, as it may depend on the program's state.
bool read_until(Pty& p, const std::function<bool()>& done, int seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    if (done()) return true;
    if (p.ended || std::chrono::steady_clock::now() >= deadline) return false;
    pollfd in{p.fd, POLLIN, 0};
    if (::poll(&in, 1, 10) <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(p.fd, buf, sizeof buf);
    if (n <= 0) {  // EIO once the program has closed its side
      p.ended = true;
      continue;
    }
    p.out.append(buf, static_cast<std::size_t>(n));
  }
}

// Reads whatever output is there now, without waiting.
void read_available(Pty& p) {
  for (;;) {
    pollfd in{p.fd, POLLIN, 0};
    if (::poll(&in, 1, 0) <= 0) return;
    char buf[4096];
    const ssize_t n = ::read(p.fd, buf, sizeof buf);
    if (n <= 0) {
      p.ended = true;
      return;
    }
    p.out.append(buf, static_cast<std::size_t>(n));
  }
}

// Waits until the program has drawn something since `mark` and waits for a key again, with
// all it drew read.
bool wait_for_draw(Pty& p, std::size_t mark) {
  return read_until(
      p,
      [&] {
        if (p.program < 0) p.program = child_of(p.pid);
        if (p.program < 0 || !waiting_for_key(p.program)) return false;
        read_available(p);
        return p.out.size() > mark;
      },
      10);
}

// Types one key and waits for its draw (with `ends`: the program ends, nothing to wait for).
bool type_key(Pty& p, const std::string& key, bool ends) {
  const std::size_t mark = p.out.size();
  if (::write(p.fd, key.data(), key.size()) != static_cast<ssize_t>(key.size())) return false;
  return ends || wait_for_draw(p, mark);
}

// Reads to the end of the output (the terminal closes when the program ends), then reaps
// the program; one that has not ended by then is killed.
int finish(Pty& p) {
  if (!p.ended)
    read_until(
        p, [] { return false; }, 5);
  if (!p.ended) ::kill(p.pid, SIGKILL);
  int status = 0;
  ::waitpid(p.pid, &status, 0);
  ::close(p.fd);
  return status;
}

// The keys of the journey: About and back, one student added, looked up and shown, out.
struct TypedKey {
  std::string bytes;
  std::string label;
};
std::vector<TypedKey> journey() {
  std::vector<TypedKey> keys;
  const auto add = [&](const std::string& text, const std::string& where) {
    for (char c : text) {
      std::string label = c == '\r' ? "Enter" : std::string(1, c);
      keys.push_back({std::string(1, c), where + " " + label});
    }
  };
  add("D", "menu");
  add(" ", "About");
  add("A", "menu");
  add("1000\r", "add CI");
  add("Ana\r", "add Nombre");
  add("Perez\r", "add AP. Paterno");
  add("Lopez\r", "add AP. Materno");
  add("N", "add (S/N)");
  add("C", "menu");
  add("1000\r", "query CI");
  add("P", "query choice");
  add("N", "record (S/N)");
  add("S", "menu");
  return keys;
}

std::string find_on_path(const char* name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  for (std::string d; std::getline(dirs, d, ':');) {
    const std::string candidate = d + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

struct Interval {
  int frame_writes = 0;  // writes of a draw
  int other_writes = 0;  // writes that set up or restore the terminal (alternate screen)
  long bytes = 0;        // bytes of the draw writes
};

// Splits the strace log at each read of the terminal that got bytes.
std::vector<Interval> parse_strace(const std::string& log_path) {
  std::vector<Interval> intervals(1);
  std::ifstream log(log_path);
  for (std::string line; std::getline(log, line);) {
    const auto eq = line.rfind("= ");
    if (eq == std::string::npos) continue;
    const long result = std::strtol(line.c_str() + eq + 2, nullptr, 10);
    if (line.rfind("read(0, ", 0) == 0) {
      if (result > 0) intervals.emplace_back();
    } else if (line.rfind("write(1, ", 0) == 0) {
      Interval& i = intervals.back();
      if (line.rfind("write(1, \"\\33[?1049", 0) == 0) {
        ++i.other_writes;
      } else {
        ++i.frame_writes;
        if (result > 0) i.bytes += result;
      }
    }
  }
  return intervals;
}

void writes_per_draw(std::vector<bench::Figure>& figures, std::string& details) {
  const std::string strace = find_on_path("strace");
  if (strace.empty()) {
    figures.push_back({"terminal writes per draw",
                       "not measured: strace not installed "
                       "(apt-get install strace)",
                       "1", false});
    return;
  }
  const std::string dir = bench::make_scratch();
  const std::string log = dir + "/strace.log";
  Pty p;
  if (!start(p,
             {strace, "-o", log, "-qq", "-e", "trace=read,write", "-e", "signal=none", "-s", "8",
              ALUMNOS_BINARY},
             dir)) {
    figures.push_back({"terminal writes per draw", "not measured: forkpty failed", "1", false});
    bench::remove_scratch(dir);
    return;
  }
  const std::vector<TypedKey> keys = journey();
  p.program = -1;  // strace's child, found once it runs
  bool in_step = wait_for_draw(p, 0);
  for (std::size_t k = 0; k < keys.size() && in_step; ++k) {
    in_step = type_key(p, keys[k].bytes, k + 1 == keys.size());
  }
  finish(p);
  const std::vector<Interval> intervals = parse_strace(log);
  bench::remove_scratch(dir);

  if (!in_step || intervals.size() != keys.size() + 1) {
    figures.push_back({"terminal writes per draw",
                       "not measured: the journey went off its steps (" +
                           std::to_string(intervals.size() - 1) + " key reads for " +
                           std::to_string(keys.size()) + " keys)",
                       "1", false});
    return;
  }
  char line[160];
  details += "\nTerminal writes, real program under strace on an 80x25 pty (per key typed):\n";
  std::snprintf(line, sizeof line, "  %-26s %7s %7s %7s\n", "after", "draw", "set-up", "bytes");
  details += line;
  int most = 0, draws = 0, other = 0;
  for (std::size_t k = 0; k < intervals.size(); ++k) {
    const Interval& i = intervals[k];
    const std::string label = k == 0 ? "start (menu)" : keys[k - 1].label;
    std::snprintf(line, sizeof line, "  %-26s %7d %7d %7ld\n", label.c_str(), i.frame_writes,
                  i.other_writes, i.bytes);
    details += line;
    if (k + 1 == intervals.size()) continue;  // S: the program ends, nothing is drawn
    most = std::max(most, i.frame_writes + (k == 0 ? 0 : i.other_writes));
    if (k > 0) other += i.other_writes;
    ++draws;
  }
  figures.push_back(
      {"terminal writes per draw (" + std::to_string(draws) + " draws)",
       "at most " + std::to_string(most) +
           (other > 0 ? " (and " + std::to_string(other) + " set-up writes after start)" : ""),
       "1", most == 1});
}

void resident_memory(std::vector<bench::Figure>& figures, std::string& details) {
  const std::string dir = bench::make_scratch();
  Pty p;
  if (!start(p, {ALUMNOS_BINARY}, dir)) {
    figures.push_back(
        {"resident memory at the menu", "not measured: forkpty failed", "< 2 MiB", false});
    bench::remove_scratch(dir);
    return;
  }
  const bool at_menu = wait_for_draw(p, 0) && p.out.find("Elige una opcion") != std::string::npos;
  long rss = -1;
  std::string status_lines;
  if (at_menu) {
    std::ifstream status("/proc/" + std::to_string(p.pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0) rss = std::strtol(line.c_str() + 6, nullptr, 10);
      if (line.rfind("VmRSS:", 0) == 0 || line.rfind("RssAnon:", 0) == 0 ||
          line.rfind("RssFile:", 0) == 0 || line.rfind("RssShmem:", 0) == 0 ||
          line.rfind("VmHWM:", 0) == 0) {
        status_lines += "  " + line + "\n";
      }
    }
    type_key(p, "S", true);
  }
  finish(p);
  bench::remove_scratch(dir);
  if (rss < 0) {
    figures.push_back(
        {"resident memory at the menu", "not measured: the menu did not show", "< 2 MiB", false});
    return;
  }
  details += "\nResident memory of the program at the menu (/proc/<pid>/status):\n" + status_lines;
  figures.push_back({"resident memory at the menu (VmRSS)",
                     std::to_string(rss) +
                         " KiB = " + bench::fixed(static_cast<double>(rss) / 1024.0, 2) + " MiB",
                     "< 2 MiB", rss < 2048});
}

// --- The cost of a key ----------------------------------------------------------------

// What the program did between two marks of the trace (a read of a key, a signal).
struct Span {
  int syscalls = 0;
  int writes = 0;  // to the terminal
  long bytes = 0;  // written to the terminal
};

// Splits a full strace log at each read of the terminal that got bytes and at each
// SIGWINCH; the span of a mark runs from it to the next one.
std::vector<Span> parse_full_strace(const std::string& log_path) {
  std::vector<Span> spans(1);
  std::ifstream log(log_path);
  for (std::string line; std::getline(log, line);) {
    if (line.rfind("--- SIGWINCH", 0) == 0) {
      spans.emplace_back();
      continue;
    }
    if (line.rfind("---", 0) == 0 || line.rfind("+++", 0) == 0) continue;
    const auto eq = line.rfind("= ");
    if (eq == std::string::npos) continue;
    const long result = std::strtol(line.c_str() + eq + 2, nullptr, 10);
    if (line.rfind("read(0, ", 0) == 0 && result > 0) spans.emplace_back();
    Span& span = spans.back();
    ++span.syscalls;
    if (line.rfind("write(1, ", 0) == 0) {
      ++span.writes;
      if (result > 0) span.bytes += result;
    }
  }
  return spans;
}

struct KeyCosts {
  bool measured = false;
  std::string why;          // when not measured
  long letter_bytes = 0;    // the most for one typed digit (steady state: the 2nd to 4th)
  long backspace_bytes = 0;
  int paste_writes = 0;     // for 15 keys in one write
  int syscalls_per_key = 0; // the most for one typed digit, steady state
  long same_size_resize_bytes = 0;
};

// Waits until the program waits for a key again with nothing left to read.
bool settle(Pty& p) {
  return read_until(
      p,
      [&] {
        if (p.program < 0) p.program = child_of(p.pid);
        if (p.program < 0 || !waiting_for_key(p.program)) return false;
        read_available(p);
        return true;
      },
      10);
}

KeyCosts key_costs(const std::string& strace, const std::string& binary) {
  KeyCosts costs;
  const std::string dir = bench::make_scratch();
  const std::string log = dir + "/strace.log";
  Pty p;
  if (!start(p, {strace, "-o", log, "-qq", "-s", "4", binary}, dir)) {
    costs.why = "forkpty failed";
    bench::remove_scratch(dir);
    return costs;
  }
  p.program = -1;
  // Marks: the menu, A, four digits, two Backspaces, the paste, the SIGWINCH, a digit.
  bool ok = wait_for_draw(p, 0) && type_key(p, "A", false);
  for (const char* key : {"1", "2", "3", "4", "\x7f", "\x7f"}) ok = ok && type_key(p, key, false);
  ok = ok && type_key(p, "567890123456789", false) && settle(p);
  // The same size: the kernel sends no SIGWINCH for that, so it is sent by hand. Once the
  // trace shows it, one more key: whatever the signal made the program write comes before
  // that key is read.
  ok = ok && ::kill(p.program, SIGWINCH) == 0 &&
       read_until(
           p,
           [&] {
             std::ifstream trace(log);
             const std::string text((std::istreambuf_iterator<char>(trace)),
                                    std::istreambuf_iterator<char>());
             return text.find("--- SIGWINCH") != std::string::npos;
           },
           10) &&
       settle(p) && type_key(p, "0", false);
  if (p.program > 0) ::kill(p.program, SIGTERM);
  finish(p);
  const std::vector<Span> spans = parse_full_strace(log);
  bench::remove_scratch(dir);
  // 0 start, 1 A, 2..5 digits, 6..7 Backspace, 8 paste, 9 SIGWINCH.
  if (!ok || spans.size() < 10) {
    costs.why = "the journey went off its steps (" + std::to_string(spans.size()) + " marks)";
    return costs;
  }
  for (std::size_t k = 3; k <= 5; ++k) {
    costs.letter_bytes = std::max(costs.letter_bytes, spans[k].bytes);
    costs.syscalls_per_key = std::max(costs.syscalls_per_key, spans[k].syscalls);
  }
  costs.backspace_bytes = std::max(spans[6].bytes, spans[7].bytes);
  costs.paste_writes = spans[8].writes;
  costs.same_size_resize_bytes = spans[9].bytes;
  costs.measured = true;
  return costs;
}

void key_figures(std::vector<bench::Figure>& figures, std::string& details) {
  const std::string strace = find_on_path("strace");
  if (strace.empty()) {
    figures.push_back({"the cost of a key", "not measured: strace not installed", "", false});
    return;
  }
  const KeyCosts after = key_costs(strace, ALUMNOS_BINARY);
  const char* before_binary = std::getenv("ALUMNOS_BENCH_BEFORE");
  KeyCosts before;
  if (before_binary != nullptr && before_binary[0] != '\0') {
    before = key_costs(strace, before_binary);
  } else {
    before.why = "ALUMNOS_BENCH_BEFORE not set";
  }
  const auto shown = [](const KeyCosts& c, long v) {
    return c.measured ? std::to_string(v) : std::string("-");
  };
  struct Row {
    const char* what;
    long KeyCosts::*bytes;
    int KeyCosts::*count;
    const char* target;
    long limit;
  };
  const Row rows[] = {
      {"bytes for one typed letter", &KeyCosts::letter_bytes, nullptr, "<= 3 (1 + 2)", 3},
      {"bytes for Backspace", &KeyCosts::backspace_bytes, nullptr, "<= 4", 4},
      {"writes for 15 keys pasted at once", nullptr, &KeyCosts::paste_writes, "1", 1},
      {"system calls per key", nullptr, &KeyCosts::syscalls_per_key, "<= 3", 3},
      {"bytes after a resize to the same size", &KeyCosts::same_size_resize_bytes, nullptr, "0", 0},
  };
  char line[200];
  details += "\nThe cost of a key in a field, real program under strace on an 80x25 pty:\n";
  std::snprintf(line, sizeof line, "  %-40s %8s %8s %14s\n", "per key in a field", "before", "after",
                "target");
  details += line;
  for (const Row& r : rows) {
    const auto value = [&](const KeyCosts& c) {
      return r.bytes != nullptr ? c.*r.bytes : static_cast<long>(c.*r.count);
    };
    std::snprintf(line, sizeof line, "  %-40s %8s %8s %14s\n", r.what,
                  shown(before, value(before)).c_str(), shown(after, value(after)).c_str(), r.target);
    details += line;
    figures.push_back({std::string(r.what) + " (before: " +
                           (before.measured ? std::to_string(value(before)) : before.why) + ")",
                       after.measured ? std::to_string(value(after)) : "not measured: " + after.why,
                       r.target, after.measured && value(after) <= r.limit});
  }
}

}  // namespace

namespace bench {

std::vector<Figure> terminal_figures(std::string& details) {
  std::vector<Figure> figures;
  writes_per_draw(figures, details);
  key_figures(figures, details);
  resident_memory(figures, details);
  return figures;
}

}  // namespace bench
