// The main of the in-process test programs: every test. (Each test passes the file system
// it works through to what it opens.)
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
