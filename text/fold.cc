// Folding by a table of Latin-1 letters: small, and enough for the Spanish names the
// register holds, without a library of Unicode collation.
#include "text/fold.h"

#include "text/letter_case.h"
#include "text/text.h"

namespace text {
namespace {

// The base letters of U+00C0 to U+00FF, lower case and without accents; "" keeps the
// character as it is (×, ÷, ð's cousins þ). Ñ and ñ are told apart by the callers.
constexpr const char* kLatin1Base[64] = {
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // C0-CF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "",  "ss",  // D0-DF
    "a", "a", "a", "a", "a", "a", "ae", "c", "e", "e", "e", "e", "i", "i", "i", "i",   // E0-EF
    "d", "n", "o", "o", "o", "o", "o",  "",  "o", "u", "u", "u", "u", "y", "",  "y",   // F0-FF
};

bool is_enye(char32_t c) { return c == U'ñ' || c == U'Ñ'; }

// Appends c without case and accents; with enye_apart, ñ and Ñ as ñ.
template <typename Append>
void fold_char(char32_t c, Append append, bool enye_apart) {
  if (enye_apart && is_enye(c)) {
    append(U'ñ');
    return;
  }
  if (c >= 0xC0 && c <= 0xFF) {
    const char* base = kLatin1Base[c - 0xC0];
    if (*base != '\0') {
      for (; *base != '\0'; ++base) append(static_cast<char32_t>(*base));
      return;
    }
  }
  append(latin1_lower(c));
}

}  // namespace

std::u32string search_fold(std::string_view bytes) {
  std::u32string out;
  for (const char32_t c : decode_text(bytes)) {
    fold_char(
        c, [&](char32_t f) { out += f; }, false);
  }
  return out;
}

std::u32string order_key(std::string_view bytes) {
  // Each character weighs twice its code, and ñ one more than n: it sorts after every word
  // with n there and before every one with o.
  std::u32string out;
  for (const char32_t c : decode_text(bytes)) {
    fold_char(
        c, [&](char32_t f) { out += static_cast<char32_t>(f == U'ñ' ? 2 * U'n' + 1 : 2 * f); },
        true);
  }
  return out;
}

std::u32string accented_key(std::string_view bytes) {
  std::u32string out;
  for (const char32_t c : decode_text(bytes)) out += latin1_lower(c);
  return out;
}

}  // namespace text
