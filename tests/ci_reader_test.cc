// The CI reader: typed lines to values, and what each read leaves for the next one.
#include "console/ci_reader.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One read: its value (nullopt: the read fails) and how many new lines it took.
struct Read {
  // A read that takes 0 lines worked on what the read before it left of its line.
  std::optional<std::uint32_t> value;
  int lines_taken;
};

struct Case {
  const char* name;
  std::vector<std::string> lines;  // typed lines, without their line ends
  std::vector<Read> reads;
};

// Test names show the case by its name.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CiReaderTable : public ::testing::TestWithParam<Case> {};

TEST_P(CiReaderTable, ReadsGiveValuesAndLeaveTheRest) {
  const Case& c = GetParam();
  std::deque<std::string> lines(c.lines.begin(), c.lines.end());
  int taken = 0;
  // Stands in for the keyboard and counts the lines asked for. It uses EXPECT because ASSERT
  // returns without a value, which a lambda that returns a string cannot do.
  auto next_line = [&] {
    EXPECT_FALSE(lines.empty()) << "a read asked for more lines than were typed";
    if (lines.empty()) return std::string("1");  // ends the read; the test has failed
    ++taken;
    std::string line = lines.front();
    lines.pop_front();
    return line;
  };
  // One reader serves all reads of a case, since the rest of a line is carried from one read to
  // the next.
  con::CiReader reader;
  for (std::size_t i = 0; i < c.reads.size(); ++i) {
    taken = 0;
    // A marker no case expects as a value, set again before each read, so that a failed read that
    // writes to the target is noticed.
    std::uint32_t target = 0xDEADBEEF;
    const bool ok = reader.read(target, next_line);
    const Read& want = c.reads[i];
    // Stops the case on a mismatch: it guards the use of want.value below, and later reads depend
    // on this one.
    ASSERT_EQ(ok, want.value.has_value()) << c.name << ", read " << i;
    if (ok) {
      EXPECT_EQ(target, *want.value) << c.name << ", read " << i;
    } else {
      EXPECT_EQ(target, 0xDEADBEEFu) << "a failed read keeps the target, read " << i;
    }
    EXPECT_EQ(taken, want.lines_taken) << c.name << ", read " << i;
  }
}

constexpr std::uint32_t kMinusOne = 4294967295u;

// A leading 0 means octal, so "08" gives 0 and leaves the 8, which the next read takes without a
// new line. Values wrap at 2^32: "-0x10" gives 0xFFFFFFF0. A failed read drops its line: after
// "12abc" gives 12, "abc" fails with no new line taken, and the third read starts on "8".
INSTANTIATE_TEST_SUITE_P(
    TypedLines, CiReaderTable,
    ::testing::Values(
        Case{"plain", {"1000"}, {{1000u, 1}}}, Case{"blanks before", {"   \t 1000"}, {{1000u, 1}}},
        Case{"empty lines before", {"", "   ", "1000"}, {{1000u, 3}}},
        Case{"octal", {"017"}, {{15u, 1}}}, Case{"hex lower x", {"0x1F"}, {{31u, 1}}},
        Case{"hex upper X", {"0X1f"}, {{31u, 1}}},
        Case{"08 leaves the 8", {"08"}, {{0u, 1}, {8u, 0}}},
        Case{"078 leaves the 8", {"078"}, {{7u, 1}, {8u, 0}}},
        Case{"lone zero then a new line", {"0", "5"}, {{0u, 1}, {5u, 1}}},
        Case{"minus one wraps", {"-1"}, {{kMinusOne, 1}}}, Case{"plus sign", {"+5"}, {{5u, 1}}},
        Case{"negative hex", {"-0x10"}, {{0xFFFFFFF0u, 1}}},
        Case{"2^32 wraps to 0", {"4294967296"}, {{0u, 1}}},
        Case{"largest value", {"4294967295"}, {{kMinusOne, 1}}},
        Case{"hex wraps", {"0x100000001"}, {{1u, 1}}},
        Case{"two numbers on one line", {"12 34"}, {{12u, 1}, {34u, 0}}},
        Case{"sign then blank fails", {"- 5", "7"}, {{std::nullopt, 1}, {7u, 1}}},
        Case{"letters fail, next line good", {"abc", "42"}, {{std::nullopt, 1}, {42u, 1}}},
        Case{"0x without a digit fails",
             {"0x", "0xg", "9"},
             {{std::nullopt, 1}, {std::nullopt, 1}, {9u, 1}}},
        Case{"sign at line end fails", {"+", "3"}, {{std::nullopt, 1}, {3u, 1}}},
        Case{"text after a number fails the next read and is dropped",
             {"12abc", "8"},
             {{12u, 1}, {std::nullopt, 0}, {8u, 1}}}),
    [](const ::testing::TestParamInfo<Case>& param_info) {
      std::string name;
      for (const char* p = param_info.param.name; *p; ++p) {
        // Turns "2^32 wraps to 0" into "2_32_wraps_to_0", as test names allow no blanks or signs.
        // The cast matters because isalnum is undefined for negative values.
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
      }
      return name;
    });

// The scanner alone: what it consumes is what the reader moves past.
TEST(ScanCi, ConsumesExactlyTheNumber) {
  const text::CiScan s = text::scan_ci("  -0x1Fzz\n");
  EXPECT_EQ(s.status, text::CiScan::kNumber);
  // Unsigned subtraction wraps as the scanner does: 0 - 31 is 4294967265.
  EXPECT_EQ(s.value, 0u - 31u);
  EXPECT_EQ(s.consumed, 7u);  // two blanks, the sign, "0x1F"
}

TEST(ScanCi, WhiteSpaceOnlyNeedsMore) {
  const text::CiScan s = text::scan_ci(" \t\r\v\f\n");
  EXPECT_EQ(s.status, text::CiScan::kNeedMore);
  // The line end is consumed with the other blanks. Nothing is wrong with such a line; another is
  // simply needed, as when three lines go into one read in "empty lines before".
  EXPECT_EQ(s.consumed, 6u);
}

}  // namespace
