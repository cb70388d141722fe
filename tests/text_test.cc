// Text decoding: code page 850, UTF-8, and which characters may stand in a cell.
#include "text/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "text/charset.h"

namespace text {
namespace {

using namespace std::string_view_literals;

const std::string kPH = "\uFFFD";  // the placeholder as UTF-8

// "U+00E9": for messages (a char32_t does not print).
std::string code_point(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

std::string to_utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) out += utf8_encode(c);
  return out;
}

// ---- Code page 850 ----

TEST(Cp850, SpanishLettersAndBoxCharacters) {
  struct Case {
    unsigned char byte;
    char32_t ch;
  };
  const Case cases[] = {
      {0xA0, U'á'}, {0x82, U'é'}, {0xA1, U'í'}, {0xA2, U'ó'},   {0xA3, U'ú'},   {0xA4, U'ñ'},
      {0xA5, U'Ñ'}, {0x81, U'ü'}, {0x9A, U'Ü'}, {0xA8, U'¿'},   {0xAD, U'¡'},   {0xB5, U'Á'},
      {0x90, U'É'}, {0xD6, U'Í'}, {0xE0, U'Ó'}, {0xE9, U'Ú'},   {0x80, U'Ç'},   {0x9F, U'ƒ'},
      {0xB3, U'│'}, {0xC4, U'─'}, {0xC9, U'╔'}, {0xDB, U'█'},   {0xD5, U'ı'},   {0xF2, U'‗'},
      {0xFE, U'■'}, {0xCF, U'¤'}, {0xEF, U'´'}, {0xF0, 0x00AD}, {0xFF, 0x00A0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cp850_to_unicode(c.byte), c.ch) << "byte 0x" << std::hex << int{c.byte};
  }
}

TEST(Cp850, EveryHighByteIsADistinctCharacterDrawnInOneColumnButTheSoftHyphen) {
  std::set<char32_t> seen;
  for (int b = 0x80; b <= 0xFF; ++b) {
    const char32_t c = cp850_to_unicode(static_cast<unsigned char>(b));
    EXPECT_GE(c, 0xA0u) << "byte 0x" << std::hex << b;  // never a C1 control
    seen.insert(c);
    if (b != 0xF0) {
      EXPECT_TRUE(is_single_column(c)) << "byte 0x" << std::hex << b;
    }
  }
  EXPECT_EQ(seen.size(), 128u);
}

// ---- decode_text ----

TEST(DecodeText, Table) {
  struct Case {
    std::string_view bytes;
    std::string shown;  // UTF-8 of the expected characters
  };
  const Case cases[] = {
      {"Hola"sv, "Hola"},
      {""sv, ""},
      // valid UTF-8
      {"\xC3\xA9"sv, "é"},
      {"Espa\xC3\xB1"
       "a"sv,
       "España"},
      {"\xE2\x82\xAC"sv, "€"},
      {"\xCE\xB1\xD0\x96"sv, "αЖ"},
      {"\xE2\x94\x80"sv, "─"},
      // code page 850 bytes
      {"\xA4"sv, "ñ"},
      {"Jos\x82"sv, "José"},
      {"P\x82rez N\xA3\xA4"
       "ez"sv,
       "Pérez Núñez"},
      {"\xFF"sv, "\u00A0"},
      {"\xF0"sv, kPH},  // soft hyphen: not drawn in one column
      // bytes that are not UTF-8 fall back to code page 850, one byte at a time
      {"\xC3"sv, "├"},
      {"\xC3("
       "x"sv,
       "├(x"},
      {"\xC0\xAF"sv, "└»"},            // overlong '/'
      {"\xE0\x80\xAF"sv, "ÓÇ»"},       // overlong, three bytes
      {"\xED\xA0\x80"sv, "ÝáÇ"},       // a surrogate
      {"\xF4\x90\x80\x80"sv, "¶ÉÇÇ"},  // past U+10FFFF
      {"\xF5"sv, "§"},
      {"\xE2\x82"sv, "Ôé"},  // cut short at the end of the text
      // control bytes
      {"a\x1b[2Jb"sv, "a" + kPH + "[2Jb"},
      {"\t\r\n\x7f"sv, kPH + kPH + kPH + kPH},
      {"\x00\x01\x1f"sv, kPH + kPH + kPH},
      {"\x07"sv, kPH},
      // characters a terminal does not draw in exactly one column
      {"\xC2\x85"sv, kPH},          // C1 control NEL
      {"\xC2\x9B"sv, kPH},          // C1 control CSI
      {"\xC2\xAD"sv, kPH},          // soft hyphen
      {"\xCC\x81"sv, kPH},          // a combining acute accent with nothing before it
      {"\xE2\x80\x8B"sv, kPH},      // zero-width space
      {"\xE2\x80\xAE"sv, kPH},      // right-to-left override
      {"\xEF\xBB\xBF"sv, kPH},      // byte order mark
      {"\xE4\xB8\xAD"sv, kPH},      // a CJK ideograph (wide)
      {"\xEF\xBC\xA1"sv, kPH},      // fullwidth A
      {"\xF0\x9F\x98\x80"sv, kPH},  // an emoji
      {"\xE2\x97\xBD"sv, kPH},      // a wide geometric shape
      {"\xEF\xBF\xBD"sv, kPH},      // the placeholder itself stays one
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_utf8(decode_text(c.bytes)), c.shown)
        << "bytes: " << testing::PrintToString(c.bytes);
  }
}

// A letter and the combining accents after it show as the one composed character (NFC),
// where Unicode has one; an accent left over is the placeholder.
TEST(DecodeText, DecomposedLettersShowComposed) {
  const std::pair<std::string_view, std::string> cases[] = {
      {"e\xCC\x81"sv, "é"},
      {"Jose\xCC\x81 Mun\xCC\x83oz"sv, "José Muñoz"},
      {"A\xCC\x8A"sv, "Å"},
      {"u\xCC\x88\xCC\x81"sv, "ǘ"},  // two accents, one character
      {"e\xCC\xA3\xCC\x82"sv, "ệ"},  // in canonical order or not
      {"e\xCC\x82\xCC\xA3"sv, "ệ"},
      {"q\xCC\x81"sv, "q" + kPH},           // no composed form
      {"Jos\x82\xCC\x81"sv, "José" + kPH},  // a code page 850 é, then an accent
      {"\xCC\x81\xCC\x81"sv, kPH + kPH},
      {"a\xCD\x84"sv, "ä" + kPH},  // U+0344 is two accents: the first composes
  };
  for (const auto& [bytes, shown] : cases) {
    EXPECT_EQ(to_utf8(decode_text(bytes)), shown) << testing::PrintToString(bytes);
  }
}

TEST(ToNfc, ComposesAndLeavesTheRestAlone) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Jose\xCC\x81"sv, "Jos\xC3\xA9"sv},
      {"Mun\xCC\x83oz"sv, "Mu\xC3\xB1oz"sv},
      {"Mu\xC3\xB1oz"sv, "Mu\xC3\xB1oz"sv},  // composed already
      {"Ana"sv, "Ana"sv},
      {""sv, ""sv},
      {"\xE2\x84\xAB"sv, "\xC3\x85"sv},      // the angstrom sign is Å
      {"Jos\x82"sv, "Jos\x82"sv},            // not UTF-8: as it is
      {"q\xCC\x81"sv, "q\xCC\x81"sv},        // no composed q acute: left decomposed
      {"\xEF\xAC\x81"sv, "\xEF\xAC\x81"sv},  // the fi ligature stays: NFC, not NFKC
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(to_nfc(in), out) << testing::PrintToString(in);
}

TEST(DecodeText, EveryCodePointComesBackAsItselfOrThePlaceholder) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    const std::u32string got = decode_text(utf8_encode(c));
    ASSERT_EQ(got.size(), 1u) << code_point(c);
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    const char32_t want = !surrogate && is_single_column(c) ? c : kPlaceholder;
    ASSERT_EQ(got[0], want) << code_point(c);
  }
}

TEST(DecodeText, AnyBytesGiveOnlyCharactersDrawnInOneColumn) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  for (int b = 0; b < 256; ++b) {  // a lead byte before every byte
    all += '\xE2';
    all += static_cast<char>(b);
  }
  for (char32_t c : decode_text(all)) EXPECT_TRUE(is_single_column(c)) << code_point(c);
}

// ---- is_single_column ----

TEST(SingleColumn, Table) {
  const char32_t yes[] = {U' ', U'~', U'A', 0xA0, U'¡', U'á', U'ÿ', U'Ł', U'ƒ', U'α', U'Ж', U'ệ',
                          U'–', U'“', U'…', U'€', U'™', U'→', U'≤', U'─', U'╬', U'█', U'■', 0xFFFD};
  const char32_t no[] = {0x00,   0x1F,   0x7F,   0x80,     0x9F,    0xAD,   0x0300, 0x036F,
                         0x0483, 0x200B, 0x200D, 0x200F,   0x2028,  0x202E, 0x2060, 0xFEFF,
                         0x1100, 0x3000, 0x4E2D, 0xAC00,   0xFF21,  0x25FD, 0x2614, 0x1F600,
                         0xE000, 0xD800, 0xFFFF, 0x10FFFF, 0x110000};
  for (char32_t c : yes) EXPECT_TRUE(is_single_column(c)) << code_point(c);
  for (char32_t c : no) EXPECT_FALSE(is_single_column(c)) << code_point(c);
}

// ---- UTF-8 helpers ----

TEST(HasControl, C0DelAndC1WrittenAsUtf8CountCodePage850BytesDoNot) {
  const struct {
    std::string_view bytes;
    bool control;
  } cases[] = {
      {"Jos\xC3\xA9 Mu\xC3\xB1oz"sv, false},
      {"a\tb"sv, true},
      {"\x7F"sv, true},
      {"\xC2\x80"sv, true},  // U+0080, the first C1 control
      {"x\xC2\x9B"
       "31m"sv,
       true},                                 // U+009B, CSI
      {"\xC2\x9F"sv, true},                   // U+009F, the last
      {"\xC2\xA0"sv, false},                  // U+00A0, no-break space: no control
      {"Jos\x82 \x9B\x85\x80\x9F"sv, false},  // code page 850: é ø à Ç ƒ
      {"\xC2"sv, false},                      // a cut sequence: code page 850 ┬
      {"\x82\xC2\x85"sv, true},               // code page 850 before a C1 control in UTF-8
      {"\xE0\x82\x9B"sv, false},              // overlong: code page 850 bytes, no C1 control
  };
  for (const auto& c : cases) {
    EXPECT_EQ(has_control(c.bytes), c.control) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8Encode, Table) {
  struct Case {
    char32_t ch;
    std::string_view bytes;
  };
  const Case cases[] = {
      {U'A', "A"sv},
      {0x00, "\0"sv},
      {0x7F, "\x7F"sv},
      {0x80, "\xC2\x80"sv},
      {U'é', "\xC3\xA9"sv},
      {0x7FF, "\xDF\xBF"sv},
      {0x800, "\xE0\xA0\x80"sv},
      {U'€', "\xE2\x82\xAC"sv},
      {0xFFFF, "\xEF\xBF\xBF"sv},
      {0x10000, "\xF0\x90\x80\x80"sv},
      {0x1F600, "\xF0\x9F\x98\x80"sv},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"sv},
      {0xD800, "\xEF\xBF\xBD"sv},  // no encoding: the placeholder
      {0xDFFF, "\xEF\xBF\xBD"sv},
      {0x110000, "\xEF\xBF\xBD"sv},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8_encode(c.ch), c.bytes) << code_point(c.ch);
}

TEST(Utf8Length, Table) {
  struct Case {
    unsigned char lead;
    std::size_t length;
  };
  const Case cases[] = {{0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 1}, {0xBF, 1},
                        {0xC0, 1}, {0xC1, 1}, {0xC2, 2}, {0xDF, 2}, {0xE0, 3},
                        {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF5, 1}, {0xFF, 1}};
  for (const Case& c : cases) EXPECT_EQ(utf8_length(c.lead), c.length) << std::hex << int{c.lead};
}

TEST(Utf8Decode, Table) {
  struct Case {
    std::string_view bytes;
    Utf8Char::Status status;
    std::size_t length;  // checked for Valid and Incomplete
    char32_t ch;         // checked for Valid
  };
  const Case cases[] = {
      {"\xC3\xA9"sv, Utf8Char::kValid, 2, U'é'},
      {"\xC3\xA9zz"sv, Utf8Char::kValid, 2, U'é'},
      {"\xE2\x82\xAC"sv, Utf8Char::kValid, 3, U'€'},
      {"\xF0\x9F\x98\x80"sv, Utf8Char::kValid, 4, 0x1F600},
      {"\xC2\x85"sv, Utf8Char::kValid, 2, 0x85},
      {"\xC3"sv, Utf8Char::kIncomplete, 1, 0},
      {"\xE2\x82"sv, Utf8Char::kIncomplete, 2, 0},
      {"\xF0\x9F\x98"sv, Utf8Char::kIncomplete, 3, 0},
      {""sv, Utf8Char::kInvalid, 0, 0},
      {"A"sv, Utf8Char::kInvalid, 0, 0},
      {"\x80"sv, Utf8Char::kInvalid, 0, 0},
      {"\xC0\xAF"sv, Utf8Char::kInvalid, 0, 0},
      {"\xC3("sv, Utf8Char::kInvalid, 0, 0},
      {"\xE0\x9F"sv, Utf8Char::kInvalid, 0, 0},  // overlong, known before the end
      {"\xED\xA0"sv, Utf8Char::kInvalid, 0, 0},  // surrogate, known before the end
      {"\xF0\x8F"sv, Utf8Char::kInvalid, 0, 0},
      {"\xF4\x90"sv, Utf8Char::kInvalid, 0, 0},
      {"\xE2\x82("sv, Utf8Char::kInvalid, 0, 0},
      {"\xF5\x80\x80\x80"sv, Utf8Char::kInvalid, 0, 0},
  };
  for (const Case& c : cases) {
    const Utf8Char u = utf8_decode(c.bytes);
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(u.status, c.status);
    if (c.status != Utf8Char::kInvalid) {
      EXPECT_EQ(u.length, c.length);
    }
    if (c.status == Utf8Char::kValid) {
      EXPECT_EQ(static_cast<std::uint32_t>(u.ch), static_cast<std::uint32_t>(c.ch));
    }
  }
}

}  // namespace
}  // namespace text

// What the renderer writes for a cell, and what it counts before writing it, agree: the
// count is made without encoding, so its edges are checked against the encoding.
TEST(CharsetBytes, SizeIsWhatIsAppendedInEveryCharset) {
  const char32_t points[] = {U'A',   U' ',   0x7E,    0x7F,     0x80,    0xA0,
                             0xF1,   0x7FF,  0x800,   0x2500,   0xD800,  0xDFFF,
                             0xFFFD, 0xFFFF, 0x10000, 0x10FFFF, 0x110000};
  for (const text::Charset cs :
       {text::Charset::kUtf8, text::Charset::kAscii, text::Charset::kLatin1, text::Charset::kLatin9,
        text::Charset::kCp850, text::Charset::kCp1252}) {
    for (const char32_t c : points) {
      std::string out;
      text::append_in_charset(cs, c, out);
      EXPECT_EQ(text::size_in_charset(cs, c), out.size())
          << static_cast<int>(cs) << " U+" << std::hex << static_cast<std::uint32_t>(c);
      if (cs == text::Charset::kUtf8) {
        EXPECT_EQ(out, text::utf8_encode(c)) << std::hex << static_cast<std::uint32_t>(c);
      }
      if (c < 0x80) {
        EXPECT_EQ(out, std::string(1, static_cast<char>(c)));
      }
    }
  }
}
