// The terminal backend: when to draw, what a key is, and what the window allows, over the
// terminal device.
//
// Escape sequences this file sends (CSI = ESC [), besides the frames built by the renderer:
//   CSI ?1049h   enter the alternate screen (at start and on return from a suspend)
//   CSI m        after entering: the terminal's own colours, no other attributes
//   CSI m CSI H CSI 2J   on every way out: the screen cleared in the terminal's own colours,
//                the cursor home, so nothing is left where there is no alternate screen
//   CSI ?25h     show the cursor
//   CSI ?1049l   leave the alternate screen, so the shell's screen comes back
//   CSI H CSI 2J the window-too-small notice, on a cleared window
//   BEL (0x07)   the bell: at the end of the frame that rings it, or alone for a key typed
//                while the window-too-small notice stands
#include "console/terminal.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/start_code.h"
#include "console/render.h"
#include "platform/printer.h"

namespace con {

const char TerminalBackend::kEnter[] = "\x1b[?1049h\x1b[m";
const char TerminalBackend::kLeave[] = "\x1b[m\x1b[H\x1b[2J\x1b[?25h\x1b[?1049l";

namespace {

constexpr char32_t kCtrlL = 0x0C;
constexpr int kMaxEscapeDelayMs = 10000;

// One line at the top of a cleared window, cut to the window's width so it stays one line.
std::string small_window_notice(int cols, int rows) {
  std::string text = "Agrande la ventana a " + std::to_string(kCols) + "x" +
                     std::to_string(TerminalBackend::kMinRows) + " como minimo (ahora " +
                     std::to_string(cols) + "x" + std::to_string(rows) + ")";
  if (text.size() > static_cast<std::size_t>(cols)) text.resize(static_cast<std::size_t>(cols));
  return "\x1b[m\x1b[H\x1b[2J" + text;
}

}  // namespace

ALUMNOS_START_CODE TerminalBackend::Settings TerminalBackend::settings_from_environment() {
  Settings s;
  const char* no_color = std::getenv("NO_COLOR");
  s.colour = no_color == nullptr || no_color[0] == '\0';
  if (const char* delay = std::getenv("ESCDELAY"); delay != nullptr && delay[0] != '\0') {
    int ms = 0;
    const char* end = delay + std::strlen(delay);
    const auto [last, ec] = std::from_chars(delay, end, ms);
    if (ec == std::errc() && last == end && ms >= 0)
      s.escape_delay_ms = std::min(ms, kMaxEscapeDelayMs);
    if (ec == std::errc::result_out_of_range) s.escape_delay_ms = kMaxEscapeDelayMs;
  }
  return s;
}

ALUMNOS_START_CODE TerminalBackend::TerminalBackend(platform::TerminalDevice& device,
                                                    platform::Printer& printer, Settings settings)
    : device_(device),
      printer_(printer),
      settings_(settings),
      renderer_(Renderer::Options{settings.colour, settings.charset}) {
  const char* why = device_.start(kEnter, kLeave);
  if (why != nullptr) {
    error_ = why;
    return;
  }
  ok_ = true;
  measure_window();
}

ALUMNOS_START_CODE TerminalBackend::~TerminalBackend() {
  if (ok_) device_.restore();
}

ALUMNOS_START_CODE void TerminalBackend::measure_window() {
  int cols = kCols, rows = kRows;
  if (!device_.window_size(cols, rows)) cols = kCols, rows = kRows;  // not known: assume it fits
  if (cols != cols_ || rows != rows_) {
    renderer_.forget();
    notice_shown_ = false;
  }
  cols_ = cols;
  rows_ = rows;
}

ALUMNOS_START_CODE bool TerminalBackend::small_window() const {
  return cols_ < kCols || rows_ < kMinRows;
}

// Brings the terminal up to date with `screen` in one write (nothing when it already shows
// it), or shows the notice while the window is too small. False when the terminal is gone.
ALUMNOS_START_CODE bool TerminalBackend::present(Screen& screen) {
  // The clock is read only while keys wait (a flood): a frame before a wait for keys is
  // stamped when they come, so the start reaches its first key wait without reading it.
  last_present_ms_ = input_.empty() ? kNotStamped : device_.now_ms();
  if (output_gone_) return false;
  if (small_window()) {
    if (!notice_shown_) {
      if (!device_.write(small_window_notice(cols_, rows_))) output_gone_ = true;
      notice_shown_ = true;
      renderer_.forget();  // once large enough, everything is drawn again
    }
    return !output_gone_;
  }
  notice_shown_ = false;
  renderer_.set_rows(std::min(rows_, kRows));
  std::string frame = renderer_.frame(screen);
  if (screen.take_bell()) frame += '\a';
  if (!frame.empty() && !device_.write(frame)) output_gone_ = true;
  return !output_gone_;
}

// Waits up to timeout_ms (negative: no limit) and takes what came: a resize or a resume is
// looked at, input is read. True when bytes came or the input ended.
ALUMNOS_START_CODE bool TerminalBackend::wait_for_input(int timeout_ms) {
  const unsigned ready = device_.wait(timeout_ms);
  if (ready & (platform::TerminalDevice::kResized | platform::TerminalDevice::kResumed)) {
    measure_window();
    if (ready & platform::TerminalDevice::kResumed) {
      renderer_.forget();  // the terminal was left and entered again: it shows nothing known
      notice_shown_ = false;
    }
  }
  if (!(ready & platform::TerminalDevice::kInput)) return false;
  const std::size_t before = input_.size();
  if (!device_.read(input_)) input_gone_ = true;
  return input_.size() > before || input_gone_;
}

// Keys already waiting are taken without a frame, unless none went out for a while. False
// when the terminal is gone.
ALUMNOS_START_CODE bool TerminalBackend::frame_for_progress(Screen& screen) {
  if (last_present_ms_ == kNotStamped) {
    last_present_ms_ = device_.now_ms();
    return true;
  }
  return device_.now_ms() - last_present_ms_ < kProgressMs || present(screen);
}

// Waits, for the escape delay at most, for more input. True when some came.
bool TerminalBackend::wait_for_rest_of_sequence() {
  const std::int64_t deadline = device_.now_ms() + settings_.escape_delay_ms;
  for (;;) {
    const std::int64_t left = deadline - device_.now_ms();
    if (left <= 0 || input_gone_) return false;
    if (wait_for_input(static_cast<int>(left))) return true;
  }
}

// The rest of a sequence is on its way, or this was a lone Esc: the program would wait, so
// the frame goes out first.
TerminalBackend::Sequence TerminalBackend::complete_sequence(Screen& screen, Decoded& d) {
  if (!present(screen)) return Sequence::kGone;
  const bool lone_esc = input_ == "\x1b";
  if (!wait_for_rest_of_sequence() || input_gone_) {
    d = decode_key(input_, true, settings_.charset);
    return Sequence::kDecoded;
  }
  // A terminal sends a sequence, or Alt with a key, in one piece. What comes in a later
  // piece after a lone Esc and cannot continue a sequence is a key of its own.
  const char next = input_.size() > 1 ? input_[1] : '\0';
  if (lone_esc && next != '[' && next != 'O') {
    d = Decoded{Decoded::kDone, 1, Key{Key::kChar, kEsc}};
    return Sequence::kDecoded;
  }
  return Sequence::kAgain;
}

// The next key from the input: Key::kEnd once the input or the output is gone.
ALUMNOS_START_CODE bool TerminalBackend::next_key(Key& key, Screen& screen) {
  for (;;) {
    if (output_gone_) return false;
    if (input_.empty()) {
      if (input_gone_ || !present(screen)) return false;
      wait_for_input(-1);
      continue;
    }
    if (!frame_for_progress(screen)) return false;
    Decoded d = decode_key(input_, input_gone_, settings_.charset);
    if (d.status == Decoded::kNeedMore) {
      const Sequence sequence = complete_sequence(screen, d);
      if (sequence == Sequence::kGone) return false;
      if (sequence == Sequence::kAgain) continue;
    }
    // A decoder that takes nothing would leave these bytes here for ever: drop one.
    input_.erase(0, std::clamp<std::size_t>(d.consumed, 1, input_.size()));
    // A byte that is no character never vanishes unheard.
    if (d.status == Decoded::kUnreadable) screen.ring();
    if (d.status != Decoded::kDone) continue;
    key = d.key;
    return true;
  }
}

ALUMNOS_START_CODE Key TerminalBackend::wait_key(Screen& screen) {
  for (;;) {
    Key key;
    if (!next_key(key, screen)) return Key{Key::kEnd, 0};
    if (key.kind == Key::kChar && key.code == kCtrlL) {
      // Draw everything again: clear, then the whole frame (or the notice).
      renderer_.forget();
      notice_shown_ = false;
      continue;
    }
    if (small_window()) {
      // The key is not taken while the notice stands; say so.
      if (!device_.write("\a")) output_gone_ = true;
      continue;
    }
    return key;
  }
}

void TerminalBackend::refresh(Screen& screen) { present(screen); }

void TerminalBackend::discard_input() {
  input_.clear();
  device_.discard_input();
}

PrintOutcome TerminalBackend::print(Screen& screen, const PrintJob& job) {
  // What the screen says about the job stands on the terminal before the job goes out.
  present(screen);
  return printer_.print(job);
}

void TerminalBackend::exit_program(int status) {
  device_.restore();
  throw ProgramExit{status};
}

}  // namespace con
