// A fresh folder under the test's temporary directory (or a folder given), removed with
// everything in it when the ScratchDir goes, whether the test passed or not; and whole-file
// reads and writes in it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace support {

class ScratchDir {
 public:
  ScratchDir() : ScratchDir(::testing::TempDir()) {}
  // In `parent` (where a short path is needed, as for a socket).
  explicit ScratchDir(const std::string& parent) {
    std::string templ = parent;
    while (templ.size() > 1 && templ.back() == '/') templ.pop_back();
    templ += "/alumnos-test.XXXXXX";
    if (::mkdtemp(templ.data()) != nullptr) {
      dir_ = templ;
    } else {
      error_ = "mkdtemp " + templ + ": " + std::strerror(errno);
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  bool ok() const { return !dir_.empty(); }
  // Why there is no folder, when there is none.
  const std::string& error() const { return error_; }
  const std::string& dir() const { return dir_; }
  // `name` in the folder.
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

  // Writes `bytes` as the whole file `name` (in the folder). False when it could not.
  bool write(const std::string& name, const std::string& bytes) const {
    std::ofstream f(path(name), std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return f.good();
  }
  // The whole file `name`; "" when it cannot be read.
  std::string read(const std::string& name) const {
    std::ifstream f(path(name), std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
  }

 private:
  std::string dir_;
  std::string error_;
};

}  // namespace support
