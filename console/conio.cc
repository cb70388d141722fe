// The console operations over the installed backend and the in-memory screen.
#include "console/conio.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>

#include "base/start_code.h"
#include "console/backend.h"
#include "console/ci_reader.h"
#include "console/keys.h"
#include "console/screen.h"
#include "text/letter_case.h"
#include "text/text.h"

namespace con {
namespace {

Backend* g_backend = nullptr;
Screen g_screen;
CiReader g_ci_reader;
std::string g_printer_job;
// getch() gives a key without a character as two results: 0 at once, its scan code at the
// next call. This holds the scan code in between (-1: none).
int g_pending_scan = -1;

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Waits for the next key. When the input is gone for good (end of file, hang-up) the
// program cannot go on: it ends with status 1.
Key next_key() {
  const Key key = backend().wait_key(g_screen);
  if (key.kind == Key::kEnd) backend().exit_program(1);
  return key;
}

// Takes the line's last character, which starts at byte `last`, off the line and the screen.
void erase_last(std::string& line, std::size_t last) {
  line.resize(last);
  g_screen.back();
  g_screen.put(U' ');
  g_screen.back();
}

// What became of a combining accent typed after a character.
enum class Join { kJoined, kTooLong, kNone };

// Joins the combining accent `accent` to the line's last character, which starts at byte
// `last`, when the two make one character of one column (é from e and U+0301) and the line
// still fits in max_bytes; the screen shows the joined character in place of the last one.
Join join_accent(std::string& line, std::size_t last, char32_t accent, std::size_t max_bytes) {
  const std::string joined = text::to_nfc(line.substr(last) + text::utf8_encode(accent));
  const text::Utf8Char one = text::utf8_decode(joined);
  if (one.status != text::Utf8Char::kValid || one.length != joined.size() ||
      !text::is_single_column(one.ch)) {
    return Join::kNone;
  }
  if (last + joined.size() > max_bytes) return Join::kTooLong;
  line.replace(last, std::string::npos, joined);
  g_screen.back();
  g_screen.write(joined);
  return Join::kJoined;
}

// A line being typed, echoed at the cursor: its bytes, where each character starts, and
// whether characters are refused for length.
class LineInput {
 public:
  explicit LineInput(std::size_t max_bytes)
      : max_bytes_(max_bytes), max_chars_(static_cast<std::size_t>(kCols - g_screen.x())) {}

  std::string& line() { return line_; }

  // Takes one key other than Enter.
  void take(const Key& key) {
    if (key.kind == Key::kExtended) return;
    if (key.code == kBackspace) {
      refusing_ = false;
      if (chars_ > 0) erase_last(line_, starts_[--chars_]);
      return;
    }
    if (text::is_control(key.code)) return;
    if (text::is_format(key.code)) {
      // An invisible character that changes how a name reads (a zero-width space, a
      // direction override, a line separator) is refused as the commands refuse it.
      g_screen.ring();
      return;
    }
    if (!text::is_single_column(key.code)) {
      take_not_single_column(key.code);
      return;
    }
    const std::string bytes = text::utf8_encode(key.code);
    if (refusing_ || line_.size() + bytes.size() > max_bytes_ || chars_ >= max_chars_) {
      refusing_ = true;
      g_screen.ring();
      return;
    }
    starts_[chars_++] = line_.size();
    line_ += bytes;
    g_screen.write(bytes);
  }

 private:
  // A combining accent joins the character before it when the two make one; anything else
  // that would not take one column (a wide character, an accent with nothing to join) is
  // refused, and the bell says so.
  void take_not_single_column(char32_t c) {
    if (!refusing_ && chars_ > 0 && text::is_combining(c)) {
      const Join join = join_accent(line_, starts_[chars_ - 1], c, max_bytes_);
      if (join == Join::kJoined) return;
      if (join == Join::kTooLong) refusing_ = true;  // as any character that does not fit
    }
    g_screen.ring();
  }

  const std::size_t max_bytes_;
  const std::size_t max_chars_;
  std::string line_;
  std::string::size_type starts_[kCols] = {};  // byte offset where each character starts
  std::size_t chars_ = 0;
  bool refusing_ = false;  // a character was refused for length since the last Backspace
};

// Reads one line with echo at the cursor. The line is kept within max_bytes bytes and
// within the cursor's row, so the echo never wraps and Backspace never has to go up a row.
// Once a character is refused for length, every later one is refused too (with the bell,
// which rings once with the next frame however many keys a burst refused) until Backspace:
// what is kept is a prefix of what was typed, never a line with a gap where a character of
// several bytes did not fit. A combining accent typed after a letter becomes the one
// composed character (é from e and U+0301); a character that needs other than one cell
// (two for a wide one), and an invisible format character, is refused alone, with a bell.
std::string read_line(std::size_t max_bytes) {
  g_pending_scan = -1;  // line input ignores extended keys, a half-read one included
  LineInput input(max_bytes);
  for (;;) {
    const Key key = next_key();
    if (key.kind != Key::kExtended && key.code == kEnter) {
      g_screen.newline();
      return std::move(input.line());
    }
    input.take(key);
  }
}

}  // namespace

ALUMNOS_START_CODE Backend* set_backend(Backend* backend) {
  Backend* previous = g_backend;
  g_backend = backend;
  // A new screen made in place: `g_screen = Screen()` would build the 8,000-byte temporary
  // on the stack first and touch two or three more pages of it at every start.
  std::destroy_at(&g_screen);
  std::construct_at(&g_screen);
  g_ci_reader = CiReader();
  g_printer_job.clear();
  g_pending_scan = -1;
  return previous;
}

ALUMNOS_START_CODE Backend& backend() {
  if (g_backend == nullptr) {
    std::fputs("alumnos: no console backend installed\n", stderr);
    std::abort();
  }
  return *g_backend;
}

Screen& screen() { return g_screen; }

ALUMNOS_START_CODE void clrscr() { g_screen.clear(); }
ALUMNOS_START_CODE void gotoxy(int x, int y) { g_screen.move_to(x, y); }
void clreol() { g_screen.clear_to_eol(); }
int wherex() { return g_screen.x(); }
int wherey() { return g_screen.y(); }

void cprintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  g_screen.write(text);
}

void printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string text = vformat(format, args);
  va_end(args);
  g_screen.write(text, /*keep_colours=*/true);
}

void textcolor(int colour) {
  if (colour >= 0 && colour <= 15) g_screen.set_colour(colour);
}

ALUMNOS_START_CODE int getch() {
  if (g_pending_scan >= 0) {
    const int scan = g_pending_scan;
    g_pending_scan = -1;
    return scan;
  }
  const Key key = next_key();
  if (key.kind == Key::kExtended) {
    g_pending_scan = static_cast<int>(key.code);
    return 0;
  }
  return static_cast<int>(key.code);
}

ALUMNOS_START_CODE int getche() {
  const int c = getch();
  // A printable character is echoed as console output; control keys and the 0 that
  // announces an extended key show nothing. The scan code that follows the 0 is echoed as
  // the character of that code, as a console echoes any character it is given.
  if (c > 0 && !text::is_control(static_cast<char32_t>(c))) g_screen.put(static_cast<char32_t>(c));
  return c;
}

void gets(char* buffer, std::size_t max_bytes) {
  const std::string line = read_line(max_bytes);
  line.copy(buffer, line.size());
  buffer[line.size()] = '\0';
}

ALUMNOS_START_CODE int toupper(int c) { return text::ascii_upper(c); }

ALUMNOS_START_CODE void _txt(int x, int y, const char* texto) {
  gotoxy(x, y);
  // What cprintf("%s", texto) writes, without the formatter: the menu's first frame then
  // runs none of the C library's printf code.
  g_screen.write(texto);
}

bool read_ci(std::uint32_t& target) {
  g_pending_scan = -1;
  // Every line of one read is typed where the read began, just after its prompt: an empty
  // or blank line is wiped and the next one typed over it, so the entry never wanders below
  // its prompt row however many lines it takes.
  const int x = g_screen.x(), y = g_screen.y();
  bool first_line = true;
  return g_ci_reader.read(target, [&] {
    if (!first_line) {
      g_screen.move_to(x, y);
      g_screen.clear_to_eol();
    }
    first_line = false;
    return read_line(static_cast<std::size_t>(kCols));
  });
}

void drop_ci_line() { g_ci_reader.drop_line(); }

void prn_printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  g_printer_job += vformat(format, args);
  va_end(args);
}

PrintOutcome prn_flush(std::string_view title) {
  PrintOutcome outcome = backend().print(g_screen, PrintJob{g_printer_job, title});
  g_printer_job.clear();
  // Keys typed while the job was waited for were typed at a screen that took none; kept,
  // they would answer the next question before the operator sees it. As after a lock wait,
  // they are dropped.
  backend().discard_input();
  return outcome;
}

void write_clipped(std::string_view text) {
  std::string kept;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (!text::is_control(byte)) kept.push_back(static_cast<char>(byte));
      ++i;
      continue;
    }
    // A UTF-8 character stays unless it is a C1 control; any other byte stays as it is and
    // shows as the screen shows such bytes.
    const text::Utf8Char u = text::utf8_decode(text.substr(i));
    const std::size_t length = u.status == text::Utf8Char::kValid ? u.length : 1;
    if (u.status != text::Utf8Char::kValid || !text::is_control(u.ch))
      kept.append(text.substr(i, length));
    i += length;
  }
  // One character per column, as the screen decodes them, up to the end of the row.
  const std::u32string shown = text::decode_text(kept);
  const int room = kCols - g_screen.x() + 1;
  for (std::size_t i = 0; i < shown.size() && i < static_cast<std::size_t>(room); ++i)
    g_screen.put(shown[i]);
}

void exit(int status) {
  backend().exit_program(status);
  std::abort();  // a backend's exit_program never returns
}

}  // namespace con
