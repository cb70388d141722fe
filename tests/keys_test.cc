// The key decoder: terminal bytes to keys, cut-off and unknown sequences included.
#include "console/keys.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace con {

void PrintTo(const Key& k, std::ostream* os) {
  *os << (k.kind == Key::kChar       ? "Char "
          : k.kind == Key::kExtended ? "Extended "
                                     : "End ")
      << static_cast<unsigned long>(k.code);
}

namespace {

using namespace std::string_view_literals;

constexpr Key ch(char32_t c) { return Key{Key::kChar, c}; }
constexpr Key ext(char32_t scan) { return Key{Key::kExtended, scan}; }

struct Case {
  std::string_view bytes;
  bool no_more;
  Decoded::Status status;
  std::size_t consumed;  // not checked for NeedMore
  Key key;               // checked for Done
};

std::string describe(const Case& c) {
  return testing::PrintToString(c.bytes) + (c.no_more ? " (no more)" : "");
}

void check(const Case& c, text::Charset charset = text::Charset::kUtf8) {
  const Decoded d = decode_key(c.bytes, c.no_more, charset);
  SCOPED_TRACE(describe(c));
  ASSERT_EQ(d.status, c.status);
  if (c.status != Decoded::kNeedMore) {
    EXPECT_EQ(d.consumed, c.consumed);
  }
  if (c.status == Decoded::kDone) {
    EXPECT_EQ(d.key, c.key);
  }
}

constexpr auto Done = Decoded::kDone;
constexpr auto Skipped = Decoded::kSkipped;
constexpr auto Unreadable = Decoded::kUnreadable;
constexpr auto NeedMore = Decoded::kNeedMore;

// Every escape sequence a key of a supported terminal sends, with the key it is.
// Scan codes are spelled out as numbers: they are the PC's, not ours to choose.
const Case kKnownSequences[] = {
    // arrows: normal and application cursor mode
    {"\x1b[A"sv, false, Done, 3, ext(72)},
    {"\x1b[B"sv, false, Done, 3, ext(80)},
    {"\x1b[D"sv, false, Done, 3, ext(75)},
    {"\x1b[C"sv, false, Done, 3, ext(77)},
    {"\x1bOA"sv, false, Done, 3, ext(72)},
    {"\x1bOB"sv, false, Done, 3, ext(80)},
    {"\x1bOD"sv, false, Done, 3, ext(75)},
    {"\x1bOC"sv, false, Done, 3, ext(77)},
    // Home and End: xterm both modes, VT220 / Linux / tmux, rxvt
    {"\x1b[H"sv, false, Done, 3, ext(71)},
    {"\x1bOH"sv, false, Done, 3, ext(71)},
    {"\x1b[1~"sv, false, Done, 4, ext(71)},
    {"\x1b[7~"sv, false, Done, 4, ext(71)},
    {"\x1b[F"sv, false, Done, 3, ext(79)},
    {"\x1bOF"sv, false, Done, 3, ext(79)},
    {"\x1b[4~"sv, false, Done, 4, ext(79)},
    {"\x1b[8~"sv, false, Done, 4, ext(79)},
    // editing keys
    {"\x1b[2~"sv, false, Done, 4, ext(82)},
    {"\x1b[3~"sv, false, Done, 4, ext(83)},
    {"\x1b[5~"sv, false, Done, 4, ext(73)},
    {"\x1b[6~"sv, false, Done, 4, ext(81)},
    // F1 to F4: xterm, rxvt / PuTTY, Linux console
    {"\x1bOP"sv, false, Done, 3, ext(59)},
    {"\x1bOQ"sv, false, Done, 3, ext(60)},
    {"\x1bOR"sv, false, Done, 3, ext(61)},
    {"\x1bOS"sv, false, Done, 3, ext(62)},
    {"\x1b[11~"sv, false, Done, 5, ext(59)},
    {"\x1b[12~"sv, false, Done, 5, ext(60)},
    {"\x1b[13~"sv, false, Done, 5, ext(61)},
    {"\x1b[14~"sv, false, Done, 5, ext(62)},
    {"\x1b[[A"sv, false, Done, 4, ext(59)},
    {"\x1b[[B"sv, false, Done, 4, ext(60)},
    {"\x1b[[C"sv, false, Done, 4, ext(61)},
    {"\x1b[[D"sv, false, Done, 4, ext(62)},
    // F5 to F12
    {"\x1b[15~"sv, false, Done, 5, ext(63)},
    {"\x1b[[E"sv, false, Done, 4, ext(63)},
    {"\x1b[17~"sv, false, Done, 5, ext(64)},
    {"\x1b[18~"sv, false, Done, 5, ext(65)},
    {"\x1b[19~"sv, false, Done, 5, ext(66)},
    {"\x1b[20~"sv, false, Done, 5, ext(67)},
    {"\x1b[21~"sv, false, Done, 5, ext(68)},
    {"\x1b[23~"sv, false, Done, 5, ext(133)},
    {"\x1b[24~"sv, false, Done, 5, ext(134)},
    // the numeric keypad in application keypad mode
    {"\x1bOM"sv, false, Done, 3, ch(13)},
    {"\x1bOp"sv, false, Done, 3, ch('0')},
    {"\x1bOy"sv, false, Done, 3, ch('9')},
    {"\x1bOm"sv, false, Done, 3, ch('-')},
    {"\x1bOk"sv, false, Done, 3, ch('+')},
    {"\x1bOn"sv, false, Done, 3, ch('.')},
};

TEST(DecodeKey, KnownSequences) {
  for (const Case& c : kKnownSequences) check(c);
}

TEST(DecodeKey, KnownSequencesAreTheSameWithNoMoreAndWithBytesAfterThem) {
  for (Case c : kKnownSequences) {
    c.no_more = true;
    check(c);
    const std::string longer = std::string(c.bytes) + "x\x1b[A";
    c.bytes = longer;
    c.no_more = false;
    check(c);
  }
}

TEST(DecodeKey, SingleBytesAndCharacters) {
  const Case cases[] = {
      {"\r"sv, false, Done, 1, ch(13)},
      {"\n"sv, false, Done, 1, ch(13)},
      {"\x7f"sv, false, Done, 1, ch(8)},
      {"\x08"sv, false, Done, 1, ch(8)},
      {"\t"sv, false, Done, 1, ch(9)},
      {"\x04"sv, false, Done, 1, ch(4)},  // Ctrl-D
      {"\x03"sv, false, Done, 1, ch(3)},  // Ctrl-C in raw mode
      {"\x1a"sv, false, Done, 1, ch(26)},
      {"\x00"sv, false, Skipped, 1, {}},  // NUL would read as half an extended key
      {"a"sv, false, Done, 1, ch('a')},
      {"S"sv, false, Done, 1, ch('S')},
      {" "sv, false, Done, 1, ch(' ')},
      {"~"sv, false, Done, 1, ch('~')},
      {"7"sv, true, Done, 1, ch('7')},
      {"ab"sv, false, Done, 1, ch('a')},  // one key at a time
      {"\r\n"sv, false, Done, 1, ch(13)},
  };
  for (const Case& c : cases) check(c);
}

TEST(DecodeKey, Utf8) {
  const Case cases[] = {
      {"\xc3\xa9"sv, false, Done, 2, ch(0xE9)},        // é
      {"\xc3\xb1"sv, false, Done, 2, ch(0xF1)},        // ñ
      {"\xc3\x91"sv, false, Done, 2, ch(0xD1)},        // Ñ
      {"\xe2\x82\xac"sv, false, Done, 3, ch(0x20AC)},  // €
      {"\xf0\x9f\x98\x80"sv, false, Done, 4, ch(0x1F600)},
      {"\xc3\xa9x"sv, false, Done, 2, ch(0xE9)},
      // cut short: wait, or, when nothing more is coming, a byte sequence that cannot be read
      {"\xc3"sv, false, NeedMore, 0, {}},
      {"\xc3"sv, true, Unreadable, 1, {}},
      {"\xe2\x82"sv, false, NeedMore, 0, {}},
      {"\xe2\x82"sv, true, Unreadable, 2, {}},
      {"\xf0\x9f\x98"sv, false, NeedMore, 0, {}},
      {"\xf0\x9f\x98"sv, true, Unreadable, 3, {}},
      // invalid: one unreadable byte at a time (the terminal backend rings for each)
      {"\x80"sv, false, Unreadable, 1, {}},
      {"\xbf"sv, false, Unreadable, 1, {}},
      {"\xc0\xaf"sv, false, Unreadable, 1, {}},
      {"\xc1\x81"sv, false, Unreadable, 1, {}},
      {"\xc3("sv, false, Unreadable, 1, {}},
      {"\xc3\x1b[A"sv, false, Unreadable, 1, {}},
      {"\xe0\x80\xaf"sv, false, Unreadable, 1, {}},      // overlong
      {"\xe0\x80"sv, false, Unreadable, 1, {}},          // overlong, known before the end
      {"\xed\xa0\x80"sv, false, Unreadable, 1, {}},      // surrogate
      {"\xf4\x90\x80\x80"sv, false, Unreadable, 1, {}},  // past U+10FFFF
      {"\xf5\x80\x80\x80"sv, false, Unreadable, 1, {}},
      {"\xff"sv, false, Unreadable, 1, {}},
      // a C1 control is no key
      {"\xc2\x85"sv, false, Skipped, 2, {}},
      {"\xc2\x9b"sv, false, Skipped, 2, {}},
  };
  for (const Case& c : cases) check(c);
}

// A terminal in a single-byte locale sends each character as its one byte; escape
// sequences and ASCII are the same in every set.
TEST(DecodeKey, SingleByteCharsets) {
  struct CharsetCase {
    text::Charset charset;
    Case c;
  };
  const CharsetCase cases[] = {
      {text::Charset::kLatin1, {"\xf1"sv, false, Done, 1, ch(U'ñ')}},
      {text::Charset::kLatin1, {"\xd1x"sv, false, Done, 1, ch(U'Ñ')}},
      {text::Charset::kLatin1, {"\xe9"sv, true, Done, 1, ch(U'é')}},
      {text::Charset::kLatin1,
       {"\xc3\xb1"sv, false, Done, 1, ch(U'Ã')}},  // UTF-8 bytes: two letters
      {text::Charset::kLatin1, {"\xa4"sv, false, Done, 1, ch(U'¤')}},
      // A C1 control is no key: the bell, as a byte with no character.
      {text::Charset::kLatin1, {"\x80"sv, false, Unreadable, 1, {}}},
      {text::Charset::kLatin1, {"\x85"sv, false, Unreadable, 1, {}}},
      {text::Charset::kLatin1, {"\x9f"sv, false, Unreadable, 1, {}}},
      {text::Charset::kLatin9, {"\x80"sv, false, Unreadable, 1, {}}},
      {text::Charset::kLatin9, {"\x9b"sv, false, Unreadable, 1, {}}},
      {text::Charset::kLatin1, {"\xa0"sv, false, Done, 1, ch(U'\u00A0')}},
      {text::Charset::kLatin1, {"\x1b[A"sv, false, Done, 3, ext(72)}},
      {text::Charset::kLatin9, {"\xa4"sv, false, Done, 1, ch(U'€')}},
      {text::Charset::kLatin9, {"\xbd"sv, false, Done, 1, ch(U'œ')}},
      {text::Charset::kLatin9, {"\xf1"sv, false, Done, 1, ch(U'ñ')}},
      {text::Charset::kCp850, {"\xa4"sv, false, Done, 1, ch(U'ñ')}},
      {text::Charset::kCp850, {"\x82"sv, false, Done, 1, ch(U'é')}},
      {text::Charset::kCp1252, {"\x80"sv, false, Done, 1, ch(U'€')}},
      {text::Charset::kCp1252, {"\xf1"sv, false, Done, 1, ch(U'ñ')}},
      {text::Charset::kCp1252, {"\x81"sv, false, Unreadable, 1, {}}},  // no character there
      {text::Charset::kAscii, {"\xf1"sv, false, Unreadable, 1, {}}},
      {text::Charset::kAscii, {"a"sv, false, Done, 1, ch('a')}},
  };
  for (const CharsetCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.charset));
    check(c.c, c.charset);
  }
}

TEST(DecodeKey, Esc) {
  const Case cases[] = {
      {"\x1b"sv, false, NeedMore, 0, {}},
      {"\x1b"sv, true, Done, 1, ch(27)},
      {"\x1b\x1b"sv, false, Done, 1, ch(27)},
      {"\x1b\x1b"sv, true, Done, 1, ch(27)},
      {"\x1b\x1b[A"sv, false, Done, 1, ch(27)},
      // Alt with a key
      {"\x1bx"sv, false, Skipped, 2, {}},
      {"\x1b\r"sv, false, Skipped, 2, {}},
      {"\x1b"
       "1"sv,
       false,
       Skipped,
       2,
       {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(DecodeKey, UnknownAndModifiedSequencesAreSwallowedWhole) {
  const Case cases[] = {
      {"\x1b[1;5A"sv, false, Skipped, 6, {}},   // Ctrl-Up
      {"\x1b[1;2A"sv, false, Skipped, 6, {}},   // Shift-Up
      {"\x1b[1;5Ax"sv, false, Skipped, 6, {}},  // ... and the next key stays
      {"\x1b[1;5H"sv, false, Skipped, 6, {}},   // Ctrl-Home
      {"\x1b[3;5~"sv, false, Skipped, 6, {}},   // Ctrl-Delete
      {"\x1b[1;2P"sv, false, Skipped, 6, {}},   // Shift-F1
      {"\x1b[15;5~"sv, false, Skipped, 7, {}},  // Ctrl-F5
      {"\x1b[18;3~"sv, false, Skipped, 7, {}},  // Alt-F7
      {"\x1b[Z"sv, false, Skipped, 3, {}},      // Shift-Tab
      {"\x1b[25~"sv, false, Skipped, 5, {}},    // F13 / Shift-F3
      {"\x1b[200~"sv, false, Skipped, 6, {}},   // start of a paste
      {"\x1b[E"sv, false, Skipped, 3, {}},      // keypad 5
      {"\x1b[G"sv, false, Skipped, 3, {}},      // keypad 5, Linux console
      {"\x1b[a"sv, false, Skipped, 3, {}},      // rxvt Shift-Up
      {"\x1b[2$"sv, false, Skipped, 4, {}},     // rxvt Shift-Insert
      {"\x1b[3^"sv, false, Skipped, 4, {}},     // rxvt Ctrl-Delete
      {"\x1b[3@"sv, false, Skipped, 4, {}},     // rxvt Ctrl-Shift-Delete
      {"\x1b[?1;2c"sv, false, Skipped, 7, {}},  // a terminal's answer
      {"\x1b[ q"sv, false, Skipped, 4, {}},     // an intermediate byte
      {"\x1b[[Z"sv, false, Skipped, 4, {}},
      {"\x1bOa"sv, false, Skipped, 3, {}},  // rxvt Ctrl-Up
      {"\x1bOZ"sv, false, Skipped, 3, {}},
      {"\x1bO2P"sv, false, Skipped, 4, {}},  // Shift-F1 sent with SS3
      {"\x1bO5Ab"sv, false, Skipped, 4, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(DecodeKey, CutShortSequences) {
  const Case cases[] = {
      {"\x1b["sv, false, NeedMore, 0, {}},    {"\x1b["sv, true, Skipped, 2, {}},
      {"\x1b[1"sv, false, NeedMore, 0, {}},   {"\x1b[1"sv, true, Skipped, 3, {}},
      {"\x1b[1;5"sv, false, NeedMore, 0, {}}, {"\x1b[1;5"sv, true, Skipped, 5, {}},
      {"\x1b[15"sv, true, Skipped, 4, {}},    {"\x1b[ "sv, false, NeedMore, 0, {}},
      {"\x1b[["sv, false, NeedMore, 0, {}},   {"\x1b[["sv, true, Skipped, 3, {}},
      {"\x1bO"sv, false, NeedMore, 0, {}},    {"\x1bO"sv, true, Skipped, 2, {}},
      {"\x1bO2"sv, false, NeedMore, 0, {}},   {"\x1bO2"sv, true, Skipped, 3, {}},
  };
  for (const Case& c : cases) check(c);
}

TEST(DecodeKey, ABrokenSequenceIsSwallowedUpToTheByteThatBreaksIt) {
  const Case cases[] = {
      {"\x1b[\x1b"sv, false, Skipped, 2, {}},    {"\x1b[\x1b[A"sv, false, Skipped, 2, {}},
      {"\x1b[1\x1b[A"sv, false, Skipped, 3, {}}, {"\x1b[1;\r"sv, false, Skipped, 4, {}},
      {"\x1b[1\x7f"sv, false, Skipped, 3, {}},   {"\x1b[1\xc3\xa9"sv, false, Skipped, 3, {}},
      {"\x1b[[\x1b"sv, false, Skipped, 3, {}},   {"\x1bO\x1b"sv, false, Skipped, 2, {}},
      {"\x1bO\r"sv, false, Skipped, 2, {}},
  };
  for (const Case& c : cases) check(c);
}

// Every proper prefix of a known sequence asks for more bytes; once the rest has come,
// the decoder, run again on the longer buffer, gives the key. When nothing more comes,
// a prefix is never taken for some other key.
TEST(DecodeKey, ASequenceSplitAcrossReads) {
  for (const Case& c : kKnownSequences) {
    for (std::size_t cut = 1; cut < c.bytes.size(); ++cut) {
      const std::string_view first = c.bytes.substr(0, cut);
      SCOPED_TRACE(describe(c) + " cut after " + std::to_string(cut));
      EXPECT_EQ(decode_key(first, false).status, Decoded::kNeedMore);
      const Decoded alone = decode_key(first, true);
      if (cut == 1) {
        EXPECT_EQ(alone.status, Decoded::kDone);
        EXPECT_EQ(alone.key, ch(27));
        EXPECT_EQ(alone.consumed, 1u);
      } else {
        EXPECT_EQ(alone.status, Decoded::kSkipped);
        EXPECT_EQ(alone.consumed, cut);
      }
    }
    check(c);
  }
}

// Decodes a whole byte stream the way the terminal reader does.
std::vector<Key> decode_all(std::string_view bytes) {
  std::vector<Key> keys;
  while (!bytes.empty()) {
    const Decoded d = decode_key(bytes, true);
    EXPECT_NE(d.status, Decoded::kNeedMore);
    EXPECT_GT(d.consumed, 0u);
    if (d.consumed == 0) break;
    if (d.status == Decoded::kDone) keys.push_back(d.key);
    bytes.remove_prefix(d.consumed);
  }
  return keys;
}

TEST(DecodeKey, AStreamOfKeysLeavesNoStrayLetters) {
  const std::string_view stream =
      "a\x1b[A\x1b[1;5Ab\x1bOP\xc3\xa9\x1b[3~\x1b[200~\x1bx\x1b[1\x1b[B\x80\x1b[[E\r\x1b"sv;
  const std::vector<Key> want = {ch('a'), ext(72), ch('b'), ext(59), ch(0xE9),
                                 ext(83), ext(80), ext(63), ch(13),  ch(27)};
  EXPECT_EQ(decode_all(stream), want);
}

TEST(DecodeKey, ArbitraryBytesAlwaysMakeProgress) {
  // Every pair of bytes after an ESC, and every single byte, is decided without looping.
  for (int a = 0; a < 256; ++a) {
    for (int b = 0; b < 256; ++b) {
      const char raw[3] = {'\x1b', static_cast<char>(a), static_cast<char>(b)};
      const std::string_view bytes(raw, 3);
      const Decoded d = decode_key(bytes, true);
      ASSERT_NE(d.status, Decoded::kNeedMore) << a << " " << b;
      ASSERT_GE(d.consumed, 1u);
      ASSERT_LE(d.consumed, 3u);
      if (d.status == Decoded::kDone && d.key.kind == Key::kChar) {
        // A character key out of an escape is only Esc itself or the keypad.
        EXPECT_TRUE(d.key.code == 27 || (a == 'O' && d.consumed == 3)) << a << " " << b;
      }
    }
  }
}

}  // namespace
}  // namespace con
