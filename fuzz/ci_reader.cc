// Fuzz target: the CI reader on any bytes.
//
// The input is taken as typed lines (split at '\n'). Every scan_ci result is checked
// against strtoul with base 0 on the same text (the C library's reading of a number with
// the same base rules), and every CiReader read against a model of its buffer: it asks for
// a new line only when nothing but white space is left, consumes exactly the bytes of the
// number, keeps the rest for the next read, and drops the line on a failed read.
#include "console/ci_reader.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, std::string_view text) {
  std::fprintf(stderr, "ci_reader fuzz: %s on \"", what);
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
      std::fputc(c, stderr);
    else
      std::fprintf(stderr, "\\x%02x", c);
  }
  std::fputs("\"\n", stderr);
  std::abort();
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 99;
}

// The value of the number text[from, to) modulo 2^32, by our own accumulation: white space,
// an optional sign, then 0x/0X hexadecimal, 0 octal, or decimal digits. Accumulating modulo
// 2^64 keeps every value correct modulo 2^32.
std::uint32_t own_value(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    base = 16;
    i += 2;
  } else if (i < text.size() && text[i] == '0') {
    base = 8;
  }
  std::uint64_t v = 0;
  for (; i < text.size() && static_cast<unsigned>(digit(text[i])) < base; ++i) {
    v = v * base + static_cast<unsigned>(digit(text[i]));
  }
  if (negative) v = 0 - v;
  return static_cast<std::uint32_t>(v);
}

// What a scan of `text` must give, from strtoul on the same text.
struct Expected {
  text::CiScan::Status status;
  std::uint32_t value = 0;
  std::size_t consumed = 0;      // for Failed: the least it may have used
  std::size_t consumed_max = 0;  // for Failed: the most (white space, sign, and "0x")
};

Expected expected_scan(std::string_view text) {
  std::size_t ws = 0;
  while (ws < text.size() && is_space(text[ws])) ++ws;
  if (ws == text.size()) return {text::CiScan::kNeedMore, 0, ws, ws};
  std::size_t sign_end = ws;
  if (text[ws] == '+' || text[ws] == '-') ++sign_end;

  // strtoul stops at a NUL byte; so does the reader (NUL is neither a digit nor a blank).
  const std::string copy(text);
  char* end = nullptr;
  errno = 0;
  const unsigned long v = std::strtoul(copy.c_str(), &end, 0);
  const bool out_of_range = errno == ERANGE;
  const auto used = static_cast<std::size_t>(end - copy.c_str());

  if (used == 0) return {text::CiScan::kFailed, 0, sign_end, sign_end};
  // "0x" without a hexadecimal digit: strtoul reads the 0, the reader has no digit after x.
  if (used == sign_end + 1 && text[sign_end] == '0' && sign_end + 1 < text.size() &&
      (text[sign_end + 1] == 'x' || text[sign_end + 1] == 'X')) {
    return {text::CiScan::kFailed, 0, sign_end, sign_end + 2};
  }
  // A C library that reads 0b binary (C23) reads further than the reader's "0 then a
  // character that is no octal digit".
  if (used > sign_end + 1 && text[sign_end] == '0' && sign_end + 1 < text.size() &&
      (text[sign_end + 1] == 'b' || text[sign_end + 1] == 'B')) {
    return {text::CiScan::kNumber, 0, sign_end + 1, sign_end + 1};
  }
  const std::uint32_t value =
      out_of_range ? own_value(text.substr(0, used)) : static_cast<std::uint32_t>(v);
  return {text::CiScan::kNumber, value, used, used};
}

void check_scan(std::string_view text) {
  const text::CiScan got = text::scan_ci(text);
  const Expected want = expected_scan(text);
  if (got.status != want.status) fail("scan_ci status differs from strtoul", text);
  if (got.consumed > text.size()) fail("scan_ci consumed past the text", text);
  if (got.status == text::CiScan::kNumber && got.value != want.value) {
    fail("scan_ci value differs from strtoul modulo 2^32", text);
  }
  if (got.consumed < want.consumed || got.consumed > want.consumed_max) {
    fail("scan_ci consumed a different number of bytes", text);
  }
}

struct LinesUsedUp {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  // The typed lines, without their line ends.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < input.size();) {
    std::size_t nl = input.find('\n', start);
    if (nl == std::string_view::npos) nl = input.size();
    lines.emplace_back(input.substr(start, nl - start));
    start = nl + 1;
  }

  // scan_ci on the whole input, as whole lines.
  std::string whole(input);
  if (whole.empty() || whole.back() != '\n') whole += '\n';
  check_scan(whole);

  // CiReader over the lines, against a model of its buffer.
  con::CiReader reader;
  std::size_t supplied = 0;
  const con::CiReader::LineSource source = [&]() -> std::string {
    if (supplied == lines.size()) throw LinesUsedUp{};
    return lines[supplied++];
  };
  std::string model;  // the reader's pending text, as the model sees it
  std::size_t model_next = 0;
  for (std::uint32_t round = 0;; ++round) {
    // The model's outcome of this read.
    bool model_used_up = false, model_ok = false;
    std::uint32_t model_value = 0;
    for (;;) {
      check_scan(model.empty() ? std::string_view("\n") : std::string_view(model));
      const Expected e = expected_scan(model);
      if (e.status == text::CiScan::kNeedMore) {
        if (model_next == lines.size()) {
          model_used_up = true;
          break;
        }
        model = lines[model_next++] + '\n';
        continue;
      }
      model_ok = e.status == text::CiScan::kNumber;
      model_value = e.value;
      model = model_ok ? model.substr(e.consumed) : std::string();
      break;
    }

    const std::uint32_t before = 0x5A5A0000u ^ round;
    std::uint32_t target = before;
    bool ok = false;
    try {
      ok = reader.read(target, source);
    } catch (const LinesUsedUp&) {
      if (!model_used_up) fail("reader asked for a line it did not need", input);
      if (target != before) fail("reader changed its target without a number", input);
      break;
    }
    if (model_used_up) fail("reader read a number from white space alone", input);
    if (supplied != model_next) fail("reader took a different number of lines", input);
    if (ok != model_ok) fail("reader result differs", input);
    if (ok && target != model_value) fail("reader value differs", input);
    if (!ok && target != before) fail("failed read changed its target", input);
    if (reader.pending() != model) fail("reader left a different rest of the line", input);
  }
  return 0;
}
