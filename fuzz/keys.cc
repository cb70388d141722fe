// Fuzz target: the key decoder on any byte stream, split anywhere across reads.
//
// The input gives both the bytes and how they arrive: chunk sizes, and after which chunks
// the short wait for the rest of a sequence runs out (a no_more pass over what is left,
// as the terminal backend does). Checked: decode_key always makes progress or asks for
// more, consumes every byte by the end, and gives only keys a keyboard can give. When no
// wait ran out, the keys must be those of the same bytes arriving in one read.
#include "console/keys.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fail(const char* what, std::string_view bytes) {
  std::fprintf(stderr, "keys fuzz: %s at:", what);
  for (unsigned char c : bytes) std::fprintf(stderr, " %02x", c);
  std::fputc('\n', stderr);
  std::abort();
}

bool known_scan_code(char32_t c) {
  return (c >= 59 && c <= 68) || c == 71 || c == 72 || c == 73 || c == 75 || c == 77 || c == 79 ||
         c == 80 || c == 81 || c == 82 || c == 83 || c == 133 || c == 134;
}

void check_key(const con::Key& key, std::string_view at) {
  switch (key.kind) {
    case con::Key::kChar:
      // 0 would reach the screens as the first half of an extended key.
      if (key.code == 0) fail("character key 0", at);
      if (key.code > 0x10FFFF) fail("character past U+10FFFF", at);
      if (key.code >= 0xD800 && key.code <= 0xDFFF) fail("surrogate character", at);
      return;
    case con::Key::kExtended:
      if (!known_scan_code(key.code)) fail("unknown scan code", at);
      return;
    case con::Key::kEnd:
      fail("End from the decoder", at);
  }
  fail("key of no kind", at);
}

// The keys waiting at the front of `pending`, decoded as the backend does; what cannot be
// decided yet stays. With no_more, nothing may stay.
void drain(std::string& pending, bool no_more, std::vector<con::Key>& keys) {
  while (!pending.empty()) {
    const con::Decoded d = con::decode_key(pending, no_more);
    if (d.status == con::Decoded::kNeedMore) {
      if (no_more) fail("NeedMore with no more bytes coming", pending);
      if (d.consumed != 0) fail("NeedMore consumed bytes", pending);
      return;
    }
    if (d.consumed == 0) fail("no progress", pending);
    if (d.consumed > pending.size()) fail("consumed past the bytes given", pending);
    if (d.status == con::Decoded::kDone) {
      check_key(d.key, std::string_view(pending).substr(0, d.consumed));
      keys.push_back(d.key);
    }
    pending.erase(0, d.consumed);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  std::string stream, pending;
  std::vector<con::Key> keys;
  bool waited_out = false;
  while (input.remaining_bytes() > 0) {
    const auto chunk_size = input.ConsumeIntegralInRange<std::size_t>(1, 12);
    const bool wait_runs_out = input.ConsumeBool();
    const std::string chunk = input.ConsumeBytesAsString(chunk_size);
    stream += chunk;
    pending += chunk;
    drain(pending, false, keys);
    if (wait_runs_out && !pending.empty()) {
      waited_out = true;
      drain(pending, true, keys);
    }
  }
  drain(pending, true, keys);
  if (!pending.empty()) fail("bytes left undecoded", pending);

  if (!waited_out) {
    std::string whole = stream;
    std::vector<con::Key> at_once;
    drain(whole, false, at_once);
    drain(whole, true, at_once);
    if (at_once != keys) fail("keys depend on where the reads split", stream);
  }
  return 0;
}
