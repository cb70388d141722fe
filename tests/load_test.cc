// Whole-program load: the menu and every screen under a long seeded stream of random keys,
// run in-process on the test backend in a fresh directory.
//
// The keys go in chunks. Whenever the program ends itself (S at the menu, the failed open
// of a missing alumno.dat, or the end of a chunk's keys), the test checks the student file
// and the screen and starts the program again with the keys that are left. While it runs,
// every key wait is watched: which screen is showing, and on every return to the menu (or
// on every change of screen, in the thorough variant) the file is checked again.
//
// ALUMNOS_LOAD_SEED and ALUMNOS_LOAD_KEYS choose another seed and key count for the long
// run; a failure names the seed, the chunk and the key so it can be replayed.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "console/backend.h"
#include "console/keys.h"
#include "console/screen.h"
#include "screens/file_failures.h"
#include "screens/screens.h"
#include "support/faulty_file_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"
#include "support/screen_texts.h"
#include "support/test_backend.h"

using screens::menu;
using screens::take_pending_exit_message;

namespace {

constexpr std::uint64_t kDefaultSeed = 20261222;
constexpr std::size_t kDefaultKeys = 1'000'000;
constexpr std::size_t kSlots = 125, kRecord = 66, kFileSize = kSlots * kRecord;

// ---- The key stream ----

// splitmix64: the same stream for a seed on every platform and library.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }

 private:
  std::uint64_t state_;
};

// Scan codes a PC keyboard gives for its keys without a character: F1-F10, the cursor
// block, Insert, Delete, F11, F12. Several of them read as letters once they are past
// the 0 (F7-F10 as A-D, Delete as S), so the menu takes them as choices.
constexpr char32_t kScanCodes[] = {59, 60, 61, 62, 63, 64, 65, 66, 67, 68,  71,
                                   72, 73, 75, 77, 79, 80, 81, 82, 83, 133, 134};
// Characters that are not plain ASCII: accented letters, a currency sign, a wide
// character, a combining mark, an emoji.
constexpr char32_t kUnicode[] = {U'ñ', U'Ñ', U'é', U'á', U'ü', U'€', U'中', 0x0301, 0x1F600};
// Control characters a keyboard can still send as characters (Ctrl-A, Ctrl-C, Ctrl-D, Tab,
// Ctrl-Z, Delete as 0x7F), and two C1 controls that must never reach the screen.
constexpr char32_t kControls[] = {0x01, 0x03, 0x04, 0x09, 0x1A, 0x7F, 0x85, 0x9B};
// The letters the menu and the questions answer to.
constexpr char kAnswers[] = "ABCDSNPIabcdsnpi";
constexpr char kOtherLetters[] = "EFGHJKLMOQRTUVWXYZefghjklmoqrtuvwxyz";

// One class of keys and how often it comes, relative to the others.
struct KeyClass {
  enum Kind {
    Answer,
    No,
    Letter,
    Digit,
    Enter,
    Backspace,
    Esc,
    Blank,
    Sign,
    Extended,
    Unicode,
    Control
  } kind;
  int weight;
};
// Digits and Enter are frequent, so CI lines are short numbers that often repeat: stored
// records are looked up and deleted again. N gets extra weight because the delete screen
// goes on until N.
constexpr KeyClass kClasses[] = {
    {KeyClass::Answer, 380},  {KeyClass::No, 40},      {KeyClass::Letter, 60},
    {KeyClass::Digit, 210},   {KeyClass::Enter, 140},  {KeyClass::Backspace, 35},
    {KeyClass::Esc, 20},      {KeyClass::Blank, 25},   {KeyClass::Sign, 10},
    {KeyClass::Extended, 50}, {KeyClass::Unicode, 45}, {KeyClass::Control, 25},
};

template <typename T, std::size_t N>
T pick(Rng& rng, const T (&items)[N]) {
  return items[rng.below(N)];
}
template <std::size_t N>
char pick_char(Rng& rng, const char (&text)[N]) {
  return text[rng.below(N - 1)];  // not the closing NUL
}

con::Key random_key(Rng& rng) {
  int total = 0;
  for (const auto& c : kClasses) total += c.weight;
  int r = static_cast<int>(rng.below(static_cast<std::uint32_t>(total)));
  KeyClass::Kind kind = KeyClass::Answer;
  for (const auto& c : kClasses) {
    if (r < c.weight) {
      kind = c.kind;
      break;
    }
    r -= c.weight;
  }
  const auto ch = [](char32_t c) { return con::Key{con::Key::kChar, c}; };
  switch (kind) {
    case KeyClass::Answer:
      return ch(static_cast<unsigned char>(pick_char(rng, kAnswers)));
    case KeyClass::No:
      return ch(rng.below(2) ? U'N' : U'n');
    case KeyClass::Letter:
      return ch(static_cast<unsigned char>(pick_char(rng, kOtherLetters)));
    case KeyClass::Digit:
      return ch(U'0' + rng.below(10));
    case KeyClass::Enter:
      return ch(con::kEnter);
    case KeyClass::Backspace:
      return ch(con::kBackspace);
    case KeyClass::Esc:
      return ch(con::kEsc);
    case KeyClass::Blank:
      return ch(U' ');
    case KeyClass::Sign:
      return ch(rng.below(2) ? U'-' : U'+');
    case KeyClass::Extended:
      return con::Key{con::Key::kExtended, pick(rng, kScanCodes)};
    case KeyClass::Unicode:
      return ch(pick(rng, kUnicode));
    case KeyClass::Control:
      return ch(pick(rng, kControls));
  }
  return ch(U'x');
}

// ---- The student file, read independently of the program's own decoding ----

struct SlotView {
  std::uint32_t ci;
  std::int16_t borrado;
  std::string names;  // the three 20-byte fields, raw
  enum State { NeverUsed, Live, Deleted, Invalid } state;
};

SlotView slot_of(const std::string& image, std::size_t i) {
  const auto* p = reinterpret_cast<const unsigned char*>(image.data()) + i * kRecord;
  SlotView v{};
  v.ci = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
  v.borrado = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[64] | p[65] << 8));
  v.names.assign(reinterpret_cast<const char*>(p + 4), 60);
  if (v.ci == 0 && v.borrado == 0)
    v.state = SlotView::NeverUsed;
  else if (v.ci != 0 && v.borrado == 1)
    v.state = SlotView::Live;
  else if (v.ci != 0 && v.borrado == 0)
    v.state = SlotView::Deleted;
  else
    v.state = SlotView::Invalid;
  return v;
}

std::size_t home_slot(std::uint32_t ci) {
  const std::uint32_t r = ci % 127;
  return r >= kSlots ? 0 : r;
}

// What is wrong with a file image, or "" when it is a valid student file: 8,250 bytes;
// every slot never used, live or deleted; every name ends within its 20 bytes; no live CI
// twice; and every live record reachable by the probe from its home slot (no never-used
// slot in between, where a lookup would stop).
std::string problems_in(const std::string& image) {
  std::ostringstream out;
  if (image.size() != kFileSize) {
    out << "alumno.dat is " << image.size() << " bytes, not " << kFileSize;
    return out.str();
  }
  std::set<std::uint32_t> live;
  for (std::size_t i = 0; i < kSlots; ++i) {
    const SlotView s = slot_of(image, i);
    if (s.state == SlotView::Invalid) {
      out << "slot " << i << ": ci " << s.ci << " borrado " << s.borrado
          << " is neither never used, live nor deleted\n";
    }
    for (int f = 0; f < 3; ++f) {
      if (s.names.find('\0', static_cast<std::size_t>(f) * 20) >=
          static_cast<std::size_t>(f + 1) * 20)
        out << "slot " << i << ": name field " << f << " has no NUL within its 20 bytes\n";
    }
    if (s.state != SlotView::Live) continue;
    if (!live.insert(s.ci).second) out << "slot " << i << ": live CI " << s.ci << " twice\n";
    for (std::size_t j = home_slot(s.ci); j != i; j = (j + 1) % kSlots) {
      if (slot_of(image, j).state == SlotView::NeverUsed) {
        out << "slot " << i << ": live CI " << s.ci << " is past never-used slot " << j
            << " on its probe from home slot " << home_slot(s.ci) << "\n";
        break;
      }
    }
  }
  return out.str();
}

// A character that the screen must never hold: C0 controls, DEL, C1 controls.
bool control_char(char32_t c) { return c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0); }

std::string screen_problems(const con::Screen& s) {
  for (int y = 1; y <= con::kRows; ++y) {
    for (int x = 1; x <= con::kCols; ++x) {
      const char32_t c = s.at(x, y).ch;
      if (control_char(c)) {
        std::ostringstream out;
        out << "control character U+" << std::hex << static_cast<unsigned>(c) << std::dec
            << " at column " << x << ", row " << y << " of:\n"
            << dump(s);
        return out.str();
      }
    }
  }
  return "";
}

// ---- Which screen is showing ----

enum class Shown {
  Menu,
  Altas,
  ConsultaEntry,
  ConsultaChoice,
  ConsultaPantalla,
  ConsultaImpresora,
  Bajas,
  About,
  Unknown
};
constexpr int kShownCount = 9;
const char* const kShownNames[kShownCount] = {
    "menu",   "add",   "query entry", "query choice", "query on screen", "query to printer",
    "delete", "About", "unknown"};

struct Title {
  Shown shown;
  int x, y;
  const char* text;
};
const Title kTitles[] = {
    {Shown::Menu, 20, 3, texts::kMenuTitle},
    {Shown::Altas, 10, 3, texts::kAltasTitle},
    {Shown::ConsultaEntry, 10, 5, texts::kConsultaTitle},
    {Shown::ConsultaChoice, 35, 5, texts::kConsultasTitle},
    {Shown::ConsultaPantalla, 15, 2, texts::kConsultasTitle},
    {Shown::ConsultaImpresora, 10, 2, texts::kConsultasPrintTitle},
    {Shown::Bajas, 5, 2, texts::kBajasTitle},
};

bool stands(const con::Screen& s, int x, int y, const char* text) {
  for (int i = 0; text[i] != '\0'; ++i) {
    if (s.at(x + i, y).ch != static_cast<unsigned char>(text[i])) return false;
  }
  return true;
}

Shown identify(const con::Screen& s) {
  for (const Title& t : kTitles) {
    if (stands(s, t.x, t.y, t.text)) return t.shown;
  }
  // The About screen: its three credit lines in red, yellow and green at column 55.
  if (s.at(55, 20).colour == 4 && s.at(55, 21).colour == 14 && s.at(55, 22).colour == 2)
    return Shown::About;
  return Shown::Unknown;
}

// ---- The run ----

struct LoadOptions {
  std::uint64_t seed;
  std::size_t keys;
  std::size_t chunk;
  int frame_check_every;        // check the screen model at every n-th key wait
  bool file_on_every_screen;    // check the file at every change of screen, not only at the menu
  std::size_t fresh_dir_every;  // run every n-th chunk in a new, empty directory (0: never)
};

// Everything the run has seen; kept across program runs.
struct LoadState {
  LoadOptions options;
  std::string dir;
  std::string failure;  // the first problem found; the run stops there
  std::size_t chunk = 0;
  std::size_t keys_taken = 0;            // key waits answered, over the whole run
  std::atomic<std::size_t> progress{0};  // the same, for the watchdog
  Shown last = Shown::Unknown;
  std::array<long, kShownCount> visits{};
  long file_checks = 0, screen_checks = 0;
  long stored = 0, deleted = 0, restored = 0, full_seen = 0, removals = 0, fresh_dirs = 0;
  long menu_returns = 0, quits = 0, open_failures = 0, script_ends = 0;
  std::optional<std::string> previous;  // the file at the last check; nullopt: no file yet

  void fail(const std::string& what) {
    if (!failure.empty()) return;
    std::ostringstream out;
    out << what << "\n(seed " << options.seed << ", chunk " << chunk << ", key " << keys_taken
        << "; replay with ALUMNOS_LOAD_SEED=" << options.seed
        << " ALUMNOS_LOAD_KEYS=" << options.keys << ")";
    failure = out.str();
  }

  // The whole file, read with plain reads (it is read some ten thousand times a run).
  std::optional<std::string> read_file() const {
    const int fd = ::open((dir + "/alumno.dat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
  }

  // Checks the file as it stands and what changed since the last check: a record once
  // stored is never lost, only deleted; a deleted slot comes back only for its own CI.
  void check_file(const char* when) {
    ++file_checks;
    const auto now = read_file();
    if (!now) {
      if (previous) fail(std::string("alumno.dat vanished ") + when);
      return;
    }
    if (const std::string p = problems_in(*now); !p.empty()) {
      fail(std::string("invalid alumno.dat ") + when + ":\n" + p);
      return;
    }
    const std::string before = previous.value_or(std::string(kFileSize, '\0'));
    bool full = true;
    for (std::size_t i = 0; i < kSlots; ++i) {
      const SlotView a = slot_of(before, i), b = slot_of(*now, i);
      if (b.state == SlotView::NeverUsed) full = false;
      if (a.ci == b.ci && a.borrado == b.borrado && a.names == b.names) continue;
      std::ostringstream change;
      change << "slot " << i << " went from ci " << a.ci << " borrado " << a.borrado << " to ci "
             << b.ci << " borrado " << b.borrado << " " << when;
      if (a.state == SlotView::NeverUsed && b.state == SlotView::Live) {
        ++stored;
      } else if (a.state == SlotView::Live && b.state == SlotView::Deleted && a.ci == b.ci &&
                 a.names == b.names) {
        ++deleted;
      } else if (a.state == SlotView::Deleted && b.state == SlotView::Live && a.ci == b.ci) {
        ++restored;
      } else {
        fail("a record was lost or overwritten: " + change.str());
      }
    }
    if (full) ++full_seen;
    previous = *now;
  }

  void check_screen(const con::Screen& s, const char* when) {
    ++screen_checks;
    if (const std::string p = screen_problems(s); !p.empty()) fail(std::string(when) + ": " + p);
  }

  // No descriptor of alumno.dat is left open (the file belongs to a screen only while it
  // runs).
  void check_no_open_file(const char* when) {
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr) return;  // not on Linux: nothing to look at
    while (const dirent* e = readdir(fds)) {
      char target[4096];
      const std::string link = std::string("/proc/self/fd/") + e->d_name;
      const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
      if (n <= 0) continue;
      target[n] = '\0';
      if (std::strstr(target, "alumno.dat") != nullptr)
        fail(std::string("alumno.dat still open ") + when + " (" + target + ")");
    }
    closedir(fds);
  }

  // Called at every key wait, with the screen as it stands.
  void on_key_wait(const con::Screen& s) {
    const Shown shown = identify(s);
    if (shown == Shown::Unknown) fail("a key wait on no known screen:\n" + dump(s));
    if (shown != last) {
      ++visits[static_cast<int>(shown)];
      if (shown == Shown::Menu && last != Shown::Unknown) {
        ++menu_returns;
        check_file("on return to the menu");
        check_no_open_file("at the menu");
        check_screen(s, "on return to the menu");
      } else if (options.file_on_every_screen) {
        check_file("on a change of screen");
        check_screen(s, "on a change of screen");
      }
      last = shown;
    }
    if (options.frame_check_every > 0 &&
        keys_taken % static_cast<std::size_t>(options.frame_check_every) == 0) {
      check_screen(s, "at a key wait");
    }
  }

  // A key was given to the program.
  void on_key_taken() {
    ++keys_taken;
    progress.store(keys_taken, std::memory_order_relaxed);
  }
};

// The test backend, watched at every key wait; it stops the program (as if the keys had
// run out) once a problem is found.
class WatchedBackend : public con::TestBackend {
 public:
  explicit WatchedBackend(LoadState& state) : state_(state) {}
  con::Key wait_key(con::Screen& screen) override {
    state_.on_key_wait(screen);
    if (!state_.failure.empty()) return con::Key{con::Key::kEnd, 0};
    const con::Key key = TestBackend::wait_key(screen);
    if (key.kind != con::Key::kEnd) state_.on_key_taken();
    return key;
  }

 private:
  LoadState& state_;
};

// Aborts the whole test program, naming the seed, when no key has been taken for a long
// while: the program is looping without waiting for input, or stuck.
class Watchdog {
 public:
  Watchdog(LoadState& state, std::chrono::seconds limit)
      : thread_([this, &state, limit] {
          std::unique_lock<std::mutex> lock(mutex_);
          std::size_t seen = state.progress.load();
          auto last_change = std::chrono::steady_clock::now();
          while (!done_) {
            cv_.wait_for(lock, std::chrono::seconds(1));
            const std::size_t now = state.progress.load();
            if (now != seen) {
              seen = now;
              last_change = std::chrono::steady_clock::now();
            } else if (std::chrono::steady_clock::now() - last_change > limit) {
              std::fprintf(stderr,
                           "load test: no key taken for %lld s after key %zu (seed %llu): the "
                           "program hangs\n",
                           static_cast<long long>(limit.count()), now,
                           static_cast<unsigned long long>(state.options.seed));
              std::abort();
            }
          }
        }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

std::uint64_t env_number(const char* name, std::uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  return (end != nullptr && *end == '\0') ? v : fallback;
}

class LoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.dir();
  }

  // Runs the whole load in the test's directory, where the table fills up; a file that has
  // been full for ten chunks is removed between two program runs, so that stores go on.
  // Every fresh_dir_every-th chunk runs in a new, empty directory instead, so that the
  // program meets a missing file again and again while the first table keeps filling.
  void run_load(LoadState& st) {
    // Said first, so that even a crash names the seed.
    std::printf("load: seed %llu, %zu keys\n", static_cast<unsigned long long>(st.options.seed),
                st.options.keys);
    std::fflush(stdout);
    st.dir = dir_.string();
    Watchdog watchdog(st, std::chrono::seconds(60));
    Rng rng(st.options.seed);
    const std::size_t chunks = (st.options.keys + st.options.chunk - 1) / st.options.chunk;
    long full_since = -1;
    for (st.chunk = 0; st.chunk < chunks && st.failure.empty(); ++st.chunk) {
      const std::size_t n =
          std::min(st.options.chunk, st.options.keys - st.chunk * st.options.chunk);
      std::vector<con::Key> keys;
      keys.reserve(n);
      for (std::size_t i = 0; i < n; ++i) keys.push_back(random_key(rng));

      const std::size_t every = st.options.fresh_dir_every;
      const bool aside = every > 0 && st.chunk % every == every - 1;
      const std::filesystem::path fresh = dir_ / ("fresh-" + std::to_string(st.chunk));
      std::optional<std::string> kept;
      if (aside) {
        std::filesystem::create_directory(fresh);
        st.dir = fresh.string();
        kept = std::move(st.previous);
        st.previous.reset();
      }

      std::size_t next = 0;
      while (next < keys.size() && st.failure.empty()) {
        run_program(st, keys, next);
      }
      if (!st.failure.empty()) break;
      st.check_file("at the end of a chunk");
      st.check_no_open_file("at the end of a chunk");

      if (aside) {
        std::filesystem::remove_all(fresh);
        st.dir = dir_.string();
        st.previous = std::move(kept);
        ++st.fresh_dirs;
        continue;
      }
      const bool full = st.previous && [&] {
        for (std::size_t i = 0; i < kSlots; ++i)
          if (slot_of(*st.previous, i).state == SlotView::NeverUsed) return false;
        return true;
      }();
      if (!full) {
        full_since = -1;
      } else if (full_since < 0) {
        full_since = static_cast<long>(st.chunk);
      } else if (static_cast<long>(st.chunk) - full_since >= 10) {
        std::filesystem::remove(dir_ / "alumno.dat");
        st.previous.reset();
        full_since = -1;
        ++st.removals;
      }
    }
  }

  // One program run, from a fresh console, on keys[next...]; advances next past the keys
  // it took and checks how it ended.
  void run_program(LoadState& st, const std::vector<con::Key>& keys, std::size_t& next) {
    WatchedBackend backend(st);
    for (std::size_t i = next; i < keys.size(); ++i) {
      if (keys[i].kind == con::Key::kExtended)
        backend.extended(keys[i].code);
      else
        backend.key(keys[i].code);
    }
    const std::size_t queued = keys.size() - next;
    std::optional<int> status;
    try {
      // The program on the student file of the chunk's folder.
      menu(st.dir + "/alumno.dat", support::real_file_options());
    } catch (const con::ProgramExit& e) {
      status = e.status;
    }
    const std::size_t taken = queued - backend.pending();
    next += taken;
    st.last = Shown::Unknown;
    if (!st.failure.empty()) return;
    if (taken == 0) st.fail("the program ended without taking a key");

    const con::Screen& s = con::screen();
    st.check_screen(s, "when the program ended");
    if (!status) {
      // S at the menu: the screen is cleared and the program ends.
      ++st.quits;
      for (int y = 1; y <= con::kRows; ++y) {
        if (row_text(s, y) != std::string(80, ' ')) {
          st.fail("the screen is not cleared after S:\n" + dump(s));
          break;
        }
      }
    } else if (const std::string line = take_pending_exit_message();
               *status == 1 && !line.empty()) {
      // The open failure: a screen that needs the file found none.
      ++st.open_failures;
      if (st.read_file()) st.fail("open failure although alumno.dat exists:\n" + dump(s));
      if (text_at(s, 22, 22, 28) != texts::kOpenError)
        st.fail("open failure without its message:\n" + dump(s));
      if (line != "alumnos: " + st.dir + "/alumno.dat: no existe el archivo")
        st.fail("open failure with the line \"" + line + "\" for standard error");
    } else if (*status == 1) {
      // Input gone: only when the chunk's keys are used up.
      ++st.script_ends;
      if (backend.pending() != 0) st.fail("the program ended with status 1 before its keys");
    } else {
      st.fail("the program ended with status " + std::to_string(*status));
    }
    st.check_file("when the program ended");
    st.check_no_open_file("when the program ended");
  }

  static std::string summary(const LoadState& st) {
    std::ostringstream out;
    out << "seed " << st.options.seed << ", " << st.keys_taken << " keys; visits:";
    for (int i = 0; i < kShownCount; ++i) out << " " << kShownNames[i] << " " << st.visits[i];
    out << "; stored " << st.stored << ", deleted " << st.deleted << ", stored again "
        << st.restored << ", full tables " << st.full_seen << ", full files removed " << st.removals
        << ", fresh directories " << st.fresh_dirs << "; returns to the menu " << st.menu_returns
        << "; program ends: S " << st.quits << ", open failure " << st.open_failures
        << ", keys used up " << st.script_ends << "; file checks " << st.file_checks
        << ", screen checks " << st.screen_checks;
    return out.str();
  }

  // The run reached every screen at least `visits` times, and changed the file.
  static void expect_coverage(const LoadState& st, long visits, long changes) {
    for (int i = 0; i < kShownCount - 1; ++i) {
      EXPECT_GE(st.visits[i], visits) << kShownNames[i] << " screen too seldom\n" << summary(st);
    }
    EXPECT_EQ(st.visits[static_cast<int>(Shown::Unknown)], 0) << summary(st);
    EXPECT_GE(st.stored, changes) << summary(st);
    EXPECT_GE(st.deleted, changes) << summary(st);
    EXPECT_GE(st.open_failures, 1) << summary(st);
    EXPECT_GE(st.script_ends, 1) << summary(st);
  }

  support::ScratchDir scratch_;
  std::filesystem::path dir_;
};

// ---- The checks themselves: each finds the fault it is there for ----

// A record's 66 bytes as the file holds them, by the test support's builder.
std::string record(std::uint32_t ci, const std::string& nombre, std::int16_t borrado) {
  return support::record_bytes({0, ci, nombre, "", "", borrado});
}

struct BadImage {
  const char* name;
  std::vector<std::pair<std::size_t, std::string>> slots;  // slot, its 66 bytes
  std::size_t size;
  const char* finding;  // "" for a valid image
};

TEST(LoadChecks, FileProblemsAreFoundAndAValidFilePasses) {
  const std::vector<BadImage> cases = {
      {"valid", {{111, record(1000, "Ana", 1)}, {112, record(1127, "Luis", 0)}}, kFileSize, ""},
      {"short", {}, kFileSize - 1, "8249 bytes"},
      {"ci 0 live", {{3, record(0, "X", 1)}}, kFileSize, "neither never used"},
      {"borrado 2", {{3, record(3, "X", 2)}}, kFileSize, "neither never used"},
      {"name without NUL", {{3, record(3, std::string(20, 'a'), 1)}}, kFileSize, "no NUL"},
      {"live twice", {{3, record(3, "A", 1)}, {4, record(3, "B", 1)}}, kFileSize, "twice"},
      {"unreachable", {{5, record(3, "A", 1)}}, kFileSize, "past never-used slot 3"},
  };
  for (const BadImage& c : cases) {
    std::string image(c.size, '\0');
    for (const auto& [slot, bytes] : c.slots) image.replace(slot * kRecord, kRecord, bytes);
    const std::string found = problems_in(image);
    if (*c.finding == '\0') {
      EXPECT_EQ(found, "") << c.name;
    } else {
      EXPECT_NE(found.find(c.finding), std::string::npos) << c.name << ": " << found;
    }
  }
}

struct Change {
  const char* name;
  std::string before, after;  // slot 7's bytes
  bool allowed;
};

TEST(LoadChecks, ChangesBetweenTwoChecksLoseNoRecord) {
  const std::vector<Change> cases = {
      {"stored", std::string(kRecord, '\0'), record(7, "Ana", 1), true},
      {"deleted", record(7, "Ana", 1), record(7, "Ana", 0), true},
      {"stored again", record(7, "Ana", 0), record(7, "Eva", 1), true},
      {"lost", record(7, "Ana", 1), std::string(kRecord, '\0'), false},
      {"overwritten", record(7, "Ana", 1), record(134, "Eva", 1), false},
      {"deleted slot taken by another CI", record(7, "Ana", 0), record(134, "Eva", 1), false},
      {"renamed", record(7, "Ana", 1), record(7, "Eva", 1), false},
      {"deleted and renamed", record(7, "Ana", 1), record(7, "Eva", 0), false},
  };
  const support::ScratchDir scratch;
  ASSERT_TRUE(scratch.ok());
  const std::filesystem::path dir = scratch.dir();
  for (const Change& c : cases) {
    LoadState st;
    st.dir = dir.string();
    std::string image(kFileSize, '\0');
    st.previous = image.replace(7 * kRecord, kRecord, c.before);
    image.replace(7 * kRecord, kRecord, c.after);
    const int fd = ::open((dir / "alumno.dat").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, image.data(), image.size()), static_cast<ssize_t>(image.size()));
    ::close(fd);
    st.check_file("in the check's own test");
    EXPECT_EQ(st.failure.empty(), c.allowed) << c.name << ": " << st.failure;
  }
}

TEST(LoadChecks, ControlCharactersAreTheC0AndC1RangesAndDelete) {
  for (const char32_t c : {0x00, 0x07, 0x1B, 0x1F, 0x7F, 0x80, 0x85, 0x9B, 0x9F})
    EXPECT_TRUE(control_char(c)) << std::hex << static_cast<unsigned>(c);
  for (const char32_t c : {0x20, 0x41, 0x7E, 0xA0, 0xF1, 0x20AC, 0xFFFD})
    EXPECT_FALSE(control_char(c)) << std::hex << static_cast<unsigned>(c);
}

// ---- The long run ----

TEST_F(LoadTest, MillionRandomKeysKeepTheFileValidAndTheScreenClean) {
  LoadState st;
  st.options = {env_number("ALUMNOS_LOAD_SEED", kDefaultSeed),
                static_cast<std::size_t>(env_number("ALUMNOS_LOAD_KEYS", kDefaultKeys)),
                /*chunk=*/2000,
                /*frame_check_every=*/16,
                /*file_on_every_screen=*/false,
                /*fresh_dir_every=*/25};
  const auto started = std::chrono::steady_clock::now();
  run_load(st);
  const auto seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  ASSERT_EQ(st.failure, "") << summary(st);
  std::printf("%s; %.1f s\n", summary(st).c_str(), seconds);
  EXPECT_EQ(st.keys_taken, st.options.keys);
  // Thresholds scale with the count, so another count or seed asks the same of its run:
  // for a million keys, every screen 20 times, 200 records stored and 200 deleted.
  const long per = static_cast<long>(st.options.keys / 50000);
  expect_coverage(st, std::max(1L, per), std::max(1L, 10 * per));
  // Long enough to fill the table: the add screen then meets a full file.
  if (st.options.keys >= kDefaultKeys) {
    EXPECT_GE(st.full_seen, 1) << summary(st);
  }
}

// ---- A short run checked after every change of screen and at every key wait ----

TEST_F(LoadTest, ShortRunCheckedAfterEveryScreen) {
  LoadState st;
  st.options = {kDefaultSeed + 1,
                20000,
                /*chunk=*/500,
                /*frame_check_every=*/1,
                /*file_on_every_screen=*/true,
                /*fresh_dir_every=*/10};
  run_load(st);
  ASSERT_EQ(st.failure, "") << summary(st);
  std::printf("%s\n", summary(st).c_str());
  EXPECT_EQ(st.keys_taken, st.options.keys);
  expect_coverage(st, 1, 1);
}

}  // namespace
