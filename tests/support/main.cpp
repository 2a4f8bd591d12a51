// Test entry: GoogleTest with the platform set up for deterministic runs.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char **argv) {
#ifndef _WIN32
  setenv("KVA_DISPLAY", "headless", 0);
#endif
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
