// The key decoder: terminal bytes to the keys of a PC keyboard.
//
// Known escape sequences come from one table. Anything else that has the shape of an
// escape sequence is swallowed whole, so an unknown key (or a key with Ctrl, Shift or Alt
// held) never reaches the screens as stray letters.
#include "console/keys.h"

#include "base/start_code.h"
#include "text/text.h"

namespace con {

namespace {

struct Sequence {
  std::string_view bytes;
  Key key;
};

constexpr Key ext(char32_t scan_code) { return Key{Key::kExtended, scan_code}; }
constexpr Key chr(char32_t code) { return Key{Key::kChar, code}; }

// CSI is ESC [, SS3 is ESC O. Between them these cover xterm and VTE in normal and
// application cursor mode, xterm's VT220 mode, the Linux console, rxvt, and tmux and
// screen panes.
constexpr Sequence kSequences[] = {
    {"\x1b[A", ext(scan::kUp)},
    {"\x1b[B", ext(scan::kDown)},
    {"\x1b[C", ext(scan::kRight)},
    {"\x1b[D", ext(scan::kLeft)},
    {"\x1bOA", ext(scan::kUp)},
    {"\x1bOB", ext(scan::kDown)},
    {"\x1bOC", ext(scan::kRight)},
    {"\x1bOD", ext(scan::kLeft)},
    {"\x1b[H", ext(scan::kHome)},
    {"\x1bOH", ext(scan::kHome)},
    {"\x1b[1~", ext(scan::kHome)},
    {"\x1b[7~", ext(scan::kHome)},  // rxvt
    {"\x1b[F", ext(scan::kEnd)},
    {"\x1bOF", ext(scan::kEnd)},
    {"\x1b[4~", ext(scan::kEnd)},
    {"\x1b[8~", ext(scan::kEnd)},  // rxvt
    {"\x1b[2~", ext(scan::kIns)},
    {"\x1b[3~", ext(scan::kDel)},
    {"\x1b[5~", ext(scan::kPgUp)},
    {"\x1b[6~", ext(scan::kPgDn)},
    {"\x1bOP", ext(scan::kF1)},
    {"\x1bOQ", ext(scan::kF1 + 1)},
    {"\x1bOR", ext(scan::kF1 + 2)},
    {"\x1bOS", ext(scan::kF1 + 3)},
    {"\x1b[11~", ext(scan::kF1)},  // rxvt, PuTTY, old xterm
    {"\x1b[12~", ext(scan::kF1 + 1)},
    {"\x1b[13~", ext(scan::kF1 + 2)},
    {"\x1b[14~", ext(scan::kF1 + 3)},
    {"\x1b[[A", ext(scan::kF1)},  // Linux console
    {"\x1b[[B", ext(scan::kF1 + 1)},
    {"\x1b[[C", ext(scan::kF1 + 2)},
    {"\x1b[[D", ext(scan::kF1 + 3)},
    {"\x1b[[E", ext(scan::kF1 + 4)},
    {"\x1b[15~", ext(scan::kF1 + 4)},
    {"\x1b[17~", ext(scan::kF1 + 5)},
    {"\x1b[18~", ext(scan::kF1 + 6)},
    {"\x1b[19~", ext(scan::kF1 + 7)},
    {"\x1b[20~", ext(scan::kF1 + 8)},
    {"\x1b[21~", ext(scan::kF10)},
    {"\x1b[23~", ext(scan::kF11)},
    {"\x1b[24~", ext(scan::kF12)},
    // The numeric keypad in application keypad mode (ESC =): the keys keep their
    // characters.
    {"\x1bOM", chr(kEnter)},
    {"\x1bOj", chr('*')},
    {"\x1bOk", chr('+')},
    {"\x1bOl", chr(',')},
    {"\x1bOm", chr('-')},
    {"\x1bOn", chr('.')},
    {"\x1bOo", chr('/')},
    {"\x1bOp", chr('0')},
    {"\x1bOq", chr('1')},
    {"\x1bOr", chr('2')},
    {"\x1bOs", chr('3')},
    {"\x1bOt", chr('4')},
    {"\x1bOu", chr('5')},
    {"\x1bOv", chr('6')},
    {"\x1bOw", chr('7')},
    {"\x1bOx", chr('8')},
    {"\x1bOy", chr('9')},
    {"\x1bOX", chr('=')},
};

constexpr unsigned char kEscByte = 0x1B;

Decoded done(std::size_t n, Key key) { return Decoded{Decoded::kDone, n, key}; }
Decoded skipped(std::size_t n) { return Decoded{Decoded::kSkipped, n, Key{}}; }
Decoded unreadable(std::size_t n) { return Decoded{Decoded::kUnreadable, n, Key{}}; }
Decoded need_more() { return Decoded{Decoded::kNeedMore, 0, Key{}}; }

bool between(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }
bool is_parameter(unsigned char b) { return between(b, 0x30, 0x3F); }
bool is_intermediate(unsigned char b) { return between(b, 0x20, 0x2F); }
bool is_final(unsigned char b) { return between(b, 0x40, 0x7E); }

// A whole escape sequence: its key when the table knows it, swallowed otherwise.
Decoded complete(std::string_view seq) {
  for (const Sequence& s : kSequences) {
    if (s.bytes == seq) return done(seq.size(), s.key);
  }
  return skipped(seq.size());
}

// Bytes that end before the sequence does: wait for the rest, or swallow what came.
Decoded cut_short(std::size_t n, bool no_more) { return no_more ? skipped(n) : need_more(); }

// ESC [ ...: parameter bytes, intermediate bytes, one final byte (ECMA-48). A byte that
// fits none of these breaks the sequence: the part before it is swallowed and the byte
// is decoded afresh (it may be the ESC of the next key).
Decoded csi(std::string_view b, bool no_more) {
  const std::size_t n = b.size();
  std::size_t i = 2;
  // The Linux console's F1 to F5 are ESC [ [ and a letter; '[' alone would be a final byte.
  if (n > i && b[i] == '[') {
    if (n == 3) return cut_short(n, no_more);
    const auto last = static_cast<unsigned char>(b[3]);
    return is_final(last) ? complete(b.substr(0, 4)) : skipped(3);
  }
  while (i < n && is_parameter(static_cast<unsigned char>(b[i]))) ++i;
  // rxvt ends its Shift, Ctrl and Ctrl-Shift editing keys with '$', '^' or '@' (ESC [ 3 $);
  // '$' is an intermediate byte to ECMA-48, so such a key would wait for a final byte.
  if (i < n && b[i] == '$') return skipped(i + 1);
  while (i < n && is_intermediate(static_cast<unsigned char>(b[i]))) ++i;
  if (i == n) return cut_short(n, no_more);
  if (is_final(static_cast<unsigned char>(b[i]))) return complete(b.substr(0, i + 1));
  return skipped(i);
}

// ESC O ...: one final byte, which a few terminals precede by parameter bytes (modifiers).
Decoded ss3(std::string_view b, bool no_more) {
  const std::size_t n = b.size();
  std::size_t i = 2;
  while (i < n && is_parameter(static_cast<unsigned char>(b[i]))) ++i;
  if (i == n) return cut_short(n, no_more);
  if (is_final(static_cast<unsigned char>(b[i]))) return complete(b.substr(0, i + 1));
  return skipped(i);
}

Decoded escape(std::string_view b, bool no_more) {
  if (b.size() == 1) return no_more ? done(1, chr(kEsc)) : need_more();
  const auto b1 = static_cast<unsigned char>(b[1]);
  // Esc pressed twice (or Esc before a sequence): the first one is the Esc key.
  if (b1 == kEscByte) return done(1, chr(kEsc));
  if (b1 == '[') return csi(b, no_more);
  if (b1 == 'O') return ss3(b, no_more);
  // ESC before any other byte is Alt with a key: no PC key gives that as one character.
  return skipped(2);
}

Decoded utf8_key(std::string_view b, bool no_more) {
  const text::Utf8Char u = text::utf8_decode(b);
  switch (u.status) {
    case text::Utf8Char::kValid:
      // C1 controls (U+0080 to U+009F) are no key.
      if (u.ch <= 0x9F) return skipped(u.length);
      return done(u.length, chr(u.ch));
    case text::Utf8Char::kIncomplete:
      return no_more ? unreadable(u.length) : need_more();
    case text::Utf8Char::kInvalid:
      break;
  }
  return unreadable(1);
}

// One byte of a single-byte charset. A byte the set has no character for, and a C1
// control (0x80 to 0x9F in ISO-8859-1 and -15: no key a keyboard types, so a byte sent by
// a terminal set to another charset), is unreadable: the bell, as for a stray byte in UTF-8.
Decoded single_byte_key(unsigned char b, text::Charset charset) {
  const char32_t c = text::charset_byte_to_unicode(charset, b);
  if (c == 0 || c <= 0x9F) return unreadable(1);
  return done(1, chr(c));
}

}  // namespace

ALUMNOS_START_CODE Decoded decode_key(std::string_view bytes, bool no_more, text::Charset charset) {
  if (bytes.empty()) return need_more();
  const auto b = static_cast<unsigned char>(bytes[0]);
  if (b == kEscByte) return escape(bytes, no_more);
  // Enter is CR in raw mode, LF when the terminal translates it.
  if (b == '\r' || b == '\n') return done(1, chr(kEnter));
  if (b == 0x7F || b == 0x08) return done(1, chr(kBackspace));
  // NUL (Ctrl-@, Ctrl-Space) would read as the first half of an extended key.
  if (b == 0x00) return skipped(1);
  if (b < 0x80) return done(1, chr(b));
  if (charset != text::Charset::kUtf8) return single_byte_key(b, charset);
  return utf8_key(bytes, no_more);
}

}  // namespace con
