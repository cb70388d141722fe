// Names as a person compares them (text/fold.h) and the CI operand of the commands
// (parse_decimal_ci), as tables of pairs and cases.
#include "text/fold.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "text/ci_text.h"

namespace text {
namespace {

// ---- Look-up folding: case and accents ignored ----

struct SearchPair {
  const char* stored;  // bytes as in the file: UTF-8, or code page 850 as escapes
  const char* typed;   // what is looked for, UTF-8
  bool found;
};

TEST(SearchFold, CaseAndAccentsAreIgnoredAndCodePage850ShowsItsLetters) {
  const SearchPair pairs[] = {
      {"Muñoz", "munoz", true},     {"Muñoz", "MUÑOZ", true},
      {"Mu\xA4oz", "munoz", true},  // ñ in code page 850
      {"MU\xA5OZ", "muñoz", true},  // Ñ in code page 850
      {"Peña", "PENA", true},       {"José", "jose", true},
      {"Jos\x82", "JOSÉ", true},  // é in code page 850
      {"ÁLVAREZ", "alvarez", true}, {"Güemes", "guemes", true},
      {"Çelik", "celik", true},     {"Strauß", "strauss", true},
      {"Ærø", "aero", true},        {"Ana", "an", true},
      {"Perez", "rez", true},       {"Perez", "", true},
      {"Ana", "ana maria", false},  {"Muñoz", "munos", false},
      {"Pena", "pana", false},      {"Zoë", "zoe", true},
      {"a\xC3", "a├", true},  // a lone UTF-8 lead byte: its code page 850 character
  };
  for (const SearchPair& p : pairs) {
    const bool found = search_fold(p.stored).find(search_fold(p.typed)) != std::u32string::npos;
    EXPECT_EQ(found, p.found) << p.stored << " / " << p.typed;
  }
}

// ---- Spanish order ----

struct OrderPair {
  const char* first;
  const char* second;  // comes after first
};

// Whole comparison as list does it: the first key, then the accented one, then the bytes.
bool before(const std::string& a, const std::string& b) {
  if (order_key(a) != order_key(b)) return order_key(a) < order_key(b);
  if (accented_key(a) != accented_key(b)) return accented_key(a) < accented_key(b);
  return a < b;
}

TEST(SpanishOrder, AccentsIgnoredAtFirstEnyeAfterNThenTiesBrokenOneWay) {
  const OrderPair pairs[] = {
      {"Alvarez", "Álvarez"},  // equal at first; the unaccented one first
      {"Álvarez", "Alvaro"},   // accents ignored at first: alvarez < alvaro
      {"Alvarez", "alvarez"},  // equal but for case: the bytes decide ("A" before "a")
      {"Nunez", "Nuñez"},      // ñ after n
      {"Nunzio", "Nuñez"},     // ñ after n, whatever follows the n
      {"Nuñez", "Nuo"},        // and before o
      {"Núñez", "Nuño"},      {"nube", "ñandu"},      {"ñandu", "oca"},
      {"Mu\xA4oz", "Muoz"},  // code page 850 ñ is ñ
      {"Pena", "Peña"},       {"Peña", "Pereira"},    {"Perez", "Pérez"},
      {"Pérez", "Perezoso"},  {"Zapata", "zapatero"}, {"", "A"},
  };
  for (const OrderPair& p : pairs) {
    EXPECT_TRUE(before(p.first, p.second)) << p.first << " < " << p.second;
    EXPECT_FALSE(before(p.second, p.first)) << p.second << " < " << p.first;
  }
  // Case alone: equal first and second keys, the bytes decide, so one order always.
  EXPECT_EQ(order_key("ANA"), order_key("ana"));
  EXPECT_EQ(accented_key("ANA"), accented_key("ana"));
  EXPECT_TRUE(before("ANA", "ana"));
}

// ---- The CI operand ----

struct CiCase {
  const char* text;
  DecimalCi result;
  std::uint32_t value;
};

TEST(DecimalCiOperand, DigitsOnlyLeadingZerosAllowedAtMost32BitsNotZero) {
  const CiCase cases[] = {
      {"1", DecimalCi::kOk, 1},
      {"1000", DecimalCi::kOk, 1000},
      {"0001000", DecimalCi::kOk, 1000},
      {"4294967295", DecimalCi::kOk, 4294967295u},
      {"000000000000000000004294967295", DecimalCi::kOk, 4294967295u},
      {"4294967296", DecimalCi::kTooLarge, 0},
      {"99999999999999999999999999", DecimalCi::kTooLarge, 0},
      {"0", DecimalCi::kZero, 0},
      {"0000", DecimalCi::kZero, 0},
      {"", DecimalCi::kNotDecimal, 0},
      {"-1", DecimalCi::kNotDecimal, 0},
      {"+5", DecimalCi::kNotDecimal, 0},
      {" 5", DecimalCi::kNotDecimal, 0},
      {"5 ", DecimalCi::kNotDecimal, 0},
      {"0x10", DecimalCi::kNotDecimal, 0},
      {"12a", DecimalCi::kNotDecimal, 0},
      {"١٢", DecimalCi::kNotDecimal, 0},  // digits of another script
  };
  for (const CiCase& c : cases) {
    std::uint32_t value = 7;
    EXPECT_EQ(parse_decimal_ci(c.text, value), c.result) << '"' << c.text << '"';
    EXPECT_EQ(value, c.result == DecimalCi::kOk ? c.value : 7u) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace text
