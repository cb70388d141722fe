/*
 * Checks names before they are stored, fills their fixed-size fields, and makes text printable for
 * messages. name_refusal returns the first rule broken, or an empty string. copy_name checks
 * nothing and would cut a long name silently, so name_refusal must pass first.
 */
#include "commands/names.h"

#include <algorithm>
#include <cstring>

#include "text/text.h"

namespace layout = studentfile::layout;

namespace cmd {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t n = 0;
  for (unsigned char c : s) {
    // The limit counts input bytes, not output: 40 bytes are shown whole, and a 41st becomes "..."
    // inside the quotes.
    if (++n > 40) {
      out += "...";
      break;
    }
    // Quotes and backslashes are escaped too, so an input backslash cannot pass for the start of
    // an escape.
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      static const char hex[] = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out + "\"";
}

std::string name_refusal(std::string_view field_name, std::string_view name) {
  const std::string what(field_name);
  // C1 controls (U+0080 to U+009F) are controls too: a terminal acts on some of them.
  if (text::has_control(name)) return what + " con bytes de control";
  for (std::size_t i = 0; i < name.size();) {
    if (static_cast<unsigned char>(name[i]) < 0x80) {
      ++i;
      continue;
    }
    const text::Utf8Char ch = text::utf8_decode(name.substr(i));
    if (ch.status != text::Utf8Char::kValid) return what + " no es UTF-8 valido";
    i += ch.length;
  }
  if (const char32_t c = text::first_format(name); c != 0) {
    return what + " con el caracter invisible " + text::code_point(c);
  }
  if (name.empty() && field_name != "apmat") return what + " vacio";
  if (name.size() > kLongestName) {
    return what + " de " + std::to_string(name.size()) + " bytes (19 como maximo)";
  }
  return {};
}

void copy_name(char (&to)[layout::kNameSize], std::string_view from) {
  std::memset(to, 0, sizeof to);
  // At most 19 bytes are copied over the zeroed field, so the last byte stays NUL.
  std::memcpy(to, from.data(), std::min(from.size(), kLongestName));
}

}  // namespace cmd
