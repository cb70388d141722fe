// Names compared as a person compares them: letter case and accents ignored when looking a
// name up, and Spanish alphabetical order for lists.
//
// Names are taken as the characters they show (decode_text): UTF-8 as itself, any other
// byte of 0x80 and above as its code page 850 character. Folding knows the letters of
// Latin-1 (U+00C0 to U+00FF) and ASCII; every other character stands for itself.
#pragma once

#include <string>
#include <string_view>

namespace text {

// The text as a look-up compares it: lower case, accents gone, ñ as n, ß as ss, æ as ae.
// "Muñoz", "MUNOZ" and "muñoz" all fold to "munoz".
std::u32string search_fold(std::string_view bytes);

// The first key of Spanish alphabetical order: a string of weights compared as numbers,
// case and accents ignored, ñ a letter of its own between n and o ("Nuñez" after "Nunez",
// "ñandu" after "nube", before "oca").
std::u32string order_key(std::string_view bytes);

// The second key, for names the first one leaves equal: lower case with the accents kept,
// so "Peña" and "Pena" or "Jose" and "José" come always in one order.
std::u32string accented_key(std::string_view bytes);

}  // namespace text
