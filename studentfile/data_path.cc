/*
 * Setter and getter share one string, built on first use.
 */
#include "studentfile/data_path.h"

#include <string>

namespace {
std::string& current_path() {
  static std::string path = "alumno.dat";
  return path;
}
}  // namespace

void set_data_path(const char* path) { current_path() = path; }

// The next set_data_path may invalidate this pointer.
const char* data_path() { return current_path().c_str(); }
