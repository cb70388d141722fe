// Shared fixture for in-process tests of the screens: a fresh folder holding the student
// file the screens are given (alumno.dat in it), the options it is opened with (the real
// file system unless a test picks another), the test backend with scripted keys, and
// helpers to prepare and read the student file.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/screen.h"
#include "studentfile/alumno.h"
#include "studentfile/file_options.h"
#include "support/faulty_file_system.h"
#include "support/records.h"
#include "support/scratch_dir.h"
#include "support/test_backend.h"

namespace testing_support {

// Files are prepared with support/records.h.
using support::file_image;
using support::Stored;

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.ok());
    dir_ = scratch_.dir();
    keys.keep_frames(true);
  }

  using FileScreen = void (*)(const std::string& path, const studentfile::FileOptions& options);
  // Runs a screen (or the menu) on the fixture's file and options, with the keys queued so
  // far. Returns the exit status if the program ended itself, or -1 when it returned.
  int run(FileScreen screen) {
    return run([&] { screen(data_path(), options_); });
  }
  int run(const std::function<void()>& screen_function) {
    try {
      screen_function();
    } catch (const con::ProgramExit& e) {
      return e.status;
    }
    return -1;
  }

  // The student file the screens are given.
  std::string data_path() const { return scratch_.path("alumno.dat"); }
  void write_file(const std::string& bytes) {
    std::ofstream out(data_path(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  bool file_exists() const { return std::filesystem::exists(data_path()); }
  std::string read_file() const {
    std::ifstream in(data_path(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The record in slot i of the file as it stands now.
  studentfile::alumno slot(int i) const {
    const std::string bytes = read_file();
    EXPECT_GE(bytes.size(), static_cast<std::size_t>((i + 1) * studentfile::t_reg));
    if (bytes.size() < static_cast<std::size_t>((i + 1) * studentfile::t_reg))
      return studentfile::empty_alumno();
    return studentfile::decode_alumno(reinterpret_cast<const unsigned char*>(bytes.data()) +
                                      i * studentfile::t_reg);
  }

  // The screen as it was at the first key wait where `text` stood anywhere on it.
  // (Trailing blanks of `text` are not looked for: the dump leaves them out.)
  const con::Screen* frame_with(const std::string& text) const {
    const std::string needle = text.substr(0, text.find_last_not_of(' ') + 1);
    for (const con::Screen& s : keys.frames()) {
      if (dump(s).find(needle) != std::string::npos) return &s;
    }
    return nullptr;
  }
  // The screen now (after the screen function ended).
  const con::Screen& now() const { return con::screen(); }

  support::ScratchDir scratch_;
  std::filesystem::path dir_;
  studentfile::FileOptions options_ = support::real_file_options();
  con::TestBackend keys;
};

// Number of characters (screen cells) of UTF-8 text.
inline int cells(const std::string& text) {
  int n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Text of len cells from column x of row y.
inline std::string at(const con::Screen& s, int x, int y, int len) { return text_at(s, x, y, len); }

}  // namespace testing_support

// Checks that `text` stands at column x, row y of screen s, showing the screen otherwise.
#define EXPECT_TEXT_AT(s, x, y, text)                                     \
  EXPECT_EQ(text_at((s), (x), (y), testing_support::cells(text)), (text)) \
      << "at column " << (x) << ", row " << (y) << " of:\n"               \
      << dump((s))
