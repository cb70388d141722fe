// The main of the in-process test programs: the real file system installed, as the
// program's entry does, then every test.
#include <gtest/gtest.h>

#include "support/faulty_file_system.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  support::use_real_file_system();
  return RUN_ALL_TESTS();
}
