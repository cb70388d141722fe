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
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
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
      // The set-up (the alternate screen, 11 bytes) alone is not a draw; at start it goes out
      // at the head of the first frame's write, and that write is the frame's.
      constexpr long kSetUpBytes = 11;
      if (line.rfind("write(1, \"\\33[?1049", 0) == 0 && result <= kSetUpBytes) {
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
  std::string why;        // when not measured
  long letter_bytes = 0;  // the most for one typed digit (steady state: the 2nd to 4th)
  long backspace_bytes = 0;
  int paste_writes = 0;      // for 15 keys in one write
  int syscalls_per_key = 0;  // the most for one typed digit, steady state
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
  std::snprintf(line, sizeof line, "  %-40s %8s %8s %14s\n", "per key in a field", "before",
                "after", "target");
  details += line;
  for (const Row& r : rows) {
    const auto value = [&](const KeyCosts& c) {
      return r.bytes != nullptr ? c.*r.bytes : static_cast<long>(c.*r.count);
    };
    std::snprintf(line, sizeof line, "  %-40s %8s %8s %14s\n", r.what,
                  shown(before, value(before)).c_str(), shown(after, value(after)).c_str(),
                  r.target);
    details += line;
    figures.push_back({std::string(r.what) + " (before: " +
                           (before.measured ? std::to_string(value(before)) : before.why) + ")",
                       after.measured ? std::to_string(value(after)) : "not measured: " + after.why,
                       r.target, after.measured && value(after) <= r.limit});
  }
}

// --- The start: exec to the first menu frame -----------------------------------------

// Whether pid waits for a key of the terminal: poll or select without a time limit, or a
// read of fd 0 (curses and the floor program read; the program polls).
bool waiting_for_any_key(pid_t pid) {
  if (waiting_for_key(pid)) return true;
  std::ifstream f("/proc/" + std::to_string(pid) + "/syscall");
  long nr = -1;
  std::string a0;
  if (!(f >> nr >> a0)) return false;
  return (nr == SYS_read && a0 == "0x0") || nr == SYS_pselect6
#ifdef SYS_select
         || nr == SYS_select
#endif
      ;
}

// One side of the start's comparison: a command and what it writes before its key wait.
struct Starter {
  std::string name;
  std::vector<std::string> argv;
  std::size_t bytes = 0;             // written before the key wait (from the first run)
  std::vector<double> us;            // exec to the last of those bytes, each run
  std::vector<long> rss_kib;         // VmRSS at the key wait, each run
  int syscalls = -1;                 // from exec to the key wait, under strace
  std::map<std::string, int> calls;  // the same by name
};

Starter starter(std::string name, std::vector<std::string> argv) {
  Starter s;
  s.name = std::move(name);
  s.argv = std::move(argv);
  return s;
}

// Runs s once on an 80x25 pty; with `learn`, records what it writes before its key wait.
// The time runs from just before the fork to the arrival of the last of those bytes.
bool run_starter(Starter& s, const std::string& dir, bool learn) {
  Pty p;
  const auto t0 = std::chrono::steady_clock::now();
  if (!start(p, s.argv, dir)) return false;
  bool ok;
  if (learn) {
    ok = read_until(
        p, [&] { return waiting_for_any_key(p.pid) && (read_available(p), !p.out.empty()); }, 10);
    s.bytes = p.out.size();
  } else {
    ok = read_until(
        p, [&] { return p.out.size() >= s.bytes; }, 10);
    const auto t1 = std::chrono::steady_clock::now();
    s.us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    ok = ok && read_until(
                   p, [&] { return waiting_for_any_key(p.pid); }, 10);
  }
  if (ok) {
    std::ifstream status("/proc/" + std::to_string(p.pid) + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("VmRSS:", 0) == 0)
        s.rss_kib.push_back(std::strtol(line.c_str() + 6, nullptr, 10));
    }
  }
  ::kill(p.pid, SIGKILL);
  finish(p);
  return ok;
}

// The system calls of s from its exec to its key wait, by name, under strace -f.
void count_start_calls(Starter& s, const std::string& strace, const std::string& dir) {
  const std::string log = dir + "/start.strace";
  Starter traced = s;
  traced.argv = {strace, "-f", "-qq", "-o", log, "-e", "signal=none"};
  for (const std::string& a : s.argv) traced.argv.push_back(a);
  Pty p;
  if (!start(p, traced.argv, dir)) return;
  p.program = -1;
  const bool ok = read_until(
      p,
      [&] {
        if (p.program < 0) p.program = child_of(p.pid);
        return p.program > 0 && waiting_for_any_key(p.program);
      },
      10);
  ::kill(p.pid, SIGKILL);
  if (p.program > 0) ::kill(p.program, SIGKILL);
  finish(p);
  if (!ok) return;
  std::ifstream in(log);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    // "PID name(args) = result", the last line the unfinished key wait.
    std::size_t at = line.find(' ');
    if (at == std::string::npos) continue;
    const std::size_t paren = line.find('(', at + 1);
    if (paren == std::string::npos || line.compare(at + 1, 3, "---") == 0) continue;
    if (line.find("<unfinished") != std::string::npos) break;  // the key wait
    ++s.calls[line.substr(at + 1, paren - at - 1)];
    ++n;
  }
  s.syscalls = n;
}

double median(std::vector<double> v) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

void start_figures(std::vector<bench::Figure>& figures, std::string& details) {
  const std::string dir = bench::make_scratch();
  std::vector<Starter> sides;
  sides.push_back(starter("program", {ALUMNOS_BINARY}));
  const char* before = std::getenv("ALUMNOS_BENCH_BEFORE");
  const bool has_before = before != nullptr && before[0] != '\0';
  if (has_before) sides.push_back(starter("before", {before}));
  if (!run_starter(sides[0], dir, true)) {
    figures.push_back({"exec to the first menu frame", "not measured: the menu did not show",
                       "<= 1.05x of the floor", false});
    bench::remove_scratch(dir);
    return;
  }
  // The floor writes what the program wrote before its key wait, in one write.
  std::string frame;
  {
    Pty p;
    start(p, {ALUMNOS_BINARY}, dir);
    read_until(
        p, [&] { return p.out.size() >= sides[0].bytes; }, 10);
    frame = p.out.substr(0, sides[0].bytes);
    ::kill(p.pid, SIGKILL);
    finish(p);
  }
  sides.push_back(starter("floor", {ALUMNOS_MENU_FLOOR, frame}));
#ifdef ALUMNOS_CURSES_MENU
  sides.push_back(starter("peer", {ALUMNOS_CURSES_MENU}));
#endif
  for (std::size_t i = 1; i < sides.size(); ++i) run_starter(sides[i], dir, true);
  // Rounds, each side once per round, the first side turning: drift of the machine falls
  // on every side alike.
  constexpr int kRounds = 41;
  for (int r = 0; r < kRounds; ++r) {
    for (std::size_t k = 0; k < sides.size(); ++k) {
      run_starter(sides[(k + static_cast<std::size_t>(r)) % sides.size()], dir, false);
    }
  }
  const std::string strace = find_on_path("strace");
  if (!strace.empty()) {
    for (Starter& s : sides) count_start_calls(s, strace, dir);
  }
  bench::remove_scratch(dir);

  const auto find = [&](const std::string& name) -> const Starter* {
    for (const Starter& s : sides)
      if (s.name == name) return &s;
    return nullptr;
  };
  const Starter& program = sides[0];
  const Starter* floor = find("floor");
  const Starter* peer = find("peer");
  const Starter* old = find("before");
  // The ratio to the floor pair by pair (the round's own floor run), its median.
  const auto paired = [&](const Starter& s) {
    std::vector<double> r;
    for (std::size_t i = 0; i < s.us.size() && i < floor->us.size(); ++i)
      r.push_back(s.us[i] / floor->us[i]);
    return median(r);
  };
  char line[240];
  details += "\nThe start, exec to the first menu frame on an 80x25 pty (" +
             std::to_string(kRounds) +
             " rounds; bytes before the key wait; system calls from exec to the key wait):\n";
  std::snprintf(line, sizeof line, "  %-8s %8s %10s %10s %9s %9s\n", "side", "bytes", "median us",
                "/ floor", "VmRSS KiB", "syscalls");
  details += line;
  std::vector<double> rss_program(program.rss_kib.begin(), program.rss_kib.end());
  for (const Starter& s : sides) {
    std::vector<double> rss(s.rss_kib.begin(), s.rss_kib.end());
    std::snprintf(line, sizeof line, "  %-8s %8zu %10.0f %9.2fx %9.0f %9d\n", s.name.c_str(),
                  s.bytes, median(s.us), paired(s), median(rss), s.syscalls);
    details += line;
  }
  if (program.syscalls >= 0 && floor->syscalls >= 0) {
    details += "  calls of the program beyond the floor's (name: program - floor):";
    for (const auto& [name, n] : program.calls) {
      const auto it = floor->calls.find(name);
      const int extra = n - (it == floor->calls.end() ? 0 : it->second);
      if (extra != 0) details += " " + name + " " + std::to_string(extra);
    }
    details += "\n";
  }
  const double ratio = paired(program);
  const auto side_ratio = [&](const Starter* s, const char* label) {
    if (s == nullptr || s->us.empty()) return std::string("; ") + label + ": not measured";
    return std::string("; ") + label + " " + bench::fixed(median(s->us), 0) +
           " us = " + bench::fixed(paired(*s), 2) + "x of the floor";
  };
  figures.push_back(
      {"exec to the first menu frame / the floor (sets the terminal up, writes the same " +
           std::to_string(program.bytes) + " bytes), median per round of " +
           std::to_string(kRounds),
       bench::fixed(median(program.us), 0) + " us / " + bench::fixed(median(floor->us), 0) +
           " us = " + bench::fixed(ratio, 2) + "x; " + std::to_string(program.syscalls) +
           " system calls against " + std::to_string(floor->syscalls) +
           side_ratio(peer, "peer (curses menu)") + side_ratio(old, "before"),
       "<= 1.05x", ratio <= 1.05});
  std::vector<double> rss_floor(floor->rss_kib.begin(), floor->rss_kib.end());
  const double rss = median(rss_program);
  const auto rss_of = [&](const Starter* s, const char* label) {
    if (s == nullptr || s->rss_kib.empty()) return std::string("; ") + label + ": not measured";
    std::vector<double> v(s->rss_kib.begin(), s->rss_kib.end());
    return std::string("; ") + label + " " + bench::fixed(median(v), 0) +
           " KiB = " + bench::fixed(rss / median(v), 2) + "x";
  };
  figures.push_back({"resident memory at the menu (VmRSS, median of " +
                         std::to_string(program.rss_kib.size()) + " runs)",
                     bench::fixed(rss, 0) + " KiB = " + bench::fixed(rss / 1024.0, 2) + " MiB" +
                         rss_of(floor, "floor") + rss_of(peer, "peer") + rss_of(old, "before"),
                     "<= 1.5 MiB", rss <= 1.5 * 1024});
}

}  // namespace

namespace bench {

std::vector<Figure> terminal_figures(std::string& details) {
  std::vector<Figure> figures;
  writes_per_draw(figures, details);
  key_figures(figures, details);
  start_figures(figures, details);
  return figures;
}

}  // namespace bench
